#include "skin/ElementManager.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "skin/ControlElement.h"
#include "skin/DigitView.h"
#include "skin/EKGView.h"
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
#include "skin/StateGlyph.h"
#include "skin/StringElement.h"
#include "skin/ThemeElement.h"
#include "skin/TimedEdit.h"

namespace tornel::skin {

TElementCategory CategoryOfKind(int kind)
{
    if (kind <= 2) return TElementCategory::Window;
    if (kind <= 4) return TElementCategory::Control;
    return TElementCategory::Data;
}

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

const TElementClass* TElementManager::Find(const QString& tag) const
{
    for (const auto& entry : m_entries) {
        if (entry.tag.compare(tag, Qt::CaseInsensitive) == 0) return &entry;
    }
    return nullptr;
}

int TElementManager::Kind(const QString& tag) const
{
    const TElementClass* entry = Find(tag);
    return entry ? entry->kind : -1;
}

TElementCategory TElementManager::Category(const QString& tag) const
{
    const TElementClass* entry = Find(tag);
    return entry ? CategoryOfKind(entry->kind) : TElementCategory::Data;
}

namespace {

template <class TElement> TElementFactory Element()
{
    return [](TSkinElement* parent, TLoadContext& context) -> std::unique_ptr<TSkinElement> {
        return std::make_unique<TElement>(parent, context);
    };
}

TElementFactory Section(QStringList accepted, std::string message)
{
    return [accepted, message](TSkinElement* parent, TLoadContext& context) -> std::unique_ptr<TSkinElement> {
        return std::make_unique<TSectionElement>(parent, context, accepted, message);
    };
}

template <class TControl> TControlFactory Control()
{
    return [](QWidget* parent) -> QWidget* { return new TControl(parent); };
}

// A window until the view forms replace it.
QWidget* NewWindow(QWidget*)
{
    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    return window;
}

void RegisterAll(TElementManager& m)
{
    const auto control = [&](const char* tag, const char* elementClass, const char* controlClass,
                             TControlFactory factory, bool windowed = false) {
        m.Register(
            {tag, elementClass, controlClass, 4, windowed, Element<TControlElement>(), std::move(factory)});
    };
    m.Register({"Theme", "TSkinElement", "", 0, false, nullptr, nullptr});
    m.Register({"View", "TViewElement", "TSkinForm", 1, true, Element<TControlElement>(), NewWindow});
    m.Register(
        {"Message", "TMessageElement", "TSkinMessage", 2, true, Element<TControlElement>(), NewWindow});
    m.Register({"Template", "TTemplateElement", "TSkinForm", 3, true, Element<TControlElement>(), NewWindow});
    control("Slider", "TSliderElement", "TGlyphSlider", Control<TGlyphSlider>());
    control("Button", "TButtonElement", "TGlyphButton", Control<TGlyphButton>());
    control("GroupButton", "TGroupButtonElement", "TGroupButton", Control<TGroupButton>());
    control("Glyph", "TGlyphElement", "TGlyph", Control<TGlyph>());
    control("PercentBar", "TPercentBarElement", "TPercentBar", Control<TPercentBar>());
    control("Label", "TLabelElement", "QLabel", Control<QLabel>());
    control("Edit", "TEditElement", "QLineEdit", Control<QLineEdit>(), true);
    control("TimedEdit", "TTimedEditElement", "TTimedEdit", Control<TTimedEdit>(), true);
    control("Memo", "TMemoElement", "QPlainTextEdit", Control<QPlainTextEdit>(), true);
    control("DigitView", "TDigitViewElement", "TDigitView", Control<TDigitView>());
    control("Wheel", "TWheelElement", "TJogWheel", Control<TJogWheel>());
    // The library's navigator and grid plug their controls in when the library's views load.
    control("QueryNavigator", "TQueryNavigatorElement", "TGlyphNavigator", Control<QWidget>(), true);
    control("QueryGrid", "TQueryGridElement", "TQueryGrid", Control<QWidget>(), true);
    control("ListView", "TListViewElement", "TGlyphListView", Control<TGlyphListView>(), true);
    control("Animate", "TAnimateElement", "QLabel", Control<QLabel>(), true);
    control("PaintBox", "TPaintBoxElement", "QWidget", Control<QWidget>());
    control("EKG", "TEKGElement", "TEKGView", Control<TEKGView>());
    control("Seek", "TSeekElement", "TGlyphSeek", Control<TGlyphSeek>());
    control("Flash", "TFlashElement", "QWidget", Control<QWidget>(), true);
    m.Register(
        {"Images", "TImagesElement", "", 5, false, Section({"Image"}, "Invalid child in Images"), nullptr});
    m.Register({"Image", "TImageElement", "", 6, false, Element<TImageElement>(), nullptr});
    m.Register({"Strings", "TStringsElement", "", 5, false,
                Section({"Language", "String"}, "Invalid child in Strings"), nullptr});
    m.Register({"Language", "TLanguageElement", "", 7, false, Element<TLanguageElement>(), nullptr});
    m.Register({"String", "TStringElement", "", 8, false, Element<TStringElement>(), nullptr});
    m.Register({"Mapping", "TStringElement", "", 9, false, Element<TStringElement>(), nullptr});
    m.Register({"Hooks", "THooksElement", "", 5, false, Section({"Hook", "Rack"}, "Invalid child in Hooks"),
                nullptr});
    m.Register({"Hook", "THookElement", "", 10, false, Element<THookElement>(), nullptr});
    m.Register({"Rack", "TRackElement", "", 10, false, Element<THookElement>(), nullptr});
}

} // namespace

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
