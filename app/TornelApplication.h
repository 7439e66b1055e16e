#pragma once
// The window program: the Qt application object that runs Tornel. It installs the main-thread
// poster on Qt's queued calls before the display tick starts, builds the system through the
// composition root with the skin viewer as its registry of names, chooses and loads the skin,
// gives every part of the program its user interface (file and address dialogs, message boxes,
// the preset menu, the library's choosers and views, Help, Config, About, the effect panels),
// runs the event loop until the skin's main window closes, and takes it all down in order.
//
// An exception that escapes an event handler or a posted call is written to standard error and
// to tornel.log in the user's data folder, and dropped: the program goes on.

#include <QApplication>
#include <QPointer>
#include <memory>
#include <string>

#include "app/AppRoot.h"
#include "library/LibraryUI.h"

class QLocalServer;

namespace tornel::app {

class TKeyDispatcher;

class TTornelApplication final : public QApplication
{
public:
    TTornelApplication(int& argc, char** argv);
    ~TTornelApplication() override;

    static TTornelApplication* Instance();

    // The whole life of the program: start, run, shut down; the process's exit code.
    int Exec();

    bool notify(QObject* receiver, QEvent* event) override;

    // The composition root (null before Start and after shutdown).
    TAppRoot* Root() { return m_root.get(); }
    // The skin's main window (its first visible view), null when none is open.
    QWidget* MainWindow() const { return m_mainWindow; }
    void ShowAbout();
    void ShowHelp();
    // The configuration dialog; true when it closed with OK.
    bool Configure();

    // A line in the error log (standard error and tornel.log in the user's data folder).
    static void LogError(const std::string& text);
    // Tells the user (message box with "OK").
    static void Tell(const std::string& text);
    // A version field of the build ("FileVersion", "ProductName", ...); fallback when unknown.
    static std::string VersionField(const std::string& name, const std::string& fallback);

private:
    void Start();
    int Run();
    void Shutdown();
    void InstallSeams();
    void RemoveSeams();
    void LoadStartSkin();
    void FindMainWindow();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Single instance: false when another Tornel of this user runs (it was asked to come forward).
    bool BecomeTheInstance();
    void ToggleView(const std::string& name, bool hideOnly);

    class TViewerRegistry;
    class TPoster;
    std::unique_ptr<TPoster> m_poster;
    std::unique_ptr<TViewerRegistry> m_registry;
    std::unique_ptr<library::ILibraryUI> m_libraryUI;
    std::unique_ptr<TAppRoot> m_root;
    std::unique_ptr<TKeyDispatcher> m_keys;
    QPointer<QWidget> m_mainWindow;
    QPointer<QWidget> m_splash;
    QLocalServer* m_server = nullptr;
    bool m_quitting = false;
    bool m_firstFrameSeen = false;
    bool m_started = false;
};

} // namespace tornel::app
