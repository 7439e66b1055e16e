// The decode path of the decoding plug-ins: open, length probe, convert, seek, over arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugins/sinklet/DecodeGraph.h"

using tornel::plugins::EGraphError;
using tornel::plugins::TDecodeGraph;

// Each run opens the input as an in-memory stream, configures the output, pulls up to 400 steps,
// seeks to the middle and pulls up to 100 more. It then reads a tag. Any EGraphError ends the run
// quietly.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Inputs over 1u << 20 = 1,048,576 bytes are skipped, so that one run stays short.
    if (size > (1u << 20)) return 0;
    try {
        TDecodeGraph graph;
        graph.OpenMemory({data, size});
        graph.Configure(44100, 2, 16);
        std::vector<std::uint8_t> out;
        std::size_t total = 0;
        for (int i = 0; i < 400 && graph.Next(out) == TDecodeGraph::TStep::Data; ++i) total += out.size();
        // With 16-bit stereo output configured above, one frame is 2 channels × 2 bytes = 4 bytes.
        // A byte total such as 4098 traps.
        if (total % 4 != 0) __builtin_trap(); // whole frames only
        graph.Seek(graph.LengthFrames() / 2);
        for (int i = 0; i < 100 && graph.Next(out) == TDecodeGraph::TStep::Data; ++i)
            if (out.size() % 4 != 0) __builtin_trap();
        graph.Tag("Title");
    } catch (const EGraphError&) {
    }
    return 0;
}
