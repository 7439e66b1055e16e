#pragma once
// The loader's view of a skin file: one skin (ISkin) and its elements (ISkinAttributes), with the
// resources their attributes name. GUI thread only.

#include <QImage>
#include <QString>
#include <memory>
#include <optional>

namespace tornel::skin {

class ISkinAttributes
{
public:
    virtual ~ISkinAttributes() = default;
    // The attribute's text; none when the element has no such attribute. Names are compared
    // without regard to letter case.
    virtual std::optional<QString> GetAttribute(const QString& name) const = 0;
    virtual QString GetName() const = 0;
    virtual int ChildCount() const = 0;
    // The child at index (document order), carrying the same folder; null outside the range.
    virtual std::unique_ptr<ISkinAttributes> GetChild(int index) const = 0;
    // The image file a value names (kind bitmap or picture); a null image when it is missing,
    // unreadable, too large or outside the skin's folder.
    virtual QImage ReadImage(const QString& value) const = 0;
    // The full path of the file a value names (kind path); empty when it leaves the skin's folder.
    virtual QString ReadPath(const QString& value) const = 0;
};

class ISkin
{
public:
    virtual ~ISkin() = default;
    // Reads and parses the file; raises ESkinError when it cannot.
    virtual void Open() = 0;
    virtual void Close() = 0;
    // The root element; null before Open.
    virtual std::unique_ptr<ISkinAttributes> GetRoot() const = 0;
};

} // namespace tornel::skin
