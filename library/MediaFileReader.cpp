/*
 * Reads what the library stores about a media file. The file name gives a title and artist first;
 * TagLib then supplies tags and length, with FFmpeg as the fallback reader and as the measurer of
 * length when TagLib reports none. Both libraries' diagnostic output is silenced once per process
 * before the first read. Results land in a TFileParamsRec, and SongRecord copies it into a record
 * for the song table.
 */
#include "library/MediaFileReader.h"

#include <sys/stat.h>

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tpropertymap.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

#include <cmath>
#include <filesystem>
#include <mutex>

#include "library/MediaDatabaseDef.h"

namespace tornel::library {

namespace {

// Damaged files are common in a music collection; the readers say nothing about them.
class TQuietListener : public TagLib::DebugListener
{
public:
    void printMessage(const TagLib::String&) override {}
};

void QuietReaders()
{
    // call_once silences the libraries only once, even when files are read on several threads. The
    // listener is static so that TagLib keeps a live object for the rest of the process.
    static std::once_flag once;
    std::call_once(once, [] {
        static TQuietListener listener;
        TagLib::setDebugListener(&listener);
        av_log_set_level(AV_LOG_QUIET);
    });
}

std::string Utf8(const TagLib::String& text)
{
    // The argument true asks TagLib for UTF-8 rather than Latin-1.
    return text.to8Bit(true);
}

std::string Trimmed(std::string text)
{
    // Only spaces, tabs, CR and LF count as blanks here; text made only of them trims to empty.
    const auto a = text.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    const auto b = text.find_last_not_of(" \t\r\n");
    return text.substr(a, b - a + 1);
}

// Tags replace the name-derived title and artist only when they are not empty.
void ApplyTags(const std::string& title, const std::string& artist, TFileParamsRec& params)
{
    if (!Trimmed(title).empty()) params.Title = title;
    if (!Trimmed(artist).empty()) params.Artist = artist;
}

bool ReadWithTags(const std::string& fileName, TFileParamsRec& params)
{
    // Audio properties are read in TagLib's fast mode. A file TagLib cannot open, or one without
    // audio properties, is refused so that the decoder gets a try.
    TagLib::FileRef file(fileName.c_str(), true, TagLib::AudioProperties::Fast);
    if (file.isNull() || !file.audioProperties()) return false;
    if (const TagLib::Tag* tag = file.tag()) {
        ApplyTags(Utf8(tag->title()), Utf8(tag->artist()), params);
        params.Genre = Utf8(tag->genre());
        params.Album = Utf8(tag->album());
        params.Info = Utf8(tag->comment());
        params.Year = static_cast<std::int32_t>(tag->year());
        params.Track = static_cast<std::int32_t>(tag->track());
        const TagLib::PropertyMap properties = file.file()->properties();
        // Only the first value of each property is used. BPM text that is not a number gives 0
        // through atof.
        if (properties.contains("BPM") && !properties["BPM"].isEmpty())
            params.Bpm = std::atof(Utf8(properties["BPM"].front()).c_str());
        if (properties.contains("INITIALKEY") && !properties["INITIALKEY"].isEmpty())
            params.Key = Utf8(properties["INITIALKEY"].front());
    }
    // Set even when the file has no tag block. A value of 0 here sends ReadFileParams to the
    // decoder for the length.
    params.Length = file.audioProperties()->lengthInSeconds();
    return true;
}

std::string Entry(AVDictionary* metadata, const char* key)
{
    const AVDictionaryEntry* entry = av_dict_get(metadata, key, nullptr, 0);
    return entry && entry->value ? entry->value : "";
}

bool ReadWithDecoder(const std::string& fileName, TFileParamsRec& params, bool tags)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, fileName.c_str(), nullptr, nullptr) != 0) return false;
    struct TClose
    {
        AVFormatContext*& f;
        // Closes the input on every return below. It holds a reference so that
        // avformat_close_input can null the caller's pointer.
        ~TClose() { avformat_close_input(&f); }
    } close{format};
    if (avformat_find_stream_info(format, nullptr) < 0) return false;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0) return false;
    double seconds = 0;
    // The container's duration is in AV_TIME_BASE units (microseconds), so 215000000 gives 215.0.
    // Otherwise the stream's duration times its time base is used: 9481500 ticks at 1/44100 give
    // 215.0.
    if (format->duration > 0) {
        seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    } else {
        const AVStream* s = format->streams[stream];
        if (s->duration > 0) seconds = static_cast<double>(s->duration) * av_q2d(s->time_base);
    }
    // The cast truncates, so 215.9 s is stored as 215. Unknown, negative or non-finite lengths
    // give 0.
    params.Length = static_cast<std::int32_t>(std::isfinite(seconds) && seconds > 0 ? seconds : 0);
    if (tags) {
        // Containers keep tags for the file (MP3, MP4, ASF) or for the audio stream (Ogg).
        AVDictionary* streamTags = format->streams[stream]->metadata;
        // File-level tags win; the stream's tags are read only for keys the file leaves empty.
        auto tag = [&](const char* key) {
            std::string value = Entry(format->metadata, key);
            return value.empty() ? Entry(streamTags, key) : value;
        };
        ApplyTags(tag("title"), tag("artist"), params);
        params.Genre = tag("genre");
        params.Album = tag("album");
        params.Info = tag("comment");
        // atoi reads the leading number: date "2001-05-01" gives 2001, track "3/12" gives 3, and
        // text without leading digits gives 0.
        params.Year = std::atoi(tag("date").c_str());
        params.Track = std::atoi(tag("track").c_str());
    }
    return true;
}

} // namespace

void NameRules(const std::string& fileName, TFileParamsRec& params)
{
    const std::filesystem::path path(fileName);
    // Every earlier value is cleared, so a reused record keeps nothing from a previous file.
    params = TFileParamsRec{};
    params.Title = path.stem().string();
    for (const char separator : {'_', '-'}) {
        const auto first = params.Title.find(separator);
        // Only a separator that occurs exactly once splits the name, and '_' is tried before '-'.
        // "Artist - Song" gives artist "Artist " and title " Song", "a_b-c" splits at '_' into "a"
        // and "b-c", and "a-b-c" does not split.
        if (first == std::string::npos || params.Title.find(separator, first + 1) != std::string::npos) continue;
        params.Artist = params.Title.substr(0, first);
        params.Title = params.Title.substr(first + 1);
        return;
    }
    // With no split, "/music/Pop/a-b-c.mp3" gets artist "Pop" and title "a-b-c".
    params.Artist = path.parent_path().filename().string();
}

bool ReadFileParamsWith(TParamsReader reader, const std::string& fileName, TFileParamsRec& params)
{
    QuietReaders();
    // Names are set before any check, so params holds them even when false is returned.
    NameRules(fileName, params);
    // A pipe or device under a song's name is no song, and reading it could wait for ever.
    struct stat info{};
    // Missing paths, and anything but a regular file, are refused before either library opens
    // them.
    if (::stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    try {
        if (reader == TParamsReader::Tags) return ReadWithTags(fileName, params);
        return ReadWithDecoder(fileName, params, true);
    } catch (const std::exception&) {
        return false;
    }
}

bool ReadFileParams(const std::string& fileName, TFileParamsRec& params)
{
    if (ReadFileParamsWith(TParamsReader::Tags, fileName, params)) {
        if (params.Length > 0) return true;
        // The tag reader knows the file but not its length: the decoder measures it, and a file
        // the decoder cannot open is no song (the tag reader takes some damaged files).
        TFileParamsRec measured;
        NameRules(fileName, measured);
        if (!ReadWithDecoder(fileName, measured, false)) return false;
        // Only Length is copied back, so the title, artist and tags already read from the tag
        // reader stay.
        params.Length = measured.Length;
        return true;
    }
    // The tag reader refused the file, so the decoder reads tags and length, starting again from
    // the names.
    return ReadFileParamsWith(TParamsReader::Decoder, fileName, params);
}

com::TComPtr<IRecordInfo> SongRecord(const std::string& fileName, const TFileParamsRec& params)
{
    // Year, Track, Bpm and Key are not written; the record holds only the seven fields below.
    auto record = foundation::NewObject<TRecordInfo>();
    record->SetValue(fldFileName, fileName);
    record->SetValue(fldTitle, params.Title);
    record->SetValue(fldArtist, params.Artist);
    record->SetValue(fldGenre, params.Genre);
    record->SetValue(fldLength, static_cast<std::int64_t>(params.Length));
    record->SetValue(fldAlbum, params.Album);
    record->SetValue(fldInfo, params.Info);
    return com::TComPtr<IRecordInfo>(record.Get());
}

com::TComPtr<IRecordInfo> BuildSongRecord(const std::string& fileName)
{
    TFileParamsRec params;
    // Null when ReadFileParams refuses the file.
    if (!ReadFileParams(fileName, params)) return nullptr;
    return SongRecord(fileName, params);
}

} // namespace tornel::library
