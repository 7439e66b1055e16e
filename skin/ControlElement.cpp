#include "skin/ControlElement.h"

#include <QMetaProperty>

#include "skin/CustomGlyph.h"
#include "skin/PropertyLoader.h"
#include "skin/RegionControl.h"
#include "skin/SkinError.h"
#include "skin/StateGlyph.h"

namespace tornel::skin {

TControlElement::~TControlElement()
{
    if (m_control) {
        UnhookControl();
        delete m_control.data();
    }
}

QWidget* TControlElement::ParentContainer() const
{
    return Parent() ? Parent()->Container() : nullptr;
}

QWidget* TControlElement::Container() const
{
    return m_windowed ? m_control.data() : nullptr;
}

void TControlElement::CheckChild(const QString& tag)
{
    if (!m_windowed) throw ESkinError("Element " + Tag().toStdString() + " doesn't support children.");
    (void)tag;
}

void TControlElement::LoadAttributes(const ISkinAttributes& attrs)
{
    const TElementClass* entry = Context().manager->Find(attrs.GetName());
    if (!entry) throw ESkinError("Class not registered");
    m_windowed = entry->windowed;
    const bool isWindow = Category() == TElementCategory::Window || entry->kind == 3;
    QWidget* parent = isWindow ? nullptr : ParentContainer();
    m_control = entry->createControl ? entry->createControl(parent) : new QWidget(parent);
    if (!m_control) throw ESkinError("Class not registered");
    if (isWindow) m_control->setWindowFlag(Qt::Window);
    // The control's name: the Name attribute; a control without one is called by its ID. A window
    // is called only by its Name (the name under which its view object is registered).
    const QString name = attrs.GetAttribute(QStringLiteral("Name")).value_or(QString());
    if (isWindow || !name.isEmpty())
        m_control->setObjectName(name);
    else if (!Id().isEmpty())
        m_control->setObjectName(Id());
    m_properties = new TControlProperties(m_control, isWindow);
    HookControl();

    auto* glyph = qobject_cast<TCustomGlyph*>(m_control.data());
    if (glyph) glyph->BeginLoading();
    // The platform's own properties first, then those of the control's class (from QWidget on).
    LoadProperties(m_properties, attrs, Context(), QObject::staticMetaObject.propertyCount());
    QSet<QString> skip;
    const QMetaObject* common = m_properties->metaObject();
    for (int i = common->propertyOffset(); i < common->propertyCount(); ++i)
        skip.insert(QString::fromLatin1(common->property(i).name()).toLower());
    LoadProperties(m_control, attrs, Context(), QWidget::staticMetaObject.propertyCount(), skip);
    if (glyph) glyph->EndLoading();

    auto* stateGlyph = qobject_cast<TStateGlyph*>(m_control.data());
    if (stateGlyph && stateGlyph->WithRegion() && ParentContainer()) {
        // The region control lives as long as the glyph it holds.
        auto* region = new TRegionControl(ParentContainer());
        region->Adopt(stateGlyph);
        QObject::connect(stateGlyph, &QObject::destroyed, region, &QObject::deleteLater);
    }
}

void TControlElement::Activate()
{
    if (m_control && m_control->isWindow() && m_properties && m_properties->VisibleRequested())
        m_control->show();
}

} // namespace tornel::skin
