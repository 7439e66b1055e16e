/*
 * Formats GUIDs in registry text form and makes new ones, either random from a per-thread
 * generator or name-based from a SHA-1 digest of a namespace plus a name. FromBytes and ToBytes
 * convert between a GUID and 16 bytes in text order, with Data1, Data2 and Data3 stored most
 * significant byte first. This keeps the hashed bytes and the text form in the same order. Both
 * generators stamp version and variant bits into bytes 6 and 8 before converting.
 */
#include "platform/com/Guid.h"

#include <cstdio>
#include <cstring>
#include <random>

namespace tornel::com {

std::string GuidToString(const GUID& g)
{
    // Holds 38 characters (braces, 32 hex digits, four dashes) plus the terminating null.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

namespace {

GUID FromBytes(const std::uint8_t* b)
{
    GUID g;
    g.Data1 = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    g.Data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
    g.Data3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
    std::memcpy(g.Data4.data(), b + 8, 8);
    return g;
}

void ToBytes(const GUID& g, std::uint8_t* b)
{
    b[0] = std::uint8_t(g.Data1 >> 24);
    b[1] = std::uint8_t(g.Data1 >> 16);
    b[2] = std::uint8_t(g.Data1 >> 8);
    b[3] = std::uint8_t(g.Data1);
    b[4] = std::uint8_t(g.Data2 >> 8);
    b[5] = std::uint8_t(g.Data2);
    b[6] = std::uint8_t(g.Data3 >> 8);
    b[7] = std::uint8_t(g.Data3);
    std::memcpy(b + 8, g.Data4.data(), 8);
}

// SHA-1 of a message, enough for name-based GUIDs.
void Sha1(const std::uint8_t* data, std::size_t length, std::uint8_t out[20])
{
    std::uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    auto rol = [](std::uint32_t v, int s) { return (v << s) | (v >> (32 - s)); };
    const std::uint64_t bitLength = std::uint64_t(length) * 8;
    // Makes room for the data, one 0x80 byte and the 8-byte length, rounded up to whole 64-byte
    // blocks. E.g. 55 bytes fit in 64, but 56 need 128.
    const std::size_t padded = ((length + 8) / 64 + 1) * 64;
    for (std::size_t block = 0; block < padded; block += 64) {
        std::uint8_t chunk[64];
        for (std::size_t i = 0; i < 64; ++i) {
            const std::size_t at = block + i;
            // Each chunk's padding is built on the fly: data bytes, then 0x80, then zeros, then
            // the bit length big-endian in the last eight bytes (position padded-1 gets the lowest
            // byte).
            if (at < length)
                chunk[i] = data[at];
            else if (at == length)
                chunk[i] = 0x80;
            else if (at >= padded - 8)
                chunk[i] = std::uint8_t(bitLength >> (8 * (padded - 1 - at)));
            else
                chunk[i] = 0;
        }
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = (std::uint32_t(chunk[4 * i]) << 24) | (std::uint32_t(chunk[4 * i + 1]) << 16) |
                   (std::uint32_t(chunk[4 * i + 2]) << 8) | chunk[4 * i + 3];
        for (int i = 16; i < 80; ++i) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999u;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDCu;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            const std::uint32_t t = rol(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rol(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    // The digest is written as five words, most significant byte first.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = std::uint8_t(h[i] >> (24 - 8 * j));
}

} // namespace

GUID NewGuid()
{
    // Seeded once per thread, so threads never share an engine.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uint8_t b[16];
    for (int i = 0; i < 16; i += 8) {
        const std::uint64_t v = engine();
        std::memcpy(b + i, &v, 8);
    }
    // Keeps the low nibble of byte 6 and sets its high nibble to the version 4. The two top bits
    // of byte 8 become binary 10.
    b[6] = std::uint8_t((b[6] & 0x0F) | 0x40);
    b[8] = std::uint8_t((b[8] & 0x3F) | 0x80);
    return FromBytes(b);
}

GUID NameBasedGuid(const GUID& nameSpace, std::string_view name)
{
    // The message is the namespace's 16 bytes in text order followed by the raw name bytes; an
    // empty name hashes only the namespace.
    std::string message(16 + name.size(), '\0');
    ToBytes(nameSpace, reinterpret_cast<std::uint8_t*>(message.data()));
    std::memcpy(message.data() + 16, name.data(), name.size());
    std::uint8_t digest[20];
    Sha1(reinterpret_cast<const std::uint8_t*>(message.data()), message.size(), digest);
    // Uses the same stamping as NewGuid but with version 5; only the first 16 of the 20 digest
    // bytes are used.
    digest[6] = std::uint8_t((digest[6] & 0x0F) | 0x50);
    digest[8] = std::uint8_t((digest[8] & 0x3F) | 0x80);
    return FromBytes(digest);
}

} // namespace tornel::com
