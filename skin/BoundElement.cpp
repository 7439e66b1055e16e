/*
 * Implements the binding side of a skin element. Linking stores the bound name and parameter and
 * then refreshes, and property notifications that match that name refresh again. User events run
 * through RunEvent, which counts them in the shared event depth and logs their errors. Refresh
 * also raises that depth, so InEvent reports either. Event filters live in TEventRelay objects
 * owned by the element.
 */
#include "skin/BoundElement.h"

#include <QDebug>
#include <QEvent>
#include <QString>

namespace tornel::skin {

// The relay has no QObject parent; its owner deletes it, and that removes the filter.
TEventRelay::TEventRelay(QObject* watched, THandler handler) : m_handler(std::move(handler))
{
    if (watched) watched->installEventFilter(this);
}

bool TEventRelay::eventFilter(QObject* watched, QEvent* event)
{
    // Without a handler the event is passed on untouched.
    return m_handler ? m_handler(watched, event) : false;
}

TBoundElement::TBoundElement(TSkinElement* parent, TLoadContext& context) : TControlElement(parent, context)
{}

TBoundElement::~TBoundElement()
{
    // Resetting first makes every Forward wrapper see an expired token before anything else is
    // torn down.
    m_alive.reset();
    m_relays.clear();
    // Observers are held weakly: leave the object before going.
    if (m_linked) {
        // Only an object that offers INotifier can hold the element as an observer.
        if (auto notifier = foundation::QueryAs<foundation::INotifier>(m_linked.Get()))
            notifier->DetachAll(static_cast<foundation::IObserver*>(this));
    }
}

void TBoundElement::LoadAttributes(const ISkinAttributes& attrs)
{
    // Taken before the base loads the attributes; it names the element in logged errors.
    m_linkId = Id().toStdString();
    TControlElement::LoadAttributes(attrs);
}

foundation::TElementCategory TBoundElement::LinkCategory() const
{
    switch (Category()) {
    case TElementCategory::Window:
        return foundation::TElementCategory::Window;
    case TElementCategory::Control:
        return foundation::TElementCategory::Control;
    default:
        return foundation::TElementCategory::Data;
    }
}

foundation::ILinkElement* TBoundElement::LinkChild(std::size_t index)
{
    const auto& children = Children();
    // An index out of range or an empty slot gives null rather than throwing.
    if (index >= children.size() || !children[index]) return nullptr;
    return children[index]->LinkInterface();
}

void TBoundElement::BoundRefresh(const std::string& name, const std::string& parameter)
{
    m_name = name;
    m_parameter = parameter;
    // Bound sees the new name and parameter before the first refresh.
    Bound();
    Refresh();
}

void TBoundElement::ClearBindings()
{
    m_visible = {};
    ClearOwnBindings();
}

void TBoundElement::Refresh()
{
    // A refresh raised from inside a refresh is dropped.
    if (m_refreshing) return;
    struct TGuard
    {
        TBoundElement& e;
        explicit TGuard(TBoundElement& element) : e(element)
        {
            e.m_refreshing = true;
            ++s_eventDepth;
        }
        // The guard resets the flag and the depth even when a getter throws, so the error can
        // reach the caller.
        ~TGuard()
        {
            e.m_refreshing = false;
            --s_eventDepth;
        }
    } guard(*this);
    // With no visibility getter, the control keeps its visibility as loaded.
    if (m_visible && AppliesVisibility() && Control()) Control()->setVisible(m_visible());
    DoRefresh();
}

void TBoundElement::PropertyChanged(const std::string& name)
{
    // An unbound element has an empty name and never refreshes here.
    if (!m_name.empty() && name == m_name) Refresh();
}

void TBoundElement::PropertiesChanged(std::span<const std::string> names)
{
    if (m_name.empty()) return;
    const QString bound = QString::fromStdString(m_name);
    for (const auto& name : names) {
        // One match is enough: a batch that names the bound property twice still refreshes once.
        if (QString::fromStdString(name).compare(bound, Qt::CaseInsensitive) == 0) {
            Refresh();
            return;
        }
    }
}

// Counts as an event in progress while the work runs; no exception leaves this method, so none
// crosses into Qt.
void TBoundElement::RunEvent(const std::function<void()>& work)
{
    ++s_eventDepth;
    try {
        work();
    } catch (const std::exception& error) {
        qWarning("Skin element %s: %s", m_linkId.c_str(), error.what());
    } catch (...) {
        qWarning("Skin element %s: unknown error", m_linkId.c_str());
    }
    --s_eventDepth;
}

void TBoundElement::WatchEvents(QObject* watched, TEventRelay::THandler handler)
{
    // The relays are destroyed with the element, after m_alive is reset in the destructor.
    m_relays.push_back(std::make_unique<TEventRelay>(watched, std::move(handler)));
}

} // namespace tornel::skin
