/*
 * Docks top-level windows to partner windows and keeps them docked. THookManager keeps parallel
 * n-by-n matrices indexed by registered window: m_hooks holds the THook for each (window, partner)
 * pair, m_attached marks the pairs currently docked, and m_reach counts chains of attachments.
 * Snap computes where a window goes and records the docking geometry relative to the partner. The
 * event filter uses that record to move, hide, show and raise docked windows as their partner
 * changes. TRackOrganizer builds a vertical stack on this by hooking its windows to each other and
 * docking each visible one below the previous one.
 */
#include "skin/HookManager.h"

#include <QApplication>
#include <QEvent>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <cstdlib>

namespace tornel::skin {

namespace {

// Integer halves: a box at left 10 with width 101 has centre 60.
int CenterX(const TBox& b)
{
    return b.left + b.Width() / 2;
}
int CenterY(const TBox& b)
{
    return b.top + b.Height() / 2;
}
// True within kSnapThreshold pixels, in either direction.
bool Near(int a, int b)
{
    return std::abs(a - b) <= kSnapThreshold;
}
// Strict comparisons: boxes that only touch at an edge do not intersect.
bool Intersect(const TBox& a, const TBox& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
// The alignments a side allows: the vertical edges (sides 0 and 2) line up tops, centres and
// bottoms; the horizontal ones lefts, centres and rights.
std::uint8_t AllowedAlign(const TSideRecord& side, int index)
{
    std::uint8_t flags = 0;
    const bool vertical = index == 0 || index == 2;
    if (side.beginEnabled) flags |= vertical ? kAlignTop : kAlignLeft;
    if (side.centerEnabled) flags |= vertical ? kAlignCenterY : kAlignCenterX;
    if (side.endEnabled) flags |= vertical ? kAlignBottom : kAlignRight;
    return flags;
}
// Moves r (keeping its size) so it lines up with f by align and lies against e by outside.
void Place(TBox& r, std::uint8_t align, std::uint8_t outside, const TBox& e, const TBox& f)
{
    // Example: r is 50 wide and 40 high, align is kAlignTop, outside is kOutsideRight, and e and f
    // are both (100,100,300,200). The align pass sets top 100 and the outside pass sets left 300,
    // giving (300,100,350,140). The outside pass runs second, so it overrides an alignment on the
    // same axis.
    const int w = r.Width();
    const int h = r.Height();
    if (align & kAlignLeft)
        r.left = f.left;
    else if (align & kAlignCenterX)
        r.left = CenterX(f) - w / 2;
    else if (align & kAlignRight)
        r.left = f.right - w;
    if (align & kAlignTop)
        r.top = f.top;
    else if (align & kAlignCenterY)
        r.top = CenterY(f) - h / 2;
    else if (align & kAlignBottom)
        r.top = f.bottom - h;
    if (outside & kOutsideLeft)
        r.left = e.left - w;
    else if (outside & kOutsideRight)
        r.left = e.right;
    if (outside & kOutsideAbove)
        r.top = e.top - h;
    else if (outside & kOutsideBelow)
        r.top = e.bottom;
    r.right = r.left + w;
    r.bottom = r.top + h;
}
// Stores each edge as its offset from the matching edge of t, so Absolute rebuilds the box after t
// moves. Example: e (105,100,300,200) against t (100,100,300,200) gives (5,0,0,0); against t moved
// to (150,120,350,220) that gives (155,120,350,220).
TBox Relative(const TBox& b, const TBox& t)
{
    return {b.left - t.left, b.top - t.top, b.right - t.right, b.bottom - t.bottom};
}
TBox Absolute(const TBox& rel, const TBox& t)
{
    return {t.left + rel.left, t.top + rel.top, t.right + rel.right, t.bottom + rel.bottom};
}
TBox FrameOf(const QWidget* window)
{
    return TBox::Of(window->frameGeometry());
}
bool Minimized(const QWidget* window)
{
    return window->windowState() & Qt::WindowMinimized;
}

} // namespace

// Dragging detects outside and align from where r now is, ignoring the arguments; Attaching uses
// the given bits. Returns whether r was docked, moving it in that case, and stores the result in
// hook either way.
bool Snap(THook& hook, TBox& r, std::uint8_t align, std::uint8_t outside, TSnapMode mode, const TBox& t)
{
    const bool dragging = mode == TSnapMode::Dragging;
    if (dragging) {
        // While dragging, a partner farther than kSnapPreCheck from r on every side is skipped
        // outright.
        const TBox around{r.left - kSnapPreCheck, r.top - kSnapPreCheck, r.right + kSnapPreCheck,
                          r.bottom + kSnapPreCheck};
        if (!Intersect(around, t)) return false;
    }
    const TSideRecord* s = hook.sides;
    // e is the partner's frame inset by each side's hookDelta; the window docks against e, not the
    // raw frame.
    const TBox e{t.left + s[0].hookDelta, t.top + s[1].hookDelta, t.right - s[2].hookDelta,
                 t.bottom - s[3].hookDelta};
    if (dragging) {
        outside = 0;
        // Each bit tests facing edges: r's right near e's left means r sits to the left of e.
        if (Near(r.right, e.left)) outside |= kOutsideLeft;
        if (Near(r.bottom, e.top)) outside |= kOutsideAbove;
        if (Near(r.left, e.right)) outside |= kOutsideRight;
        if (Near(r.top, e.bottom)) outside |= kOutsideBelow;
    }
    std::uint8_t sidesAllowed = 0;
    for (int i = 0; i < 4; ++i)
        if (s[i].enabled) sidesAllowed |= std::uint8_t(1 << i);
    // Sides whose record is not enabled are masked out; if none remain there is no docking.
    outside &= sidesAllowed;
    if (!outside) return false;

    // f narrows e along the docked edge by beginDelta and endDelta, giving the span that
    // alignments refer to.
    TBox f = e;
    if (outside & kOutsideAbove) {
        f.left = e.left + s[1].beginDelta;
        f.right = e.right - s[1].endDelta;
    } else if (outside & kOutsideBelow) {
        f.left = e.left + s[3].beginDelta;
        f.right = e.right - s[3].endDelta;
    }
    if (outside & kOutsideLeft) {
        f.top = e.top + s[0].beginDelta;
        f.bottom = e.bottom - s[0].endDelta;
    } else if (outside & kOutsideRight) {
        f.top = e.top + s[2].beginDelta;
        f.bottom = e.bottom - s[2].endDelta;
    }
    if (dragging) {
        align = 0;
        if (Near(r.left, f.left)) align |= kAlignLeft;
        if (Near(CenterX(r), CenterX(f))) align |= kAlignCenterX;
        if (Near(r.right, f.right)) align |= kAlignRight;
        if (Near(r.top, f.top)) align |= kAlignTop;
        if (Near(CenterY(r), CenterY(f))) align |= kAlignCenterY;
        if (Near(r.bottom, f.bottom)) align |= kAlignBottom;
    }
    // A docked side whose allowed alignments match none of align falls back by placement. With 0
    // the window slides freely along the edge: while dragging it keeps its own left or top, and
    // attaching takes e's. With 1 that side is given up.
    for (int i = 0; i < 4; ++i) {
        const auto side = std::uint8_t(1 << i);
        if (!(outside & side) || (AllowedAlign(s[i], i) & align)) continue;
        if (s[i].placement == 0) {
            if (i == 1 || i == 3) {
                align |= kAlignLeft;
                f.left = dragging ? r.left : e.left;
            } else {
                align |= kAlignTop;
                f.top = dragging ? r.top : e.top;
            }
        } else if (s[i].placement == 1) {
            outside &= std::uint8_t(~side);
        }
    }
    // hook.e and hook.f are kept relative to the partner so Follow and ShowAttached can replay
    // this placement later.
    if (outside) Place(r, align, outside, e, f);
    hook.outside = outside;
    hook.align = align;
    hook.e = Relative(e, t);
    hook.f = Relative(f, t);
    return outside != 0;
}

// ---- the manager -------------------------------------------------------------------------------

THookManager& THookManager::Instance()
{
    // Never destroyed: windows may go after the program's statics.
    static auto* manager = new THookManager;
    return *manager;
}

// Linear search over m_keys; -1 when the window is not registered.
int THookManager::IndexOf(const QWidget* window) const
{
    for (std::size_t i = 0; i < m_keys.size(); ++i)
        if (m_keys[i] == window) return int(i);
    return -1;
}

// Idempotent: a registered window returns its index. A new one grows every matrix by one row and
// one column, all empty or zero, so the n-by-n shape is kept.
int THookManager::Register(QWidget* window)
{
    if (const int index = IndexOf(window); index >= 0) return index;
    m_windows.emplace_back(window);
    m_keys.push_back(window);
    for (auto& row : m_hooks)
        row.emplace_back();
    m_hooks.emplace_back(m_keys.size());
    for (auto* matrix : {&m_attached, &m_reach}) {
        for (auto& row : *matrix)
            row.push_back(0);
        matrix->emplace_back(m_keys.size(), 0);
    }
    // The filter drives following, hiding, showing and raising; the destroyed connection cleans up
    // the window's hooks.
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this, window] { WindowDestroyed(window); });
    return int(m_keys.size() - 1);
}

// Removes row and column index from every matrix. Later indices shift down by one, so callers must
// look indices up again afterwards.
void THookManager::Unregister(int index)
{
    // m_windows entries are tested before use, while m_keys keeps the address used for lookups.
    if (QWidget* window = m_windows[std::size_t(index)]) {
        window->removeEventFilter(this);
        disconnect(window, &QObject::destroyed, this, nullptr);
    }
    m_hiddenByPartner.erase(m_keys[std::size_t(index)]);
    std::erase_if(m_keptByPartner, [key = m_keys[std::size_t(index)]](const auto& kept) {
        return kept.first == key || kept.second == key;
    });
    const auto at = [index](auto& v) { v.erase(v.begin() + index); };
    at(m_windows);
    at(m_keys);
    at(m_hooks);
    for (auto& row : m_hooks)
        at(row);
    for (auto* matrix : {&m_attached, &m_reach}) {
        at(*matrix);
        for (auto& row : *matrix)
            at(row);
    }
    // Rewrites an unchanged cell only to recompute m_reach for the smaller matrix.
    if (!m_keys.empty()) SetAttachment(0, 0, m_attached[0][0]);
}

// Example: with A docked to B and B to C, A^2 has 1 at (A,C), so m_reach[A][C] is 1 though A is
// not docked to C directly.
void THookManager::SetAttachment(int row, int column, int value)
{
    m_attached[std::size_t(row)][std::size_t(column)] = value;
    const std::size_t n = m_keys.size();
    // reach = A + A^2 + ... + A^n, modulo 256.
    std::vector<std::vector<int>> power = m_attached;
    m_reach = m_attached;
    // Recomputed in full on every change, about n^4 multiplications, including every drag step in
    // Moving.
    for (std::size_t k = 2; k <= n; ++k) {
        std::vector<std::vector<int>> next(n, std::vector<int>(n, 0));
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j) {
                int sum = 0;
                for (std::size_t m = 0; m < n; ++m)
                    sum += power[i][m] * m_attached[m][j];
                next[i][j] = sum % 256;
            }
        power = std::move(next);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < n; ++j)
                m_reach[i][j] = (m_reach[i][j] + power[i][j]) % 256;
    }
}

// Docking window row to partner column is allowed when it is already docked there, or when no
// chain of attachments yet leads from row to column. With the A, B, C chain above, Allowed(A, C)
// is false.
bool THookManager::Allowed(int row, int column) const
{
    return m_attached[std::size_t(row)][std::size_t(column)] == 1 ||
           m_reach[std::size_t(row)][std::size_t(column)] == 0;
}

// Returns the existing THook for a pair rather than a new one, so callers such as TRackOrganizer
// overwrite its settings; null for a missing or identical pair.
THook* THookManager::AddHook(QWidget* window, QWidget* partner)
{
    if (!window || !partner || window == partner) return nullptr;
    const int row = Register(window);
    const int column = Register(partner);
    auto& slot = m_hooks[std::size_t(row)][std::size_t(column)];
    if (!slot) {
        slot = std::make_unique<THook>();
        slot->window = window;
        slot->partner = partner;
        // Hooks in opposite directions point at each other through reverse; either side clears the
        // link before it is destroyed.
        if (auto& reverse = m_hooks[std::size_t(column)][std::size_t(row)]) {
            slot->reverse = reverse.get();
            reverse->reverse = slot.get();
        }
    }
    return slot.get();
}

THook* THookManager::FindHook(QWidget* window, QWidget* partner) const
{
    const int row = IndexOf(window);
    const int column = IndexOf(partner);
    if (row < 0 || column < 0) return nullptr;
    return m_hooks[std::size_t(row)][std::size_t(column)].get();
}

void THookManager::RemoveHook(QWidget* window, QWidget* partner)
{
    int row = IndexOf(window);
    int column = IndexOf(partner);
    if (row < 0 || column < 0) return;
    auto& slot = m_hooks[std::size_t(row)][std::size_t(column)];
    if (!slot) return;
    if (slot->reverse) slot->reverse->reverse = nullptr;
    SetAttachment(row, column, 0);
    slot.reset();
    // A window with no hook in either direction is unregistered.
    const auto hasHooks = [this](int index) {
        for (std::size_t i = 0; i < m_keys.size(); ++i)
            if (m_hooks[std::size_t(index)][i] || m_hooks[i][std::size_t(index)]) return true;
        return false;
    };
    if (!hasHooks(row)) {
        Unregister(row);
        // Unregister(row) may have shifted the partner's index, so it is looked up again.
        column = IndexOf(partner);
    }
    if (column >= 0 && !hasHooks(column)) Unregister(column);
}

void THookManager::WindowDestroyed(QWidget* window)
{
    // Racks go first: their RemoveWindow removes the hooks between this window and the other rack
    // members through RemoveHook. The copy keeps the loop valid if m_racks changes during the
    // calls.
    for (TRackOrganizer* rack : std::vector<TRackOrganizer*>(m_racks))
        rack->RemoveWindow(window);
    const int index = IndexOf(window);
    if (index < 0) return;
    // The hooks of the window in both directions, then the window itself.
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        m_hooks[std::size_t(index)][i].reset();
        if (m_hooks[i][std::size_t(index)]) m_hooks[i][std::size_t(index)]->reverse = nullptr;
    }
    for (std::size_t i = 0; i < m_keys.size(); ++i)
        m_hooks[i][std::size_t(index)].reset();
    // Unregistering shifts later indices, which is why the sweep below walks from the end.
    Unregister(index);
    // Partners left without hooks leave too.
    for (int i = int(m_keys.size()) - 1; i >= 0; --i) {
        bool any = false;
        for (std::size_t j = 0; j < m_keys.size(); ++j)
            any = any || m_hooks[std::size_t(i)][j] || m_hooks[j][std::size_t(i)];
        if (!any) Unregister(i);
    }
}

bool THookManager::DockWindow(QWidget* window, QWidget* partner, std::uint8_t align, std::uint8_t outside)
{
    const int row = IndexOf(window);
    const int column = IndexOf(partner);
    if (row < 0 || column < 0) return false;
    // Every existing attachment of the window is dropped first, so a failed dock leaves it
    // detached.
    for (std::size_t j = 0; j < m_keys.size(); ++j)
        if (m_attached[std::size_t(row)][j]) SetAttachment(row, int(j), 0);
    THook* hook = m_hooks[std::size_t(row)][std::size_t(column)].get();
    if (!hook || !Allowed(row, column)) return false;
    TBox r = FrameOf(window);
    // Attaching mode takes align and outside as given; the window is moved only when Snap
    // succeeds.
    if (!Snap(*hook, r, align, outside, TSnapMode::Attaching, FrameOf(partner))) return false;
    SetAttachment(row, column, 1);
    window->move(r.left, r.top);
    return true;
}

void THookManager::Moving(QWidget* window, QRect& rect)
{
    const int row = IndexOf(window);
    if (row < 0) return;
    TBox r = TBox::Of(rect);
    bool attached = false;
    // Each visible, allowed partner is tried in index order. The window is marked docked to the
    // first one that snaps, but later partners that snap still move r.
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        THook* hook = m_hooks[std::size_t(row)][i].get();
        QWidget* partner = m_windows[i];
        if (!hook || !partner || !partner->isVisible() || !Allowed(row, int(i))) continue;
        const bool snapped = Snap(*hook, r, 0, 0, TSnapMode::Dragging, FrameOf(partner));
        SetAttachment(row, int(i), snapped && !attached ? 1 : 0);
        attached = attached || snapped;
    }
    // rect is written back with the snapped position.
    rect = r.ToRect();
}

bool THookManager::IsAttached(QWidget* window, QWidget* partner) const
{
    const int row = IndexOf(window);
    const int column = IndexOf(partner);
    return row >= 0 && column >= 0 && m_attached[std::size_t(row)][std::size_t(column)] == 1;
}

// Number of attachment chains from window to partner, modulo 256; 0 for unregistered windows.
int THookManager::Reach(QWidget* window, QWidget* partner) const
{
    const int row = IndexOf(window);
    const int column = IndexOf(partner);
    return row >= 0 && column >= 0 ? m_reach[std::size_t(row)][std::size_t(column)] : 0;
}

void THookManager::Follow(QWidget* partner)
{
    const int column = IndexOf(partner);
    // m_following holds partners being followed. A second Follow for the same partner during its
    // own moves returns at once, which stops loops of windows docked to each other.
    if (column < 0 || !m_following.insert(partner).second) return;
    const TBox t = FrameOf(partner);
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        THook* hook = m_hooks[i][std::size_t(column)].get();
        QWidget* window = m_windows[i];
        if (!hook || !window || !(hook->flags & kHookFollow) || m_attached[i][std::size_t(column)] != 1)
            continue;
        // Hidden or minimised windows keep their place. So does a window that is itself being
        // followed, since moving it would restart its own cascade.
        if (!window->isVisible() || Minimized(window) || m_following.count(window)) continue;
        TBox r = FrameOf(window);
        Place(r, hook->align, hook->outside, Absolute(hook->e, t), Absolute(hook->f, t));
        // Moving the window raises its Move event, whose Follow moves the windows docked to it in
        // turn.
        if (QPoint(r.left, r.top) != window->pos()) window->move(r.left, r.top);
    }
    m_following.erase(partner);
}

// flag is kHookHideOnClose or kHookHideOnMinimize. Docked windows whose hook carries the flag are
// hidden and remembered in m_hiddenByPartner. Each hidden window's own Hide event then reaches
// this filter and hides the windows docked to it.
void THookManager::HideAttached(QWidget* partner, std::uint8_t flag)
{
    const int column = IndexOf(partner);
    if (column < 0) return;
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        THook* hook = m_hooks[i][std::size_t(column)].get();
        if (!hook || m_attached[i][std::size_t(column)] != 1) continue;
        if (hook->flags & flag) {
            QWidget* window = m_windows[i];
            if (window && window->isVisible()) {
                m_hiddenByPartner.insert(window);
                window->hide();
            }
        } else {
            // The window stays where it is, no longer following a partner that is gone; it
            // docks again when the partner comes back and finds it still in its place.
            if (flag == kHookHideOnClose) m_keptByPartner.insert({m_keys[i], partner});
            SetAttachment(int(i), column, 0);
        }
    }
}

void THookManager::ShowAttached(QWidget* partner)
{
    const int column = IndexOf(partner);
    if (column < 0) return;
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        QWidget* window = m_windows[i];
        if (!window || m_attached[i][std::size_t(column)] != 1 || !m_hiddenByPartner.count(window)) continue;
        m_hiddenByPartner.erase(window);
        // Shown without taking focus from the partner.
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->show();
    }
    // Windows that stayed when the partner closed dock again where they were left.
    const TBox t = FrameOf(partner);
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        if (!m_keptByPartner.erase({m_keys[i], partner})) continue;
        THook* hook = m_hooks[i][std::size_t(column)].get();
        QWidget* window = m_windows[i];
        if (!hook || !window || !window->isVisible() || !Allowed(int(i), column)) continue;
        TBox r = FrameOf(window);
        Place(r, hook->align, hook->outside, Absolute(hook->e, t), Absolute(hook->f, t));
        // Only a window found exactly where the recomputed docking would put it docks again; one
        // the user moved meanwhile stays free.
        if (r == FrameOf(window)) SetAttachment(int(i), column, 1);
    }
    // Follow brings the shown windows to the partner's current position.
    Follow(partner);
}

void THookManager::RaiseAttached(QWidget* partner, std::set<QWidget*>& seen)
{
    const int column = IndexOf(partner);
    // seen stops the recursion on windows reached twice, such as through a cycle of attachments.
    if (column < 0 || !seen.insert(partner).second) return;
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        QWidget* window = m_windows[i];
        if (!window || m_attached[i][std::size_t(column)] != 1 || !window->isVisible()) continue;
        window->raise();
        RaiseAttached(window, seen);
    }
}

void THookManager::TellRacks(QWidget* window, bool visible)
{
    for (TRackOrganizer* rack : std::vector<TRackOrganizer*>(m_racks))
        rack->VisibilityChanged(window, visible);
}

void THookManager::AddRack(TRackOrganizer* rack)
{
    if (rack && std::find(m_racks.begin(), m_racks.end(), rack) == m_racks.end()) m_racks.push_back(rack);
}

void THookManager::RemoveRack(TRackOrganizer* rack)
{
    m_racks.erase(std::remove(m_racks.begin(), m_racks.end(), rack), m_racks.end());
}

// Always returns false, so every event still reaches the window; the filter only reacts to it.
bool THookManager::eventFilter(QObject* watched, QEvent* event)
{
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window || !window->isWindow()) return false;
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        if (window->isVisible() && !Minimized(window)) Follow(window);
        break;
    case QEvent::Show:
        ShowAttached(window);
        TellRacks(window, true);
        break;
    case QEvent::Hide:
        HideAttached(window, kHookHideOnClose);
        TellRacks(window, false);
        break;
    // Minimising and restoring act like hiding and showing, but only windows whose hook carries
    // kHookHideOnMinimize are hidden.
    case QEvent::WindowStateChange: {
        const auto old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        const bool now = Minimized(window);
        if (now && !(old & Qt::WindowMinimized)) {
            HideAttached(window, kHookHideOnMinimize);
            TellRacks(window, false);
        } else if (!now && (old & Qt::WindowMinimized)) {
            ShowAttached(window);
            TellRacks(window, true);
        }
        break;
    }
    case QEvent::ActivationChange:
        // A dialog the user must answer (SETUP, a file chooser, a question) stays on top: the
        // docked windows are raised with their partner only when no such dialog is open.
        if (window->isActiveWindow() && !QApplication::activeModalWidget()) {
            std::set<QWidget*> seen;
            RaiseAttached(window, seen);
        }
        break;
    default:
        break;
    }
    return false;
}

// ---- racks -------------------------------------------------------------------------------------

TRackOrganizer::~TRackOrganizer()
{
    // Leaves the manager before removing its windows. The loop runs on a copy because RemoveWindow
    // erases from m_windows.
    THookManager::Instance().RemoveRack(this);
    for (QWidget* window : std::vector<QWidget*>(m_windows))
        RemoveWindow(window);
}

bool TRackOrganizer::AddWindow(QWidget* window)
{
    if (!window || std::find(m_windows.begin(), m_windows.end(), window) != m_windows.end()) return false;
    THookManager& manager = THookManager::Instance();
    for (QWidget* other : m_windows) {
        // Hooks are made in both directions with every current member and reset to flags
        // kHookFollow alone, with only the bottom side enabled, placement 1 and begin alignment. A
        // member thus docks below another with left edges lined up, and a drag that is not
        // left-aligned drops the side instead of snapping.
        for (THook* hook : {manager.AddHook(window, other), manager.AddHook(other, window)}) {
            if (!hook) continue;
            hook->flags = kHookFollow;
            for (auto& side : hook->sides)
                side = {};
            hook->sides[3].enabled = true;
            hook->sides[3].placement = 1;
            hook->sides[3].beginEnabled = true;
        }
    }
    m_windows.push_back(window);
    // A window that is already visible is stacked at once, since no Show event will announce it.
    if (window->isVisible()) VisibilityChanged(window, true);
    return true;
}

void TRackOrganizer::RemoveWindow(QWidget* window)
{
    const auto at = std::find(m_windows.begin(), m_windows.end(), window);
    if (at == m_windows.end()) return;
    m_windows.erase(at);
    m_visible.erase(std::remove(m_visible.begin(), m_visible.end(), window), m_visible.end());
    THookManager& manager = THookManager::Instance();
    for (QWidget* other : m_windows) {
        manager.RemoveHook(window, other);
        manager.RemoveHook(other, window);
    }
}

// The first visible window goes to the rack's origin; each later one docks below the previous one,
// left edges aligned.
void TRackOrganizer::Place(std::size_t visibleIndex)
{
    QWidget* window = m_visible[visibleIndex];
    if (visibleIndex == 0)
        window->move(m_left, m_top);
    else
        THookManager::Instance().DockWindow(window, m_visible[visibleIndex - 1], kAlignLeft, kOutsideBelow);
}

void TRackOrganizer::VisibilityChanged(QWidget* window, bool visible)
{
    if (std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end()) return;
    const auto at = std::find(m_visible.begin(), m_visible.end(), window);
    if (visible) {
        if (at != m_visible.end()) return;
        m_visible.push_back(window);
        Place(m_visible.size() - 1);
        return;
    }
    if (at == m_visible.end()) return;
    const auto index = std::size_t(at - m_visible.begin());
    // Hiding the top window keeps its position as the origin for the window that takes its place.
    if (index == 0) {
        m_left = window->pos().x();
        m_top = window->pos().y();
    }
    m_visible.erase(at);
    // Example: with A, B and C visible, B hides. C becomes index 1 and is docked below A, and C's
    // move then makes Follow bring along the windows docked to C.
    if (index < m_visible.size()) Place(index);
}

void SelectWindowPlatform()
{
    // Qt reads this variable when the QApplication is created, so this must run before that. An
    // unset or empty value becomes xcb, Qt's X11 plugin, and a non-empty one is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
}

} // namespace tornel::skin
