#pragma once
// What the library knows of a media file before it is a song: the title and artist that its
// name gives (when the file carries no tags), the tags, and the length. Tags and length come
// from the tag reader (fast, made for tags); the decoder answers only where the tag reader
// cannot read the file. Safe to call on any thread.

#include <cstdint>
#include <string>

#include "library/RecordInfo.h"

namespace tornel::library {

struct TFileParamsRec
{
    std::string Title;
    std::string Artist;
    std::string Genre;
    std::int32_t Length = 0; // whole seconds
    std::string Album;
    std::string Info;
    // Read where the file carries them, kept for later use (the song table has no columns yet).
    std::int32_t Year = 0;
    std::int32_t Track = 0;
    double Bpm = 0;
    std::string Key;
};

// Title and artist from the file's name alone: the name without folder and extension is the
// title; the first of "_" and "-" that occurs exactly once splits it into artist and title
// (blanks kept); otherwise the artist is the name of the folder holding the file.
void NameRules(const std::string& fileName, TFileParamsRec& params);

// The name rules, then the tags and the length. False when the file is no media file this
// program can read (it is then not added).
bool ReadFileParams(const std::string& fileName, TFileParamsRec& params);

// The record of a song for the song table (file name, title, artist, genre, length, album,
// info, in this order); none when the file cannot be read.
com::TComPtr<IRecordInfo> BuildSongRecord(const std::string& fileName);
// The same from parameters already read.
com::TComPtr<IRecordInfo> SongRecord(const std::string& fileName, const TFileParamsRec& params);

// Which reader answered (for the benchmark): 0 the tag reader, 1 the decoder.
enum class TParamsReader : std::uint8_t { Tags, Decoder };
bool ReadFileParamsWith(TParamsReader reader, const std::string& fileName, TFileParamsRec& params);

} // namespace tornel::library
