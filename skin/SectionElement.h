#pragma once
// The bases of the data elements: a section that holds only children of some tags (Images,
// Strings, Hooks, Language) and a leaf that holds none (Image, String, Mapping).

#include <QStringList>
#include <string>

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

} // namespace tornel::skin
