#pragma once
// An edit box whose change event waits for typing to pause: it fires 500 to 1000 ms after the
// last change of the text.

#include <QLineEdit>
#include <QTimer>
#include <functional>

namespace tornel::skin {

class TTimedEdit : public QLineEdit
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 500;

    explicit TTimedEdit(QWidget* parent = nullptr);

    // The delayed change.
    std::function<void()> OnChange;

private:
    void TextEdited();
    void Tick();

    QTimer* m_timer = nullptr;
    bool m_quiet = false;
};

} // namespace tornel::skin
