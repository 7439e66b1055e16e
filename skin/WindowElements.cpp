/*
 * Implements the window element behind View and Template, and the Message element built on it.
 * Showing and activation go to the TSkinForm when the control is one, and otherwise to plain
 * widget calls or the base behaviour. DragEvent passes drops to the linked object when that object
 * implements IDropTarget.
 */
#include "skin/WindowElements.h"

#include <QDropEvent>
#include <QStringList>

#include "foundation/DropTarget.h"
#include "foundation/InterfacedObject.h"
#include "skin/ElementControls.h"
#include "skin/SkinError.h"
#include "skin/SkinForm.h"

namespace tornel::skin {

TSkinForm* TWindowElement::Form() const
{
    return qobject_cast<TSkinForm*>(Control());
}

void TWindowElement::Activate()
{
    // A null Properties() counts as not asked to be visible.
    const bool show = Properties() && Properties()->VisibleRequested();
    if (TSkinForm* form = Form())
        form->SkinReady(show);
    else
        TControlElement::Activate();
}

void TWindowElement::HookControl()
{
    QWidget* window = Control();
    // An element with no control is skipped, and so is a message window.
    if (!window || qobject_cast<TSkinMessage*>(window)) return;
    // The window hears every drag that no control under the mouse takes; whether it takes one
    // is its linked object's to say.
    window->setAcceptDrops(true);
    WatchEvents(window, [this](QObject*, QEvent* event) { return DragEvent(event); });
}

bool TWindowElement::DragEvent(QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    com::IUnknown* dragged = TRecordMimeData::RecordOf(drop->mimeData());
    const com::TComPtr<foundation::ISkinObject> linked = LinkedObject();
    // Without a linked object that implements IDropTarget, accept stays false and every drag is
    // ignored.
    auto target = linked ? foundation::QueryAs<foundation::IDropTarget>(linked.Get()) : nullptr;
    bool accept = false;
    // CanDrop is asked again on each DragEnter, DragMove and Drop, every time through RunEvent.
    if (target) RunEvent([&] { accept = target->CanDrop(dragged); });
    if (!accept) {
        drop->ignore();
        return true;
    }
    drop->acceptProposedAction();
    // Only the Drop event calls Drop. Enter and move only accept the proposed action.
    if (type == QEvent::Drop) RunEvent([&] { target->Drop(dragged); });
    return true;
}

void TWindowElement::ExtendContexts(std::vector<com::TComPtr<foundation::ISkinObject>>& contexts)
{
    // The view object is added only once the viewer has set it.
    if (m_viewObject) contexts.emplace_back(m_viewObject.Get());
}

std::string TWindowElement::GetName()
{
    return Control() ? Control()->objectName().toStdString() : std::string();
}

void TWindowElement::Show()
{
    if (Control()) Control()->show();
}

void TWindowElement::ShowDisabling()
{
    if (TSkinForm* form = Form())
        form->ShowDisablingOthers();
    else
        Show();
}

int TWindowElement::ShowModal()
{
    TSkinForm* form = Form();
    // Without a TSkinForm the answer is 0, the same as a window closed without a button.
    return form ? form->ShowModal() : 0;
}

void TWindowElement::Close()
{
    if (Control()) Control()->close();
}

bool TWindowElement::IsVisible()
{
    return Control() && Control()->isVisible();
}

void TMessageElement::Loaded()
{
    auto* message = qobject_cast<TSkinMessage*>(Control());
    // Throwing here makes the Message element's load fail when its control is not a TSkinMessage.
    if (!message) throw ESkinError("Need a Button named \"Option\"");
    message->FindParts();
}

int TMessageElement::ShowMessage(const std::string& text, const std::vector<std::string>& captions,
                                 int defaultIndex, int cancelIndex)
{
    auto* message = qobject_cast<TSkinMessage*>(Control());
    // With no message control the answer is cancelIndex, as if the window was closed.
    if (!message) return cancelIndex;
    QStringList list;
    for (const auto& caption : captions)
        list << QString::fromStdString(caption);
    return message->ShowMessage(QString::fromStdString(text), list, defaultIndex, cancelIndex);
}

} // namespace tornel::skin
