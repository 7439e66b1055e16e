#pragma once
// A skin file read with Qt's XML reader into a small element tree. The file is outside input:
// its size, nesting depth and element count are limited, and a file beyond a limit does not load.

#include <QString>
#include <memory>
#include <utility>
#include <vector>

#include "skin/SkinAttributes.h"

namespace tornel::skin {

struct TXMLNode
{
    QString name;
    std::vector<std::pair<QString, QString>> attributes;
    std::vector<std::unique_ptr<TXMLNode>> children;
};

// Limits of one skin file.
inline constexpr qint64 kMaxSkinFileBytes = 4 * 1024 * 1024;
inline constexpr int kMaxSkinDepth = 32;
inline constexpr int kMaxSkinElements = 20000;

// Parses text into a tree; raises ESkinError with the reason when the text is not a well-formed
// document within the limits.
std::unique_ptr<TXMLNode> ParseSkinXml(const QByteArray& text);

class TXMLAttributes : public ISkinAttributes
{
public:
    // node must outlive the object (the skin owns the tree); folder has no trailing separator.
    TXMLAttributes(const TXMLNode* node, QString folder) : m_node(node), m_folder(std::move(folder)) {}

    std::optional<QString> GetAttribute(const QString& name) const override;
    QString GetName() const override { return m_node->name; }
    int ChildCount() const override { return int(m_node->children.size()); }
    std::unique_ptr<ISkinAttributes> GetChild(int index) const override;
    QImage ReadImage(const QString& value) const override;
    QString ReadPath(const QString& value) const override;

private:
    const TXMLNode* m_node;
    QString m_folder;
};

class TXMLSkin : public ISkin
{
public:
    explicit TXMLSkin(QString path) : m_path(std::move(path)) {}

    void Open() override;
    void Close() override { m_root.reset(); }
    std::unique_ptr<ISkinAttributes> GetRoot() const override;
    const QString& Path() const { return m_path; }

private:
    QString m_path;
    QString m_folder;
    std::shared_ptr<TXMLNode> m_root;
};

// A skin given as the text of its Skin.xml, its files in folder (tests, the skin fuzzer).
class TXMLTextSkin : public ISkin
{
public:
    TXMLTextSkin(QByteArray text, QString folder) : m_text(std::move(text)), m_folder(std::move(folder)) {}
    void Open() override { m_root = ParseSkinXml(m_text); }
    void Close() override { m_root.reset(); }
    std::unique_ptr<ISkinAttributes> GetRoot() const override
    {
        return m_root ? std::make_unique<TXMLAttributes>(m_root.get(), m_folder) : nullptr;
    }

private:
    QByteArray m_text;
    QString m_folder;
    std::unique_ptr<TXMLNode> m_root;
};

} // namespace tornel::skin
