/*
 * Turns a file name from a skin into the canonical path of an existing file inside the skin
 * folder, and reads skin images within fixed size limits. ResolveSkinPath walks the name one
 * segment at a time from the folder's canonical path. At each step it takes the exact entry when
 * it exists, and otherwise the first entry in name order that matches ignoring case. ReadSkinImage
 * checks the size from the image header before decoding, so an oversized image is refused without
 * being decoded.
 */
#include "skin/SkinPath.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace tornel::skin {

namespace {

bool Inside(const QString& root, const QString& path)
{
    // Requiring the separator after root keeps a sibling such as "/skins/a2" from counting as
    // inside "/skins/a".
    return path == root || path.startsWith(root + '/');
}

} // namespace

QString ResolveSkinPath(const QString& folder, const QString& value)
{
    QString name = value.trimmed();
    name.replace('\\', '/');
    // Rooted names and drive-letter names such as "C:x" are refused before any lookup.
    if (name.isEmpty() || name.startsWith('/') || (name.size() >= 2 && name[1] == ':')) return {};
    const QStringList parts = name.split('/', Qt::SkipEmptyParts);
    if (parts.isEmpty()) return {};
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty()) return {};

    QString current = root;
    for (const QString& part : parts) {
        if (part == ".") continue;
        if (part == "..") return {};
        const QString exact = current + '/' + part;
        if (QFileInfo::exists(exact)) {
            current = exact;
            continue;
        }
        const QStringList entries =
            QDir(current).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        QString found;
        for (const QString& entry : entries) {
            if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                found = entry;
                break;
            }
        }
        if (found.isEmpty()) return {};
        current += '/' + found;
    }
    // Links are followed here: the file itself must still lie inside the skin folder.
    const QString canonical = QFileInfo(current).canonicalFilePath();
    if (canonical.isEmpty() || !Inside(root, canonical) || !QFileInfo(canonical).isFile()) return {};
    return canonical;
}

QImage ReadSkinImage(const QString& path)
{
    if (path.isEmpty()) return {};
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0 || size.width() > kMaxSkinImageSide ||
        size.height() > kMaxSkinImageSide || qint64(size.width()) * size.height() > kMaxSkinImagePixels)
        return {};
    QImage image;
    if (!reader.read(&image) || image.size() != size) return {};
    return image;
}

} // namespace tornel::skin
