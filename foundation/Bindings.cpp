/*
 * Hands closures and settings to a skin element through one binding interface per kind of binding.
 * Every Bind function first asks the element for its interface with Cast, which raises
 * EIntfCastError when the element is null or does not offer it. Only after that does it call the
 * interface's setters in a fixed order, passing each closure on by move. A failed cast therefore
 * leaves the element untouched, because no setter of that binding has run. Closures a caller
 * leaves out arrive as the default-constructed values the header gives them, and they are stored
 * like any other.
 */
#include "foundation/Bindings.h"

#include <utility>

#include "platform/com/Guid.h"

namespace tornel::foundation {

namespace {

// The element as interface I; raises when it does not offer it. The reference is held for the
// duration of the binding call only.
template <class I> com::TComPtr<I> Cast(com::IUnknown* element)
{
    // Filled through PutVoid by QueryInterface, it holds a counted reference that is released when
    // the caller's pointer goes out of scope, either at the end of the statement or at the end of
    // the Bind function.
    com::TComPtr<I> result;
    // Three ways to fail all raise the same error: a null element, a failed QueryInterface, or a
    // success that still leaves the pointer empty. The message names the interface by its GUID
    // text.
    if (!element || com::Failed(element->QueryInterface(I::IID, result.PutVoid())) || !result)
        throw EIntfCastError("Interface not supported: " + com::GuidToString(I::IID));
    return result;
}

} // namespace

void BindVisible(com::IUnknown* element, TBoolGetter getter)
{
    Cast<IVisibleBinding>(element)->SetVisibleGetter(std::move(getter));
}

void BindCommand(com::IUnknown* element, TCommand command)
{
    Cast<ICommandBinding>(element)->SetCommand(std::move(command));
}

void BindSwitch(com::IUnknown* element, TBoolGetter getter)
{
    Cast<ISwitchBinding>(element)->SetSwitchGetter(std::move(getter));
}

void BindIndex(com::IUnknown* element, TIntGetter getter, TIntChange change)
{
    // Kept in a local so that the interface is asked for once and held for both setters, with the
    // getter stored before the change.
    auto binding = Cast<IIndexBinding>(element);
    binding->SetIndexGetter(std::move(getter));
    binding->SetIndexChange(std::move(change));
}

void BindIndexParam(com::IUnknown* element, TIntParamGetter getter)
{
    Cast<IIndexParamBinding>(element)->SetIndexParamGetter(std::move(getter));
}

void BindToggle(com::IUnknown* element, TBoolGetter getter, TBoolChange change)
{
    auto binding = Cast<IToggleBinding>(element);
    binding->SetDownGetter(std::move(getter));
    binding->SetDownChange(std::move(change));
}

void BindParamCommand(com::IUnknown* element, TParamCommand command)
{
    Cast<IParamCommandBinding>(element)->SetParamCommand(std::move(command));
}

void BindAltCommand(com::IUnknown* element, TAltCommand command)
{
    Cast<IAltCommandBinding>(element)->SetAltCommand(std::move(command));
}

void BindPress(com::IUnknown* element, TCommand press, TCommand release)
{
    auto binding = Cast<IPressBinding>(element);
    binding->SetPressHandler(std::move(press));
    binding->SetReleaseHandler(std::move(release));
}

void BindValue(com::IUnknown* element, TFloatGetter getter, TFloatChange change)
{
    auto binding = Cast<IValueBinding>(element);
    binding->SetValueGetter(std::move(getter));
    binding->SetValueChange(std::move(change));
}

void BindRange(com::IUnknown* element, double minimum, double maximum, TFloatGetter getter,
               TFloatChange change)
{
    // The range ends are stored before the position closures, so the element already has its
    // minimum and maximum when the getter arrives. Neither bound is checked against the other
    // here.
    auto binding = Cast<IRangeBinding>(element);
    binding->SetRangeStart(minimum);
    binding->SetRangeEnd(maximum);
    binding->SetPositionGetter(std::move(getter));
    binding->SetPositionChange(std::move(change));
}

void BindText(com::IUnknown* element, TTextGetter getter, TTextChange change)
{
    auto binding = Cast<ITextBinding>(element);
    binding->SetTextGetter(std::move(getter));
    binding->SetTextChange(std::move(change));
}

void BindParamText(com::IUnknown* element, TParamTextGetter getter, TParamTextChange change)
{
    auto binding = Cast<IParamTextBinding>(element);
    binding->SetParamTextGetter(std::move(getter));
    binding->SetParamTextChange(std::move(change));
}

void BindDataSource(com::IUnknown* element, TDataSourceGetter getter)
{
    Cast<IDataSourceBinding>(element)->SetDataSourceGetter(std::move(getter));
}

void BindList(com::IUnknown* element, TRowCountGetter count, TRowCaptionGetter caption, TRowStateGetter focus,
              TRowSelect selection)
{
    // Caption, focus and selection all go to the same list interface. Focus and selection may be
    // the header's empty defaults and are stored as given.
    auto binding = Cast<IListBinding>(element);
    binding->SetRowCountGetter(std::move(count));
    binding->SetCaptionGetter(std::move(caption));
    binding->SetFocusGetter(std::move(focus));
    binding->SetSelectionHandler(std::move(selection));
}

void BindListImage(com::IUnknown* element, TRowImageGetter getter)
{
    Cast<IListImageBinding>(element)->SetImageGetter(std::move(getter));
}

void BindListDrag(com::IUnknown* element, TDragOver dragOver, TDrop drop, TDropAt dropAt)
{
    // All three drag handlers are set, even when dropAt is left empty.
    auto binding = Cast<IListDragBinding>(element);
    binding->SetDragOverHandler(std::move(dragOver));
    binding->SetDropHandler(std::move(drop));
    binding->SetDropAtHandler(std::move(dropAt));
}

void BindListKey(com::IUnknown* element, TKeyHandler handler)
{
    Cast<IListKeyBinding>(element)->SetKeyHandler(std::move(handler));
}

void BindListSelection(com::IUnknown* element, TRowStateGetter selected)
{
    Cast<IListSelectionBinding>(element)->SetSelectedGetter(std::move(selected));
}

void BindPaint(com::IUnknown* element, TPainter painter)
{
    Cast<IPaintBinding>(element)->SetPainter(std::move(painter));
}

void BindWheelGuard(com::IUnknown* element, TFloatChange beforeChange)
{
    Cast<IWheelGuardBinding>(element)->SetBeforeChange(std::move(beforeChange));
}

void BindWaveform(com::IUnknown* element, TWaveformGetter getter, TWidthCallback widthCallback)
{
    auto binding = Cast<IWaveformBinding>(element);
    binding->SetWaveformGetter(std::move(getter));
    binding->SetWidthCallback(std::move(widthCallback));
}

} // namespace tornel::foundation
