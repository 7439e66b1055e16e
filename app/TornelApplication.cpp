/*
 * The Qt application object that runs the program. Exec first claims the single-instance socket
 * for this user configuration, installs the main-thread poster and shows a splash. Start then
 * hands the UI callbacks to the deck, effects and library modules, builds and starts the
 * composition root, and loads the start skin. Run attaches the root, starts two watch timers and
 * enters the event loop, which an event filter on the skin's main window ends when that window
 * closes. Shutdown takes things down roughly in reverse. Exceptions reaching notify or a posted
 * call are logged and dropped.
 */
#include "app/TornelApplication.h"

#include <QCursor>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <iterator>
#include <sstream>
#include <time.h>
#include <unistd.h>

#include "app/AboutBox.h"
#include "app/ConfigForm.h"
#include "app/KeyDispatcher.h"
#include "settings/Settings.h"
#include "app/SkinChoice.h"
#include "app/TornelVersion.h"
#include "controllers/AppKeyManager.h"
#include "deck/PlayersObject.h"
#include "effects/RegPresets.h"
#include "engine/MainThreadPoster.h"
#include "library/LibraryUI.h"
#include "library/views/QueryViews.h"
#include "library/views/SkinLibraryUI.h"
#include "platform/registry/Folders.h"
#include "strings/LanguageText.h"
#include "skin/MessageBox.h"
#include "skin/SkinForm.h"
#include "skin/SkinViewer.h"
#include "skin/ThemeElement.h"
#include "skin/WindowElements.h"

namespace tornel::app {

namespace {

// Set by the constructor and cleared by the destructor; Instance returns it, so it is null outside
// the object's lifetime.
TTornelApplication* g_instance = nullptr;

// Turns string ids, in order, into the button captions that MessageBox takes.
std::vector<std::string> Captions(std::initializer_list<skin::TStringId> ids)
{
    std::vector<std::string> captions;
    for (skin::TStringId id : ids) captions.push_back(skin::LanguageText(id));
    return captions;
}

// The file-type filter of the open dialogs from Files\Types ("*.mp3;*.wma;*.wav").
QString SongFilter()
{
    // Qt's filter syntax separates patterns with spaces: "*.mp3;*.wma" becomes "Audio Files (*.mp3
    // *.wma);;All Files (*)".
    QString types = QString::fromStdString(settings::FileTypes());
    types.replace(';', ' ');
    return QStringLiteral("Audio Files (%1);;All Files (*)").arg(types.trimmed());
}

// What the build says about itself.
struct TVersionEntry
{
    const char* name;
    const char* value;
};
// Looked up by exact name in VersionField; the first match wins.
constexpr TVersionEntry kVersion[] = {
    {"FileVersion", TORNEL_FILE_VERSION},
    {"ProductVersion", TORNEL_PRODUCT_VERSION},
    {"ProductName", "Tornel"},
    {"Comments", TORNEL_BUILD_KIND},
    {"LegalTrademarks", "Tornel is free to use and share."},
};

} // namespace

// The skin viewer as the root's registry of names.
class TTornelApplication::TViewerRegistry final : public IObjectRegistry
{
public:
    void RegisterObject(const std::string& name, foundation::ISkinObject* object) override
    {
        skin::TSkinViewer::Instance().RegisterObject(name, object);
    }
    void UnregisterObject(const std::string& name) override { skin::TSkinViewer::Instance().UnregisterObject(name); }
};

// Calls from the players' and timers' threads, run by Qt's event loop on the main thread.
class TTornelApplication::TPoster final : public engine::IMainThreadPoster
{
public:
    // The queued connection makes proc run later from qApp's event loop, even when Post is called
    // on the main thread itself. data is captured as a pointer only, so it must stay valid until
    // the call runs.
    void Post(engine::TPostedProc proc, void* data) override
    {
        QMetaObject::invokeMethod(
            qApp,
            [proc, data] {
                // An exception from one posted call is logged here and goes no further, so the
                // event loop and later posted calls carry on.
                try {
                    proc(data);
                } catch (const std::exception& e) {
                    LogError(std::string("a posted call failed: ") + e.what());
                } catch (...) {
                    LogError("a posted call failed");
                }
            },
            Qt::QueuedConnection);
    }
};

TTornelApplication::TTornelApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    g_instance = this;
    setApplicationName(QStringLiteral("Tornel"));
    setApplicationDisplayName(QStringLiteral("Tornel"));
    setApplicationVersion(QStringLiteral(TORNEL_PRODUCT_VERSION));
    setDesktopFileName(QStringLiteral("tornel"));
    // Closing windows does not end the loop on its own; the event filter calls exit when the main
    // window closes.
    setQuitOnLastWindowClosed(false);
}

TTornelApplication::~TTornelApplication()
{
    // Does nothing when Exec never set m_started or Shutdown already ran.
    Shutdown();
    g_instance = nullptr;
}

TTornelApplication* TTornelApplication::Instance() { return g_instance; }

bool TTornelApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        LogError(std::string("an event handler failed: ") + e.what());
    } catch (...) {
        LogError("an event handler failed with an unknown exception");
    }
    // Reached only after an exception was logged; the event counts as not handled.
    return false;
}

void TTornelApplication::LogError(const std::string& text)
{
    // The file line carries an ISO timestamp, the standard-error line does not. When the data
    // folder cannot be made, only standard error gets the text.
    const std::string line =
        QDateTime::currentDateTime().toString(Qt::ISODate).toStdString() + " tornel: " + text + "\n";
    std::fputs(("tornel: " + text + "\n").c_str(), stderr);
    const std::string folder = platform::UserDataFolder();
    if (!platform::EnsureFolder(folder)) return;
    std::ofstream log(folder + "tornel.log", std::ios::app);
    log << line;
}

void TTornelApplication::Tell(const std::string& text)
{
    skin::MessageBox(text, Captions({skin::stridOK}), 0, 0);
}

std::string TTornelApplication::VersionField(const std::string& name, const std::string& fallback)
{
    // Linear scan of kVersion; static, so About and the splash can take it as a plain function
    // pointer.
    for (const TVersionEntry& entry : kVersion)
        if (name == entry.name) return entry.value;
    return fallback;
}

bool TTornelApplication::BecomeTheInstance()
{
    // One name per user configuration: a second start with the same settings raises the first.
    const QString name = QStringLiteral("tornel-") +
                         QString::number(qHash(QString::fromStdString(platform::UserConfigFolder())), 16);
    {
        // A server answering within 500 ms means another instance runs. It is sent "raise\n" and
        // false is returned, so Exec ends with status 0.
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(500)) {
            probe.write("raise\n");
            probe.waitForBytesWritten(500);
            probe.disconnectFromServer();
            return false;
        }
    }
    QLocalServer::removeServer(name); // a socket left by a Tornel that crashed
    m_server = new QLocalServer(this);
    // Only the same user may connect to the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        LogError("the single-instance socket could not be opened: " + m_server->errorString().toStdString());
        // The program still runs, only without the single-instance guard.
        return true;
    }
    // The server never reads what the client sent: any connection restores, raises and activates
    // the main window, if one is known. Each socket deletes itself once the peer disconnects.
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (m_mainWindow) {
                m_mainWindow->showNormal();
                m_mainWindow->raise();
                m_mainWindow->activateWindow();
            }
        }
    });
    return true;
}

void TTornelApplication::ShowAbout()
{
    ShowAboutBox(&TTornelApplication::VersionField, applicationDisplayName());
}

void TTornelApplication::ShowHelp()
{
    // A missing page and a failed open each end in a message to the user rather than an error.
    const QString page = QString::fromStdString(settings::HelpFolder() + "index.html");
    if (!QFileInfo::exists(page)) {
        Tell("The help page " + page.toStdString() + " is missing.");
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(page)))
        Tell("No program could open the help page " + page.toStdString() + ".");
}

bool TTornelApplication::Configure()
{
    // Passes the root as a raw pointer; that pointer is null before Start.
    return ConfigureDialog(m_root.get());
}

void TTornelApplication::ToggleView(const std::string& name, bool hideOnly)
{
    // An unknown view name is ignored. A visible view is closed; a hidden one is shown unless
    // hideOnly is set.
    skin::IViewElement* view = skin::TSkinViewer::Instance().FindView(name);
    if (!view) return;
    if (view->IsVisible())
        view->Close();
    else if (!hideOnly)
        view->Show();
}

void TTornelApplication::InstallSeams()
{
    // The callbacks capture this; RemoveSeams clears them all in Shutdown. The fourth shows or
    // closes a named view outright, unlike ToggleView.
    deck::SetAppCommands(deck::TAppCommands{
        [this] { ShowHelp(); },
        [this] { return Configure(); },
        [this] { ShowAbout(); },
        [this](const std::string& viewName, bool show) {
            skin::IViewElement* view = skin::TSkinViewer::Instance().FindView(viewName);
            if (!view) return;
            if (show)
                view->Show();
            else
                view->Close();
        }});
    deck::SetViewToggle([this](const std::string& name) { ToggleView(name, false); });
    effects::SetPresetMenuUI(effects::TPresetMenuUI{
        [](const std::vector<std::string>& items, std::int32_t checked) -> std::int32_t {
            QMenu menu;
            // Separators ("-") take no number, so items {"A","-","B"} give A=1 and B=2. Only the
            // item whose number equals checked gets a tick. A dismissed menu returns 0.
            std::int32_t number = 0;
            for (const std::string& item : items) {
                if (item == "-") {
                    menu.addSeparator();
                    continue;
                }
                QAction* action = menu.addAction(QString::fromStdString(item));
                action->setData(++number);
                if (number == checked) {
                    action->setCheckable(true);
                    action->setChecked(true);
                }
            }
            QAction* chosen = menu.exec(QCursor::pos());
            return chosen ? chosen->data().toInt() : 0;
        },
        [](const std::string& question) {
            // Yes is button 0, so true means the user chose Yes.
            return skin::MessageBox(question, Captions({skin::stridYes, skin::stridNo}), 1, 1) == 0;
        },
        [](const std::string& proposal,
           std::function<bool(const std::string&)> valid) -> std::optional<std::string> {
            std::string name = proposal;
            // EnterName edits name in place, checking it with valid; cancelling gives nullopt.
            if (!skin::EnterName({}, name, valid)) return std::nullopt;
            return name;
        }});
    // m_libraryUI owns the object; the library module only keeps the raw pointer, which
    // RemoveSeams resets to null.
    m_libraryUI = std::make_unique<library::TSkinLibraryUI>(skin::TSkinViewer::Instance());
    library::SetLibraryUI(m_libraryUI.get());
    // A skin change that fails after it was requested is both logged and shown to the user.
    skin::TSkinViewer::Instance().OnDeferredFailure = [](const std::string& message) {
        LogError("the skin could not be changed: " + message);
        Tell(message);
    };
}

void TTornelApplication::RemoveSeams()
{
    // Each seam is reset to empty, so no callback holding this is left installed in the other
    // modules.
    deck::SetAppCommands({});
    deck::SetViewToggle({});
    effects::SetPresetMenuUI({});
    library::SetLibraryUI(nullptr);
    skin::TSkinViewer::Instance().OnDeferredFailure = nullptr;
}

void TTornelApplication::Start()
{
    // The seams and library views are installed before the root is built and started.
    InstallSeams();
    library::RegisterLibraryViews();
    TAppRootOptions options;
    options.message = [](const std::string& text) { Tell(text); };
    options.log = [](const std::string& text) { LogError(text); };
    options.session = true;
    // The registry is made before the root, which takes it by reference; Shutdown resets it only
    // after the root.
    m_registry = std::make_unique<TViewerRegistry>();
    m_root = std::make_unique<TAppRoot>(std::move(options), *m_registry, deck::TUITimer::Instance());
    m_root->Start();
    // Eject asks for a file, or with Ctrl for an address.
    for (deck::TPlayerObject* player : {m_root->Player1(), m_root->Player2()})
        player->Deck().SetAskSong([](bool control) -> std::string {
            if (control) {
                bool ok = false;
                const QString address = QInputDialog::getText(nullptr, QStringLiteral("Open address"),
                                                               QStringLiteral("Address of the song:"), QLineEdit::Normal,
                                                               {}, &ok);
                return ok ? address.trimmed().toStdString() : std::string();
            }
            return QFileDialog::getOpenFileName(nullptr, QStringLiteral("Open song"), {}, SongFilter()).toStdString();
        });
    // The microphone object is optional; when it is null there is no view toggle.
    if (recording::TMicObject* mic = m_root->Mic())
        mic->SetViewToggle([this](const std::string& name, bool hideOnly) { ToggleView(name, hideOnly); });
    // Defaults are applied before the dispatcher is built on the key manager. As a filter on the
    // application object, the dispatcher sees events for every object.
    controllers::TAppKeyManager::Instance().ApplyDefaults();
    m_keys = std::make_unique<TKeyDispatcher>(*m_root, controllers::TAppKeyManager::Instance());
    installEventFilter(m_keys.get());
    // May throw EBadSystemComponents, which Exec catches.
    LoadStartSkin();
}

void TTornelApplication::LoadStartSkin()
{
    skin::TSkinViewer& viewer = skin::TSkinViewer::Instance();
    // Passed to SetSkinFolder; -1 when there is no primary screen.
    const int height = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size().height() : -1;
    const TSkinChoice choice =
        ChooseStartSkin(settings::SkinList(), settings::CurrentSkin(), [&](const std::string& name) {
            const std::string message =
                viewer.SetSkinFolder(QString::fromStdString(settings::SkinsFolder() + name), height);
            if (!message.empty()) LogError("the skin \"" + name + "\" did not load: " + message);
            return message;
        });
    if (!choice.loaded) throw EBadSystemComponents(choice.message);
    FindMainWindow();
}

void TTornelApplication::FindMainWindow()
{
    // The old window's filter comes off first, so at most one main window is watched.
    if (m_mainWindow) m_mainWindow->removeEventFilter(this);
    m_mainWindow = nullptr;
    skin::TThemeElement* root = skin::TSkinViewer::Instance().Root();
    if (!root) return;
    // The main window: the visible view captioned with the program's name, else the first
    // visible view, else the first view.
    QWidget* firstVisible = nullptr;
    QWidget* first = nullptr;
    for (int i = 0; i < root->ViewCount(); ++i) {
        auto* window = dynamic_cast<skin::TWindowElement*>(root->GetView(i));
        // Skips views that are not windows, message windows and windows without a form.
        if (!window || dynamic_cast<skin::TMessageElement*>(window) || !window->Form()) continue;
        if (!first) first = window->Form();
        if (!window->IsVisible()) continue;
        if (!firstVisible) firstVisible = window->Form();
        if (window->Form()->windowTitle() == applicationDisplayName()) {
            m_mainWindow = window->Form();
            break;
        }
    }
    if (!m_mainWindow) m_mainWindow = firstVisible ? firstVisible : first;
    // The filter catches the window's first paint and its close.
    if (m_mainWindow) m_mainWindow->installEventFilter(this);
}

namespace {

// Milliseconds since this process started (its start time as the kernel keeps it).
double ProcessAgeMs()
{
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // rfind, because the command name in parentheses may itself contain ')'. close + 2 skips ") "
    // and starts at field 3.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Skips fields 3 to 21, so the next number read is field 22: the start time in clock ticks
    // since boot. CLOCK_BOOTTIME uses the same origin.
    for (int i = 3; i < 22 && fields >> field; ++i) {
    }
    unsigned long long startTicks = 0;
    if (!(fields >> startTicks)) return -1;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    // For a start at 1000 ticks with 100 ticks per second (10 s) and a current time of 12.5 s,
    // this gives 2500 ms. An unreadable stat gives -1.
    return (static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - static_cast<double>(startTicks) / ticks) * 1000.0;
}

} // namespace

bool TTornelApplication::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_mainWindow && event->type() == QEvent::Paint && !m_firstFrameSeen) {
        // Set on the first paint whether or not timing is asked for; the zero-delay timer prints
        // once that paint is through.
        m_firstFrameSeen = true;
        // For the start-up benchmark: how long the user waited for the skin.
        if (qEnvironmentVariableIsSet("TORNEL_STARTUP_TIMING"))
            QTimer::singleShot(0, this, [] {
                std::fprintf(stderr, "tornel: first frame after %.0f ms\n", ProcessAgeMs());
                std::fflush(stderr);
            });
    }
    if (watched == m_mainWindow && (event->type() == QEvent::Close) && !m_quitting) {
        // The skin's main window closed: the program ends once the close is through.
        m_quitting = true;
        QTimer::singleShot(0, this, [] { QCoreApplication::exit(0); });
    }
    // The event is still passed on; the filter only watches.
    return QApplication::eventFilter(watched, event);
}

int TTornelApplication::Run()
{
    // The root is attached and the display tick refreshed before the loop starts.
    m_root->Attach();
    deck::TUITimer::Instance().Refresh();
    // A skin changed while running (Skins page, a button of the skin) has a new main window.
    QTimer mainWindowWatch;
    connect(&mainWindowWatch, &QTimer::timeout, this, [this] {
        // m_mainWindow is a QPointer, so it turns null when a skin change deletes the window. It
        // is searched for again every 500 ms.
        if (!m_mainWindow && !m_quitting) FindMainWindow();
    });
    mainWindowWatch.start(500);
    QTimer sessionWatch;
    // Both timers are locals and live exactly as long as exec.
    connect(&sessionWatch, &QTimer::timeout, this, [this] { m_root->SaveSessionIfChanged(); });
    sessionWatch.start(5000);
    return exec();
}

void TTornelApplication::Shutdown()
{
    if (!m_started) return;
    m_started = false;
    if (m_keys) {
        // The filter is removed before the dispatcher is freed, so no event reaches a deleted
        // filter.
        removeEventFilter(m_keys.get());
        m_keys.reset();
    }
    if (m_root) m_root->Detach();
    if (m_mainWindow) m_mainWindow->removeEventFilter(this);
    // The skin goes first: its elements hold the objects.
    skin::TSkinViewer::Instance().SetSkin(nullptr);
    // The root goes before the registry it refers to.
    m_root.reset();
    m_registry.reset();
    RemoveSeams();
    deck::TUITimer::ReleaseInstance();
    // What the timers posted last runs now, before the poster goes.
    sendPostedEvents();
    processEvents();
    // Cleared before the poster is destroyed, so no thread can reach a freed poster.
    engine::SetMainThreadPoster(nullptr);
    m_poster.reset();
    // The keyboard table reaches the settings at program end.
    controllers::TAppKeyManager::Instance().Save();
}

int TTornelApplication::Exec()
{
    // On this path m_started stays false, so the destructor's Shutdown does nothing.
    if (!BecomeTheInstance()) return 0;
    m_started = true;
    m_poster = std::make_unique<TPoster>();
    // Installed before the splash and Start, so anything posted while the system starts has
    // somewhere to go.
    engine::SetMainThreadPoster(m_poster.get());
    auto splash = std::make_unique<TSplash>(&TTornelApplication::VersionField);
    splash->show();
    // Lets the splash paint before the slow start.
    processEvents();
    int status = 0;
    try {
        Start();
        splash.reset();
        status = Run();
    } catch (const EBadSystemComponents& e) {
        LogError(e.what());
        skin::PlainMessageBox(e.what(), Captions({skin::stridOK}), 0, 0);
        status = 1;
    }
    // Covers the throw path; on the normal path the splash is already null and this does nothing.
    splash.reset();
    Shutdown();
    return status;
}

} // namespace tornel::app
