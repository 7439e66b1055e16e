#pragma once
// The recorder the skin talks to ("Recorder"): owns the buffer mixer and the recorder player,
// starts and stops recordings with the "Record" press, and hands each finished recording to
// the music library with fixed tags.
//
// Threads: everything here runs on the GUI thread. A recording that stopped by itself (a write
// failure on the recorder's thread) is noticed at the next display tick, which passes its
// message on.

#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "recording/BufferMixer.h"
#include "recording/RecorderPlayer.h"

namespace tornel::recording {

struct TRecordingTags
{
    std::string album;  // fldAlbum
    std::string artist; // fldArtist
    std::string genre;  // fldGenre
    std::string info;   // fldInfo
    std::string title;  // fldTitle
};
// The tags of a recording that stopped at stopTime (local time of day in the title).
TRecordingTags RecordingTags(std::time_t stopTime);

// Where finished recordings go: the music library builds the file's record, sets the fields it
// has from the tags and adds it. Failures are the library's to swallow.
class IRecordingLibrary
{
public:
    virtual ~IRecordingLibrary() = default;
    virtual void AddRecording(const std::string& fileName, const TRecordingTags& tags) = 0;
};

struct TRecorderObjectOptions
{
    std::string fileName;                // empty: Recorder\FileName
    std::int32_t bufferMs = 0;           // 0: System\BufferMs
    std::function<std::int32_t()> format; // none: Recorder\Format
    TWriterFactory writerFactory = CreateAudioWriter;
    IRecordingLibrary* library = nullptr;                     // borrowed
    std::function<void(const std::string&)> showMessage;     // the user is told through this
    std::function<std::time_t()> now;                         // none: the system time
    bool externalTick = false; // the owner ticks the player (TRecorderPlayer::TimerTick)
};

class TRecorderObject
{
public:
    explicit TRecorderObject(TRecorderObjectOptions options = {});
    ~TRecorderObject();

    TBufferMixer& GetMixer() { return *m_mixer; }
    com::TComPtr<IAudioPlayer> GetPlayer();
    TRecorderPlayer& Player() { return *m_player; }
    void SetDevice(com::TComPtr<engine::IDirectSoundChannel> channel);
    void SetFileName(const std::string& name);
    void SetFormatIndex(std::int32_t) {} // the format is read from the setting at every start
    std::string GetFileName();

    // "Record": starts or stops a recording. A start that fails tells the user why.
    void Record();
    // The "Record" getter: 1 while recording, else 0.
    std::int32_t RecordIndex();
    // Display tick: passes on the message of a recording that stopped by itself and answers
    // the names whose value changed since the previous tick ("ViewRecord").
    std::vector<std::string> DisplayTick();

private:
    void AddToLibrary(const std::string& fileName);
    void Tell(const std::string& message);

    std::recursive_mutex m_lock;
    TRecorderObjectOptions m_options;
    std::string m_fileName;
    TRecorderPlayer* m_player = nullptr; // owned through the mixer's reference
    std::unique_ptr<TBufferMixer> m_mixer;
    std::int32_t m_viewRecord = -1;      // -1 until the first tick
    std::string m_recordingFile;         // the file being recorded
};

} // namespace tornel::recording
