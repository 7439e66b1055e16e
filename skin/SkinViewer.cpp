/*
 * Keeps a case-insensitive registry of skin objects, installs and releases skins, and links the
 * theme element tree with the viewer itself as the root. Install opens a skin, loads its tree,
 * registers a TViewObject for each named view window and then links; a failure undoes all of it
 * and rethrows. Outside loading, each registry change relinks the whole tree. A request made
 * inside a TBoundElement event is parked in m_pendingSkin or m_relinkPending and replayed from a
 * zero-time timer that PostPending posts.
 */
#include "skin/SkinViewer.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "foundation/ElementLinker.h"
#include "skin/BoundElement.h"
#include "strings/LanguageText.h"
#include "skin/SkinForm.h"
#include "skin/XMLSkin.h"

namespace tornel::skin {

namespace {

bool SameName(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

} // namespace

TSkinViewer& TSkinViewer::Instance()
{
    // Freed at program end by its owner's statics; skins hold Qt windows, so the program releases
    // the skin (SetSkin(nullptr)) before its QApplication goes.
    static TSkinViewer viewer;
    return viewer;
}

TSkinViewer::TSkinViewer() = default;

TSkinViewer::~TSkinViewer()
{
    // Expiring the alive token first makes any timer callback still queued return without touching
    // the destroyed viewer.
    m_alive.reset();
    // The registry goes without relinking; the tree leaves its objects before it is freed.
    m_registry.clear();
    // Setting m_loading keeps the unregistering during release from relinking a tree that is being
    // torn down; exceptions are swallowed because a destructor must not throw.
    m_loading = true;
    try {
        ReleaseSkin();
    } catch (...) {
    }
}

int TSkinViewer::IndexOf(const std::string& name) const
{
    for (std::size_t i = 0; i < m_registry.size(); ++i)
        if (SameName(m_registry[i].name, name)) return int(i);
    return -1;
}

bool TSkinViewer::GetChild(const std::string& name, com::TComPtr<foundation::ISkinObject>& child)
{
    return FindObject(name, child);
}

bool TSkinViewer::FindObject(const std::string& name, com::TComPtr<foundation::ISkinObject>& object) const
{
    const int index = IndexOf(name);
    object =
        index >= 0 ? com::TComPtr<foundation::ISkinObject>(m_registry[std::size_t(index)].object) : nullptr;
    return index >= 0;
}

std::string TSkinViewer::GetObjectName(com::IUnknown* object) const
{
    const auto identity = foundation::QueryAs<com::IUnknown>(object);
    if (!identity) return {};
    for (const auto& entry : m_registry)
        if (foundation::QueryAs<com::IUnknown>(entry.object).Get() == identity.Get()) return entry.name;
    return {};
}

void TSkinViewer::RegisterObject(const std::string& name, foundation::ISkinObject* object)
{
    // A name already present in any letter case is refused before the entry is added, so the
    // registry never holds duplicates.
    if (IndexOf(name) >= 0) throw EDuplicatedName();
    m_registry.push_back({name, object});
    if (!m_loading && m_linked) Relink();
}

void TSkinViewer::UnregisterObject(const std::string& name)
{
    const int index = IndexOf(name);
    if (index >= 0) m_registry.erase(m_registry.begin() + index);
    if (!m_loading && m_linked) Relink();
}

void TSkinViewer::Relink()
{
    if (TBoundElement::InEvent()) {
        // The element whose event runs may lose its closures: relink once the event is over.
        m_relinkPending = true;
        PostPending();
        return;
    }
    m_relinkPending = false;
    if (!m_tree.theme || !m_linked) return;
    // Every element leaves its object first: one that no longer resolves keeps none.
    foundation::UnlinkElement(*m_tree.theme);
    foundation::DetachElement(*m_tree.theme);
    LinkTree();
}

void TSkinViewer::LinkTree()
{
    // The viewer is the only root object, so every ID in the tree resolves through GetChild
    // against the registry.
    const com::TComPtr<foundation::ISkinObject> self(static_cast<foundation::ISkinObject*>(this));
    foundation::LinkElement(*m_tree.theme, std::span<const com::TComPtr<foundation::ISkinObject>>(&self, 1));
}

void TSkinViewer::PostPending()
{
    // m_posted keeps at most one timer queued, however many changes arrive during one event.
    if (m_posted) return;
    m_posted = true;
    std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, [this, alive] {
        if (alive.expired()) return;
        m_posted = false;
        // Still inside an event, for example a nested one: post again and wait for a later turn of
        // the event loop.
        if (TBoundElement::InEvent()) return PostPending();
        if (m_pendingChange) {
            m_pendingChange = false;
            try {
                Install(std::move(m_pendingSkin));
            } catch (const std::exception& error) {
                if (OnDeferredFailure)
                    OnDeferredFailure(error.what());
                else
                    qWarning("Skin change failed: %s", error.what());
            }
        } else if (m_relinkPending) {
            Relink();
        }
    });
}

void TSkinViewer::SetSkin(std::unique_ptr<ISkin> skin)
{
    if (TBoundElement::InEvent()) {
        m_pendingSkin = std::move(skin);
        m_pendingChange = true;
        PostPending();
        return;
    }
    m_pendingChange = false;
    // A direct change drops any change still waiting for the event loop, so the later request
    // wins.
    m_pendingSkin.reset();
    Install(std::move(skin));
}

std::string TSkinViewer::SetSkinFolder(const QString& folder, int screenHeight)
{
    if (screenHeight < 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        screenHeight = screen ? screen->geometry().height() : 768;
    }
    const QString path = ChooseSkinFile(folder, screenHeight);
    if (path.isEmpty()) return LanguageText(stridBadSkinFolder);
    try {
        // When called during an event the install is deferred, so an empty answer here does not
        // mean the skin loaded; a failure then goes to OnDeferredFailure instead.
        SetSkin(std::make_unique<TXMLSkin>(path));
        return {};
    } catch (const std::exception& error) {
        qWarning("Skin %s: %s", qPrintable(path), error.what());
        return FormatLanguageText(stridBadSkinFileBecause, {path.toStdString(), std::string(error.what())});
    }
}

void TSkinViewer::Install(std::unique_ptr<ISkin> skin)
{
    // The guard sets m_loading for the whole install and clears it on every exit, exceptions
    // included, so registrations made while the tree loads do not relink a half-built tree.
    struct TLoading
    {
        bool& flag;
        explicit TLoading(bool& f) : flag(f) { flag = true; }
        ~TLoading() { flag = false; }
    } loading(m_loading);

    // The old skin goes first, so a failed install leaves no skin at all rather than the previous
    // one.
    ReleaseSkin();
    m_skin = std::move(skin);
    if (!m_skin) return;
    try {
        m_skin->Open();
        const auto root = m_skin->GetRoot();
        m_tree = LoadSkinRoot(root.get());
        RegisterViews();
        m_linked = true;
        try {
            LinkTree();
        } catch (...) {
            // When linking fails, the views are unregistered here, then the outer handler also
            // frees the tree and closes the skin before rethrowing.
            m_linked = false;
            UnregisterViews();
            throw;
        }
    } catch (...) {
        m_linked = false;
        UnregisterViews();
        m_tree.theme.reset();
        m_tree.context.reset();
        m_skin->Close();
        m_skin.reset();
        throw;
    }
}

void TSkinViewer::ReleaseSkin()
{
    if (m_tree.theme) {
        foundation::UnlinkElement(*m_tree.theme);
        foundation::DetachElement(*m_tree.theme);
    }
    m_linked = false;
    UnregisterViews();
    m_tree.theme.reset();
    m_tree.context.reset();
    if (m_skin) m_skin->Close();
    m_skin.reset();
}

void TSkinViewer::RegisterViews()
{
    TThemeElement* theme = m_tree.theme.get();
    for (int i = 0; i < theme->ViewCount(); ++i) {
        auto* view = dynamic_cast<TWindowElement*>(theme->GetView(i));
        TSkinForm* form = view ? view->Form() : nullptr;
        if (!form || form->objectName().isEmpty()) continue;
        const std::string name = form->objectName().toStdString();
        auto object =
            foundation::NewObject<foundation::TViewObject>(static_cast<foundation::IViewWindow*>(form));
        // RegisterObject throws EDuplicatedName for a name that is already taken; Install then
        // unregisters the views registered so far.
        RegisterObject(name, object.Get());
        m_views.emplace_back(name, object);
        view->SetViewObject(object);
    }
}

void TSkinViewer::UnregisterViews()
{
    for (const auto& [name, object] : m_views) {
        const int index = IndexOf(name);
        // An entry is removed only if it still points at this view's object, so another object
        // registered later under the same name stays.
        if (index >= 0 && m_registry[std::size_t(index)].object == object.Get())
            m_registry.erase(m_registry.begin() + index);
    }
    if (m_tree.theme) {
        for (int i = 0; i < m_tree.theme->ViewCount(); ++i)
            if (auto* view = dynamic_cast<TWindowElement*>(m_tree.theme->GetView(i)))
                view->SetViewObject(nullptr);
    }
    m_views.clear();
}

IViewElement* TSkinViewer::FindView(const std::string& name) const
{
    if (!m_tree.theme) return nullptr;
    for (int i = 0; i < m_tree.theme->ViewCount(); ++i) {
        auto* view = dynamic_cast<TWindowElement*>(m_tree.theme->GetView(i));
        if (view && view->GetName() == name) return static_cast<IViewElement*>(view);
    }
    return nullptr;
}

IMessageElement* TSkinViewer::GetMessage() const
{
    if (!m_tree.theme) return nullptr;
    auto* message = dynamic_cast<TMessageElement*>(m_tree.theme->GetMessage());
    return message ? static_cast<IMessageElement*>(message) : nullptr;
}

std::vector<std::string> TSkinViewer::LoadMessages() const
{
    return m_tree.context ? m_tree.context->messages : std::vector<std::string>{};
}

} // namespace tornel::skin
