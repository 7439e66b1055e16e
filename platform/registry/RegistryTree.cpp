/*
 * Holds registry-export settings in memory and converts them to and from REGEDIT4 text. Keys live
 * in one flat map, m_keys, indexed by the cleaned, ASCII-lowercased full path; each key keeps its
 * own spelling and a list of named values. A key's ancestors exist as separate entries, which
 * CreateKey ensures and SubkeyNames relies on. Lookups of keys and value names ignore ASCII case.
 * Parse reads text line by line into a tree and notes damaged lines, and Serialize writes a tree
 * back in a form Parse reads.
 */
#include "platform/registry/RegistryTree.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace tornel::platform {

// Only ASCII letters are folded and other bytes, including UTF-8 sequences, are kept, so "Ä" and
// "ä" stay different names.
std::string FoldCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string CleanKeyPath(std::string_view path)
{
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (c == '/') c = '\\'; // a path written with the other separator still names the key
        // Dropping a separator at the start or right after another one collapses runs:
        // "/Software//Tornel\" becomes "Software\Tornel" once the loop below strips the trailing
        // separator.
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

TRegTree::TKey* TRegTree::FindKey(std::string_view keyPath)
{
    // Both the stored map key and the lookup go through CleanKeyPath and FoldCase, so
    // "software/tornel" finds the key stored as "Software\Tornel".
    auto it = m_keys.find(FoldCase(CleanKeyPath(keyPath)));
    return it == m_keys.end() ? nullptr : &it->second;
}

const TRegTree::TKey* TRegTree::FindKey(std::string_view keyPath) const
{
    auto it = m_keys.find(FoldCase(CleanKeyPath(keyPath)));
    return it == m_keys.end() ? nullptr : &it->second;
}

bool TRegTree::KeyExists(std::string_view keyPath) const { return FindKey(keyPath) != nullptr; }

bool TRegTree::CreateKey(std::string_view keyPath)
{
    const std::string clean = CleanKeyPath(keyPath);
    // An empty path, such as "" or "\", creates nothing.
    if (clean.empty()) return false;
    bool created = false;
    // Walks every separator: for "A\B\C" the parts are "A", "A\B" and "A\B\C". On the last pass at
    // is npos, so substr takes the whole path and the loop ends. An existing key keeps the
    // spelling it was made with, and the answer is true when any part was new.
    for (std::size_t at = 0;; ++at) {
        at = clean.find('\\', at);
        const std::string part = clean.substr(0, at);
        const std::string folded = FoldCase(part);
        if (!m_keys.contains(folded)) {
            m_keys.emplace(folded, TKey{part, {}});
            created = true;
        }
        if (at == std::string::npos) break;
    }
    return created;
}

bool TRegTree::DeleteKey(std::string_view keyPath)
{
    const std::string folded = FoldCase(CleanKeyPath(keyPath));
    if (folded.empty() || !m_keys.contains(folded)) return false;
    // The trailing separator makes sure that deleting "A\B" also removes descendants like "A\B\C"
    // but keeps the sibling "A\Bc".
    const std::string prefix = folded + '\\';
    // erase returns the next iterator, so the walk goes on without touching an erased element.
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        if (it->first == folded || it->first.starts_with(prefix))
            it = m_keys.erase(it);
        else
            ++it;
    }
    return true;
}

const TRegValue* TRegTree::Find(std::string_view keyPath, std::string_view name) const
{
    const TKey* key = FindKey(keyPath);
    if (!key) return nullptr;
    const std::string folded = FoldCase(name);
    // A linear scan comparing folded names. The empty name is the key's default value, written
    // "@".
    for (const TEntry& entry : key->values)
        if (FoldCase(entry.name) == folded) return &entry.value;
    return nullptr;
}

void TRegTree::Set(std::string_view keyPath, std::string_view name, TRegValue value)
{
    // Ancestor keys are created as needed. An existing value keeps its original name spelling and
    // only changes its data; a new one goes at the end.
    CreateKey(keyPath);
    TKey* key = FindKey(keyPath);
    if (!key) return; // an empty key path names no key
    const std::string folded = FoldCase(name);
    for (TEntry& entry : key->values)
        if (FoldCase(entry.name) == folded) {
            entry.value = std::move(value);
            return;
        }
    key->values.push_back({std::string(name), std::move(value)});
}

bool TRegTree::Remove(std::string_view keyPath, std::string_view name)
{
    TKey* key = FindKey(keyPath);
    // Answers false when the key or the value is absent, which callers pass on as "nothing
    // changed".
    if (!key) return false;
    const std::string folded = FoldCase(name);
    auto it = std::find_if(key->values.begin(), key->values.end(),
                           [&](const TEntry& e) { return FoldCase(e.name) == folded; });
    if (it == key->values.end()) return false;
    key->values.erase(it);
    return true;
}

std::optional<std::vector<std::string>> TRegTree::ValueNames(std::string_view keyPath) const
{
    const TKey* key = FindKey(keyPath);
    // nullopt tells a missing key apart from a key with no values, which gives an empty list.
    if (!key) return std::nullopt;
    std::vector<std::string> names;
    for (const TEntry& entry : key->values) names.push_back(entry.name);
    return names;
}

std::vector<std::string> TRegTree::SubkeyNames(std::string_view keyPath) const
{
    const std::string folded = FoldCase(CleanKeyPath(keyPath));
    // An empty keyPath lists the top-level keys. Example: under "A", "a\b" is listed, while
    // "a\b\c" is skipped for its further separator. Names come from the stored spelling.
    const std::string prefix = folded.empty() ? std::string() : folded + '\\';
    std::vector<std::string> names;
    for (const auto& [path, key] : m_keys) {
        if (!path.starts_with(prefix) || path.size() == prefix.size()) continue;
        if (path.find('\\', prefix.size()) != std::string::npos) continue;
        names.push_back(key.path.substr(prefix.size()));
    }
    return names;
}

namespace {

std::string Quote(std::string_view text)
{
    // Escapes backslash, quote, LF and CR so the text stays on one line and Unquote restores it
    // exactly.
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out + '"';
}

// Reads a quoted string at text[at] (which is '"'); answers the index after the closing quote.
std::optional<std::size_t> Unquote(std::string_view text, std::size_t at, std::string& out)
{
    if (at >= text.size() || text[at] != '"') return std::nullopt;
    out.clear();
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') return i + 1;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= text.size()) return std::nullopt;
        switch (text[i]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: out += text[i];
        }
    }
    return std::nullopt;
}

std::optional<TRegValue> ParseData(std::string_view data)
{
    if (!data.empty() && data.front() == '"') {
        std::string text;
        auto end = Unquote(data, 0, text);
        // The closing quote must end the data; anything after it counts as damage.
        if (!end || *end != data.size()) return std::nullopt;
        return TRegValue::String(std::move(text));
    }
    if (data.starts_with("dword:")) {
        const std::string_view digits = data.substr(6);
        // One to eight hex digits, so the value always fits 32 bits. from_chars must consume them
        // all, so "dword:12g4" fails.
        if (digits.empty() || digits.size() > 8) return std::nullopt;
        std::uint32_t value = 0;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
        return TRegValue::Dword(value);
    }
    if (data.starts_with("hex:")) {
        std::vector<std::uint8_t> bytes;
        std::string_view rest = data.substr(4);
        // Items are comma-separated hex bytes of one or two digits, with spaces around them
        // allowed: "hex:0a, ff" gives {0x0a, 0xff}. "hex:" alone gives an empty value, a trailing
        // comma is accepted, and an empty item in the middle fails.
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            std::string_view item = rest.substr(0, comma);
            while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
            while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
            if (item.empty() || item.size() > 2) return std::nullopt;
            unsigned value = 0;
            auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), value, 16);
            if (ec != std::errc() || ptr != item.data() + item.size()) return std::nullopt;
            bytes.push_back(static_cast<std::uint8_t>(value));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        return TRegValue::Binary(std::move(bytes));
    }
    // Any other form of data answers nullopt, and the line counts as damaged.
    return std::nullopt;
}

} // namespace

std::string TRegTree::Serialize() const
{
    // Keys are written in the map's iteration order. Each key gets a header even without values,
    // so empty keys survive a round trip.
    std::string out = "REGEDIT4\n";
    for (const auto& [folded, key] : m_keys) {
        out += "\n[" + key.path + "]\n";
        for (const TEntry& entry : key.values) {
            out += entry.name.empty() ? std::string("@") : Quote(entry.name);
            out += '=';
            switch (entry.value.type) {
            case TRegType::String: out += Quote(entry.value.text); break;
            case TRegType::Dword: {
                char digits[16];
                std::snprintf(digits, sizeof digits, "dword:%08x", entry.value.dword);
                out += digits;
                break;
            }
            case TRegType::Binary: {
                out += "hex:";
                for (std::size_t i = 0; i < entry.value.bytes.size(); ++i) {
                    char digits[4];
                    std::snprintf(digits, sizeof digits, "%02x", entry.value.bytes[i]);
                    // After every 24 bytes the list ends its line with ",\" and continues on an
                    // indented line, which Parse joins back. For example, 30 bytes give 24 on the
                    // first line and 6 on the second.
                    if (i > 0) out += (i % 24 == 0) ? ",\\\n  " : ",";
                    out += digits;
                }
                break;
            }
            }
            out += '\n';
        }
    }
    return out;
}

TRegTree TRegTree::Parse(std::string_view text, std::vector<std::string>* problems)
{
    TRegTree tree;
    // Problems are collected only when the caller passes a list, and each names the line where its
    // logical line began.
    auto problem = [&](std::size_t lineNumber, std::string_view what) {
        if (problems) problems->push_back("line " + std::to_string(lineNumber) + ": " + std::string(what));
    };
    std::string currentKey;
    bool inKey = false;
    std::size_t lineNumber = 0;
    std::size_t at = 0;
    bool first = true;
    // Using "<=" processes a last line that has no newline. Text ending in '\n' yields one final
    // empty line, which is skipped.
    while (at <= text.size()) {
        // Take one logical line, joining continuations (a trailing backslash after a hex item).
        std::string line;
        const std::size_t startLine = lineNumber + 1;
        // Only value lines, starting with '"' or '@', that contain "=hex:" and end in '\' continue
        // onto the next line. The CR of CRLF endings is stripped, and leading blanks of
        // continuation pieces are dropped.
        for (;;) {
            if (at > text.size()) break;
            std::size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            std::string_view piece = text.substr(at, end - at);
            at = end + 1;
            ++lineNumber;
            if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
            if (!line.empty()) {
                while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
            }
            line += piece;
            if (line.starts_with("\"") || line.starts_with("@")) {
                const bool hex = line.find("=hex:") != std::string::npos;
                if (hex && !line.empty() && line.back() == '\\') {
                    line.pop_back();
                    continue;
                }
            }
            break;
        }
        std::string_view view = line;
        while (!view.empty() && (view.back() == ' ' || view.back() == '\t')) view.remove_suffix(1);
        // The header is recognized only on the first logical line; a file without one has its
        // first line parsed as data.
        if (first) {
            first = false;
            if (view == "REGEDIT4" || view.starts_with("Windows Registry Editor")) continue;
        }
        if (view.empty() || view.front() == ';') continue;
        if (view.front() == '[') {
            if (view.back() != ']') {
                problem(startLine, "unterminated key name");
                // After a bad header inKey is cleared, so the values under it are reported as
                // outside any key instead of landing in the previous key.
                inKey = false;
                continue;
            }
            const std::string path = CleanKeyPath(view.substr(1, view.size() - 2));
            if (path.empty()) {
                problem(startLine, "empty key name");
                inKey = false;
                continue;
            }
            // Depth counts separators, so a path with kMaxKeyDepth separators is already refused.
            if (path.size() > kMaxKeyPath ||
                static_cast<std::size_t>(std::count(path.begin(), path.end(), '\\')) >= kMaxKeyDepth) {
                problem(startLine, "key nested too deep");
                inKey = false;
                continue;
            }
            currentKey = path;
            // A header with no values still creates the key and its ancestors.
            tree.CreateKey(currentKey);
            inKey = true;
            continue;
        }
        if (!inKey) {
            problem(startLine, "value outside any key");
            continue;
        }
        std::string name;
        std::size_t afterName = 0;
        if (view.front() == '@') {
            afterName = 1;
        } else if (auto end = Unquote(view, 0, name)) {
            afterName = *end;
        } else {
            problem(startLine, "malformed value name");
            continue;
        }
        // The character right after the name must be '='; "@ =" or a name followed by a space
        // counts as damaged.
        if (afterName >= view.size() || view[afterName] != '=') {
            problem(startLine, "missing '='");
            continue;
        }
        auto value = ParseData(view.substr(afterName + 1));
        if (!value) {
            problem(startLine, "malformed value data");
            continue;
        }
        // A repeated name in the same key, matched ignoring case, overwrites the earlier value.
        tree.Set(currentKey, name, std::move(*value));
    }
    return tree;
}

} // namespace tornel::platform
