#include "skin/WindowElements.h"

#include <QStringList>

#include "skin/SkinError.h"
#include "skin/SkinForm.h"

namespace tornel::skin {

TSkinForm* TWindowElement::Form() const
{
    return qobject_cast<TSkinForm*>(Control());
}

void TWindowElement::Activate()
{
    const bool show = Properties() && Properties()->VisibleRequested();
    if (TSkinForm* form = Form())
        form->SkinReady(show);
    else
        TControlElement::Activate();
}

void TWindowElement::ExtendContexts(std::vector<com::TComPtr<foundation::ISkinObject>>& contexts)
{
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
    if (!message) throw ESkinError("Need a Button named \"Option\"");
    message->FindParts();
}

int TMessageElement::ShowMessage(const std::string& text, const std::vector<std::string>& captions,
                                 int defaultIndex, int cancelIndex)
{
    auto* message = qobject_cast<TSkinMessage*>(Control());
    if (!message) return cancelIndex;
    QStringList list;
    for (const auto& caption : captions)
        list << QString::fromStdString(caption);
    return message->ShowMessage(QString::fromStdString(text), list, defaultIndex, cancelIndex);
}

} // namespace tornel::skin
