/*
 * Asks modal questions either through the skin viewer's message element or through a hand-laid
 * plain Qt dialog, and provides the name-entry dialog. One function-local hook, set by
 * SetModalDialogHook, is queued on a zero-delay timer before each modal run, so it fires from
 * inside the dialog's event loop.
 */
#include "skin/MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include "strings/LanguageText.h"
#include "skin/SkinViewer.h"

namespace tornel::skin {

namespace {

// A function-local static creates the hook on first use, whatever the order of static
// initialisation.
std::function<void(QWidget*)>& Hook()
{
    static std::function<void(QWidget*)> hook;
    return hook;
}

// Runs the hook once the dialog's modal loop is under way.
void CallHookSoon(QWidget* dialog)
{
    if (!Hook()) return;
    // The QPointer and the dialog used as timer context keep the hook from running on a dialog
    // that is already gone.
    QPointer<QWidget> target(dialog);
    QTimer::singleShot(0, dialog, [target] {
        // The hook is checked again because it may have been cleared while the timer was pending.
        if (target && Hook()) Hook()(target);
    });
}

void CenterOnScreen(QWidget& window)
{
    // Centres on the primary screen's available area; without a screen the position is left
    // unchanged.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    // frameGeometry includes the window frame, so the whole window is centred and not only the
    // client area.
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

} // namespace

void SetModalDialogHook(std::function<void(QWidget* dialog)> hook)
{
    Hook() = std::move(hook);
}

int MessageBox(const std::string& text, const std::vector<std::string>& captions, int defaultIndex,
               int cancelIndex)
{
    return MessageBox(TSkinViewer::Instance(), text, captions, defaultIndex, cancelIndex);
}

int MessageBox(TSkinViewer& viewer, const std::string& text, const std::vector<std::string>& captions,
               int defaultIndex, int cancelIndex)
{
    if (IMessageElement* message = viewer.GetMessage()) {
        // Only a TMessageElement exposes a control for the hook; other message elements are shown
        // without calling it.
        if (auto* element = dynamic_cast<TMessageElement*>(message)) CallHookSoon(element->Control());
        return message->ShowMessage(text, captions, defaultIndex, cancelIndex);
    }
    return PlainMessageBox(text, captions, defaultIndex, cancelIndex);
}

int PlainMessageBox(const std::string& text, const std::vector<std::string>& captions, int defaultIndex,
                    int cancelIndex)
{
    QDialog dialog;
    dialog.setWindowTitle(QString());
    dialog.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    dialog.setFont(font);

    constexpr int kButtonWidth = 75;
    constexpr int kButtonHeight = 25;
    const int count = int(captions.size());
    // Each button gets twice its width of room: two buttons keep 400 pixels, three widen the
    // dialog to 450.
    const int width = std::max(400, count * kButtonWidth * 2);
    const int height = 4 * kButtonHeight;
    dialog.setFixedSize(width, height);

    // 25 * 3 / 2 is 37 in integers, so the buttons start at 63 in the 100-pixel-high dialog.
    const int buttonTop = height - kButtonHeight * 3 / 2;
    auto* label = new QLabel(QString::fromStdString(text), &dialog);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setGeometry(5, 0, width - 10, buttonTop);

    // The answer stays the cancel index unless a button lambda overwrites it, which covers Escape
    // and closing the window.
    int answer = cancelIndex;
    // The gaps are equal between and around the buttons: width 400 with two buttons gives (400 -
    // 150) / 3 = 83, so the buttons sit at 83 and 241. With no captions the divisor is 1.
    const int gap = (width - count * kButtonWidth) / (count + 1);
    for (int i = 0; i < count; ++i) {
        const QString caption = QString::fromStdString(captions[std::size_t(i)]);
        auto* button = new QPushButton(caption, &dialog);
        button->setGeometry(gap + i * (gap + kButtonWidth), buttonTop, kButtonWidth, kButtonHeight);
        // Auto-default is off, so moving focus between buttons does not take the default away from
        // defaultIndex.
        button->setAutoDefault(false);
        button->setDefault(i == defaultIndex);
        // The locals captured by reference outlive every click, because exec returns only after
        // the dialog closes.
        QObject::connect(button, &QPushButton::clicked, &dialog, [&answer, &dialog, i] {
            answer = i;
            dialog.accept();
        });
        // The underlined letter alone presses the button, as with Alt.
        const QKeySequence mnemonic = QKeySequence::mnemonic(caption);
        if (!mnemonic.isEmpty()) {
            // Only the key of the mnemonic's first combination is used, without the Alt modifier,
            // so the bare letter triggers the click.
            auto* letter = new QShortcut(QKeySequence(mnemonic[0].key()), &dialog);
            QObject::connect(letter, &QShortcut::activated, button, &QPushButton::click);
        }
        if (i == defaultIndex) button->setFocus();
    }
    // Escape rejects the dialog: the answer stays the cancel index, as when it is closed.
    CenterOnScreen(dialog);
    CallHookSoon(&dialog);
    dialog.exec();
    return answer;
}

bool EnterName(const std::string& caption, std::string& name,
               const std::function<bool(const std::string&)>& validator)
{
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Enter name"));
    dialog.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    dialog.setFont(font);
    dialog.setFixedSize(288, 80);

    auto* label = new QLabel(QStringLiteral("Enter &name:"), &dialog);
    label->setGeometry(4, 4, 281, 16);
    auto* edit = new QLineEdit(QString::fromStdString(name), &dialog);
    edit->setGeometry(4, 22, 281, 21);
    label->setBuddy(edit);
    if (!caption.empty()) {
        dialog.setWindowTitle(QString::fromStdString(caption));
        label->setText(QString::fromStdString(caption));
    }
    auto* ok = new QPushButton(QString::fromStdString(LanguageText(dlgidOK)), &dialog);
    ok->setGeometry(126, 50, 75, 25);
    ok->setDefault(true);
    auto* cancel = new QPushButton(QString::fromStdString(LanguageText(dlgidCancel)), &dialog);
    cancel->setGeometry(208, 50, 75, 25);
    cancel->setAutoDefault(false);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    // Without a validator, OK stays enabled. The check runs once now and again on every text
    // change.
    const auto validate = [&] { ok->setEnabled(!validator || validator(edit->text().toStdString())); };
    validate();
    QObject::connect(edit, &QLineEdit::textChanged, &dialog, validate);
    edit->setFocus();
    edit->selectAll();

    CenterOnScreen(dialog);
    CallHookSoon(&dialog);
    // name is written back only on accept; Cancel, Escape or closing leave it as passed in.
    if (dialog.exec() != QDialog::Accepted) return false;
    name = edit->text().toStdString();
    return true;
}

} // namespace tornel::skin
