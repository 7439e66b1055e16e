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

#include "foundation/NotifyingObject.h"
#include "foundation/SkinObject.h"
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
// has from the tags and adds it. The answer is empty when the recording is in the library, else
// why it is not, in the user's language (the recorder names the file to the user with it).
class IRecordingLibrary
{
public:
    virtual ~IRecordingLibrary() = default;
    virtual std::string AddRecording(const std::string& fileName, const TRecordingTags& tags) = 0;
};

struct IRecorderObject : com::IUnknown
{
    TORNEL_INTERFACE_ID("{D1B9FE6E-12D8-45F5-A53B-BCA340109235}");
    virtual TBufferMixer* GetMixer() = 0;
    virtual void GetPlayer(com::TComPtr<IAudioPlayer>& player) = 0;
    virtual void SetDevice(com::TComPtr<engine::IDirectSoundChannel> channel) = 0;
    virtual void SetFileName(const std::string& name) = 0;
    // Does nothing: the format is read from the setting at every start.
    virtual void SetFormatIndex(std::int32_t index) = 0;
    virtual void GetFileName(std::string& name) = 0;

protected:
    ~IRecorderObject() = default;
};

struct TRecorderObjectOptions
{
    std::string fileName;                // empty: Recorder\FileName
    std::int32_t bufferMs = 0;           // 0: System\BufferMs
    std::function<std::int32_t()> format; // none: Recorder\Format
    std::function<bool()> skipSilence;    // none: Recorder\SkipSilence
    TWriterFactory writerFactory = CreateAudioWriter;
    IRecordingLibrary* library = nullptr;                     // borrowed
    std::function<void(const std::string&)> showMessage;     // the user is told through this
    std::function<std::time_t()> now;                         // none: the system time
    bool externalTick = false; // the owner ticks the player (TRecorderPlayer::TimerTick)
    // Records the channel stored under Devices\Recorder (the first channel when it names none).
    bool deviceFromSettings = true;
};

// Made with foundation::NewObject; observes the user-interface timer (code 1) for its display
// tick and tells its observers on the property channel which names changed.
class TRecorderObject final
    : public foundation::TInterfaced<foundation::TNotifyingObject<>, foundation::ISkinObject, foundation::IObserver,
                                     IRecorderObject>
{
public:
    explicit TRecorderObject(TRecorderObjectOptions options = {});
    ~TRecorderObject() override;

    // IRecorderObject
    TBufferMixer* GetMixer() override { return m_mixer.get(); }
    void GetPlayer(com::TComPtr<IAudioPlayer>& player) override;
    void SetDevice(com::TComPtr<engine::IDirectSoundChannel> channel) override;
    void SetFileName(const std::string& name) override;
    void SetFormatIndex(std::int32_t) override {}
    void GetFileName(std::string& name) override;

    // ISkinObject: "Record" (press: start or stop; index: 1 while recording).
    bool GetChild(const std::string& name, com::TComPtr<foundation::ISkinObject>& child) override;
    bool Bind(const std::string& name, com::IUnknown* element) override;
    // IObserver: code 1 is the display tick.
    void Update(std::int32_t code, foundation::INotifier* sender, void* data) override;

    TRecorderPlayer& Player() { return *m_player; }
    // "Record": starts or stops a recording. A start that fails tells the user why.
    void Record();
    // The "Record" getter: 1 while recording, else 0.
    std::int32_t RecordIndex();
    // "Elapsed": the take's time and its files' size while recording ("12:04  83.5 MB"), else empty.
    std::string ElapsedText();
    // Display tick: passes on the message of a recording that stopped by itself and answers
    // the names whose value changed since the previous tick ("ViewRecord").
    std::vector<std::string> DisplayTick();

private:
    // The recording enters the library; when it cannot, the user is told where the file is and
    // why (false).
    bool AddToLibrary(const std::string& fileName);
    // A recording the program did not live to finish (its marker names it): the user is told
    // and the file goes to the library.
    void RecoverUnfinished();
    // Names the recording under way in the marker; empty: removes the marker.
    void MarkUnfinished(const std::string& file);
    void Tell(const std::string& message);

    std::recursive_mutex m_lock;
    TRecorderObjectOptions m_options;
    std::string m_fileName;
    TRecorderPlayer* m_player = nullptr; // owned through the mixer's reference
    std::unique_ptr<TBufferMixer> m_mixer;
    std::int32_t m_viewRecord = -1;      // -1 until the first tick
    std::string m_recordingFile;         // the file being recorded
    std::string m_elapsed;               // "Elapsed" as the last tick showed it
};

} // namespace tornel::recording
