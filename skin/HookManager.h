#pragma once
// Window docking. The skin declares which view may dock to which other view (a hook: the moving
// window and its partner, with one side record per side of the partner); dragging a view near
// its partner snaps it into place and attaches it. From then on it follows its partner when that
// moves, hides with it when it is minimised or hidden (by the hook's flags), comes back when the
// partner is restored, and stays above it. A window whose hook does not hide it with a partner
// that closes stays where it is, and docks again when the partner shows again and finds it still
// in place. Racks stack views vertically.
//
// THookManager (one per program) keeps the registered windows, one hook per ordered pair, the
// attachment matrix (1: row docked to column) and the reach matrix (A + A^2 + ... + A^n of the
// attachment matrix, modulo 256: row reaches column through a chain of attachments). A window
// may snap to a partner when it is attached to it already or does not reach it, so chains never
// close into loops.
//
// Window messages are seen through a Qt event filter on each registered window (move, resize,
// show, hide, close, minimise and restore, activation); the drag of a skin window asks Moving
// before it moves. Rectangles are screen rectangles of the whole window (frame), right and
// bottom exclusive. GUI thread only.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace tornel::skin {

// One side of the partner: 0 left, 1 top, 2 right, 3 bottom.
struct TSideRecord
{
    bool enabled = false;
    std::int32_t hookDelta = 0;
    std::uint8_t placement = 0; // 0 free, 1 aligned only
    bool beginEnabled = false;
    std::int32_t beginDelta = 0;
    bool centerEnabled = false;
    bool endEnabled = false;
    std::int32_t endDelta = 0;
};

// Edge rectangle with exclusive right and bottom.
struct TBox
{
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    static TBox Of(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
    QRect ToRect() const { return QRect(left, top, Width(), Height()); }
    friend bool operator==(const TBox&, const TBox&) = default;
};

// Where a window lies against its partner.
enum TOutsideFlags : std::uint8_t
{
    kOutsideLeft = 1,
    kOutsideAbove = 2,
    kOutsideRight = 4,
    kOutsideBelow = 8
};
// Which edges line up.
enum TAlignFlags : std::uint8_t
{
    kAlignLeft = 1,
    kAlignTop = 2,
    kAlignRight = 4,
    kAlignBottom = 8,
    kAlignCenterX = 16,
    kAlignCenterY = 32
};
// What a hook does besides snapping.
enum THookFlags : std::uint8_t
{
    kHookFollow = 1,
    kHookHideOnMinimize = 2,
    kHookHideOnClose = 4,
    kHookAll = 7
};

inline constexpr int kSnapThreshold = 5; // pixels
inline constexpr int kSnapPreCheck = 6;  // pixels around the moving window

class THook
{
public:
    std::uint8_t flags = kHookAll;
    THook* reverse = nullptr;
    QWidget* window = nullptr;
    QWidget* partner = nullptr;
    TSideRecord sides[4];
    // The last snap: outside sides and alignments used, E and F relative to the partner (left
    // and top from its top-left corner, right and bottom from its bottom-right corner).
    std::uint8_t outside = 0;
    std::uint8_t align = 0;
    TBox e, f;
};

enum class TSnapMode
{
    Dragging,
    Attaching
};

// The snap geometry: moves r (keeping its size) against partner t when it docks; answers whether
// it did. In dragging mode align and outside are found from r; in attaching mode they are given.
bool Snap(THook& hook, TBox& r, std::uint8_t align, std::uint8_t outside, TSnapMode mode, const TBox& t);

class TRackOrganizer;

class THookManager : public QObject
{
public:
    static THookManager& Instance();

    // The hook of the pair (created when missing); registers both windows when needed. A window
    // cannot hook to itself: answers null.
    THook* AddHook(QWidget* window, QWidget* partner);
    void RemoveHook(QWidget* window, QWidget* partner);
    THook* FindHook(QWidget* window, QWidget* partner) const;
    // Docks window to partner with the given alignment and outside flags (attaching mode), after
    // clearing window's attachments; answers whether it docked.
    bool DockWindow(QWidget* window, QWidget* partner, std::uint8_t align, std::uint8_t outside);
    void AddRack(TRackOrganizer* rack);
    void RemoveRack(TRackOrganizer* rack);

    // The drag of window proposes rect (frame, screen coordinates); the manager snaps it to the
    // first partner within reach and attaches it there.
    void Moving(QWidget* window, QRect& rect);
    // A window is going away: its hooks and rack places go with it.
    void WindowDestroyed(QWidget* window);

    bool IsAttached(QWidget* window, QWidget* partner) const;
    int Reach(QWidget* window, QWidget* partner) const;
    int WindowCount() const { return int(m_windows.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    THookManager() = default;
    int IndexOf(const QWidget* window) const;
    int Register(QWidget* window);
    void Unregister(int index);
    void SetAttachment(int row, int column, int value);
    bool Allowed(int row, int column) const;
    void Follow(QWidget* partner);
    void HideAttached(QWidget* partner, std::uint8_t flag);
    void ShowAttached(QWidget* partner);
    void RaiseAttached(QWidget* partner, std::set<QWidget*>& seen);
    void TellRacks(QWidget* window, bool visible);

    std::vector<QPointer<QWidget>> m_windows;
    std::vector<QWidget*> m_keys; // the pointers as registered (identity after destruction)
    std::vector<std::vector<std::unique_ptr<THook>>> m_hooks;
    std::vector<std::vector<int>> m_attached;
    std::vector<std::vector<int>> m_reach;
    std::vector<TRackOrganizer*> m_racks;
    std::set<QWidget*> m_hiddenByPartner;
    // (window, partner): a window that stayed when its partner closed (its hook does not hide it).
    std::set<std::pair<QWidget*, QWidget*>> m_keptByPartner;
    std::set<QWidget*> m_following;
};

// A rack: its windows stack below each other from its origin, in the order they were shown.
class TRackOrganizer
{
public:
    TRackOrganizer() = default;
    ~TRackOrganizer();
    TRackOrganizer(const TRackOrganizer&) = delete;
    TRackOrganizer& operator=(const TRackOrganizer&) = delete;

    // Adds window (hooks to every rack window, follow only, docking below with left edges
    // aligned); false when it is in the rack already.
    bool AddWindow(QWidget* window);
    void RemoveWindow(QWidget* window);
    void SetLeft(int left) { m_left = left; }
    void SetTop(int top) { m_top = top; }
    QPoint Origin() const { return {m_left, m_top}; }
    void VisibilityChanged(QWidget* window, bool visible);
    const std::vector<QWidget*>& Windows() const { return m_windows; }

private:
    void Place(std::size_t visibleIndex);

    std::vector<QWidget*> m_windows;
    std::vector<QWidget*> m_visible;
    int m_left = 0;
    int m_top = 0;
};

// Selects Qt's X11 platform when none is forced: docking moves top-level windows, which only X11
// allows (Wayland desktops run the program through XWayland). Call before the QApplication.
void SelectWindowPlatform();

} // namespace tornel::skin
