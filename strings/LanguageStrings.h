#pragma once
// One language's texts from the skin: (identifier, text) pairs in the order defined, identifiers
// compared exactly, with a parent set (the neutral texts) asked for what this set lacks.

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/InterfacedObject.h"

namespace tornel::skin {

struct ILanguageStrings : com::IUnknown
{
    TORNEL_INTERFACE_ID("{1DA9D2D6-7E2A-4929-8506-728BD02D6F30}");
    virtual std::int32_t Count() = 0;
    // Raises EStringNotFound when neither this set nor its parents define id.
    virtual void GetText(const std::string& id, std::string& text) = 0;
    virtual void SetText(const std::string& id, const std::string& text) = 0;
    // Raises EStringNotFound ("Index n") outside 0..Count-1.
    virtual void GetID(std::int32_t index, std::string& id) = 0;

protected:
    ~ILanguageStrings() = default;
};

class TLanguageStrings : public foundation::TInterfaced<foundation::TInterfacedObject, ILanguageStrings>
{
public:
    explicit TLanguageStrings(com::TComPtr<ILanguageStrings> parent = nullptr) : m_parent(std::move(parent))
    {}

    std::int32_t Count() override { return static_cast<std::int32_t>(m_pairs.size()); }
    void GetText(const std::string& id, std::string& text) override;
    void SetText(const std::string& id, const std::string& text) override;
    void GetID(std::int32_t index, std::string& id) override;

    // GetText without raising.
    bool TryGetText(const std::string& id, std::string& text);

private:
    com::TComPtr<ILanguageStrings> m_parent;
    std::vector<std::pair<std::string, std::string>> m_pairs;
    std::unordered_map<std::string, std::size_t> m_index; // id -> position in m_pairs
};

} // namespace tornel::skin
