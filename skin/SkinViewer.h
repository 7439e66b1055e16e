#pragma once
// The skin viewer: owns the current skin, keeps the registry of the application's objects by
// name (names compared without regard to letter case) and links the skin's element tree to
// them. It is itself the root context of every skin ID: GetChild(name) is the registry lookup,
// so every ID starts with a registered name ("Player1.Play", "Media.Query", a view's name).
//
// SetSkin(skin):
//   1. the old skin, when one is installed, is detached (every element leaves its object), the
//      view objects the viewer registered are unregistered, its tree released and it is closed;
//   2. the new skin is opened and its element tree loaded (windows are created, the visible ones
//      shown once everything loaded);
//   3. each View and Message window with a non-empty Name gets a TViewObject registered under
//      that name ("Duplicated object name" when the name is taken: the skin then fails);
//   4. the tree is linked against the viewer.
// A failure in 2 to 4 leaves no skin installed and reaches the caller.
//
// A skin change asked for while a skin element refreshes or forwards a user event (a button of
// the skin that changes the skin) waits until that event is over: SetSkin then returns at once
// and the change runs from the event loop; its failure, if any, goes to OnDeferredFailure. A
// registry change during an event relinks the tree the same way, afterwards.
//
// RegisterObject / UnregisterObject while a skin is installed relink the whole tree, so elements
// that name an object bind as soon as it registers and unbind when it goes. The registry keeps
// plain references: an object stays registered only while its owner keeps it alive.
//
// GUI thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/InterfacedObject.h"
#include "foundation/NotReferencedInterfacedObject.h"
#include "foundation/NotifyInterfaces.h"
#include "foundation/SkinObject.h"
#include "foundation/ViewObject.h"
#include "skin/SkinAttributes.h"
#include "skin/SkinLoader.h"
#include "skin/WindowElements.h"

namespace tornel::skin {

// "Duplicated object name".
class EDuplicatedName : public std::runtime_error
{
public:
    EDuplicatedName() : std::runtime_error("Duplicated object name") {}
};

class TSkinViewer : public foundation::TInterfaced<foundation::TNotReferencedInterfacedObject,
                                                   foundation::ISkinObject, foundation::IObserver>
{
public:
    // The program's viewer, created on first use.
    static TSkinViewer& Instance();

    TSkinViewer();
    ~TSkinViewer() override;

    // The installed skin (null when none).
    ISkin* GetSkin() const { return m_skin.get(); }
    // Installs skin (null: only releases the current one). See the header comment.
    void SetSkin(std::unique_ptr<ISkin> skin);
    // Loads the Skin.xml a skin folder holds for the screen (see ChooseSkinFile) and installs it;
    // answers an empty text on success, else the message for the user ("The folder specified
    // doesn't contain a valid skin", "Couldn't load the xml skin.").
    std::string SetSkinFolder(const QString& folder, int screenHeight = -1);

    // Raises EDuplicatedName when the name is registered already (ignoring letter case).
    void RegisterObject(const std::string& name, foundation::ISkinObject* object);
    void UnregisterObject(const std::string& name);
    bool FindObject(const std::string& name, com::TComPtr<foundation::ISkinObject>& object) const;
    // The name object is registered under (by identity), empty when none.
    std::string GetObjectName(com::IUnknown* object) const;
    // The view (View or Message element) whose window is called name (exact); null when none.
    // Elements belong to the skin: the pointer is valid until the skin changes (do not keep it).
    IViewElement* FindView(const std::string& name) const;
    // The skin's Message element; null when the skin has none. Valid until the skin changes.
    IMessageElement* GetMessage() const;

    // The installed element tree (null when none) and the messages of elements dropped while it
    // loaded (for skin authors).
    TThemeElement* Root() const { return m_tree.theme.get(); }
    std::vector<std::string> LoadMessages() const;
    // Whether a deferred skin change or relink waits for the event loop.
    bool ChangePending() const { return m_pendingChange || m_relinkPending; }

    // A deferred skin change failed (message of the failure).
    std::function<void(const std::string& message)> OnDeferredFailure;

    // ISkinObject: GetChild is the registry lookup; Bind binds nothing.
    bool GetChild(const std::string& name, com::TComPtr<foundation::ISkinObject>& child) override;
    bool Bind(const std::string&, com::IUnknown*) override { return false; }
    // IObserver: nothing to do.
    void Update(std::int32_t, foundation::INotifier*, void*) override {}

private:
    struct TEntry
    {
        std::string name;
        foundation::ISkinObject* object;
    };

    void Install(std::unique_ptr<ISkin> skin);
    void ReleaseSkin();
    void RegisterViews();
    void UnregisterViews();
    void Relink();
    void LinkTree();
    int IndexOf(const std::string& name) const;
    void PostPending();

    std::unique_ptr<ISkin> m_skin;
    TLoadedSkin m_tree;
    std::vector<TEntry> m_registry;
    std::vector<std::pair<std::string, com::TComPtr<foundation::TViewObject>>> m_views;
    bool m_loading = false;
    bool m_linked = false;
    std::unique_ptr<ISkin> m_pendingSkin;
    bool m_pendingChange = false;
    bool m_relinkPending = false;
    bool m_posted = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tornel::skin
