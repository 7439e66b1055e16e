/*
 * Serves the library's requests to the user on the desktop with Qt file dialogs, the skin's
 * message box and progress views found in the skin viewer. The choosers return paths as
 * std::string, converted from Qt's strings. A cancelled chooser returns an empty string or an
 * empty list. Dialogs open over the active window. Progress views are handed out as an adapter
 * that finds its view by name again on every call.
 */
#include "library/views/SkinLibraryUI.h"

#include <QApplication>
#include <QFileDialog>

#include "settings/Settings.h"
#include "library/FileEnum.h"
#include "strings/LanguageText.h"
#include "skin/MessageBox.h"
#include "skin/SkinViewer.h"

namespace tornel::library {

namespace {

QString Text(skin::TStringId id)
{
    return QString::fromStdString(skin::LanguageText(id));
}

// "Media files (*.mp3 *.wav ...);;All files (*)" from the setting's list of masks.
QString MediaFilter()
{
    QStringList masks;
    // The masks come from the file-types setting, and "*.cda" is always added last. Example: masks
    // "*.mp3" and "*.wav" give "(*.mp3 *.wav *.cda)" after the translated caption.
    for (const std::string& mask : TFileEnum::SplitList(settings::FileTypes()))
        masks << QString::fromStdString(mask);
    masks << QStringLiteral("*.cda");
    return Text(skin::stridMediaFiles) + " (" + masks.join(' ') + ");;" + Text(skin::stridAllfiles) + " (*)";
}

QString PlaylistFilter()
{
    return Text(skin::stridPlaylistFiles) + " (*.m3u)";
}

QWidget* ActiveWindow()
{
    return QApplication::activeWindow();
}

// A progress view of the skin, looked up by name at every call: the skin may change while it is
// open, and then the view is gone (which reads as closed, so the work it shows stops).
class TSkinProgressView final : public IProgressView
{
public:
    TSkinProgressView(skin::TSkinViewer& viewer, std::string name) : m_viewer(viewer), m_name(std::move(name))
    {}
    void Show() override
    {
        if (auto* view = m_viewer.FindView(m_name)) view->Show();
    }
    void Close() override
    {
        if (auto* view = m_viewer.FindView(m_name)) view->Close();
    }
    bool IsOpen() override
    {
        auto* view = m_viewer.FindView(m_name);
        return view && view->IsVisible();
    }

private:
    skin::TSkinViewer& m_viewer;
    std::string m_name;
};

} // namespace

std::vector<std::string> TSkinLibraryUI::ChooseMediaFiles()
{
    std::vector<std::string> files;
    // Each dialog starts in the current directory.
    for (const QString& file :
         QFileDialog::getOpenFileNames(ActiveWindow(), QString(), QStringLiteral("."), MediaFilter()))
        files.push_back(file.toStdString());
    return files;
}

std::string TSkinLibraryUI::ChooseFolder()
{
    return QFileDialog::getExistingDirectory(ActiveWindow(), Text(skin::stridSelectScanFolder), QString(),
                                             QFileDialog::ShowDirsOnly)
        .toStdString();
}

std::string TSkinLibraryUI::ChoosePlaylistToLoad()
{
    return QFileDialog::getOpenFileName(ActiveWindow(), QString(), QStringLiteral("."), PlaylistFilter())
        .toStdString();
}

std::string TSkinLibraryUI::ChoosePlaylistToSave()
{
    // Suggests "Playlist1.m3u". setDefaultSuffix then adds ".m3u" to a name typed without an
    // extension.
    QFileDialog dialog(ActiveWindow(), QString(), QStringLiteral("Playlist1.m3u"), PlaylistFilter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("m3u"));
    // Cancel, or accepting with nothing chosen, returns an empty path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front().toStdString();
}

std::int32_t TSkinLibraryUI::Ask(const std::string& text, const std::vector<skin::TStringId>& buttons)
{
    std::vector<std::string> captions;
    // The captions are translated in the order given, so the buttons appear in the caller's order.
    for (skin::TStringId id : buttons)
        captions.push_back(skin::LanguageText(id));
    return skin::MessageBox(m_viewer, text, captions, 0, -1);
}

std::shared_ptr<IProgressView> TSkinLibraryUI::FindView(const std::string& name)
{
    // A skin without the named view yields null; that view is not looked up again until the next
    // call.
    if (!m_viewer.FindView(name)) return nullptr;
    return std::make_shared<TSkinProgressView>(m_viewer, name);
}

} // namespace tornel::library
