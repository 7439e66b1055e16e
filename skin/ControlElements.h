#pragma once
// The control elements: one class per skin tag, each offering the binding interfaces of its tag
// (every one also offers IVisibleBinding through TBoundElement). An object binding a name through
// an interface the element does not offer fails, and with it the element's link.
//
//   Slider       IIndexBinding IAltCommandBinding IRangeBinding
//   Seek         IIndexBinding IRangeBinding
//   Glyph        ISwitchBinding IIndexParamBinding IIndexBinding
//   Button,      IPressBinding IAltCommandBinding IParamCommandBinding ICommandBinding
//   GroupButton  IToggleBinding ISwitchBinding IIndexBinding
//   Wheel        IWheelGuardBinding IPressBinding IRangeBinding IValueBinding
//   PercentBar   IValueBinding IRangeBinding
//   Label        IValueBinding ITextBinding
//   Edit, TimedEdit, Memo   IParamTextBinding ITextBinding
//   DigitView    IValueBinding
//   QueryNavigator  ICommandBinding (not used) IDataSourceBinding
//   QueryGrid    ICommandBinding IDataSourceBinding
//   ListView     IListKeyBinding IListDragBinding ICommandBinding IListImageBinding IListBinding
//                IListSelectionBinding
//   Animate      IToggleBinding
//   PaintBox     IPaintBinding
//   EKG          ICommandBinding IWaveformBinding
//   Flash        ICommandBinding
//
// Refresh applies the visibility getter first for Slider, Seek, Glyph, Button, GroupButton,
// Wheel, Label, DigitView, EKG and Flash; the others accept a visibility getter and ignore it.
// GUI thread only.

#include "skin/BoundElement.h"

namespace tornel::skin {

using foundation::IAltCommandBinding;
using foundation::ICommandBinding;
using foundation::IDataSourceBinding;
using foundation::IIndexBinding;
using foundation::IIndexParamBinding;
using foundation::IListBinding;
using foundation::IListDragBinding;
using foundation::IListImageBinding;
using foundation::IListKeyBinding;
using foundation::IListSelectionBinding;
using foundation::IPaintBinding;
using foundation::IParamCommandBinding;
using foundation::IParamTextBinding;
using foundation::IPressBinding;
using foundation::IRangeBinding;
using foundation::ISwitchBinding;
using foundation::ITextBinding;
using foundation::IToggleBinding;
using foundation::IValueBinding;
using foundation::IWaveformBinding;
using foundation::IWheelGuardBinding;
using foundation::TAltCommand;
using foundation::TBoolChange;
using foundation::TBoolGetter;
using foundation::TCommand;
using foundation::TDataSourceGetter;
using foundation::TDragOver;
using foundation::TDrop;
using foundation::TDropAt;
using foundation::TFloatChange;
using foundation::TFloatGetter;
using foundation::TIntChange;
using foundation::TInterfaced;
using foundation::TIntGetter;
using foundation::TIntParamGetter;
using foundation::TKeyHandler;
using foundation::TPainter;
using foundation::TParamCommand;
using foundation::TParamTextChange;
using foundation::TParamTextGetter;
using foundation::TRowCaptionGetter;
using foundation::TRowCountGetter;
using foundation::TRowImageGetter;
using foundation::TRowSelect;
using foundation::TRowStateGetter;
using foundation::TTextChange;
using foundation::TTextGetter;
using foundation::TWaveformGetter;
using foundation::TWidthCallback;

// The glyph part shared by Glyph and Button elements: the state from the index (or
// index-with-parameter) getter, then the switch getter (which wins); a state chosen by the user
// goes to the index change handler, which may change it.
struct TGlyphPart
{
    TBoolGetter switchGetter;
    TIntGetter indexGetter;
    TIntChange indexChange;
    TIntParamGetter indexParamGetter;

    void Clear() { *this = {}; }
    void Refresh(QWidget* control, const std::string& parameter) const;
    void UserStateChange(QWidget* control, int& state) const;
};

class TGlyphElement : public TInterfaced<TBoundElement, ISwitchBinding, IIndexParamBinding, IIndexBinding>
{
public:
    using TInterfaced::TInterfaced;
    void SetSwitchGetter(TBoolGetter g) override { m_glyph.switchGetter = std::move(g); }
    void SetIndexParamGetter(TIntParamGetter g) override { m_glyph.indexParamGetter = std::move(g); }
    void SetIndexGetter(TIntGetter g) override { m_glyph.indexGetter = std::move(g); }
    void SetIndexChange(TIntChange c) override { m_glyph.indexChange = std::move(c); }

protected:
    void HookControl() override;
    void DoRefresh() override { m_glyph.Refresh(Control(), BoundParameter()); }
    void ClearOwnBindings() override { m_glyph.Clear(); }

private:
    TGlyphPart m_glyph;
};

class TButtonElement
    : public TInterfaced<TBoundElement, IPressBinding, IAltCommandBinding, IParamCommandBinding,
                         ICommandBinding, IToggleBinding, ISwitchBinding, IIndexBinding>
{
public:
    using TInterfaced::TInterfaced;
    void SetPressHandler(TCommand h) override { m_press = std::move(h); }
    void SetReleaseHandler(TCommand h) override { m_release = std::move(h); }
    void SetAltCommand(TAltCommand c) override { m_alt = std::move(c); }
    void SetParamCommand(TParamCommand c) override { m_paramCommand = std::move(c); }
    void SetCommand(TCommand c) override { m_command = std::move(c); }
    void SetDownGetter(TBoolGetter g) override { m_downGetter = std::move(g); }
    void SetDownChange(TBoolChange c) override { m_downChange = std::move(c); }
    void SetSwitchGetter(TBoolGetter g) override { m_glyph.switchGetter = std::move(g); }
    void SetIndexGetter(TIntGetter g) override { m_glyph.indexGetter = std::move(g); }
    void SetIndexChange(TIntChange c) override { m_glyph.indexChange = std::move(c); }

protected:
    void HookControl() override;
    void Bound() override;
    void DoRefresh() override;
    void ClearOwnBindings() override;

private:
    TGlyphPart m_glyph;
    TCommand m_press, m_release, m_command;
    TAltCommand m_alt;
    TParamCommand m_paramCommand;
    TBoolGetter m_downGetter;
    TBoolChange m_downChange;
};

// GroupButton: as Button.
using TGroupButtonElement = TButtonElement;

// Slider and Seek: the range goes into PosFrom and PosTo (and centres the control), the position
// both ways, the index getter into RangeValue (its change handler is kept and never called).
class TSeekElement : public TInterfaced<TBoundElement, IIndexBinding, IRangeBinding>
{
public:
    using TInterfaced::TInterfaced;
    void SetIndexGetter(TIntGetter g) override { m_indexGetter = std::move(g); }
    void SetIndexChange(TIntChange c) override { m_indexChange = std::move(c); }
    void SetRangeStart(double minimum) override;
    void SetRangeEnd(double maximum) override;
    void SetPositionGetter(TFloatGetter g) override { m_positionGetter = std::move(g); }
    void SetPositionChange(TFloatChange c) override { m_positionChange = std::move(c); }

protected:
    void HookControl() override;
    void DoRefresh() override;
    void ClearOwnBindings() override;

    TIntGetter m_indexGetter;
    TIntChange m_indexChange;
    TFloatGetter m_positionGetter;
    TFloatChange m_positionChange;
};

class TSliderElement : public TInterfaced<TSeekElement, IAltCommandBinding>
{
public:
    using TInterfaced::TInterfaced;
    void SetAltCommand(TAltCommand c) override { m_alt = std::move(c); }

protected:
    void HookControl() override;
    void ClearOwnBindings() override;

private:
    TAltCommand m_alt;
};

// Wheel: IRangeBinding's getter and handler are the same slots as IValueBinding's; its bounds go
// into PosMin and PosMax.
class TWheelElement
    : public TInterfaced<TBoundElement, IWheelGuardBinding, IPressBinding, IRangeBinding, IValueBinding>
{
public:
    using TInterfaced::TInterfaced;
    void SetBeforeChange(TFloatChange h) override { m_before = std::move(h); }
    void SetPressHandler(TCommand h) override { m_press = std::move(h); }
    void SetReleaseHandler(TCommand h) override { m_release = std::move(h); }
    void SetRangeStart(double minimum) override;
    void SetRangeEnd(double maximum) override;
    void SetPositionGetter(TFloatGetter g) override { m_getter = std::move(g); }
    void SetPositionChange(TFloatChange c) override { m_change = std::move(c); }
    void SetValueGetter(TFloatGetter g) override { m_getter = std::move(g); }
    void SetValueChange(TFloatChange c) override { m_change = std::move(c); }

protected:
    void HookControl() override;
    void DoRefresh() override;
    void ClearOwnBindings() override;

private:
    TFloatChange m_before, m_change;
    TCommand m_press, m_release;
    TFloatGetter m_getter;
};

// PercentBar: display only; change handlers are accepted and ignored.
class TPercentBarElement : public TInterfaced<TBoundElement, IValueBinding, IRangeBinding>
{
public:
    using TInterfaced::TInterfaced;
    void SetValueGetter(TFloatGetter g) override { m_valueGetter = std::move(g); }
    void SetValueChange(TFloatChange) override {}
    void SetRangeStart(double minimum) override;
    void SetRangeEnd(double maximum) override;
    void SetPositionGetter(TFloatGetter g) override { m_positionGetter = std::move(g); }
    void SetPositionChange(TFloatChange) override {}

protected:
    bool AppliesVisibility() const override { return false; }
    void DoRefresh() override;
    void ClearOwnBindings() override;

private:
    TFloatGetter m_valueGetter, m_positionGetter;
};

// Label: the text getter, else the value getter formatted as a whole number.
class TLabelElement : public TInterfaced<TBoundElement, IValueBinding, ITextBinding>
{
public:
    using TInterfaced::TInterfaced;
    void SetValueGetter(TFloatGetter g) override { m_valueGetter = std::move(g); }
    void SetValueChange(TFloatChange) override {}
    void SetTextGetter(TTextGetter g) override { m_textGetter = std::move(g); }
    void SetTextChange(TTextChange) override {}

protected:
    void DoRefresh() override;
    void ClearOwnBindings() override;

private:
    TFloatGetter m_valueGetter;
    TTextGetter m_textGetter;
};

// Edit, TimedEdit and Memo: the text both ways (TimedEdit reports a change once typing pauses).
class TEditElement : public TInterfaced<TBoundElement, IParamTextBinding, ITextBinding>
{
public:
    using TInterfaced::TInterfaced;
    void SetParamTextGetter(TParamTextGetter g) override { m_paramGetter = std::move(g); }
    void SetParamTextChange(TParamTextChange c) override { m_paramChange = std::move(c); }
    void SetTextGetter(TTextGetter g) override { m_textGetter = std::move(g); }
    void SetTextChange(TTextChange c) override { m_textChange = std::move(c); }

protected:
    bool AppliesVisibility() const override { return false; }
    void HookControl() override;
    void DoRefresh() override;
    void ClearOwnBindings() override;

private:
    void TextChanged();
    QString ControlText() const;
    void SetControlText(const QString& text);

    TParamTextGetter m_paramGetter;
    TParamTextChange m_paramChange;
    TTextGetter m_textGetter;
    TTextChange m_textChange;
};
using TTimedEditElement = TEditElement;
using TMemoElement = TEditElement;

class TDigitViewElement : public TInterfaced<TBoundElement, IValueBinding>
{
public:
    using TInterfaced::TInterfaced;
    void SetValueGetter(TFloatGetter g) override { m_getter = std::move(g); }
    void SetValueChange(TFloatChange) override {}

protected:
    void DoRefresh() override;
    void ClearOwnBindings() override { m_getter = {}; }

private:
    TFloatGetter m_getter;
};

// QueryGrid and QueryNavigator: the data source goes to a control implementing
// IDataSourceControl; the grid's double click runs the command (the navigator keeps it unused).
class TQueryElement : public TInterfaced<TBoundElement, ICommandBinding, IDataSourceBinding>
{
public:
    TQueryElement(TSkinElement* parent, TLoadContext& context, bool grid)
        : TInterfaced(parent, context), m_grid(grid)
    {}
    void SetCommand(TCommand c) override { m_command = std::move(c); }
    void SetDataSourceGetter(TDataSourceGetter g) override { m_getter = std::move(g); }

protected:
    bool AppliesVisibility() const override { return false; }
    void HookControl() override;
    void DoRefresh() override;
    void ClearOwnBindings() override;

private:
    bool m_grid;
    TCommand m_command;
    TDataSourceGetter m_getter;
};

// ListView: the rows of the list object; the rows it holds selected are drawn selected, and the
// row its focus getter names (a playlist's: the song its deck holds) is drawn bold behind a play
// mark.
class TListViewElement : public TInterfaced<TBoundElement, IListKeyBinding, IListDragBinding, ICommandBinding,
                                            IListImageBinding, IListBinding, IListSelectionBinding>
{
public:
    using TInterfaced::TInterfaced;
    void SetKeyHandler(TKeyHandler h) override { m_key = std::move(h); }
    void SetDragOverHandler(TDragOver h) override { m_dragOver = std::move(h); }
    void SetDropHandler(TDrop h) override { m_drop = std::move(h); }
    void SetDropAtHandler(TDropAt h) override { m_dropAt = std::move(h); }
    void SetCommand(TCommand c) override { m_command = std::move(c); }
    void SetImageGetter(TRowImageGetter g) override { m_image = std::move(g); }
    void SetRowCountGetter(TRowCountGetter g) override { m_count = std::move(g); }
    void SetCaptionGetter(TRowCaptionGetter g) override { m_caption = std::move(g); }
    void SetFocusGetter(TRowStateGetter g) override { m_focus = std::move(g); }
    void SetSelectionHandler(TRowSelect h) override { m_selection = std::move(h); }
    void SetSelectedGetter(TRowStateGetter g) override { m_selected = std::move(g); }

    // What leads the caption of the focused row.
    static constexpr const char* kCurrentMark = "\u25B6 ";

protected:
    bool AppliesVisibility() const override { return false; }
    void HookControl() override;
    void DoRefresh() override;
    void ClearOwnBindings() override;

private:
    bool DragEvent(QEvent* event);
    bool KeyEvent(QEvent* event);

    TKeyHandler m_key;
    TDragOver m_dragOver;
    TDrop m_drop;
    TDropAt m_dropAt;
    TCommand m_command;
    TRowImageGetter m_image;
    TRowCountGetter m_count;
    TRowCaptionGetter m_caption;
    TRowStateGetter m_focus;
    TRowSelect m_selection;
    TRowStateGetter m_selected;
};

// Animate: Active follows the down getter; the change handler is ignored.
class TAnimateElement : public TInterfaced<TBoundElement, IToggleBinding>
{
public:
    using TInterfaced::TInterfaced;
    void SetDownGetter(TBoolGetter g) override { m_getter = std::move(g); }
    void SetDownChange(TBoolChange) override {}

protected:
    bool AppliesVisibility() const override { return false; }
    void DoRefresh() override;
    void ClearOwnBindings() override { m_getter = {}; }

private:
    TBoolGetter m_getter;
};

// PaintBox: a refresh repaints the box; its painter draws on every repaint.
class TPaintBoxElement : public TInterfaced<TBoundElement, IPaintBinding>
{
public:
    using TInterfaced::TInterfaced;
    void SetPainter(TPainter p) override;

protected:
    bool AppliesVisibility() const override { return false; }
    void HookControl() override;
    void DoRefresh() override;
    void ClearOwnBindings() override;

private:
    TPainter m_painter;
};

// EKG: the width callback hears the display width as soon as it is set; a refresh fills the two
// data arrays through the data getter and repaints; a click runs the command.
class TEKGElement : public TInterfaced<TBoundElement, ICommandBinding, IWaveformBinding>
{
public:
    using TInterfaced::TInterfaced;
    void SetCommand(TCommand c) override { m_command = std::move(c); }
    void SetWaveformGetter(TWaveformGetter g) override { m_getter = std::move(g); }
    void SetWidthCallback(TWidthCallback c) override;

protected:
    void HookControl() override;
    void DoRefresh() override;
    void ClearOwnBindings() override;

private:
    TCommand m_command;
    TWaveformGetter m_getter;
    TWidthCallback m_width;
};

// Flash: the movie command "clicked" (exact) runs the command; others are ignored.
class TFlashElement : public TInterfaced<TBoundElement, ICommandBinding>
{
public:
    using TInterfaced::TInterfaced;
    void SetCommand(TCommand c) override { m_command = std::move(c); }

protected:
    void HookControl() override;
    void ClearOwnBindings() override { m_command = {}; }

private:
    TCommand m_command;
};

} // namespace tornel::skin
