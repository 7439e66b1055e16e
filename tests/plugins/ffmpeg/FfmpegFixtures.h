#pragma once
// Songs made at test time with the ffmpeg command-line tool, and helpers that read them through
// the decoding streamer.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "streams/StreamerInterfaces.h"

namespace tornel::test {

// Runs ffmpeg with these arguments (quiet, overwriting); true on success.
bool RunFfmpeg(const std::string& arguments);
bool HaveFfmpeg();

inline constexpr int kToneHz = 1000;
inline constexpr int kSeconds = 3;

// "-metadata" arguments for the tags every fixture carries.
std::string TagArguments();

// A fixture: a 1 kHz tone (or a frame-numbered ramp: sample n of every channel is n mod 32768)
// of kSeconds at rate with channels, encoded with encoderArgs into folder/name. Empty on failure.
std::filesystem::path MakeTone(const std::filesystem::path& folder, const std::string& name, int rate, int channels,
                               const std::string& encoderArgs, bool ramp = false);

com::TComPtr<streams::IInStreamer> OpenDecoder(const std::filesystem::path& file,
                                               const streams::WAVEFORMATEX* format = nullptr,
                                               com::HRESULT* result = nullptr, std::int32_t flags = 0);
// Opens the file the way the executable does: through the input mapper, which picks the class by
// the file's extension in the streamer registry (everything but ".WAV" reaches "Default").
com::TComPtr<streams::IInStreamer> OpenThroughMapper(const std::filesystem::path& file, com::HRESULT* result = nullptr);
// Reads in chunks of chunkBytes until a read gives nothing or fails; result gets the last answer.
std::vector<std::uint8_t> ReadToEnd(streams::IInStreamer& stream, std::size_t chunkBytes = 65536,
                                    com::HRESULT* result = nullptr);
// The text of property name (a tag or "Error"); empty when not answered.
std::string Property(streams::IInStreamer& stream, const char* name);

// Frequency of channel 0 of 16-bit interleaved PCM, from rising zero crossings over [from, to).
double MeasureFrequency(const std::vector<std::uint8_t>& pcm, int channels, int rate, std::size_t fromFrame,
                        std::size_t toFrame);

} // namespace tornel::test
