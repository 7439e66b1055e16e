// The decoding graph on its own, built into this program: in the suite's address-sanitizer
// build of it, every run checks the glue around FFmpeg on damaged input for memory faults.

#include <gtest/gtest.h>

#include <random>

#include "plugins/sinklet/DecodeGraph.h"
#include "tests/plugins/ffmpeg/FfmpegFixtures.h"
#include "tests/support/TestFolders.h"

using namespace tornel;
using namespace tornel::plugins;
using namespace tornel::test;

namespace {

// Decodes everything; answers the last step and the frames delivered.
TDecodeGraph::TStep DecodeAll(TDecodeGraph& graph, std::int64_t* frames)
{
    // `out` is reused for every call; each `Next` refills it, and its size divided by 4 counts
    // frames of 16-bit stereo, as set by `Configure(44100, 2, 16)`.
    std::vector<std::uint8_t> out;
    *frames = 0;
    // The 100000-step cap stops a graph that keeps answering `Data` from hanging the test;
    // returning `Data` then makes the callers' `EXPECT_NE` fail.
    for (int i = 0; i < 100000; ++i) {
        const auto step = graph.Next(out);
        *frames += static_cast<std::int64_t>(out.size() / 4);
        // Any step other than `Data` (`End` or `Failed`) ends the decode; its last `out` is
        // counted first.
        if (step != TDecodeGraph::TStep::Data) return step;
    }
    return TDecodeGraph::TStep::Data;
}

TEST(DecodeGraph, DamagedFilesFailWithAMessage)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto folder = MakeTempFolder("graph-damage");
    const auto mp3 = ReadFile(MakeTone(folder, "tone.mp3", 44100, 2, "-c:a libmp3lame -b:a 128k"));
    const auto wma = ReadFile(MakeTone(folder, "tone.wma", 44100, 2, "-c:a wmav2 -b:a 128k"));
    ASSERT_FALSE(mp3.empty());
    ASSERT_FALSE(wma.empty());
    // A fixed seed makes the noise file the same bytes on every run.
    std::mt19937 random(3);
    std::vector<unsigned char> noise(100000);
    for (auto& b : noise) b = static_cast<unsigned char>(random());
    // MP3 frames with their payload scrambled: headers intact, contents garbage.
    std::vector<unsigned char> scrambled = mp3;
    // From byte 2000 on, every 7th byte is XORed with 0x5A (bytes 2000, 2007, 2014, …), so the
    // file's first 2000 bytes stay as encoded.
    for (std::size_t i = 2000; i < scrambled.size(); i += 7) scrambled[i] ^= 0x5A;

    const struct
    {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"empty.mp3", {}},
        {"noise.mp3", noise},
        {"cut.wma", {wma.begin(), wma.begin() + 1500}},
        {"half.mp3", {mp3.begin(), mp3.begin() + static_cast<std::ptrdiff_t>(mp3.size() / 2)}},
        {"scrambled.mp3", scrambled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder / c.name;
        WriteFile(file, c.bytes);
        TDecodeGraph graph;
        // A file that cannot be opened or configured must throw `EGraphError`; since `file` ends
        // in `c.name`, the message is expected to carry the path.
        try {
            graph.OpenFile(file.string());
            graph.Configure(44100, 2, 16);
        } catch (const EGraphError& e) {
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
            continue;
        }
        // What opens plays to an end (a cut file ends with its failure), and seeks stay safe.
        std::int64_t frames = 0;
        const auto step = DecodeAll(graph, &frames);
        EXPECT_NE(step, TDecodeGraph::TStep::Data);
        if (step == TDecodeGraph::TStep::Failed) {
            EXPECT_FALSE(graph.ErrorText().empty());
        }
        // Seeking to 0, to a third and to the very end of the declared length must each still
        // decode to `End` or `Failed`, never run on.
        for (std::int64_t target : {std::int64_t{0}, graph.LengthFrames() / 3, graph.LengthFrames()}) {
            graph.Seek(target);
            EXPECT_NE(DecodeAll(graph, &frames), TDecodeGraph::TStep::Data);
        }
    }
}

TEST(DecodeGraph, OpensFromMemoryAsFromAFile)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto folder = MakeTempFolder("graph-memory");
    const auto file = MakeTone(folder, "tone.ogg", 44100, 2, "-c:a libvorbis");
    ASSERT_FALSE(file.empty());
    const auto bytes = ReadFile(file);

    // Both graphs decode the same Vorbis bytes, one by path and one from the buffer `bytes`.
    TDecodeGraph fromFile, fromMemory;
    fromFile.OpenFile(file.string());
    fromMemory.OpenMemory({bytes.data(), bytes.size()});
    fromFile.Configure(44100, 2, 16);
    fromMemory.Configure(44100, 2, 16);
    EXPECT_EQ(fromFile.LengthFrames(), fromMemory.LengthFrames());
    EXPECT_EQ(fromMemory.Tag("Title"), "Test Tone");
    std::int64_t a = 0, b = 0;
    EXPECT_EQ(DecodeAll(fromFile, &a), TDecodeGraph::TStep::End);
    EXPECT_EQ(DecodeAll(fromMemory, &b), TDecodeGraph::TStep::End);
    EXPECT_EQ(a, b);
    // The decoded frame count must match the length declared after `Configure`, and both routes
    // must agree on it.
    EXPECT_EQ(a, fromFile.LengthFrames());
}

} // namespace
