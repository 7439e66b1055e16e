#pragma once
// Sets an object's published properties (Q_PROPERTY) from a skin element's attributes by name,
// converting the text by the property's type; object-valued properties are reached with dotted
// names (Font.Color, Shape.Pen.Width). A property that fails is reported and skipped.

#include <QObject>
#include <QSet>
#include <QString>

#include "skin/SkinAttributes.h"

namespace tornel::skin {

struct TLoadContext;

// Loads obj's properties from index first on (to skip the platform base class's own), except
// those named in skip (lower case).
void LoadProperties(QObject* obj, const ISkinAttributes& attrs, TLoadContext& context, int first = 0,
                    const QSet<QString>& skip = {});

// The number forms of skin files: decimal, "$" or "0x" hexadecimal, with a sign.
bool ParseSkinInteger(const QString& text, qint64& value);

} // namespace tornel::skin
