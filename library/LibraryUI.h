#pragma once
// What the library asks of the user interface: file and folder choosers, questions with
// buttons, and the progress views of the skin. The application sets one implementation at
// start (the GUI: Qt's dialogs and the skin's views and message boxes; the headless driver:
// scripted answers). Without one every chooser answers nothing, every question is closed
// unanswered and no view exists. GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "strings/StringIds.h"

namespace tornel::library {

// The progress views the library shows by name.
inline constexpr const char* kScanViewName = "MediaScanView";
inline constexpr const char* kAddViewName = "MediaAddView";
inline constexpr const char* kCleanViewName = "MediaCleanView";

class IProgressView
{
public:
    virtual ~IProgressView() = default;
    virtual void Show() = 0;
    virtual void Close() = 0;
    // False once the user closed it (which cancels the work it shows).
    virtual bool IsOpen() = 0;
};

class ILibraryUI
{
public:
    virtual ~ILibraryUI() = default;
    // Media files to add (several may be chosen); empty when cancelled.
    virtual std::vector<std::string> ChooseMediaFiles() = 0;
    // A folder to scan; empty when cancelled.
    virtual std::string ChooseFolder() = 0;
    // A playlist to load (it must exist) or the name to save under; empty when cancelled.
    virtual std::string ChoosePlaylistToLoad() = 0;
    virtual std::string ChoosePlaylistToSave() = 0;
    // Shows text with the buttons; the index of the button chosen, -1 when closed unanswered.
    virtual std::int32_t Ask(const std::string& text, const std::vector<skin::TStringId>& buttons) = 0;
    // The skin's view of that name; none when the skin has no such view.
    virtual std::shared_ptr<IProgressView> FindView(const std::string& name) = 0;
};

// Installs the user interface (none removes it); it must outlive its installation.
void SetLibraryUI(ILibraryUI* ui);
ILibraryUI* LibraryUI();

// Conveniences over the installed interface.
std::int32_t AskUser(const std::string& text, const std::vector<skin::TStringId>& buttons);
void TellUser(const std::string& text); // one button, "OK"

} // namespace tornel::library
