/*
 * Converts a skin element's attribute texts into values for an object's Qt properties and writes
 * them, walking the meta-object from a given index. Convert chooses the parse by the property's
 * type: flags and enums by number or key name, numbers through ParseSkinInteger or
 * ParseSkinDouble, strings through the language map, and images through the attributes' file
 * reading. LoadLevel looks each property up by its dotted name and reports one that fails to the
 * load context, then goes on with the next. It recurses into QObject-valued properties with the
 * name as prefix, up to kMaxNesting levels.
 */
#include "skin/PropertyLoader.h"

#include <QImage>
#include <QMetaProperty>
#include <QPixmap>
#include <cmath>
#include <cstdint>

#include "strings/LanguageText.h"
#include "skin/SkinElement.h"
#include "skin/SkinError.h"

namespace tornel::skin {

namespace {

// LoadLevel recurses only while depth is below this, so names can reach four objects below the top
// one; Shape.Pen.Width needs only two.
constexpr int kMaxNesting = 4; // Shape.Pen.Width is three deep

// The text is trimmed first, and a non-finite result is refused even when the conversion itself
// succeeds.
bool ParseSkinDouble(const QString& text, double& value)
{
    bool ok = false;
    value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value);
}

// Only the first 64 characters go into error messages, so a huge attribute cannot flood the
// report.
std::string Quoted(const QString& text)
{
    return "\"" + text.left(64).toStdString() + "\"";
}

// Texts of skins use a carriage return as line break.
QString SkinText(const QString& value)
{
    // The text first goes through MapSkinText, then CR LF pairs and lone CRs both become LF:
    // "a\r\nb\rc" gives three lines.
    QString text = QString::fromStdString(MapSkinText(value.toStdString()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace('\r', '\n');
    return text;
}

QVariant EnumVariant(const QMetaProperty& prop, int value)
{
    // Builds the variant with the property's own metatype from the int's bytes, so write()
    // receives the enum type rather than a plain int.
    return QVariant(prop.metaType(), &value);
}

// Converts value for prop; raises ESkinError when it does not fit.
QVariant Convert(const QMetaProperty& prop, const QString& value, const ISkinAttributes& attrs)
{
    const QString name = QString::fromLatin1(prop.name());
    const QMetaType type = prop.metaType();
    const auto invalid = [&] {
        return ESkinError("Invalid value " + Quoted(value) + " for " + name.toStdString());
    };

    // A flag value given as a number is taken whole as the bit mask; otherwise it is a comma list
    // of key names ORed together, so "A, B" gives A|B. One unknown name fails the whole value, and
    // an empty list gives 0.
    if (prop.isFlagType()) {
        const QMetaEnum meta = prop.enumerator();
        qint64 number = 0;
        if (ParseSkinInteger(value, number)) return EnumVariant(prop, int(number));
        int flags = 0;
        for (const QString& member : value.split(',', Qt::SkipEmptyParts)) {
            bool ok = false;
            const int bit = meta.keyToValue(member.trimmed().toLatin1().constData(), &ok);
            if (!ok) throw invalid();
            flags |= bit;
        }
        return EnumVariant(prop, flags);
    }
    if (prop.isEnumType()) {
        const QMetaEnum meta = prop.enumerator();
        qint64 number = 0;
        if (ParseSkinInteger(value, number)) {
            // A numeric enum value must be one of the enum's defined values and must fit in an
            // int.
            if (meta.valueToKey(int(number)) == nullptr || number != int(number)) throw invalid();
            return EnumVariant(prop, int(number));
        }
        bool ok = false;
        const int byName = meta.keyToValue(value.trimmed().toLatin1().constData(), &ok);
        if (!ok) throw invalid();
        return EnumVariant(prop, byName);
    }

    switch (type.id()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        double number = 0;
        if (!ParseSkinDouble(value, number)) throw invalid();
        return type.id() == QMetaType::Float ? QVariant(float(number)) : QVariant(number);
    }
    case QMetaType::QString:
        // Only a property named Movie is treated as a file path resolved against the skin's
        // folder; every other string is display text.
        if (name == QLatin1String("Movie")) return attrs.ReadPath(value);
        return SkinText(value);
    case QMetaType::Bool: {
        // Booleans are ordinal numbers in skin files: 0 false, 1 true; words are not read.
        qint64 number = 0;
        // Any non-zero number is true, so "2" and "$1" both set true.
        if (!ParseSkinInteger(value, number)) throw invalid();
        return QVariant(number != 0);
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::LongLong: {
        qint64 number = 0;
        if (!ParseSkinInteger(value, number)) throw invalid();
        // Every type except LongLong accepts the span INT32_MIN..UINT32_MAX, so unsigned
        // hexadecimal colours such as "$FFFFFFFF" pass.
        if (type.id() != QMetaType::LongLong && (number < INT32_MIN || number > UINT32_MAX)) throw invalid();
        if (type.id() == QMetaType::UInt) return QVariant(uint(number));
        if (type.id() == QMetaType::LongLong) return QVariant(number);
        // Int, Short, UShort and Char keep the low 32 bits as a signed int, so 4294967295 becomes
        // -1.
        return QVariant(int(std::uint32_t(number)));
    }
    case QMetaType::QImage: {
        QImage image = attrs.ReadImage(value);
        if (image.isNull()) throw ESkinError("Cannot read the image " + Quoted(value));
        return image;
    }
    case QMetaType::QPixmap: {
        QImage image = attrs.ReadImage(value);
        if (image.isNull()) throw ESkinError("Cannot read the picture " + Quoted(value));
        return QPixmap::fromImage(image);
    }
    case QMetaType::QVariant:
        // A QVariant property receives the raw attribute text unconverted.
        return value;
    default:
        throw ESkinError("Property type not supported");
    }
}

void LoadLevel(QObject* obj, const ISkinAttributes& attrs, TLoadContext& context, int first,
               const QSet<QString>& skip, const QString& prefix, int depth)
{
    const QMetaObject* meta = obj->metaObject();
    for (int i = first; i < meta->propertyCount(); ++i) {
        const QMetaProperty prop = meta->property(i);
        const QString name = prefix + QString::fromLatin1(prop.name());
        // The skip set is matched against the lower-cased full dotted name, for example
        // "font.color".
        if (skip.contains(name.toLower())) continue;
        // Object-valued properties are never written from text, only descended into below.
        const bool isObject = prop.metaType().flags().testFlag(QMetaType::PointerToQObject);
        try {
            // A missing attribute or a read-only property leaves the property untouched, with no
            // report.
            if (const auto value = attrs.GetAttribute(name); value && !isObject && prop.isWritable()) {
                if (!prop.write(obj, Convert(prop, *value, attrs)))
                    throw ESkinError("Property type not supported");
            }
        } catch (const std::exception& error) {
            // The report reads "<Tag> Name: message"; the loop then carries on, so one bad
            // attribute does not stop its siblings.
            context.Report("<" + attrs.GetName().toStdString() + "> " + name.toStdString() + ": " +
                           error.what());
        }
        if (isObject && depth < kMaxNesting) {
            // The nested object is loaded from QObject's property count on, so its objectName is
            // skipped. The skip set does not apply there, and a null pointer is passed over.
            if (QObject* nested = prop.read(obj).value<QObject*>())
                LoadLevel(nested, attrs, context, QObject::staticMetaObject.propertyCount(), {}, name + '.',
                          depth + 1);
        }
    }
}

} // namespace

// The sign is read before the base prefix: "-$10" gives -16, "0x1F" gives 31 and "+7" gives 7.
// After the prefix, more than 18 characters, or none at all, is refused.
bool ParseSkinInteger(const QString& text, qint64& value)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith('-') || t.startsWith('+')) {
        negative = t.startsWith('-');
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith('$')) {
        base = 16;
        t = t.mid(1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty() || t.size() > 18) return false;
    bool ok = false;
    const qint64 parsed = t.toLongLong(&ok, base);
    if (!ok) return false;
    value = negative ? -parsed : parsed;
    return true;
}

void LoadProperties(QObject* obj, const ISkinAttributes& attrs, TLoadContext& context, int first,
                    const QSet<QString>& skip)
{
    // The top level starts at depth 0 with no name prefix.
    LoadLevel(obj, attrs, context, first, skip, QString(), 0);
}

} // namespace tornel::skin
