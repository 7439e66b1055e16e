#pragma once
// The one way the program asks the user something, and the name-entry dialog. GUI thread only.
//
// MessageBox shows the skin's message window when the installed skin has a Message element,
// else a plain dialog; one button per caption. Enter presses the default button, Escape the
// cancel button, a caption's underlined letter ("&Yes") its button. The answer is the index of
// the button pressed, or cancelIndex when the window was closed without one.

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace tornel::skin {

class TSkinViewer;

int MessageBox(const std::string& text, const std::vector<std::string>& captions, int defaultIndex,
               int cancelIndex);
// The same through a given viewer (tests).
int MessageBox(TSkinViewer& viewer, const std::string& text, const std::vector<std::string>& captions,
               int defaultIndex, int cancelIndex);
// The plain dialog: Arial, centred on the screen, no caption; width max(400, 2 x buttons' widths),
// client height 4 button heights, buttons at 1.5 button heights from the bottom, the text centred
// above them.
int PlainMessageBox(const std::string& text, const std::vector<std::string>& captions, int defaultIndex,
                    int cancelIndex);

// hook is called with every dialog MessageBox and EnterName are about to run modally, once it is
// shown (tests drive the dialogs through it); none by default.
void SetModalDialogHook(std::function<void(QWidget* dialog)> hook);

// The name-entry dialog "Enter name": true when the user confirmed with OK, and then name holds
// the text entered. caption, when not empty, becomes the dialog's caption and the label's text.
// OK is enabled only while validator (when given) accepts the text.
bool EnterName(const std::string& caption, std::string& name,
               const std::function<bool(const std::string& name)>& validator = {});

} // namespace tornel::skin
