// The Riffle plug-in through its component interfaces: the reader's edge cases, the ".wnx" side
// file, the writer's file layout, and the keys its registration writes and removes.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "platform/com/ComCreate.h"
#include "platform/registry/RegistryStore.h"
#include "platform/formats/WaveFormats.h"
#include "streams/StreamerInterfaces.h"
#include "streams/StreamerRegistry.h"
#include "tests/plugins/riffle/WavFixture.h"
#include "tests/support/TestFolders.h"

using namespace tornel;
using namespace tornel::com;
using namespace tornel::streams;
using namespace tornel::test;

namespace {

// Creates the reader class through the component factory. A failed creation is recorded by
// EXPECT_EQ, and the null pointer is still returned.
TComPtr<IInStreamerOpen> NewReader()
{
    TComPtr<IInStreamerOpen> reader;
    EXPECT_EQ(CoCreateInstance(CLSID_mmIOInStream, nullptr, IInStreamerOpen::IID, reader.PutVoid()), S_OK);
    return reader;
}

// Writes the bytes into a temp folder and returns the path for Open.
std::string WriteWav(const std::string& name, const TBytes& bytes)
{
    const auto path = (MakeTempFolder("riffle") / name).string();
    WriteFile(path, bytes);
    return path;
}

// Runs a shell command and answers its standard output.
std::string RunCommand(const std::string& command)
{
    std::string out;
    // pclose as the deleter closes the pipe and waits for the child on every return path. A failed
    // popen yields an empty string.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

} // namespace

TEST(RiffleReader, ClosedObjectAnswersFailEverywhere)
{
    // Never opened: every query answers E_FAIL instead of zeros, including the cache-stream
    // property.
    auto reader = NewReader();
    auto in = reader.As<IInStreamer>();
    auto format = reader.As<IStreamerFormat>();
    auto properties = reader.As<IStreamerProperties>();
    ASSERT_TRUE(in && format && properties);
    std::int64_t value = 0;
    std::int32_t size = 0;
    char buffer[4];
    EXPECT_EQ(in->Read(buffer, 4, &value), E_FAIL);
    EXPECT_EQ(in->Seek(0, &value), E_FAIL);
    EXPECT_EQ(in->GetSize(&value), E_FAIL);
    EXPECT_EQ(in->GetPosition(&value), E_FAIL);
    EXPECT_EQ(format->GetFormat(nullptr, &size), E_FAIL);
    EXPECT_EQ(format->GetLength(&value), E_FAIL);
    IUnknown* unknown = nullptr;
    EXPECT_EQ(properties->GetProperty("Cache Stream", &unknown, 1), E_FAIL);

    // A failed open after a good one leaves the object closed too.
    ASSERT_EQ(reader->Open(WriteWav("good.wav", MakeWav({}, Ramp16Stereo(10))).c_str(), nullptr, 0), S_OK);
    TBytes damaged = MakeWav({}, Ramp16Stereo(10));
    // Bytes 32 and 33 of this 44-byte header are nBlockAlign: 12 RIFF header + 8 chunk header + 12
    // into the format record.
    damaged[32] = damaged[33] = 0; // block alignment 0
    // The failed open drops the good file opened before it, so GetSize fails again.
    EXPECT_EQ(reader->Open(WriteWav("damaged.wav", damaged).c_str(), nullptr, 0), E_FAIL);
    EXPECT_EQ(in->GetSize(&value), E_FAIL);
    // A missing path and a directory are both refused.
    EXPECT_EQ(reader->Open((MakeTempFolder("none") / "missing.wav").c_str(), nullptr, 0), E_FAIL);
    EXPECT_EQ(reader->Open(MakeTempFolder("folder").c_str(), nullptr, 0), E_FAIL);
}

TEST(RiffleReader, FormatQueriesSeeksAndReadsFollowTheStreamerRules)
{
    // A PCM format chunk of 18 bytes whose extra size says 22: the record is still 18 bytes.
    TBytes fmt = FormatBody({});
    // Appending 22 as the extra size makes an 18-byte chunk whose extra claims more than the chunk
    // holds.
    PutU16(fmt, 22);
    const TBytes data = Ramp16Stereo(1000);
    // The fact bytes are arbitrary. For PCM the length must not come from them.
    const auto path = WriteWav("song.wav", Riff({Chunk("fmt ", fmt), Chunk("fact", {9, 9, 9, 9}), Chunk("data", data)}));
    auto reader = NewReader();
    ASSERT_EQ(reader->Open(path.c_str(), nullptr, 0), S_OK);
    auto in = reader.As<IInStreamer>();
    auto format = reader.As<IStreamerFormat>();

    std::int32_t size = 0;
    // A null buffer asks for the size. The answer is E_STREAMER_BUFFER with size set to 18, the
    // record without the claimed extra.
    EXPECT_EQ(format->GetFormat(nullptr, &size), E_STREAMER_BUFFER);
    EXPECT_EQ(size, 18);
    WAVEFORMATEX record{};
    // A buffer declared too small also gets E_STREAMER_BUFFER, and size is raised to 18. The next
    // call, with that size, succeeds.
    size = 10;
    EXPECT_EQ(format->GetFormat(&record, &size), E_STREAMER_BUFFER);
    EXPECT_EQ(size, 18);
    EXPECT_EQ(format->GetFormat(&record, &size), S_OK);
    EXPECT_EQ(record.nBlockAlign, 4);
    EXPECT_EQ(record.nSamplesPerSec, 44100u);
    std::int64_t value = 0;
    EXPECT_EQ(format->GetLength(&value), S_OK);
    EXPECT_EQ(value, 1000); // data / block align, not the fact chunk
    // A reader refuses SetLength. The two reserved calls have fixed answers.
    EXPECT_EQ(format->SetLength(5), E_FAIL);
    EXPECT_EQ(format->Reserved1(0), S_FALSE);
    EXPECT_EQ(format->Reserved2(), S_OK);

    struct TSeek
    {
        std::int64_t target, landed;
    };
    // Seeks are in bytes, rounded down to a 4-byte frame and clamped to 0..4000. So 1001 goes to
    // 1000, 4003 and 1<<20 go to 4000, and -5 goes to 0.
    for (const TSeek s : {TSeek{1001, 1000}, TSeek{4003, 4000}, TSeek{1 << 20, 4000}, TSeek{-5, 0}, TSeek{4, 4}}) {
        EXPECT_EQ(in->Seek(s.target, &value), S_OK);
        EXPECT_EQ(value, s.landed) << s.target;
        in->GetPosition(&value);
        EXPECT_EQ(value, s.landed);
    }

    // Reads in uneven pieces give back the data exactly, and stop at the end.
    in->Seek(0, &value);
    TBytes back;
    // The pieces sum to 6021, more than the 4000 data bytes. The reads past the end come back
    // short, and only got bytes are kept.
    for (std::int64_t piece : {1, 7, 1000, 13, 5000}) {
        TBytes buffer(static_cast<std::size_t>(piece));
        std::int64_t got = -1;
        ASSERT_EQ(in->Read(buffer.data(), piece, &got), S_OK);
        back.insert(back.end(), buffer.begin(), buffer.begin() + got);
    }
    EXPECT_EQ(back, data);
    std::int64_t got = -1;
    // At the end a read still succeeds, reporting zero bytes.
    EXPECT_EQ(in->Read(&record, 4, &got), S_OK);
    EXPECT_EQ(got, 0);

    // A demanded format the file does not have: E_STREAMER_FORMAT, and closed.
    TBytes other = FormatBody({1, 44100, 16});
    other.resize(18);
    EXPECT_EQ(reader->Open(path.c_str(), reinterpret_cast<const WAVEFORMATEX*>(other.data()), 0), E_STREAMER_FORMAT);
    // The refused demand also leaves the reader closed.
    EXPECT_EQ(in->GetSize(&value), E_FAIL);
    // The file's own format as a demand is met.
    size = 18;
    // The file's own format record, read back above, is accepted as a demand.
    EXPECT_EQ(reader->Open(path.c_str(), &record, 0), S_OK);
}

TEST(RiffleReader, FloatAndExtensibleFilesOpenInTheirOwnFormat)
{
    for (const TWavSpec& shape : {TWavSpec{2, 48000, 32, true}, TWavSpec{6, 96000, 24, false, true, 0x3F}}) {
        const TBytes data = MakeSamples(shape, 100, nullptr);
        auto reader = NewReader();
        ASSERT_EQ(reader->Open(WriteWav("native.wav", MakeWav(shape, data)).c_str(), nullptr, 0), S_OK);
        std::int32_t size = 0;
        reader.As<IStreamerFormat>()->GetFormat(nullptr, &size);
        // Extensible records are 40 bytes: 18 plus a 22-byte extension. The float record is 18.
        EXPECT_EQ(size, shape.extensible ? 40 : 18);
        std::int64_t bytes = 0;
        reader.As<IInStreamer>()->GetSize(&bytes);
        // GetSize reports data bytes, not the size of the file.
        EXPECT_EQ(bytes, std::int64_t(data.size()));
    }
}

TEST(RiffleReader, ExclusiveOpenFailsWhileAnotherHoldsTheFile)
{
    const auto path = WriteWav("shared.wav", MakeWav({}, Ramp16Stereo(10)));
    auto first = NewReader(), second = NewReader();
    ASSERT_EQ(first->Open(path.c_str(), nullptr, 0), S_OK);
    // The last Open argument asks for exclusive access. It fails while first holds the file, while
    // a shared open succeeds.
    EXPECT_EQ(second->Open(path.c_str(), nullptr, 1), E_FAIL);
    EXPECT_EQ(second->Open(path.c_str(), nullptr, 0), S_OK);
    // Releasing both readers lets go of the file, so an exclusive open then succeeds.
    first = nullptr;
    second = nullptr;
    auto third = NewReader();
    EXPECT_EQ(third->Open(path.c_str(), nullptr, 1), S_OK);
}

TEST(RiffleReader, PositionsPastTwoGibStayPositive)
{
    // 3 GiB of data, beyond the 2^31 limit of a signed 32-bit offset.
    constexpr std::int64_t kData = 3ll << 30;
    TBytes header = Riff({Chunk("fmt ", FormatBody({}))}, std::uint32_t(kData + 36));
    PutId(header, "data");
    PutU32(header, std::uint32_t(kData));
    const auto path = WriteWav("long.wav", header);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(44 + kData)), 0); // sparse
    // 5<<29 is 2.5 GiB, and the extra 4 bytes keep the marker on a frame boundary past 2^31.
    constexpr std::int64_t kMarker = (5ll << 29) + 4; // 2.5 GiB and a frame
    {
        FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_TRUE(f);
        // Writes four marker bytes at data offset kMarker. The rest of the file stays a hole.
        std::fseek(f, static_cast<long>(44 + kMarker), SEEK_SET);
        std::fwrite("\x11\x22\x33\x44", 1, 4, f);
        std::fclose(f);
    }
    auto reader = NewReader();
    ASSERT_EQ(reader->Open(path.c_str(), nullptr, 0), S_OK);
    auto in = reader.As<IInStreamer>();
    std::int64_t value = 0;
    in->GetSize(&value);
    EXPECT_EQ(value, kData);
    reader.As<IStreamerFormat>()->GetLength(&value);
    EXPECT_EQ(value, kData / 4);
    // kMarker + 2 rounds down to the start of its frame.
    EXPECT_EQ(in->Seek(kMarker + 2, &value), S_OK);
    EXPECT_EQ(value, kMarker);
    std::uint8_t bytes[4]{};
    ASSERT_EQ(in->Read(bytes, 4, &value), S_OK);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(bytes[0], 0x11);
    EXPECT_EQ(bytes[3], 0x44);
    in->GetPosition(&value);
    // After a 4-byte read the position is 64-bit and positive: kMarker + 4.
    EXPECT_EQ(value, kMarker + 4);
}

TEST(RiffleReader, CacheStreamIsTheWnxSideFile)
{
    const auto path = WriteWav("cached.wav", MakeWav({}, Ramp16Stereo(10)));
    // The side file is the wave path with ".wav" replaced by ".wnx".
    const std::string side = path.substr(0, path.size() - 4) + ".wnx";
    auto reader = NewReader();
    ASSERT_EQ(reader->Open(path.c_str(), nullptr, 0), S_OK);
    auto properties = reader.As<IStreamerProperties>();
    // Preset to non-null to show that a failed lookup clears the out pointer.
    IUnknown* value = reinterpret_cast<IUnknown*>(1);
    // Mode 1 fails while no side file exists. The lower-case name and mode 3 are refused too, and
    // Title is not a property of this reader.
    EXPECT_EQ(properties->GetProperty("Cache Stream", &value, 1), E_STREAMER_FORMAT); // no side file yet
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(properties->GetProperty("cache stream", &value, 2), E_STREAMER_FORMAT);
    EXPECT_EQ(properties->GetProperty("Cache Stream", &value, 3), E_STREAMER_FORMAT);
    EXPECT_EQ(properties->GetProperty("Title", &value, 1), E_STREAMER_FORMAT);

    // Mode 2 creates the side file and hands out a writable stream.
    ASSERT_EQ(properties->GetProperty("Cache Stream", &value, 2), S_OK);
    {
        // Attach takes the reference GetProperty handed out. The stream is released at the end of
        // the block, before the side file is read back.
        auto stream = TComPtr<IUnknown>::Attach(value).As<IStream>();
        ASSERT_TRUE(stream);
        std::uint32_t written = 0;
        EXPECT_EQ(stream->Write("cache", 5, &written), S_OK);
        EXPECT_EQ(written, 5u);
    }
    EXPECT_EQ(ReadFile(side), (TBytes{'c', 'a', 'c', 'h', 'e'}));
    // Mode 1 now opens the existing side file. Its stream reads "cache" back and refuses writes.
    ASSERT_EQ(properties->GetProperty("Cache Stream", &value, 1), S_OK);
    auto stream = TComPtr<IUnknown>::Attach(value).As<IStream>();
    char text[8]{};
    std::uint32_t read = 0;
    stream->Read(text, sizeof text, &read);
    EXPECT_EQ(std::string(text, read), "cache");
    std::uint32_t written = 0;
    EXPECT_EQ(stream->Write("x", 1, &written), E_FAIL); // opened for reading
}

TEST(RiffleWriter, MillionBytesOfStereoGiveTheHeaderFieldsAndPlayAtTheRightLength)
{
    const auto path = (MakeTempFolder("riffle-writer") / "recording.wav").string();
    TBytes format = FormatBody({});
    format.resize(18);
    const auto* record = reinterpret_cast<const WAVEFORMATEX*>(format.data());
    {
        TComPtr<IOutStreamerOpen> writer;
        ASSERT_EQ(CoCreateInstance(CLSID_mmIOOutStream, nullptr, IOutStreamerOpen::IID, writer.PutVoid()), S_OK);
        auto out = writer.As<IOutStreamer>();
        std::int64_t value = 0;
        // Write before Create fails.
        EXPECT_EQ(out->Write("x", 1, &value), E_FAIL); // not created yet
        // Create refuses a null input format, and an output format whose channel count differs
        // from the input's.
        EXPECT_EQ(writer->Create(path.c_str(), nullptr, nullptr, 0), E_STREAMER_FORMAT);
        TBytes mono = FormatBody({1});
        mono.resize(18);
        EXPECT_EQ(writer->Create(path.c_str(), record, reinterpret_cast<const WAVEFORMATEX*>(mono.data()), 0),
                  E_STREAMER_FORMAT);
        // The same record serves as both input and output format.
        ASSERT_EQ(writer->Create(path.c_str(), record, record, 0), S_OK);
        const TBytes data = Ramp16Stereo(250000);
        std::size_t at = 0;
        // The pieces include lengths that are not whole frames, 3 and 899993. They total 1000000
        // bytes = 250000 frames.
        for (std::size_t piece : {4u, 100000u, 3u, 899993u}) {
            EXPECT_EQ(out->Write(data.data() + at, std::int64_t(piece), &value), S_OK);
            EXPECT_EQ(value, std::int64_t(piece));
            at += piece;
        }
        ASSERT_EQ(at, 1000000u);
        out->GetSize(&value);
        EXPECT_EQ(value, 1000000);
        auto fmt = writer.As<IStreamerFormat>();
        fmt->GetLength(&value);
        EXPECT_EQ(value, 250000);
        // On the writer, Reserved1 and the cache-stream property answer E_NOTIMPL rather than
        // E_FAIL.
        EXPECT_EQ(fmt->Reserved1(0), E_NOTIMPL);
        IUnknown* none = nullptr;
        EXPECT_EQ(writer.As<IStreamerProperties>()->GetProperty("Cache Stream", &none, 1), E_NOTIMPL);
    } // the release closes the file

    const TBytes file = ReadFile(path);
    // Layout: 12 RIFF header, fmt 8+18 at 12, fact 8+4 at 38, data header at 50, samples from 58.
    ASSERT_EQ(file.size(), 12u + 26 + 12 + 8 + 1000000);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    // 1000050 is the file size 1000058 minus the 8-byte RIFF header.
    EXPECT_EQ(GetU32(file, 4), 1000050u);
    EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "fmt ");
    EXPECT_EQ(GetU32(file, 16), 18u);
    EXPECT_EQ(GetU16(file, 20), 1);      // PCM
    EXPECT_EQ(GetU16(file, 22), 2);      // channels
    EXPECT_EQ(GetU32(file, 24), 44100u); // rate
    EXPECT_EQ(GetU32(file, 28), 176400u);
    EXPECT_EQ(GetU16(file, 32), 4);
    EXPECT_EQ(GetU16(file, 34), 16);
    EXPECT_EQ(std::string(file.begin() + 38, file.begin() + 42), "fact");
    EXPECT_EQ(GetU32(file, 42), 4u);
    EXPECT_EQ(GetU32(file, 46), 250000u);
    EXPECT_EQ(std::string(file.begin() + 50, file.begin() + 54), "data");
    EXPECT_EQ(GetU32(file, 54), 1000000u);
    EXPECT_EQ(GetU16(file, 58 + 4 * 1234), 1234); // frame 1234's left sample

    // Where sox or ffprobe is installed, each must read 250000 frames, and sox must read a 44100
    // Hz rate.
    if (::access("/usr/bin/sox", X_OK) == 0) {
        EXPECT_EQ(RunCommand("sox --i -s '" + path + "' 2>&1"), "250000\n");
        EXPECT_EQ(RunCommand("sox --i -r '" + path + "' 2>&1"), "44100\n");
    }
    if (::access("/usr/bin/ffprobe", X_OK) == 0) {
        const std::string duration =
            RunCommand("ffprobe -v error -show_entries stream=duration_ts -of default=nw=1:nk=1 '" + path + "' 2>&1");
        EXPECT_EQ(duration, "250000\n");
    }
}

TEST(RiffleWriter, SetLengthGoesIntoTheFactChunk)
{
    const auto path = (MakeTempFolder("riffle-fact") / "set.wav").string();
    TBytes format = FormatBody({});
    format.resize(18);
    {
        TComPtr<IOutStreamerOpen> writer;
        ASSERT_EQ(CoCreateInstance(CLSID_mmIOOutStream, nullptr, IOutStreamerOpen::IID, writer.PutVoid()), S_OK);
        ASSERT_EQ(writer->Create(path.c_str(), reinterpret_cast<const WAVEFORMATEX*>(format.data()), nullptr, 0), S_OK);
        std::int64_t written = 0;
        writer.As<IOutStreamer>()->Write("abcdefgh", 8, &written);
        EXPECT_EQ(writer.As<IStreamerFormat>()->SetLength(77), S_OK);
    }
    // SetLength replaces the count the writer would otherwise store, 8 bytes / 4 = 2. Offset 46 is
    // the fact value.
    EXPECT_EQ(GetU32(ReadFile(path), 46), 77u);
}

namespace {

using TEntryPoint = HRESULT (*)();

// Loads the built plug-in and looks up an exported entry by name. Returns null if the load or the
// lookup fails.
TEntryPoint RiffleEntry(const char* name)
{
    const auto library = BuildTree() / "plugins" / "libriffle.so";
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle ? reinterpret_cast<TEntryPoint>(::dlsym(handle, name)) : nullptr;
}

} // namespace

TEST(RiffleRegistration, WritesAndRemovesExactlyItsKeys)
{
    auto unregisterServer = RiffleEntry("DllUnregisterServer");
    auto registerServer = RiffleEntry("DllRegisterServer");
    ASSERT_TRUE(unregisterServer && registerServer);
    auto& store = platform::MachineStore();
    // Streamer-registry key prefix, so extension names can be appended.
    const std::string input = std::string(kStreamerRegistryKey) + "\\";
    const std::string inId = GuidToString(CLSID_mmIOInStream), outId = GuidToString(CLSID_mmIOOutStream);

    // Register, add entries of another class, then snapshot. The snapshot is the registered state
    // plus those foreign entries.
    ASSERT_EQ(registerServer(), S_OK);
    // Another class's entries, and a second entry carrying the reader's identifier in lower case.
    store.Write(input + "Default", "CLSID", platform::TRegValue::String(GuidToString(CLSID_DShowStream)));
    store.Write(input + "Default", "Default", platform::TRegValue::String(""));
    store.Write(input + ".MP3", "CLSID", platform::TRegValue::String(GuidToString(CLSID_DShowStream)));
    const platform::TRegTree registered = store.Main().Snapshot();
    // Added after the snapshot, with the reader's identifier lower-cased. Unregister must match
    // identifiers regardless of case for ".WAVE" to go.
    store.Write(input + ".WAVE", "CLSID", platform::TRegValue::String(platform::FoldCase(inId)));

    const std::string classes = "Software\\Classes\\";
    EXPECT_EQ(registered.Find(input + ".WAV", "CLSID")->text, inId);
    EXPECT_EQ(registered.Find(input + ".WAV", "Default")->text, "Default");
    EXPECT_EQ(registered.Find(classes + "CLSID\\" + inId + "\\InprocServer32", "ThreadingModel")->text, "Both");
    EXPECT_EQ(registered.Find(classes + "CLSID\\" + inId + "\\InprocServer32", "")->text,
              std::filesystem::canonical(BuildTree() / "plugins" / "libriffle.so").string());
    EXPECT_EQ(registered.Find(classes + "CLSID\\" + inId + "\\ProgID", "")->text, "Riffle.mmIOInStream");
    EXPECT_EQ(registered.Find(classes + "Riffle.mmIOInStream\\Clsid", "")->text, inId);
    EXPECT_EQ(registered.Find(classes + "CLSID\\" + outId + "\\ProgID", "")->text, "Riffle.mmIOOutStream");
    EXPECT_EQ(registered.Find(classes + "Riffle.mmIOOutStream\\Clsid", "")->text, outId);
    EXPECT_FALSE(registered.KeyExists(input + ".WAVE"));
    // The writer has no streamer-registry entry.
    for (const std::string& name : registered.SubkeyNames(kStreamerRegistryKey))
        EXPECT_NE(platform::FoldCase(registered.Find(input + name, "CLSID")->text), platform::FoldCase(outId));

    ASSERT_EQ(unregisterServer(), S_OK);
    // Expected state: the snapshot minus each key the plug-in owns. DeleteKey answering true shows
    // each key was present.
    platform::TRegTree expected = registered;
    for (const std::string& key :
         {input + ".WAV", classes + "CLSID\\" + inId, classes + "CLSID\\" + outId, classes + "Riffle.mmIOInStream",
          classes + "Riffle.mmIOOutStream", classes + "TypeLib\\" + GuidToString(LIBID_Riffle)})
        EXPECT_TRUE(expected.DeleteKey(key)) << key;
    // Equality shows nothing else was touched: ".WAVE" is gone, while "Default" and ".MP3" remain.
    EXPECT_EQ(store.Main().Snapshot(), expected); // ".WAVE" went too; "Default" and ".MP3" stay

    ASSERT_EQ(registerServer(), S_OK);
    // Registering again reproduces the snapshot exactly, foreign entries included.
    EXPECT_EQ(store.Main().Snapshot(), registered);
}
