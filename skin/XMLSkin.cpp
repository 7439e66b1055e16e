/*
 * Parses skin XML into a TXMLNode tree and exposes it through ISkinAttributes. Each wrapper
 * carries the skin folder that image paths resolve against. Each TXMLAttributes keeps a raw
 * pointer into the tree, so the tree must outlive it.
 */
#include "skin/XMLSkin.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include "skin/SkinError.h"
#include "skin/SkinPath.h"

namespace tornel::skin {

std::unique_ptr<TXMLNode> ParseSkinXml(const QByteArray& text)
{
    if (text.size() > kMaxSkinFileBytes) throw ESkinError("Skin file too large");
    QXmlStreamReader reader(text);
    std::unique_ptr<TXMLNode> root;
    std::vector<TXMLNode*> stack;
    int elements = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Depth is checked before the push, so with a limit of 32 an element opened while 32
            // are already open fails.
            if (int(stack.size()) >= kMaxSkinDepth)
                throw ESkinError("Elements nested deeper than " + std::to_string(kMaxSkinDepth) + " levels");
            // Every start tag is counted, the root included, so element 20001 aborts.
            if (++elements > kMaxSkinElements)
                throw ESkinError("More than " + std::to_string(kMaxSkinElements) + " elements");
            auto node = std::make_unique<TXMLNode>();
            node->name = reader.name().toString();
            for (const auto& attribute : reader.attributes())
                node->attributes.emplace_back(attribute.qualifiedName().toString(),
                                              attribute.value().toString());
            TXMLNode* raw = node.get();
            // The first element becomes the root, and later ones attach to the element open on top
            // of the stack.
            if (stack.empty()) {
                root = std::move(node);
            } else {
                stack.back()->children.push_back(std::move(node));
            }
            stack.push_back(raw);
        } else if (token == QXmlStreamReader::EndElement) {
            if (!stack.empty()) stack.pop_back();
        }
    }
    // Malformed or truncated text is reported after the loop, with the line where parsing stopped.
    if (reader.hasError())
        throw ESkinError("XML error at line " + std::to_string(reader.lineNumber()) + ": " +
                         reader.errorString().toStdString());
    if (!root) throw ESkinError("The skin file has no root element");
    return root;
}

std::optional<QString> TXMLAttributes::GetAttribute(const QString& name) const
{
    for (const auto& [key, value] : m_node->attributes) {
        // Names match case-insensitively and the first match wins.
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return std::nullopt;
}

std::unique_ptr<ISkinAttributes> TXMLAttributes::GetChild(int index) const
{
    // An out-of-range index gives nullptr. A child shares this node's folder.
    if (index < 0 || index >= ChildCount()) return nullptr;
    return std::make_unique<TXMLAttributes>(m_node->children[std::size_t(index)].get(), m_folder);
}

QImage TXMLAttributes::ReadImage(const QString& value) const
{
    return ReadSkinImage(ReadPath(value));
}

QString TXMLAttributes::ReadPath(const QString& value) const
{
    return ResolveSkinPath(m_folder, value);
}

void TXMLSkin::Open()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) throw ESkinError("Cannot open " + m_path.toStdString());
    if (file.size() > kMaxSkinFileBytes) throw ESkinError("Skin file too large");
    // Reading kMaxSkinFileBytes + 1 bytes lets ParseSkinXml reject a file that grew past the limit
    // after the size check.
    m_root = ParseSkinXml(file.read(kMaxSkinFileBytes + 1));
    m_folder = QFileInfo(m_path).absolutePath();
}

std::unique_ptr<ISkinAttributes> TXMLSkin::GetRoot() const
{
    // Before Open, or after Close, there is no root to wrap.
    if (!m_root) return nullptr;
    return std::make_unique<TXMLAttributes>(m_root.get(), m_folder);
}

} // namespace tornel::skin
