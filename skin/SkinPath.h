#pragma once
// File names found in skins, resolved inside the skin's folder: backslashes are folder
// separators, a name is matched without regard to letter case when the exact name is missing,
// and a name that leaves the folder (absolute, "..", or a link pointing outside) is refused.

#include <QImage>
#include <QString>

namespace tornel::skin {

// The existing file value names inside folder, or empty.
QString ResolveSkinPath(const QString& folder, const QString& value);

// Images larger than this on either side are refused.
inline constexpr int kMaxSkinImageSide = 8192;
// And larger than this in pixels.
inline constexpr qint64 kMaxSkinImagePixels = 16LL * 1024 * 1024;

// Reads an image file, refusing one that is too large; a null image on failure.
QImage ReadSkinImage(const QString& path);

} // namespace tornel::skin
