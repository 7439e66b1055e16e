/*
 * SetStayDown and the two sub-state setters recompute the sub-state at once, and std::function
 * slots let an owner observe press, release and Down changes. Subclasses shape the behaviour
 * through the protected virtuals: which buttons press, whether Down may change, and what a click
 * does.
 */
#pragma once
// A highlight glyph that can be pressed: the press cycle (press, release, click), the Down state
// of buttons that stay down, and the sub-states normal, highlight, pressed, down and disabled.

#include <functional>

#include "skin/HighLightGlyph.h"

namespace tornel::skin {

class TCustomActiveGlyph : public TCustomHighLightGlyph
{
    Q_OBJECT
    Q_PROPERTY(bool StayDown READ StayDown WRITE SetStayDown)
    Q_PROPERTY(bool Down READ Down WRITE SetDown)
    Q_PROPERTY(tornel::skin::TStateRotation StateRotation READ StateRotation WRITE SetStateRotation)
    Q_PROPERTY(int SubStateDown READ SubStateDown WRITE SetSubStateDown)
    Q_PROPERTY(int SubStatePressed READ SubStatePressed WRITE SetSubStatePressed)

public:
    explicit TCustomActiveGlyph(QWidget* parent = nullptr);

    virtual bool StayDown() const { return m_stayDown; }
    virtual void SetStayDown(bool stayDown);
    bool Down() const { return m_down; }
    // Ignored unless StayDown is true and CanSetDown accepts the value.
    void SetDown(bool down);
    TStateRotation StateRotation() const { return m_rotation; }
    // Takes effect at the next press or release and redraws nothing.
    void SetStateRotation(TStateRotation rotation) { m_rotation = rotation; }
    int SubStateDown() const { return m_subStateDown; }
    void SetSubStateDown(int sub);
    int SubStatePressed() const { return m_subStatePressed; }
    void SetSubStatePressed(int sub);
    bool Pressing() const { return m_pressing; }

    std::function<void()> OnPress;
    std::function<void()> OnRelease;
    std::function<void()> OnDown;
    std::function<void()> OnUp;
    // Receives a copy of the new Down value after OnDown or OnUp has run.
    std::function<void(bool& down)> OnChange;

protected:
    // Only the left button presses by default.
    virtual bool AcceptsButton(Qt::MouseButton button) const { return button == Qt::LeftButton; }
    virtual void DoPress();
    virtual void DoRelease();
    virtual void DoClick(Qt::MouseButton button) { (void)button; }
    // The veto point for SetDown; StoreDown skips it.
    virtual bool CanSetDown(bool value)
    {
        (void)value;
        return true;
    }
    virtual void DownChanged();
    int SelectSubState() const override;
    // Stores Down without asking (group exchanges).
    void StoreDown(bool down);
    // Advances State by one, wrapping from StateLast to StateFirst.
    void RotateState();

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Still set after the release: it is the button of the last accepted press.
    Qt::MouseButton PressedButton() const { return m_button; }

private:
    bool m_stayDown = false;
    bool m_down = false;
    bool m_pressing = false;
    Qt::MouseButton m_button = Qt::NoButton;
    // With srNoRotate, pressing leaves State unchanged.
    TStateRotation m_rotation = TStateRotation::srNoRotate;
    // Both default to sub-state 2, which lies between highlight 1 and disabled 3 in the
    // constructor's count of 4.
    int m_subStateDown = 2;
    int m_subStatePressed = 2;
};

} // namespace tornel::skin
