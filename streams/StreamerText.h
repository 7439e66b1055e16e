#pragma once
// A text value handed across a plug-in boundary (IStreamerString), and the reader of a
// streamer's text property. Header-only: the plug-ins and the executable each compile it.

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "streams/StreamerInterfaces.h"

namespace tornel::streams {

// The property every reader answers, also while closed: a readable account of its last failure.
inline constexpr const char* kErrorTextProperty = "Error";

class TStreamerText final : public com::TComObject<IStreamerString>
{
public:
    explicit TStreamerText(std::string text) : m_text(std::move(text)) {}
    com::HRESULT Reserved() noexcept override { return com::S_OK; }
    com::HRESULT GetLength(std::int32_t* length) noexcept override
    {
        if (!length) return com::E_POINTER;
        *length = static_cast<std::int32_t>(m_text.size());
        return com::S_OK;
    }
    com::HRESULT GetText(char* buffer, std::int32_t* size) noexcept override
    {
        if (!buffer || !size) return com::E_POINTER;
        const auto needed = static_cast<std::int32_t>(m_text.size() + 1);
        if (*size < needed) {
            *size = needed;
            return com::E_STREAMER_BUFFER;
        }
        std::memcpy(buffer, m_text.c_str(), static_cast<std::size_t>(needed));
        *size = needed;
        return com::S_OK;
    }

private:
    std::string m_text;
};

// Answers text as a new IStreamerString in *value.
inline com::HRESULT AnswerText(std::string text, com::IUnknown** value) noexcept
{
    try {
        auto string = com::MakeComObject<TStreamerText>(std::move(text));
        return string->QueryInterface(com::IUnknown::IID, reinterpret_cast<void**>(value));
    } catch (...) {
        return com::E_OUTOFMEMORY;
    }
}

// The text of a property of any object offering IStreamerProperties; empty when it has none.
inline std::string ReadTextProperty(com::IUnknown* object, const char* name) noexcept
{
    try {
        if (!object) return {};
        com::TComPtr<IStreamerProperties> properties;
        if (com::Failed(object->QueryInterface(IStreamerProperties::IID, properties.PutVoid())) || !properties) return {};
        com::TComPtr<com::IUnknown> value;
        if (com::Failed(properties->GetProperty(name, value.Put(), 1)) || !value) return {};
        com::TComPtr<IStreamerString> text = value.As<IStreamerString>();
        std::int32_t length = 0;
        if (!text || com::Failed(text->GetLength(&length)) || length <= 0 || length > (1 << 20)) return {};
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
        std::int32_t size = length + 1;
        if (com::Failed(text->GetText(buffer.data(), &size))) return {};
        buffer.back() = '\0';
        return std::string(buffer.data());
    } catch (...) {
        return {};
    }
}

} // namespace tornel::streams
