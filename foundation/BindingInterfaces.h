/*
 * Declares the interfaces through which an object hands closures to a skin element, one interface
 * per kind of binding. Each interface's setters take a std::function, or a plain double for a
 * range's bounds. Results come back through out-parameters where a closure fills a string, an
 * array, a pointer or an accept flag. Change handlers get their value by non-const reference, so
 * they can adjust what they are given.
 */
#pragma once
// The binding interfaces skin elements implement, and the closures objects hand them. A closure
// is any callable; an empty one means "not bound". Each interface's setters are in its slot
// order; each setter stores one closure (or, for range bounds, one value).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Canvas.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

namespace tornel::foundation {

// One EKG column per entry: low 16 bits of the absolute value the upper level, high 16 bits the
// lower level; a negative entry marks a beat in that column.
using TEKGArray = std::vector<std::int32_t>;

// Keyboard modifier bits passed to list key handlers.
enum TShiftBits : std::uint32_t
{
    // The bits combine: Shift held with Ctrl arrives as 1 | 4 = 5, so a handler tests each bit
    // with & rather than comparing the whole value.
    kShiftKey = 1,
    kAltKey = 2,
    kCtrlKey = 4
};

using TBoolGetter = std::function<bool()>;
using TBoolChange = std::function<void(bool)>;
using TIntGetter = std::function<std::int32_t()>;
using TIntChange = std::function<void(std::int32_t&)>;
using TIntParamGetter = std::function<std::int32_t(const std::string& parameter)>;
using TFloatGetter = std::function<double()>;
using TFloatChange = std::function<void(double&)>;
using TCommand = std::function<void()>;
using TParamCommand = std::function<void(const std::string& parameter)>;
// Right click: a button passes its parameter, a slider its 32-bit value.
using TAltCommand = std::function<void(const std::string& parameter, std::int32_t value)>;
using TTextGetter = std::function<void(std::string& text)>;
using TTextChange = std::function<void(const std::string& text)>;
using TParamTextGetter = std::function<void(const std::string& parameter, std::string& text)>;
using TParamTextChange = std::function<void(const std::string& parameter, const std::string& text)>;
using TDataSourceGetter = std::function<void(com::TComPtr<com::IUnknown>& dataSource)>;
using TRowCountGetter = std::function<std::int32_t()>;
using TRowCaptionGetter = std::function<void(std::int32_t row, std::string& caption)>;
using TRowStateGetter = std::function<bool(std::int32_t row)>;
using TRowSelect = std::function<void(std::int32_t row, bool selected)>;
using TRowImageGetter = std::function<std::int32_t(std::int32_t row)>;
using TDragOver = std::function<void(com::IUnknown* record, bool& accept)>;
using TDrop = std::function<void(com::IUnknown* record)>;
using TDropAt = std::function<void(std::int32_t row, com::IUnknown* record)>; // row -1: no row there
using TKeyHandler = std::function<void(std::uint16_t& key, std::uint32_t shift)>;
using TPainter = std::function<void(const TRect& area, ICanvas& canvas)>;
using TWaveformGetter = std::function<void(TEKGArray& left, TEKGArray& right)>;
using TWidthCallback = std::function<void(std::int32_t width)>;

// Ends each interface with a protected, defaulted destructor, so code holding only an interface
// pointer cannot delete the element through it. It stays the last line of each struct because it
// leaves the access at protected.
#define TORNEL_BINDING_INTERFACE_END(name)                                                                   \
protected:                                                                                                   \
    ~name() = default;

// Visibility comes from a getter that takes no arguments, so any state it depends on is captured
// by the closure itself, as the application object's ViewActive lambda captures this.
struct IVisibleBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{2802C2A0-992B-11D4-8CC1-0050BAADEE95}");
    virtual void SetVisibleGetter(TBoolGetter getter) = 0;
    TORNEL_BINDING_INTERFACE_END(IVisibleBinding)
};

struct ICommandBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{0979FF21-827D-11D4-8CC1-00400564ACB0}");
    virtual void SetCommand(TCommand command) = 0;
    TORNEL_BINDING_INTERFACE_END(ICommandBinding)
};

// ISwitchBinding takes only a bool getter, while IToggleBinding also takes a TBoolChange. So a
// switch can only show a state, while a toggle can also report a new one.
struct ISwitchBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{1B1051E1-CAB6-11D4-8CC2-0050BAADEE95}");
    virtual void SetSwitchGetter(TBoolGetter getter) = 0;
    TORNEL_BINDING_INTERFACE_END(ISwitchBinding)
};

// The change handler gets the new index by non-const reference (TIntChange), so it can overwrite
// the value it receives.
struct IIndexBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{770E8340-8263-11D4-8CC1-00400564ACB0}");
    virtual void SetIndexGetter(TIntGetter getter) = 0;
    virtual void SetIndexChange(TIntChange change) = 0;
    TORNEL_BINDING_INTERFACE_END(IIndexBinding)
};

// Unlike IIndexBinding, this getter is passed a parameter string and has no matching change
// setter.
struct IIndexParamBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{85730140-A4F0-11D4-8CC2-0050BAADEE95}");
    virtual void SetIndexParamGetter(TIntParamGetter getter) = 0;
    TORNEL_BINDING_INTERFACE_END(IIndexParamBinding)
};

struct IToggleBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{0979FF23-827D-11D4-8CC1-00400564ACB0}");
    virtual void SetDownGetter(TBoolGetter getter) = 0;
    virtual void SetDownChange(TBoolChange change) = 0;
    TORNEL_BINDING_INTERFACE_END(IToggleBinding)
};

// The parameterised form of ICommandBinding: the closure receives a string parameter.
struct IParamCommandBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{330B7CE0-964A-4032-BC40-254156B6DABB}");
    virtual void SetParamCommand(TParamCommand command) = 0;
    TORNEL_BINDING_INTERFACE_END(IParamCommandBinding)
};

struct IAltCommandBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{0638BDC0-B3C8-11D4-8CC2-0050BAADEE95}");
    virtual void SetAltCommand(TAltCommand command) = 0;
    TORNEL_BINDING_INTERFACE_END(IAltCommandBinding)
};

// Press and release are two closures set separately, so either edge can be bound alone.
struct IPressBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{5B0AFFA1-93B8-11D4-8CC1-004854834E48}");
    virtual void SetPressHandler(TCommand handler) = 0;
    virtual void SetReleaseHandler(TCommand handler) = 0;
    TORNEL_BINDING_INTERFACE_END(IPressBinding)
};

// Mirrors IIndexBinding with double instead of int32; the change handler also gets its value by
// reference.
struct IValueBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{5B0AFFA0-93B8-11D4-8CC1-004854834E48}");
    virtual void SetValueGetter(TFloatGetter getter) = 0;
    virtual void SetValueChange(TFloatChange change) = 0;
    TORNEL_BINDING_INTERFACE_END(IValueBinding)
};

// The bounds are stored values, not closures, so a range that moves needs SetRangeStart or
// SetRangeEnd called again. The position getter and change work like IValueBinding's.
struct IRangeBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{A2D50D00-801F-11D4-8CC1-00400564ACB0}");
    virtual void SetRangeStart(double minimum) = 0;
    virtual void SetRangeEnd(double maximum) = 0;
    virtual void SetPositionGetter(TFloatGetter getter) = 0;
    virtual void SetPositionChange(TFloatChange change) = 0;
    TORNEL_BINDING_INTERFACE_END(IRangeBinding)
};

// The getter fills the string it is given rather than returning one. The change receives the
// edited text by const reference.
struct ITextBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{0979FF20-827D-11D4-8CC1-00400564ACB0}");
    virtual void SetTextGetter(TTextGetter getter) = 0;
    virtual void SetTextChange(TTextChange change) = 0;
    TORNEL_BINDING_INTERFACE_END(ITextBinding)
};

// Both closures take a parameter string first, so one pair can serve several texts chosen by that
// parameter.
struct IParamTextBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{3D146521-F5CB-11D4-8CC2-0050BAADEE95}");
    virtual void SetParamTextGetter(TParamTextGetter getter) = 0;
    virtual void SetParamTextChange(TParamTextChange change) = 0;
    TORNEL_BINDING_INTERFACE_END(IParamTextBinding)
};

// The getter assigns a counted IUnknown pointer that it receives by reference.
struct IDataSourceBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{B59600E0-B6F0-11D4-8CC2-0050BAADEE95}");
    virtual void SetDataSourceGetter(TDataSourceGetter getter) = 0;
    TORNEL_BINDING_INTERFACE_END(IDataSourceBinding)
};

// Rows are addressed by int32 index. The count getter bounds them, the caption and focus getters
// answer per row, and the selection handler gets a row with its new selected flag.
struct IListBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{2B125B40-B4C4-11D4-8CC2-0050BAADEE95}");
    virtual void SetRowCountGetter(TRowCountGetter getter) = 0;
    virtual void SetCaptionGetter(TRowCaptionGetter getter) = 0;
    virtual void SetFocusGetter(TRowStateGetter getter) = 0;
    virtual void SetSelectionHandler(TRowSelect handler) = 0;
    TORNEL_BINDING_INTERFACE_END(IListBinding)
};

// The getter returns one int32 image per row.
struct IListImageBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{5FFEF640-C6D7-11D4-8CC2-0050BAADEE95}");
    virtual void SetImageGetter(TRowImageGetter getter) = 0;
    TORNEL_BINDING_INTERFACE_END(IListImageBinding)
};

// The drag-over handler answers through the bool reference accept. Both drop handlers get the
// dragged record as a raw IUnknown pointer, not a counted one.
struct IListDragBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{E58AD6E1-C456-11D4-8CC2-0050BAADEE95}");
    virtual void SetDragOverHandler(TDragOver handler) = 0;
    virtual void SetDropHandler(TDrop handler) = 0;
    virtual void SetDropAtHandler(TDropAt handler) = 0;
    TORNEL_BINDING_INTERFACE_END(IListDragBinding)
};

// The key arrives by non-const reference, so a handler can change it; shift holds TShiftBits.
struct IListKeyBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{3D146520-F5CB-11D4-8CC2-0050BAADEE95}");
    virtual void SetKeyHandler(TKeyHandler handler) = 0;
    TORNEL_BINDING_INTERFACE_END(IListKeyBinding)
};

// The rows an object holds selected, drawn by the list on every refresh (what ALL or INVERT
// chose shows, and what is shown is what a command on the selection acts on).
struct IListSelectionBinding : com::IUnknown
{
    // Uses the same TRowStateGetter type as the focus getter, answering per row index.
    TORNEL_INTERFACE_ID("{7A3E91C4-52D8-4B1F-9E06-C84D2F5A3B17}");
    virtual void SetSelectedGetter(TRowStateGetter getter) = 0;
    TORNEL_BINDING_INTERFACE_END(IListSelectionBinding)
};

// The painter receives the area to draw and a reference to the canvas.
struct IPaintBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{DDE8C088-7506-4608-B63F-E3B0D2B29D5D}");
    virtual void SetPainter(TPainter painter) = 0;
    TORNEL_BINDING_INTERFACE_END(IPaintBinding)
};

// Takes a TFloatChange, so the handler can overwrite the value it is passed by reference.
struct IWheelGuardBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{018F7FFE-E26E-4AD8-BA97-9C53E9C2B8B3}");
    virtual void SetBeforeChange(TFloatChange handler) = 0;
    TORNEL_BINDING_INTERFACE_END(IWheelGuardBinding)
};

struct IWaveformBinding : com::IUnknown
{
    TORNEL_INTERFACE_ID("{3FAEE459-5B55-419E-86F5-C147A6FCF1D4}");
    // Each array holds one TEKGArray column per entry. An upper level of 100 with a lower level of
    // 20 packs as (20 << 16) | 100 = 1310820, and -1310820 marks a beat in that column.
    virtual void SetWaveformGetter(TWaveformGetter getter) = 0;
    virtual void SetWidthCallback(TWidthCallback callback) = 0;
    TORNEL_BINDING_INTERFACE_END(IWaveformBinding)
};

#undef TORNEL_BINDING_INTERFACE_END

} // namespace tornel::foundation
