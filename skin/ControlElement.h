#pragma once
// An element that creates a control (or, for View, Message and Template, a window) of its tag's
// control class and sets the control's properties from the tag's attributes.

#include <QPointer>
#include <QWidget>

#include "skin/ControlProperties.h"
#include "skin/SkinElement.h"

namespace tornel::skin {

class TControlElement : public TSkinElement
{
public:
    using TSkinElement::TSkinElement;
    ~TControlElement() override;

    QWidget* Control() const override { return m_control; }
    QWidget* Container() const override;
    // Shows a window whose Visible attribute was true.
    void Activate() override;
    const TControlProperties* Properties() const { return m_properties; }

protected:
    void LoadAttributes(const ISkinAttributes& attrs) override;
    void CheckChild(const QString& tag) override;
    // Connects the control's events to the element (the elements of each tag do this).
    virtual void HookControl() {}
    virtual void UnhookControl() {}
    // The control of the nearest ancestor that holds controls.
    QWidget* ParentContainer() const;

private:
    QPointer<QWidget> m_control;
    TControlProperties* m_properties = nullptr;
    bool m_windowed = false;
};

} // namespace tornel::skin
