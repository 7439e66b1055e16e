#pragma once
// The data elements of a skin: the Images section and its Image tags (which fill shared images
// named earlier by controls), the Strings section with Language, String and Mapping tags, and
// the Hooks section.

#include "skin/SkinElement.h"

namespace tornel::skin {

// A section that only holds children of some tags (Images, Strings, Hooks, Language).
class TSectionElement : public TSkinElement
{
public:
    TSectionElement(TSkinElement* parent, TLoadContext& context, QStringList accepted, std::string message)
        : TSkinElement(parent, context), m_accepted(std::move(accepted)), m_message(std::move(message))
    {}

protected:
    void CheckChild(const QString& tag) override;

private:
    QStringList m_accepted;
    std::string m_message;
};

// A leaf element that takes no children (Image, String, Mapping).
class TLeafElement : public TSkinElement
{
public:
    TLeafElement(TSkinElement* parent, TLoadContext& context, std::string message)
        : TSkinElement(parent, context), m_message(std::move(message))
    {}

protected:
    void CheckChild(const QString& tag) override;

private:
    std::string m_message;
};

class TImageElement : public TLeafElement
{
public:
    TImageElement(TSkinElement* parent, TLoadContext& context)
        : TLeafElement(parent, context, "Image doesn't support children")
    {}

protected:
    void LoadAttributes(const ISkinAttributes& attrs) override;
};

class TLanguageElement : public TSectionElement
{
public:
    TLanguageElement(TSkinElement* parent, TLoadContext& context)
        : TSectionElement(parent, context, {"String", "Mapping"}, "Invalid child in Language")
    {}
    const QString& Language() const { return m_language; }

protected:
    void LoadAttributes(const ISkinAttributes& attrs) override;

private:
    QString m_language;
};

// String and Mapping.
class TStringElement : public TLeafElement
{
public:
    TStringElement(TSkinElement* parent, TLoadContext& context)
        : TLeafElement(parent, context, "String doesn't support children")
    {}

protected:
    void LoadAttributes(const ISkinAttributes& attrs) override;
};

// Hook and Rack: any registered child.
class THookElement : public TSkinElement
{
public:
    using TSkinElement::TSkinElement;

protected:
    void CheckChild(const QString&) override {}
};

} // namespace tornel::skin
