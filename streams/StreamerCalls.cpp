/*
 * Turns the streamer mapper's COM calls into plain functions: opening a song for playback, reading
 * its tags and length, creating a WAV writer or reverse reader, and rewriting CD track names.
 * Opening asks the mapper for the song as it is and reads its format through IStreamerFormat. When
 * that format is not already 16-bit stereo PCM, the file is opened a second time, demanding that
 * form at the source's sample rate. A failed open throws ESongOpenError with the mapper's error
 * text, while the tag reader and the CD name rewrite catch every exception and fall back to empty
 * tags or the unchanged name.
 */
#include "streams/StreamerCalls.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <vector>

#include "streams/StreamerText.h"

namespace tornel::streams {

using namespace com;

namespace {

// The first GetFormat call passes a null record only to learn the needed size, so its result is
// ignored. A size below WAVEFORMATEX or above 64 KiB is refused, and any failure answers null,
// meaning no known format.
engine::TFormat ReadFormat(IUnknown* streamer)
{
    TComPtr<IStreamerFormat> format;
    if (!streamer || Failed(streamer->QueryInterface(IStreamerFormat::IID, format.PutVoid()))) return nullptr;
    std::int32_t size = 0;
    format->GetFormat(nullptr, &size);
    if (size < static_cast<std::int32_t>(sizeof(WAVEFORMATEX)) || size > 0x10000) return nullptr;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    auto* record = reinterpret_cast<WAVEFORMATEX*>(bytes.data());
    if (Failed(format->GetFormat(record, &size))) return nullptr;
    return engine::CloneFormat(record);
}

TComPtr<IInStreamer> CreateInStreamer(IInStreamerMapper& mapper, const std::string& fileName,
                                      const WAVEFORMATEX* format)
{
    TComPtr<IInStreamer> streamer;
    HRESULT hr = mapper.CreateInStreamer(fileName.c_str(), format, nullptr, streamer.Put());
    // A success with no streamer still counts as failure, so callers never get a null streamer.
    if (Succeeded(hr) && !streamer) hr = E_FAIL;
    if (Failed(hr)) throw ESongOpenError(hr, ReadTextProperty(&mapper, kErrorTextProperty));
    return streamer;
}

// Answers empty unless the property is an IStreamerString whose length is between 1 and 1 MiB. The
// buffer has one extra byte, and its last byte is forced to zero, so the string ends even when
// GetText fills the whole buffer.
std::string ReadTag(IStreamerProperties* properties, const char* name)
{
    if (!properties) return {};
    TComPtr<IUnknown> value;
    if (Failed(properties->GetProperty(name, value.Put(), 1)) || !value) return {};
    TComPtr<IStreamerString> text = value.As<IStreamerString>();
    std::int32_t length = 0;
    if (!text || Failed(text->GetLength(&length)) || length <= 0 || length > (1 << 20)) return {};
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    std::int32_t size = length + 1;
    if (Failed(text->GetText(buffer.data(), &size))) return {};
    buffer.back() = '\0';
    return std::string(buffer.data());
}

bool EndsWithNoCase(const std::string& text, const std::string& tail)
{
    if (text.size() < tail.size()) return false;
    // The bytes are cast to unsigned char before tolower, because passing a negative char to
    // tolower is undefined.
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) !=
            std::tolower(static_cast<unsigned char>(tail[i])))
            return false;
    return true;
}

} // namespace

TComPtr<IInStreamer> OpenSongForPlayback(const std::string& fileName)
{
    auto mapper = CreateInstance<IInStreamerMapper>(CLSID_InStreamerMapper);
    TComPtr<IInStreamer> streamer = CreateInStreamer(*mapper, fileName, nullptr);
    const engine::TFormat format = ReadFormat(streamer.Get());
    // A streamer with no readable format is returned as it is. Otherwise the first streamer is
    // released before the second open, so two streamers never hold the file at once.
    if (!format || (format->wFormatTag == WAVE_FORMAT_PCM && engine::IsPcm16(format.get(), 2))) return streamer;
    streamer = nullptr;
    const engine::TFormat demand = engine::NewPcmFormat(format->nSamplesPerSec, 16, 2);
    return CreateInStreamer(*mapper, fileName, demand.get());
}

TSongTags ReadSongTags(const std::string& fileName)
{
    TSongTags tags;
    try {
        TComPtr<IInStreamerMapper> mapper;
        // CoCreateInstance is called directly here so that a missing mapper leaves empty tags
        // instead of throwing.
        if (Failed(CoCreateInstance(CLSID_InStreamerMapper, nullptr, IInStreamerMapper::IID, mapper.PutVoid())))
            return tags;
        TComPtr<IInStreamer> streamer;
        if (Failed(mapper->CreateInStreamer(fileName.c_str(), nullptr, nullptr, streamer.Put())) || !streamer)
            return tags;
        tags.opened = true;
        TComPtr<IStreamerProperties> properties = streamer.As<IStreamerProperties>();
        tags.title = ReadTag(properties.Get(), "Title");
        tags.author = ReadTag(properties.Get(), "Author");
        tags.genre = ReadTag(properties.Get(), "WM/Genre");
        tags.album = ReadTag(properties.Get(), "WM/AlbumTitle");
        tags.description = ReadTag(properties.Get(), "Description");
        std::int64_t size = 0;
        const engine::TFormat format = ReadFormat(streamer.Get());
        // Integer division truncates: 10,584,000 bytes at 176,400 bytes per second gives 60
        // seconds.
        if (format && format->nAvgBytesPerSec > 0 && Succeeded(streamer->GetSize(&size)) && size > 0)
            tags.seconds = size / format->nAvgBytesPerSec;
    } catch (...) {
    }
    return tags;
}

TComPtr<IOutStreamer> CreateWavWriter(const std::string& fileName, const WAVEFORMATEX* fileFormat,
                                      const WAVEFORMATEX* sourceFormat)
{
    auto mapper = CreateInstance<IOutStreamerMapper>(CLSID_OutStreamerMapper);
    // The mmIO out-stream class must be selected before the opener can create the file; Create
    // takes both the file's format and the source's format.
    Check(mapper->SelectClass(&CLSID_mmIOOutStream));
    auto opener = Query<IOutStreamerOpen>(mapper);
    Check(opener->Create(fileName.c_str(), fileFormat, sourceFormat, 0));
    return Query<IOutStreamer>(opener);
}

TComPtr<IReverseStreamer> CreateReverseReader(IInStreamer* source)
{
    auto reader = CreateInstance<IReverseStreamer>(CLSID_ReverseStreamer);
    Check(reader->SetSource(source));
    return reader;
}

TDriveType SystemDriveType(const std::string&) { return TDriveType::NoRootDir; }

std::string RewriteCdTrackName(const std::string& fileName, TCdNameForm form, const TDriveTypeQuery& driveType)
{
    if (!EndsWithNoCase(fileName, ".cda")) return fileName;
    try {
        if (fileName.size() < 2 || fileName[1] != ':' || !std::isalpha(static_cast<unsigned char>(fileName[0])))
            return fileName;
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(fileName[0])));
        int cdIndex = -1;
        // This counts the CD drives from A: up to and including the file's own letter, starting
        // from -1, so the index is zero-based. Example: with CD drives D: and E:, a file on E:
        // gets index 1.
        for (char drive = 'A'; drive <= letter; ++drive)
            if (driveType && driveType(std::string(1, drive) + ":") == TDriveType::CdRom) ++cdIndex;
        if (cdIndex < 0) return fileName;

        const std::size_t slash = fileName.find_last_of("/\\");
        // With no slash, the first two characters (the drive letter and colon) are skipped. The
        // digits are taken after the first five characters of the stem, which are not checked.
        std::string stem = fileName.substr(slash == std::string::npos ? 2 : slash + 1);
        stem.resize(stem.size() - 4); // ".cda"
        if (stem.size() <= 5) return fileName;
        const std::string digits = stem.substr(5); // after "Track"
        int track = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), track);
        if (error != std::errc() || end != digits.data() + digits.size()) return fileName;

        char text[64];
        if (form == TCdNameForm::Player)
            std::snprintf(text, sizeof text, "wmpcd://%d/%d", cdIndex, track);
        else
            std::snprintf(text, sizeof text, "//%d/%d.cdt", cdIndex, track - 1);
        return text;
    } catch (...) {
        return fileName;
    }
}

} // namespace tornel::streams
