/*
 * Debounces text changes with one 500 ms timer, made on first use, and a quiet flag that each
 * change clears.
 */
#include "skin/TimedEdit.h"

namespace tornel::skin {

TTimedEdit::TTimedEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &TTimedEdit::TextEdited);
}

void TTimedEdit::TextEdited()
{
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(kIntervalMs);
        connect(m_timer, &QTimer::timeout, this, &TTimedEdit::Tick);
    }
    m_quiet = false;
    if (!m_timer->isActive()) m_timer->start();
}

void TTimedEdit::Tick()
{
    // A tick that finds the flag clear only sets it. The next tick, with no change in between,
    // stops the timer and calls OnChange.
    if (!m_quiet) {
        m_quiet = true;
        return;
    }
    m_timer->stop();
    if (OnChange) OnChange();
}

} // namespace tornel::skin
