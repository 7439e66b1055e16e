/*
 * Loads the Hook and Rack skin tags into THookManager. Window names resolve to top-level windows,
 * and a missing one is a skin error. A Hook gets one THook whose per-side records come from dotted
 * attributes, and a Rack gets a TRackOrganizer listing its windows. Each element keeps what it
 * registered so its destructor can take it back.
 */
#include "skin/HookElement.h"

#include <QApplication>

#include "skin/PropertyLoader.h"
#include "skin/SkinError.h"

namespace tornel::skin {

namespace {

// A whole number attribute; 0 when missing or not a number.
std::int32_t Number(const ISkinAttributes& attrs, const QString& name)
{
    const auto text = attrs.GetAttribute(name);
    qint64 value = 0;
    // Missing or unparsable text yields 0, so an absent S.Enabled leaves that side off.
    if (!text || !ParseSkinInteger(text->trimmed(), value)) return 0;
    // Out-of-range values are clamped to the int32 limits rather than wrapped.
    return std::int32_t(std::clamp<qint64>(value, INT32_MIN, INT32_MAX));
}

QWidget* RequiredWindow(const QString& name)
{
    QWidget* window = FindApplicationWindow(name);
    if (!window) throw ESkinError("View \"" + name.toStdString() + "\" doesn't exist");
    return window;
}

} // namespace

QWidget* FindApplicationWindow(const QString& name)
{
    if (name.isEmpty()) return nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isWindow() && window->objectName() == name) return window;
    return nullptr;
}

THookElement::~THookElement()
{
    // This runs only when both windows are still alive. If either was destroyed, the manager's
    // destroyed handler has already dropped the hook.
    if (m_view && m_hookView) THookManager::Instance().RemoveHook(m_view, m_hookView);
}

void THookElement::LoadAttributes(const ISkinAttributes& attrs)
{
    QWidget* view = RequiredWindow(Required(attrs, "View", "View required"));
    QWidget* hookView = RequiredWindow(Required(attrs, "HookView", "HookView required"));
    if (view == hookView) throw ESkinError("A view can't hook to itself");
    THookManager& manager = THookManager::Instance();
    // A second Hook tag for the same pair is rejected rather than reusing the existing THook.
    if (manager.FindHook(view, hookView)) throw ESkinError("Hook declared twice");
    THook* hook = manager.AddHook(view, hookView);
    m_view = view;
    m_hookView = hookView;
    hook->flags = kHookAll;
    // HideOnClose="0": the view stays when its partner is closed (it still follows it and hides
    // with it when it is minimised).
    if (attrs.GetAttribute(QStringLiteral("HideOnClose")) && Number(attrs, QStringLiteral("HideOnClose")) == 0)
        hook->flags = kHookFollow | kHookHideOnMinimize;
    static const char* const kSides[] = {"LeftAlign", "TopAlign", "RightAlign", "BottomAlign"};
    // Index i matches the manager's side order, so "LeftAlign.HookDelta" fills sides[0] and
    // "BottomAlign.EndAlign.HookDelta" fills sides[3].endDelta.
    for (int i = 0; i < 4; ++i) {
        const QString s = QString::fromLatin1(kSides[i]) + QLatin1Char('.');
        TSideRecord& side = hook->sides[i];
        side.enabled = Number(attrs, s + "Enabled") != 0;
        side.hookDelta = Number(attrs, s + "HookDelta");
        side.placement = std::uint8_t(Number(attrs, s + "Placement"));
        side.beginEnabled = Number(attrs, s + "BeginAlign.Enabled") != 0;
        side.beginDelta = Number(attrs, s + "BeginAlign.HookDelta");
        side.centerEnabled = Number(attrs, s + "CenterAlign.Enabled") != 0;
        side.endEnabled = Number(attrs, s + "EndAlign.Enabled") != 0;
        side.endDelta = Number(attrs, s + "EndAlign.HookDelta");
    }
    // An initial docking, when the skin asks for one.
    if (attrs.GetAttribute(QStringLiteral("Attachement.Align"))) {
        const std::int32_t align = Number(attrs, QStringLiteral("Attachement.Align"));
        const std::int32_t inAlign = Number(attrs, QStringLiteral("Attachement.InAlign"));
        // Align picks the outside side bit and InAlign picks the alignment bit. Align 3 with
        // InAlign 0 docks with outside 1<<3 and align 1<<0, which puts the view below its partner
        // with left edges lined up.
        if (align >= 0 && align < 4 && inAlign >= 0 && inAlign < 6)
            manager.DockWindow(view, hookView, std::uint8_t(1 << inAlign), std::uint8_t(1 << align));
        else
            Context().Report("<Hook> Attachement ignored: no such side or alignment");
    }
}

TRackElement::~TRackElement()
{
    m_rack.reset(); // removes its hooks and leaves the manager
}

void TRackElement::LoadAttributes(const ISkinAttributes& attrs)
{
    const QString views = Required(attrs, "Views", "Views required");
    std::vector<QWidget*> windows;
    // An empty name, as from a trailing comma, finds no window and throws.
    for (const QString& part : views.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        QWidget* window = RequiredWindow(name);
        if (std::find(windows.begin(), windows.end(), window) != windows.end()) {
            Context().Report("<Rack> view \"" + name.toStdString() + "\" listed twice: kept once");
            continue;
        }
        windows.push_back(window);
    }
    m_rack = std::make_unique<TRackOrganizer>();
    m_rack->SetLeft(Number(attrs, QStringLiteral("Left")));
    m_rack->SetTop(Number(attrs, QStringLiteral("Top")));
    // The rack is registered before its windows are added, so the manager already forwards their
    // later show and hide events to it.
    THookManager::Instance().AddRack(m_rack.get());
    for (QWidget* window : windows)
        m_rack->AddWindow(window);
}

} // namespace tornel::skin
