// The executable's streamer calls through the mapper components and the streamer registry:
// opening songs by extension, delivering every WAV variant as 16-bit stereo, failing clearly
// without a reader, writing through the output mapper, tags, and CD track names.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/formats/WaveFormats.h"
#include "platform/registry/RegistryStore.h"
#include "streams/StreamerCalls.h"
#include "streams/StreamerRegistry.h"
#include "tests/plugins/riffle/WavFixture.h"
#include "tests/support/TestFolders.h"

using namespace tornel;
using namespace tornel::com;
using namespace tornel::streams;
using namespace tornel::test;

namespace {

// Writes the bytes into the folder that MakeTempFolder("streams") returns and hands back the full
// path, so the file name's extension is what the mapper matches on.
std::string WriteWav(const std::string& name, const TBytes& bytes)
{
    const auto path = (MakeTempFolder("streams") / name).string();
    WriteFile(path, bytes);
    return path;
}

// Builds the input mapper from its class id and asks it for a streamer for path, optionally in a
// demanded format; a null streamer alone does not say why the open failed, so the HRESULT is also
// copied out through result when a pointer is given.
TComPtr<IInStreamer> MapperOpen(const std::string& path, const WAVEFORMATEX* demand, HRESULT* result = nullptr)
{
    auto mapper = CreateInstance<IInStreamerMapper>(CLSID_InStreamerMapper);
    TComPtr<IInStreamer> streamer;
    const HRESULT hr = mapper->CreateInStreamer(path.c_str(), demand, nullptr, streamer.Put());
    if (result) *result = hr;
    return streamer;
}

// Reads in 3000-byte steps until Read answers anything but S_OK or delivers zero bytes, so a
// pending answer or an error ends the collection as an end of stream would.
TBytes ReadAll(IInStreamer& in)
{
    TBytes all, buffer(3000);
    std::int64_t got = 0;
    while (in.Read(buffer.data(), std::int64_t(buffer.size()), &got) == S_OK && got > 0)
        all.insert(all.end(), buffer.begin(), buffer.begin() + got);
    return all;
}

// Uses the two-call size protocol: the first GetFormat with no buffer only reports the size, the
// second fills a buffer of exactly that size, and the result is cloned into an owned TFormat; a
// missing IStreamerFormat or a failing second call gives a null format.
engine::TFormat FormatOf(IUnknown* streamer)
{
    TComPtr<IStreamerFormat> format;
    if (Failed(streamer->QueryInterface(IStreamerFormat::IID, format.PutVoid()))) return nullptr;
    std::int32_t size = 0;
    // The result is ignored because a null buffer is answered with E_STREAMER_BUFFER while size is
    // still set, as the writer test below shows.
    format->GetFormat(nullptr, &size);
    TBytes bytes(static_cast<std::size_t>(size));
    if (Failed(format->GetFormat(reinterpret_cast<WAVEFORMATEX*>(bytes.data()), &size))) return nullptr;
    return engine::CloneFormat(reinterpret_cast<WAVEFORMATEX*>(bytes.data()));
}

// Samples are interleaved little-endian 16-bit values: for stereo, frame 7 channel 1 sits at byte
// (7 * 2 + 1) * 2 = 30.
std::int16_t Sample(const TBytes& pcm, std::size_t frame, int channel, int channels = 2)
{
    return std::int16_t(GetU16(pcm, (frame * channels + channel) * 2));
}

using TEntryPoint = HRESULT (*)();
// Loads the plugin from the build tree's plugins folder, resolving all symbols at once, and
// returns the named export, or null when either the library or the symbol is missing.
TEntryPoint PluginEntry(const char* library, const char* name)
{
    void* handle = ::dlopen((BuildTree() / "plugins" / library).c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle ? reinterpret_cast<TEntryPoint>(::dlsym(handle, name)) : nullptr;
}

// Prefix of the per-extension keys under the streamer registry key, as in kInput + ".WAV".
const std::string kInput = std::string(kStreamerRegistryKey) + "\\";

} // namespace

// The same bytes open under three spellings of the extension, so the mapper's extension match
// ignores case.
TEST(InStreamerMapper, OpensByExtensionInAnyCaseAndReadsTheSamePcm)
{
    const TBytes data = Ramp16Stereo(3000);
    for (const char* name : {"song.wav", "SONG.WAV", "Song.Wav"}) {
        SCOPED_TRACE(name);
        HRESULT hr = E_FAIL;
        auto in = MapperOpen(WriteWav(name, MakeWav({}, data)), nullptr, &hr);
        ASSERT_EQ(hr, S_OK);
        ASSERT_TRUE(in);
        EXPECT_EQ(ReadAll(*in), data);
    }
    // 16-bit stereo goes to a deck as it is.
    auto song = OpenSongForPlayback(WriteWav("deck.wav", MakeWav({}, data)));
    EXPECT_EQ(ReadAll(*song), data);
    EXPECT_TRUE(engine::IsPcm16(FormatOf(song.Get()).get(), 2));
}

TEST(InStreamerMapper, WithoutTheWavReaderTheOpenFailsWithClassNotRegistered)
{
    const auto path = WriteWav("orphan.wav", MakeWav({}, Ramp16Stereo(10)));
    auto unregisterServer = PluginEntry("libriffle.so", "DllUnregisterServer");
    auto registerServer = PluginEntry("libriffle.so", "DllRegisterServer");
    ASSERT_TRUE(unregisterServer && registerServer);
    platform::MachineStore().DeleteKey(kInput + kDefaultStreamerKey); // no decoder to fall back on
    // From here ".wav" has no registered reader and, with the default key gone, nothing else to
    // try.
    ASSERT_EQ(unregisterServer(), S_OK);

    HRESULT hr = S_OK;
    // The mapper reports the failure as an HRESULT, while OpenSongForPlayback raises it as an
    // EComError carrying the same code and a readable message.
    EXPECT_FALSE(MapperOpen(path, nullptr, &hr));
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
    try {
        OpenSongForPlayback(path);
        ADD_FAILURE() << "opened without a reader";
    } catch (const EComError& e) {
        EXPECT_EQ(e.Result(), REGDB_E_CLASSNOTREG);
        EXPECT_STREQ(e.what(), "Class not registered.");
    }
    // The extension still registered but its class gone: the same answer.
    platform::MachineStore().Write(kInput + ".WAV", "CLSID", platform::TRegValue::String(GuidToString(CLSID_mmIOInStream)));
    EXPECT_FALSE(MapperOpen(path, nullptr, &hr));
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);

    // Registering the plugin again makes the same path open, showing that the earlier failures
    // came only from the missing registration.
    ASSERT_EQ(registerServer(), S_OK);
    EXPECT_TRUE(MapperOpen(path, nullptr, &hr));
}

// The mapper first tries the class named by the extension's key and, when that class cannot read,
// follows the key's "Default" value to another key and tries the class found there.
TEST(InStreamerMapper, TriesTheDefaultClassWhenTheExtensionsClassCannotOpen)
{
    auto& store = platform::MachineStore();
    // ".XYZ" names a class that is no reader at all; "Default" is the WAV reader.
    store.Write(kInput + ".XYZ", "CLSID", platform::TRegValue::String(GuidToString(CLSID_mmIOOutStream)));
    store.Write(kInput + ".XYZ", "Default", platform::TRegValue::String("Default"));
    store.Write(kInput + "Default", "CLSID", platform::TRegValue::String(GuidToString(CLSID_mmIOInStream)));
    store.Write(kInput + "Default", "Default", platform::TRegValue::String(""));
    const TBytes data = Ramp16Stereo(50);
    HRESULT hr = E_FAIL;
    auto in = MapperOpen(WriteWav("other.xyz", MakeWav({}, data)), nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(ReadAll(*in), data);
    // An extension with no key of its own goes to "Default" too.
    in = MapperOpen(WriteWav("noext", MakeWav({}, data)), nullptr, &hr);
    EXPECT_EQ(hr, S_OK);
    // A damaged WAV fails with the reader's own answer when "Default" is the same class.
    TBytes damaged = MakeWav({}, data);
    // In a standard RIFF WAV layout, offset 8 starts the "WAVE" form type, so this byte spoils the
    // header.
    damaged[8] = 'X';
    EXPECT_FALSE(MapperOpen(WriteWav("damaged.wav", damaged), nullptr, &hr));
    // E_FAIL is the reader's own answer; it is returned as it is rather than turned into
    // class-not-registered.
    EXPECT_EQ(hr, E_FAIL);
}

namespace {

// One row of the conversion table: a WAV shape and the name that SCOPED_TRACE shows when that row
// fails.
struct TConversionCase
{
    TWavSpec shape;
    const char* name;
};

// The stereo downmix: left/right gain of each channel of a layout, before normalisation.
std::vector<std::pair<double, double>> LayoutGains(const TWavSpec& s)
{
    // sqrt(0.5) ≈ 0.7071 is the equal-power gain that centre and back channels give to each side
    // they feed.
    const double g = std::sqrt(0.5);
    const std::pair<double, double> L{1, 0}, R{0, 1}, C{g, g}, Lfe{0, 0}, BL{g, 0}, BR{0, g};
    switch (s.channels) {
    // Mono feeds both sides at full gain, so a mono file plays the same sample on left and right.
    case 1: return {{1, 1}};
    case 2: return {L, R};
    case 3: return {L, R, C};
    case 4: return {L, R, BL, BR}; // quad, or front and side: side channels mix like back ones
    case 5: return {L, R, C, BL, BR};
    case 6: return {L, R, C, Lfe, BL, BR};
    }
    // Layouts other than 1 to 6 channels get no gains; every row of the table stays within that
    // range.
    return {};
}

} // namespace

TEST(PcmConversion, EveryWavVariantIsDeliveredAsSixteenBitStereo)
{
    const TConversionCase cases[] = {
        {{1, 22050, 8}, "8-bit mono 22.05 kHz"},
        {{2, 22050, 8}, "8-bit stereo 22.05 kHz"},
        {{1, 44100, 16}, "16-bit mono"},
        {{3, 32000, 16}, "16-bit 3 channels 32 kHz"},
        {{6, 48000, 16}, "16-bit 5.1 48 kHz"},
        {{2, 96000, 24}, "24-bit stereo 96 kHz"},
        {{5, 48000, 24}, "24-bit 5 channels"},
        {{6, 48000, 24, false, true, 0x3F}, "24-bit 5.1 extensible"},
        {{2, 44100, 32}, "32-bit integer stereo"},
        {{4, 88200, 32}, "32-bit integer quad 88.2 kHz"},
        {{1, 44100, 32, true}, "float mono"},
        {{2, 96000, 32, true}, "float stereo 96 kHz"},
        {{6, 96000, 32, true, true, 0x3F}, "float 5.1 extensible 96 kHz"},
        {{4, 44100, 16, false, true, 0x603}, "16-bit extensible front and side"},
        {{2, 44100, 16, false, true, 0x3}, "16-bit stereo extensible"},
    };
    // 1000 frames are delivered as 1000 * 2 channels * 2 bytes = 4000 bytes.
    constexpr std::uint32_t kFrames = 1000;
    for (const TConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> x;
        // MakeSamples also returns the sample values in x, interleaved by channel as x[frame *
        // channels + ch], in the range that expected scales by 32768.
        const TBytes data = MakeSamples(c.shape, kFrames, &x);
        auto song = OpenSongForPlayback(WriteWav("variant.wav", MakeWav(c.shape, data)));
        const engine::TFormat format = FormatOf(song.Get());
        ASSERT_TRUE(format);
        EXPECT_EQ(format->wFormatTag, 1);
        EXPECT_EQ(format->nChannels, 2);
        EXPECT_EQ(format->wBitsPerSample, 16);
        EXPECT_EQ(format->nSamplesPerSec, c.shape.rate);
        std::int64_t value = 0;
        song->GetSize(&value);
        // GetSize counts bytes of the delivered 16-bit stereo data, not of the source file, so
        // every row gives 4000.
        EXPECT_EQ(value, kFrames * 4);
        song.As<IStreamerFormat>()->GetLength(&value);
        // GetLength counts frames, so the answer does not depend on the source's sample size or
        // channel count.
        EXPECT_EQ(value, kFrames);

        auto gains = LayoutGains(c.shape);
        double sumL = 0, sumR = 0;
        for (auto [l, r] : gains) sumL += l, sumR += r;
        // Each side is divided by its largest summed gain so that full scale on every channel
        // cannot clip. For 5.1, sumL = 1 + 0.7071 + 0 + 0.7071 ≈ 2.414, so the scale is about
        // 0.414; for plain stereo both sums are 1 and the scale stays 1.
        const double scale = c.shape.channels == 1 ? 1.0 : 1.0 / std::max({1.0, sumL, sumR});
        auto expected = [&](std::uint32_t frame, int side) {
            double y = 0;
            for (int ch = 0; ch < c.shape.channels; ++ch)
                y += (side == 0 ? gains[ch].first : gains[ch].second) * scale * x[frame * c.shape.channels + ch];
            // Rounds to the nearest 16-bit value and clamps to [-32768, 32767]; the literals are
            // long to match what lround returns.
            return std::clamp(std::lround(y * 32768), -32768l, 32767l);
        };

        const TBytes pcm = ReadAll(*song);
        ASSERT_EQ(pcm.size(), kFrames * 4);
        // Checks the first frames, a middle one and the last two, allowing ±1 for rounding
        // differences.
        for (std::uint32_t frame : {0u, 1u, 499u, 998u, 999u})
            for (int side = 0; side < 2; ++side) EXPECT_NEAR(Sample(pcm, frame, side), expected(frame, side), 1) << frame;

        // Seeks are in bytes of the delivered format and land on whole frames.
        EXPECT_EQ(song->Seek(700 * 4 + 3, &value), S_OK);
        // Byte 2803 is rounded down to the frame boundary at 2800, which is frame 700.
        EXPECT_EQ(value, 700 * 4);
        TBytes frame(4);
        std::int64_t got = 0;
        song->Read(frame.data(), 4, &got);
        EXPECT_EQ(got, 4);
        EXPECT_NEAR(Sample(frame, 0, 0), expected(700, 0), 1);
        song->GetPosition(&value);
        // Reading one 4-byte frame moves the position from 2800 to 2804.
        EXPECT_EQ(value, 701 * 4);
    }
}

// Six channels of 24-bit audio are delivered as stereo 16-bit, so 1000 frames give 4000 bytes and
// all offsets below are in that delivered format.
TEST(PcmConversion, SeeksAndPartialReadsAreFrameExact)
{
    const TWavSpec shape{6, 48000, 24};
    auto in = OpenSongForPlayback(WriteWav("seek.wav", MakeWav(shape, MakeSamples(shape, 1000, nullptr))));
    std::int64_t value = 0;
    struct TSeek
    {
        std::int64_t target, landed;
    };
    // 1001 rounds down to 1000, 1 << 20 clamps to the 4000-byte end, -9 clamps to 0, and 4000 is
    // already on a frame boundary.
    for (const TSeek s : {TSeek{1001, 1000}, TSeek{1 << 20, 4000}, TSeek{-9, 0}, TSeek{4000, 4000}}) {
        EXPECT_EQ(in->Seek(s.target, &value), S_OK);
        EXPECT_EQ(value, s.landed) << s.target;
    }
    // Reads of odd sizes deliver whole frames only, and the end reads as zero bytes.
    in->Seek(3990, &value);
    TBytes buffer(64);
    EXPECT_EQ(in->Read(buffer.data(), 7, &value), S_OK);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(in->Read(buffer.data(), 64, &value), S_OK);
    EXPECT_EQ(value, 8);
    EXPECT_EQ(in->Read(buffer.data(), 64, &value), S_OK);
    EXPECT_EQ(value, 0);
    // The reader's properties come through the converter.
    IUnknown* none = nullptr;
    // The test checks only the returned code; none stays a null out-pointer.
    EXPECT_EQ(in.As<IStreamerProperties>()->GetProperty("Cache Stream", &none, 1), E_STREAMER_FORMAT);
}

// 6 * 4 samples of 32767 make four six-channel frames, which are delivered as four stereo frames
// of 4 bytes each (16 bytes).
TEST(PcmConversion, FullScaleSurroundNeverClipsAndFloatOverloadsAreBounded)
{
    // All six channels at full positive scale.
    const TWavSpec surround{6, 44100, 16};
    TBytes loud;
    for (int i = 0; i < 6 * 4; ++i) PutU16(loud, 32767);
    auto in = OpenSongForPlayback(WriteWav("loud.wav", MakeWav(surround, loud)));
    const TBytes pcm = ReadAll(*in);
    ASSERT_EQ(pcm.size(), 16u);
    // With the 5.1 scale of about 0.414, each side sums to about (1 + 0.7071 + 0.7071) * 0.414 ≈
    // 1.0 of full scale; a wrapped value would come out negative.
    EXPECT_GT(Sample(pcm, 0, 0), 32000); // at full level, and not wrapped round
    EXPECT_GT(Sample(pcm, 0, 1), 32000);

    // Float samples beyond full scale clip to the 16-bit range; no number reads as silence.
    const TWavSpec floats{2, 44100, 32, true};
    TBytes data;
    // Four floats make two stereo frames: 2.0 and -3.0 lie beyond full scale and clip, NaN must
    // come out as 0, and 0.5 * 32768 = 16384.
    for (float f : {2.0f, -3.0f, std::nanf(""), 0.5f}) {
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        PutU32(data, bits);
    }
    in = OpenSongForPlayback(WriteWav("hot.wav", MakeWav(floats, data)));
    const TBytes hot = ReadAll(*in);
    ASSERT_EQ(hot.size(), 8u);
    EXPECT_EQ(Sample(hot, 0, 0), 32767);
    EXPECT_EQ(Sample(hot, 0, 1), -32768);
    EXPECT_EQ(Sample(hot, 1, 0), 0);
    EXPECT_EQ(Sample(hot, 1, 1), 16384);
}

TEST(PcmConversion, DemandsThatCannotBeMetAnswerFormatError)
{
    // 24-bit stereo at 48 kHz, 100 frames, in a file that would play as 16-bit stereo with no
    // demand.
    const TWavSpec shape{2, 48000, 24};
    const auto path = WriteWav("demand.wav", MakeWav(shape, MakeSamples(shape, 100, nullptr)));
    // Removing the default key also means that a refused demand cannot be handed on to a decoder.
    platform::MachineStore().DeleteKey(kInput + kDefaultStreamerKey); // the WAV reader alone, no decoder behind it
    HRESULT hr = S_OK;
    // Another rate: no resampling here.
    EXPECT_FALSE(MapperOpen(path, engine::NewPcmFormat(44100, 16, 2).get(), &hr));
    EXPECT_EQ(hr, E_STREAMER_FORMAT);
    // Not a 16-bit demand.
    EXPECT_FALSE(MapperOpen(path, engine::NewPcmFormat(48000, 24, 1).get(), &hr));
    EXPECT_EQ(hr, E_STREAMER_FORMAT);
    // A compressed file has nothing to convert from.
    TBytes fmt;
    // The fields follow the WAVEFORMATEX order: format tag (here not 1, which is what the PCM
    // checks above expect), channels, rate, average bytes per second, block align, bits per
    // sample, and extra size.
    PutU16(fmt, 2);
    PutU16(fmt, 2);
    PutU32(fmt, 48000);
    PutU32(fmt, 48000);
    PutU16(fmt, 1024);
    PutU16(fmt, 4);
    PutU16(fmt, 0);
    // Adds a fact chunk and 1024 zero data bytes so the file is well formed apart from its coding.
    const auto adpcm = WriteWav("adpcm.wav", Riff({Chunk("fmt ", fmt), Chunk("fact", {1, 0, 0, 0}), Chunk("data", TBytes(1024))}));
    EXPECT_FALSE(MapperOpen(adpcm, engine::NewPcmFormat(48000, 16, 2).get(), &hr));
    EXPECT_EQ(hr, E_STREAMER_FORMAT);
    try {
        OpenSongForPlayback(adpcm);
        ADD_FAILURE() << "compressed WAV handed to a deck";
    } catch (const EComError& e) {
        EXPECT_EQ(e.Result(), E_STREAMER_FORMAT);
    }
    // Mono: the mean of the stereo mix.
    auto mono = MapperOpen(path, engine::NewPcmFormat(48000, 16, 1).get(), &hr);
    ASSERT_EQ(hr, S_OK);
    std::int64_t size = 0;
    mono->GetSize(&size);
    EXPECT_EQ(size, 200);
}

TEST(StreamerCalls, TagsAreEmptyForWavAndTheDurationIsWholeSeconds)
{
    const TWavSpec shape{1, 8000, 8};
    // 8000 Hz 8-bit mono holding 8000 * 3 + 500 bytes of the 8-bit midpoint lasts 3.0625 s and is
    // reported as 3 whole seconds.
    const auto tags = ReadSongTags(WriteWav("tagged.wav", MakeWav(shape, TBytes(8000 * 3 + 500, 128))));
    EXPECT_TRUE(tags.opened);
    EXPECT_EQ(tags.seconds, 3);
    EXPECT_TRUE(tags.title.empty() && tags.author.empty() && tags.genre.empty() && tags.album.empty() &&
                tags.description.empty());
    // A file that does not exist gives a result with opened false and 0 seconds rather than an
    // exception.
    const auto missing = ReadSongTags((MakeTempFolder("tags") / "missing.wav").string());
    EXPECT_FALSE(missing.opened);
    EXPECT_EQ(missing.seconds, 0);
}

TEST(StreamerCalls, WavWriterThroughTheOutputMapperConvertsTheSource)
{
    const auto folder = MakeTempFolder("writer");
    const engine::TFormat stereo = engine::NewPcmFormat(44100, 16, 2);
    // Same format: bytes go through unchanged.
    {
        // A null source format means the data already has the file's format.
        auto out = CreateWavWriter((folder / "same.wav").string(), stereo.get(), nullptr);
        const TBytes data = Ramp16Stereo(100);
        std::int64_t written = 0;
        EXPECT_EQ(out->Write(data.data(), 400, &written), S_OK);
        EXPECT_EQ(written, 400);
        std::int32_t size = 0;
        // With a null buffer the writer answers E_STREAMER_BUFFER and reports 18 bytes, the size
        // of a WAVEFORMATEX with its extra-size field.
        EXPECT_EQ(out.As<IStreamerFormat>()->GetFormat(nullptr, &size), E_STREAMER_BUFFER);
        EXPECT_EQ(size, 18);
    }
    auto in = OpenSongForPlayback((folder / "same.wav").string());
    EXPECT_EQ(ReadAll(*in), Ramp16Stereo(100));

    // Mono source into a stereo file.
    const engine::TFormat mono = engine::NewPcmFormat(44100, 16, 1);
    {
        auto out = CreateWavWriter((folder / "mono.wav").string(), stereo.get(), mono.get());
        TBytes data;
        // Ten mono samples, 0, 100, …, 900, take 20 bytes, and written counts the source bytes
        // taken.
        for (int i = 0; i < 10; ++i) PutU16(data, std::uint16_t(i * 100));
        std::int64_t written = 0;
        EXPECT_EQ(out->Write(data.data(), std::int64_t(data.size()), &written), S_OK);
        EXPECT_EQ(written, 20);
    }
    const TBytes file = ReadFile(folder / "mono.wav");
    // The data chunk's size field at offset 54 holds 40 bytes, which is 10 stereo frames * 4;
    // sample data starts at 58.
    ASSERT_EQ(GetU32(file, 54), 40u);
    // Frame 7 starts at 58 + 28, and both of its sides carry the mono sample 7 * 100 = 700.
    EXPECT_EQ(GetU16(file, 58 + 4 * 7), 700);
    EXPECT_EQ(GetU16(file, 58 + 4 * 7 + 2), 700);

    // A source it cannot convert (another rate) fails with the writer's answer.
    try {
        // The source is at 48000 Hz while the file is at 44100 Hz, and the writer does not
        // resample.
        CreateWavWriter((folder / "rate.wav").string(), stereo.get(), engine::NewPcmFormat(48000, 16, 2).get());
        ADD_FAILURE() << "created";
    } catch (const EComError& e) {
        EXPECT_EQ(e.Result(), E_STREAMER_FORMAT);
    }
}

TEST(StreamerCalls, ReverseReaderCreationRaisesWhenItsClassIsMissing)
{
    // Deleting the class registration leaves CreateReverseReader nothing to create.
    platform::MachineStore().DeleteKey("Software\\Classes\\CLSID\\" + GuidToString(CLSID_ReverseStreamer));
    auto song = OpenSongForPlayback(WriteWav("rev.wav", MakeWav({}, Ramp16Stereo(10))));
    try {
        CreateReverseReader(song.Get());
        ADD_FAILURE() << "created";
    } catch (const EComError& e) {
        EXPECT_EQ(e.Result(), REGDB_E_CLASSNOTREG);
    }
}

TEST(CdTrackNames, AreRewrittenForTheCdDriveOfTheirLetter)
{
    // A machine whose only CD drive is D:, and one with CD drives at D: and F:.
    const TDriveTypeQuery onlyD = [](const std::string& root) {
        return root == "D:" ? TDriveType::CdRom : TDriveType::Fixed;
    };
    const TDriveTypeQuery dAndF = [](const std::string& root) {
        return root == "D:" || root == "F:" ? TDriveType::CdRom : TDriveType::Fixed;
    };
    struct TCase
    {
        const char* name;
        TCdNameForm form;
        const TDriveTypeQuery* drives;
        const char* expected;
    };
    // Player names count CD drives from 0 in letter order and keep the track number; Drive names
    // use the same drive index and a track number one lower (Track03 → 2.cdt). F: is index 1 only
    // when D: is also a CD drive.
    const TCase cases[] = {
        {"D:\\Track03.cda", TCdNameForm::Player, &onlyD, "wmpcd://0/3"},
        {"D:\\Track03.cda", TCdNameForm::Drive, &onlyD, "//0/2.cdt"},
        {"d:\\TRACK12.CDA", TCdNameForm::Player, &onlyD, "wmpcd://0/12"},
        {"F:\\Track01.cda", TCdNameForm::Player, &dAndF, "wmpcd://1/1"},
        {"C:\\Track01.cda", TCdNameForm::Player, &onlyD, "C:\\Track01.cda"},   // no CD drive up to C:
        {"D:\\TrackXY.cda", TCdNameForm::Player, &onlyD, "D:\\TrackXY.cda"},   // not a number
        {"D:\\Track.cda", TCdNameForm::Player, &onlyD, "D:\\Track.cda"},       // no number at all
        {"D:\\Track03.wav", TCdNameForm::Player, &onlyD, "D:\\Track03.wav"},   // not a CD track
        {"/media/cdrom/Track03.cda", TCdNameForm::Player, &onlyD, "/media/cdrom/Track03.cda"}, // no letter
    };
    // Names that do not fit the pattern come back unchanged rather than failing.
    for (const TCase& c : cases) EXPECT_EQ(RewriteCdTrackName(c.name, c.form, *c.drives), c.expected) << c.name;
    // On this system no letter is a drive, so names stay as they are.
    EXPECT_EQ(RewriteCdTrackName("D:\\Track03.cda", TCdNameForm::Player), "D:\\Track03.cda");
}
