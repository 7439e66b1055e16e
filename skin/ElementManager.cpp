/*
 * Keeps a table of skin tags, each with a kind number, element and control class names and two
 * factories, and fills it with the skin's built-in tags. Tags match without regard to letter case.
 * RegisterAll builds every entry through small helpers that wrap constructors in std::function.
 * ElementManager() runs RegisterAll once, on first use, and hands out that single instance. Find,
 * Kind and Category scan the vector one entry at a time. Register replaces an entry with the same
 * tag in place, so a later registration overrides a built-in one and keeps its position.
 */
#include "skin/ElementManager.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "skin/ControlElement.h"
#include "skin/ControlElements.h"
#include "skin/DigitView.h"
#include "skin/EKGView.h"
#include "skin/ElementControls.h"
#include "skin/GlyphButton.h"
#include "skin/GlyphListView.h"
#include "skin/GlyphSeek.h"
#include "skin/GlyphSlider.h"
#include "skin/GroupButton.h"
#include "skin/HookElement.h"
#include "skin/ImageElement.h"
#include "skin/JogWheel.h"
#include "skin/LanguageElement.h"
#include "skin/PercentBar.h"
#include "skin/SectionElement.h"
#include "skin/SkinForm.h"
#include "skin/StateGlyph.h"
#include "skin/StringElement.h"
#include "skin/ThemeElement.h"
#include "skin/TimedEdit.h"
#include "skin/WindowElements.h"

namespace tornel::skin {

// Kinds map to categories by range: 0–2 are windows, 3–4 are controls and anything higher is data.
// So Template (kind 3) counts as a control, and a negative kind counts as a window.
TElementCategory CategoryOfKind(int kind)
{
    if (kind <= 2) return TElementCategory::Window;
    if (kind <= 4) return TElementCategory::Control;
    return TElementCategory::Data;
}

// Because case is ignored, registering "button" replaces the "Button" entry and the stored tag
// takes the new spelling. Appending may reallocate the vector, which invalidates pointers that
// Find returned earlier.
void TElementManager::Register(TElementClass entry)
{
    for (auto& existing : m_entries) {
        if (existing.tag.compare(entry.tag, Qt::CaseInsensitive) == 0) {
            existing = std::move(entry);
            return;
        }
    }
    m_entries.push_back(std::move(entry));
}

// Returns a pointer into the registry, or null when no tag matches; an empty registry always gives
// null.
const TElementClass* TElementManager::Find(const QString& tag) const
{
    for (const auto& entry : m_entries) {
        if (entry.tag.compare(tag, Qt::CaseInsensitive) == 0) return &entry;
    }
    return nullptr;
}

// -1 marks an unknown tag.
int TElementManager::Kind(const QString& tag) const
{
    const TElementClass* entry = Find(tag);
    return entry ? entry->kind : -1;
}

// An unknown tag counts as data, the same category as every registered kind of 5 and above.
TElementCategory TElementManager::Category(const QString& tag) const
{
    const TElementClass* entry = Find(tag);
    return entry ? CategoryOfKind(entry->kind) : TElementCategory::Data;
}

namespace {

// Wraps TElement's (parent, context) constructor as a factory; the new element is handed back
// owned by a unique_ptr.
template <class TElement> TElementFactory Element()
{
    return [](TSkinElement* parent, TLoadContext& context) -> std::unique_ptr<TSkinElement> {
        return std::make_unique<TElement>(parent, context);
    };
}

// The accepted child tags and the message are copied into the lambda, so each section factory
// keeps its own list for every element it creates.
TElementFactory Section(QStringList accepted, std::string message)
{
    return [accepted, message](TSkinElement* parent, TLoadContext& context) -> std::unique_ptr<TSkinElement> {
        return std::make_unique<TSectionElement>(parent, context, accepted, message);
    };
}

// The control comes back as a raw pointer. With a non-null parent, Qt deletes it along with that
// parent; with a null parent, the caller owns it.
template <class TControl> TControlFactory Control()
{
    return [](QWidget* parent) -> QWidget* { return new TControl(parent); };
}

// Every factory this returns builds a TQueryElement; the captured grid flag is what tells the
// navigator (false) from the grid (true).
template <class TElement> TElementFactory QueryElement(bool grid)
{
    return [grid](TSkinElement* parent, TLoadContext& context) -> std::unique_ptr<TSkinElement> {
        return std::make_unique<TQueryElement>(parent, context, grid);
    };
}

void RegisterAll(TElementManager& m)
{
    // Shorthand for control tags: each one gets kind 4 and is not windowed unless the last
    // argument says so.
    const auto control = [&](const char* tag, const char* elementClass, const char* controlClass,
                             TElementFactory element, TControlFactory factory, bool windowed = false) {
        m.Register({tag, elementClass, controlClass, 4, windowed, std::move(element), std::move(factory)});
    };
    // Theme has neither factory, so nothing can be created from this entry.
    m.Register({"Theme", "TSkinElement", "", 0, false, nullptr, nullptr});
    m.Register({"View", "TViewElement", "TSkinForm", 1, true, Element<TViewElement>(), Control<TSkinForm>()});
    m.Register({"Message", "TMessageElement", "TSkinMessage", 2, true, Element<TMessageElement>(),
                Control<TSkinMessage>()});
    m.Register({"Template", "TTemplateElement", "TSkinForm", 3, true, Element<TTemplateElement>(),
                Control<TSkinForm>()});
    control("Slider", "TSliderElement", "TGlyphSlider", Element<TSliderElement>(), Control<TGlyphSlider>());
    control("Button", "TButtonElement", "TGlyphButton", Element<TButtonElement>(), Control<TGlyphButton>());
    control("GroupButton", "TGroupButtonElement", "TGroupButton", Element<TGroupButtonElement>(),
            Control<TGroupButton>());
    control("Glyph", "TGlyphElement", "TGlyph", Element<TGlyphElement>(), Control<TGlyph>());
    control("PercentBar", "TPercentBarElement", "TPercentBar", Element<TPercentBarElement>(),
            Control<TPercentBar>());
    control("Label", "TLabelElement", "QLabel", Element<TLabelElement>(), Control<QLabel>());
    control("Edit", "TEditElement", "QLineEdit", Element<TEditElement>(), Control<QLineEdit>(), true);
    control("TimedEdit", "TTimedEditElement", "TTimedEdit", Element<TTimedEditElement>(),
            Control<TTimedEdit>(), true);
    control("Memo", "TMemoElement", "QPlainTextEdit", Element<TMemoElement>(), Control<QPlainTextEdit>(),
            true);
    control("DigitView", "TDigitViewElement", "TDigitView", Element<TDigitViewElement>(),
            Control<TDigitView>());
    control("Wheel", "TWheelElement", "TJogWheel", Element<TWheelElement>(), Control<TJogWheel>());
    // The library's navigator and grid plug their controls in (IDataSourceControl) when the
    // library's views register; until then they are empty panels.
    control("QueryNavigator", "TQueryNavigatorElement", "TGlyphNavigator", QueryElement<TQueryElement>(false),
            Control<QWidget>(), true);
    control("QueryGrid", "TQueryGridElement", "TQueryGrid", QueryElement<TQueryElement>(true),
            Control<QWidget>(), true);
    control("ListView", "TListViewElement", "TGlyphListView", Element<TListViewElement>(),
            Control<TGlyphListView>(), true);
    control("Animate", "TAnimateElement", "TAnimateControl", Element<TAnimateElement>(),
            Control<TAnimateControl>(), true);
    control("PaintBox", "TPaintBoxElement", "TPaintBoxControl", Element<TPaintBoxElement>(),
            Control<TPaintBoxControl>());
    control("EKG", "TEKGElement", "TEKGView", Element<TEKGElement>(), Control<TEKGView>());
    control("Seek", "TSeekElement", "TGlyphSeek", Element<TSeekElement>(), Control<TGlyphSeek>());
    control("Flash", "TFlashElement", "TFlashMovie", Element<TFlashElement>(), Control<TFlashMovie>(), true);
    // The three sections (Images, Strings, Hooks) share kind 5 and build a TSectionElement, which
    // is given the listed child tags and the message.
    m.Register(
        {"Images", "TImagesElement", "", 5, false, Section({"Image"}, "Invalid child in Images"), nullptr});
    m.Register({"Image", "TImageElement", "", 6, false, Element<TImageElement>(), nullptr});
    m.Register({"Strings", "TStringsElement", "", 5, false,
                Section({"Language", "String"}, "Invalid child in Strings"), nullptr});
    m.Register({"Language", "TLanguageElement", "", 7, false, Element<TLanguageElement>(), nullptr});
    m.Register({"String", "TStringElement", "", 8, false, Element<TStringElement>(), nullptr});
    // Mapping reuses the string element class under its own kind, 9.
    m.Register({"Mapping", "TStringElement", "", 9, false, Element<TStringElement>(), nullptr});
    m.Register({"Hooks", "THooksElement", "", 5, false, Section({"Hook", "Rack"}, "Invalid child in Hooks"),
                nullptr});
    // Hook and Rack share kind 10.
    m.Register({"Hook", "THookElement", "", 10, false, Element<THookElement>(), nullptr});
    m.Register({"Rack", "TRackElement", "", 10, false, Element<TRackElement>(), nullptr});
}

} // namespace

// The function-local static is built once, on the first call, from a local registry that
// RegisterAll fills; later calls return the same instance, which the application may then extend
// or override through Register.
TElementManager& ElementManager()
{
    static TElementManager manager = [] {
        TElementManager m;
        RegisterAll(m);
        return m;
    }();
    return manager;
}

} // namespace tornel::skin
