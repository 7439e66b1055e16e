#pragma once
// Typed access to one store below a base key, by value path: "System\BufferMs" names the value
// "BufferMs" in the key "<base>\System"; a path without a backslash names a value directly in
// the base key. Like the registry calls it stands in for, every operation opens the key,
// creating the missing keys on the way (except GetValueNames, which only looks), so that after
// reading the defaults from an empty store the keys exist.
//
// A value of another type than asked reads as the default. A store that cannot be written
// reads its defaults and drops writes (each writer answers whether it wrote).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/RegistryStore.h"

namespace tornel::platform {

class TRegistryStream;

class TVRegistry
{
public:
    TVRegistry(TRegistryStore& store, std::string baseKey);

    std::int32_t ReadInteger(std::string_view path, std::int32_t defaultValue);
    bool ReadBool(std::string_view path, bool defaultValue) { return ReadInteger(path, defaultValue ? 1 : 0) != 0; }
    std::string ReadString(std::string_view path, std::string_view defaultValue);
    std::optional<std::vector<std::uint8_t>> ReadBinary(std::string_view path);

    bool WriteInteger(std::string_view path, std::int32_t value);
    bool WriteBool(std::string_view path, bool value) { return WriteInteger(path, value ? 1 : 0); }
    bool WriteString(std::string_view path, std::string_view value);
    bool WriteBinary(std::string_view path, const std::vector<std::uint8_t>& bytes);
    bool DeleteValue(std::string_view path);

    // Value names in base\keyPath; none when the key does not exist.
    std::optional<std::vector<std::string>> GetValueNames(std::string_view keyPath);
    std::vector<std::string> GetSubkeyNames(std::string_view keyPath);

    enum class TStreamMode
    {
        Read,
        Write
    };
    // A memory stream bound to one binary value (see TRegistryStream).
    std::unique_ptr<TRegistryStream> OpenStream(std::string_view path, TStreamMode mode);

    TRegistryStore& Store() { return m_store; }
    const std::string& BaseKey() const { return m_baseKey; }

    // Splits a value path into its full key path and value name.
    std::pair<std::string, std::string> Resolve(std::string_view path) const;

private:
    std::optional<TRegValue> ReadValue(std::string_view path);

    TRegistryStore& m_store;
    std::string m_baseKey;
};

// A memory stream on one binary value. Opened for reading it holds the value's bytes (empty when
// missing) at position 0. Opened for writing it starts empty; when it is destroyed with its
// position above 0, the bytes up to the position are written as the value.
class TRegistryStream
{
public:
    TRegistryStream(TVRegistry& registry, std::string path, TVRegistry::TStreamMode mode,
                    std::vector<std::uint8_t> bytes);
    ~TRegistryStream();
    TRegistryStream(const TRegistryStream&) = delete;
    TRegistryStream& operator=(const TRegistryStream&) = delete;

    std::size_t Read(void* buffer, std::size_t count);
    void Write(const void* buffer, std::size_t count);
    void Seek(std::size_t position) { m_position = position; }
    std::size_t Position() const { return m_position; }
    std::size_t Size() const { return m_bytes.size(); }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    TVRegistry& m_registry;
    std::string m_path;
    TVRegistry::TStreamMode m_mode;
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_position = 0;
};

// The program's base key in both stores.
inline constexpr const char* kTornelBaseKey = "Software\\Quellan\\Tornel\\1.0";

// The two stores of the program under the program's base key.
TVRegistry& MachineRegistry();
TVRegistry& UserRegistry();

} // namespace tornel::platform
