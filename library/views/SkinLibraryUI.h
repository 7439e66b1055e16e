#pragma once
// What the library asks of the user, on the desktop: Qt's file and folder choosers, the program's
// message boxes, and the skin's progress views found by name in the skin viewer (a view that the
// skin lacks is none, and the long operation that wants it does not start). Install it with
// library::SetLibraryUI once the skin viewer exists. GUI thread only.

#include "library/LibraryUI.h"

namespace tornel::skin {
class TSkinViewer;
}

namespace tornel::library {

class TSkinLibraryUI final : public ILibraryUI
{
public:
    // The viewer must outlive this object.
    explicit TSkinLibraryUI(skin::TSkinViewer& viewer) : m_viewer(viewer) {}

    std::vector<std::string> ChooseMediaFiles() override;
    std::string ChooseFolder() override;
    std::string ChoosePlaylistToLoad() override;
    std::string ChoosePlaylistToSave() override;
    std::int32_t Ask(const std::string& text, const std::vector<skin::TStringId>& buttons) override;
    std::shared_ptr<IProgressView> FindView(const std::string& name) override;

private:
    skin::TSkinViewer& m_viewer;
};

} // namespace tornel::library
