#pragma once
// The window elements: View (a view window), Message (the skin's message window) and Template
// (a window linked like a control: its ID names a property, typically a visibility getter).
//
// A View's children resolve their IDs first against the object standing for their own window
// (a TViewObject the skin viewer registers under the window's name: "Close", "Minimize",
// "Visible"...), then against the view's linked object, then against the registry.
//
// A View whose ID names an object that takes drops (foundation::IDropTarget) takes what is
// dropped anywhere on its window outside the controls that take drops themselves: a deck's
// window linked to its deck ("Player1") loads a song dragged there from the library.
//
// Other parts reach a view through IViewElement (TSkinViewer::FindView) and the message window
// through IMessageElement (TSkinViewer::GetMessage). GUI thread only.

#include <string>
#include <vector>

#include "foundation/ViewObject.h"
#include "skin/BoundElement.h"

namespace tornel::skin {

class TSkinForm;
class TSkinMessage;

struct IViewElement : com::IUnknown
{
    TORNEL_INTERFACE_ID("{4C0F7E21-9B3D-4E55-A0C2-6D1F2B9E7A10}");
    // The window's name (the Name attribute of the view).
    virtual std::string GetName() = 0;
    virtual void Show() = 0;
    // Shows the window and disables every other window of the program until it hides.
    virtual void ShowDisabling() = 0;
    // Shows the window modally; answers the ModalResult of the button that closed it (0 when
    // closed otherwise).
    virtual int ShowModal() = 0;
    virtual void Close() = 0;
    virtual bool IsVisible() = 0;

protected:
    ~IViewElement() = default;
};

struct IMessageElement : com::IUnknown
{
    TORNEL_INTERFACE_ID("{9D6A3B50-2E71-4C8F-B4D9-1A7C5E0F3B62}");
    // Asks the user; answers the index of the caption pressed, cancelIndex when the window was
    // closed without a button.
    virtual int ShowMessage(const std::string& text, const std::vector<std::string>& captions,
                            int defaultIndex, int cancelIndex) = 0;

protected:
    ~IMessageElement() = default;
};

class TWindowElement : public foundation::TInterfaced<TBoundElement, IViewElement>
{
public:
    using TInterfaced::TInterfaced;

    TSkinForm* Form() const;
    // The object standing for the window, registered by the skin viewer (empty before).
    void SetViewObject(com::TComPtr<foundation::TViewObject> object) { m_viewObject = std::move(object); }
    const com::TComPtr<foundation::TViewObject>& ViewObject() const { return m_viewObject; }

    // The skin finished loading: the window is ready and shows itself when its Visible was true.
    void Activate() override;
    void ExtendContexts(std::vector<com::TComPtr<foundation::ISkinObject>>& contexts) override;

    // IViewElement
    std::string GetName() override;
    void Show() override;
    void ShowDisabling() override;
    int ShowModal() override;
    void Close() override;
    bool IsVisible() override;

protected:
    void HookControl() override;

private:
    bool DragEvent(QEvent* event);

    com::TComPtr<foundation::TViewObject> m_viewObject;
};

using TViewElement = TWindowElement;
using TTemplateElement = TWindowElement;

// The Message element: a window element that asks the user. Its load fails without a glyph
// button named "Option" ("Need a Button named \"Option\""), which drops it; the plain dialog is
// then used.
class TMessageElement : public foundation::TInterfaced<TWindowElement, IMessageElement>
{
public:
    using TInterfaced::TInterfaced;
    int ShowMessage(const std::string& text, const std::vector<std::string>& captions, int defaultIndex,
                    int cancelIndex) override;

protected:
    void Loaded() override;
};

} // namespace tornel::skin
