#pragma once
// The binding functions: the only way objects hand closures to skin elements. Each asks the
// element for its binding interface and calls the setters; an element without that interface
// raises EIntfCastError, which the resolution treats as a refusal (the element stays unbound).

#include <stdexcept>

#include "foundation/BindingInterfaces.h"

namespace tornel::foundation {

class EIntfCastError : public std::runtime_error
{
public:
    explicit EIntfCastError(const std::string& message) : std::runtime_error(message) {}
};

void BindVisible(com::IUnknown* element, TBoolGetter getter);
void BindCommand(com::IUnknown* element, TCommand command);
void BindSwitch(com::IUnknown* element, TBoolGetter getter);
void BindIndex(com::IUnknown* element, TIntGetter getter, TIntChange change = {});
void BindIndexParam(com::IUnknown* element, TIntParamGetter getter);
void BindToggle(com::IUnknown* element, TBoolGetter getter, TBoolChange change = {});
void BindParamCommand(com::IUnknown* element, TParamCommand command);
void BindAltCommand(com::IUnknown* element, TAltCommand command);
void BindPress(com::IUnknown* element, TCommand press, TCommand release = {});
void BindValue(com::IUnknown* element, TFloatGetter getter, TFloatChange change = {});
void BindRange(com::IUnknown* element, double minimum, double maximum, TFloatGetter getter,
               TFloatChange change = {});
void BindText(com::IUnknown* element, TTextGetter getter, TTextChange change = {});
void BindParamText(com::IUnknown* element, TParamTextGetter getter, TParamTextChange change = {});
void BindDataSource(com::IUnknown* element, TDataSourceGetter getter);
void BindList(com::IUnknown* element, TRowCountGetter count, TRowCaptionGetter caption,
              TRowStateGetter focus = {}, TRowSelect selection = {});
void BindListImage(com::IUnknown* element, TRowImageGetter getter);
void BindListDrag(com::IUnknown* element, TDragOver dragOver, TDrop drop, TDropAt dropAt = {});
void BindListKey(com::IUnknown* element, TKeyHandler handler);
void BindListSelection(com::IUnknown* element, TRowStateGetter selected);
void BindPaint(com::IUnknown* element, TPainter painter);
void BindWheelGuard(com::IUnknown* element, TFloatChange beforeChange);
void BindWaveform(com::IUnknown* element, TWaveformGetter getter, TWidthCallback widthCallback = {});

} // namespace tornel::foundation
