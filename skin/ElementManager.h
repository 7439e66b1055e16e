#pragma once
// The registry of skin tags: for each tag its element class, the control class its elements
// create and its kind. Tags are compared without regard to letter case. Filled once at start.
// GUI thread only.

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace tornel::skin {

class TSkinElement;
struct TLoadContext;

enum class TElementCategory
{
    Window,
    Control,
    Data
};

using TElementFactory =
    std::function<std::unique_ptr<TSkinElement>(TSkinElement* parent, TLoadContext& context)>;
// Creates the control of an element; parent is the container control or null.
using TControlFactory = std::function<QWidget*(QWidget* parent)>;

struct TElementClass
{
    QString tag;
    QString elementClass;
    QString controlClass; // empty: no control
    int kind = 0;
    // The control may hold child controls (windows and windowed controls).
    bool windowed = false;
    TElementFactory createElement;
    TControlFactory createControl;
};

class TElementManager
{
public:
    // Adds or replaces the tag's entry (a later registration of the same tag replaces it, which
    // is how the application plugs in richer element or control classes).
    void Register(TElementClass entry);
    bool IsRegistered(const QString& tag) const { return Find(tag) != nullptr; }
    const TElementClass* Find(const QString& tag) const;
    int Kind(const QString& tag) const;
    TElementCategory Category(const QString& tag) const;
    std::size_t Count() const { return m_entries.size(); }
    const std::vector<TElementClass>& Entries() const { return m_entries; }

private:
    std::vector<TElementClass> m_entries;
};

TElementCategory CategoryOfKind(int kind);

// The program's registry with the skin's 32 tags.
TElementManager& ElementManager();

} // namespace tornel::skin
