/*
 * Gives typed reads and writes to one store under a fixed base key by splitting each value path
 * into a key path and a value name, then calling the store. Every reader goes through ReadValue,
 * which checks the value's type and falls back to the caller's default. Writers turn their
 * argument into a TRegValue and return what the store's Write answers. TRegistryStream keeps a
 * binary value in memory: OpenStream fills it from ReadBinary for reading, and its destructor
 * writes it back through WriteBinary. MachineRegistry and UserRegistry are each created on first
 * call and then reused.
 */
#include "platform/registry/VRegistry.h"

#include <algorithm>
#include <cstring>

namespace tornel::platform {

TVRegistry::TVRegistry(TRegistryStore& store, std::string baseKey) : m_store(store), m_baseKey(CleanKeyPath(baseKey))
{
}

std::pair<std::string, std::string> TVRegistry::Resolve(std::string_view path) const
{
    // The split is at the last backslash, so "A\B\C" names the value "C" in "<base>\A\B", and "C"
    // alone names a value in the base key itself.
    const std::size_t slash = path.rfind('\\');
    if (slash == std::string_view::npos) return {m_baseKey, std::string(path)};
    return {CleanKeyPath(m_baseKey + "\\" + std::string(path.substr(0, slash))), std::string(path.substr(slash + 1))};
}

std::optional<TRegValue> TVRegistry::ReadValue(std::string_view path)
{
    auto [key, name] = Resolve(path);
    auto value = m_store.Read(key, name);
    // KeyExists is asked only when the read found nothing, so reading a value that exists costs
    // one store call.
    if (!value && !m_store.KeyExists(key)) m_store.CreateKey(key); // as opening the key would
    return value;
}

std::int32_t TVRegistry::ReadInteger(std::string_view path, std::int32_t defaultValue)
{
    auto value = ReadValue(path);
    if (!value || value->type != TRegType::Dword) return defaultValue;
    // The cast turns the stored bits back into the signed value WriteInteger stored: -1 is kept as
    // 0xFFFFFFFF and reads as -1.
    return static_cast<std::int32_t>(value->dword);
}

std::string TVRegistry::ReadString(std::string_view path, std::string_view defaultValue)
{
    auto value = ReadValue(path);
    if (!value || value->type != TRegType::String) return std::string(defaultValue);
    return value->text;
}

std::optional<std::vector<std::uint8_t>> TVRegistry::ReadBinary(std::string_view path)
{
    auto value = ReadValue(path);
    if (!value || value->type != TRegType::Binary) return std::nullopt;
    return value->bytes;
}

bool TVRegistry::WriteInteger(std::string_view path, std::int32_t value)
{
    auto [key, name] = Resolve(path);
    return m_store.Write(key, name, TRegValue::Dword(static_cast<std::uint32_t>(value)));
}

bool TVRegistry::WriteString(std::string_view path, std::string_view value)
{
    auto [key, name] = Resolve(path);
    return m_store.Write(key, name, TRegValue::String(std::string(value)));
}

bool TVRegistry::WriteBinary(std::string_view path, const std::vector<std::uint8_t>& bytes)
{
    auto [key, name] = Resolve(path);
    return m_store.Write(key, name, TRegValue::Binary(bytes));
}

bool TVRegistry::DeleteValue(std::string_view path)
{
    auto [key, name] = Resolve(path);
    return m_store.DeleteValue(key, name);
}

std::optional<std::vector<std::string>> TVRegistry::GetValueNames(std::string_view keyPath)
{
    // An empty keyPath gives "<base>\", and CleanKeyPath drops the trailing backslash, so it lists
    // the base key.
    return m_store.ValueNames(CleanKeyPath(m_baseKey + "\\" + std::string(keyPath)));
}

std::vector<std::string> TVRegistry::GetSubkeyNames(std::string_view keyPath)
{
    return m_store.SubkeyNames(CleanKeyPath(m_baseKey + "\\" + std::string(keyPath)));
}

std::unique_ptr<TRegistryStream> TVRegistry::OpenStream(std::string_view path, TStreamMode mode)
{
    std::vector<std::uint8_t> bytes;
    // In write mode, and for a value that is missing or not binary, the stream starts empty.
    if (mode == TStreamMode::Read) bytes = ReadBinary(path).value_or(std::vector<std::uint8_t>{});
    return std::make_unique<TRegistryStream>(*this, std::string(path), mode, std::move(bytes));
}

TRegistryStream::TRegistryStream(TVRegistry& registry, std::string path, TVRegistry::TStreamMode mode,
                                 std::vector<std::uint8_t> bytes)
    : m_registry(registry), m_path(std::move(path)), m_mode(mode), m_bytes(std::move(bytes))
{
}

TRegistryStream::~TRegistryStream()
{
    if (m_mode != TVRegistry::TStreamMode::Write || m_position == 0) return;
    // The min handles a Seek past the end. Seeking back to 2 after writing 5 bytes stores only the
    // first 2.
    std::vector<std::uint8_t> bytes(m_bytes.begin(), m_bytes.begin() + std::min(m_position, m_bytes.size()));
    m_registry.WriteBinary(m_path, bytes); // a failed write is dropped, as the store's writers are
}

std::size_t TRegistryStream::Read(void* buffer, std::size_t count)
{
    if (m_position >= m_bytes.size()) return 0;
    const std::size_t n = std::min(count, m_bytes.size() - m_position);
    std::memcpy(buffer, m_bytes.data() + m_position, n);
    m_position += n;
    return n;
}

void TRegistryStream::Write(const void* buffer, std::size_t count)
{
    // Seek(5) on 3 bytes followed by a 2-byte Write grows the buffer to 7, and the resize
    // zero-fills bytes 3 and 4.
    if (m_position + count > m_bytes.size()) m_bytes.resize(m_position + count);
    std::memcpy(m_bytes.data() + m_position, buffer, count);
    m_position += count;
}

TVRegistry& MachineRegistry()
{
    static TVRegistry registry(MachineStore(), kTornelBaseKey);
    return registry;
}

TVRegistry& UserRegistry()
{
    static TVRegistry registry(UserStore(), kTornelBaseKey);
    return registry;
}

} // namespace tornel::platform
