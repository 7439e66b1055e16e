/*
 * Checks TFIFO, a byte queue that `Write`s at the back and `Peek`s, `Read`s or `Remove`s at the
 * front. One test pushes 50000 numbered bytes through writes and reads of mismatched sizes and
 * compares the two ends. The other checks what the queue keeps after it is drained and after
 * `Clear`.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "plugins/graphreel/Fifo.h"

using tornel::plugins::TFIFO;

TEST(Fifo, KeepsOrderAcrossUnevenWritesAndReads)
{
    TFIFO fifo;
    std::vector<std::uint8_t> in(50000);
    // `iota` into bytes wraps every 256, so values repeat, but any reordering or loss of a block
    // still shows in the final comparison.
    std::iota(in.begin(), in.end(), 0);
    std::vector<std::uint8_t> out;
    std::size_t written = 0;
    // The write sizes cycle with period 6 and the read sizes with period 5, so the pairing of a
    // write with a read only repeats every 30 rounds.
    const std::size_t writes[] = {1, 4095, 4096, 4097, 10000, 3};
    const std::size_t reads[] = {7, 4096, 1, 9000, 5000};
    // The loop runs until every byte has been written and the queue is drained, so reads go on
    // after the last write.
    for (int round = 0; written < in.size() || fifo.Size() > 0; ++round) {
        const std::size_t w = std::min(writes[round % 6], in.size() - written);
        fifo.Write(in.data() + written, w);
        written += w;
        std::vector<std::uint8_t> buffer(reads[round % 5]);
        std::vector<std::uint8_t> peeked(buffer.size());
        // `Peek` must give the same count and the same bytes that the following `Read` consumes.
        const std::size_t p = fifo.Peek(peeked.data(), peeked.size());
        const std::size_t r = fifo.Read(buffer.data(), buffer.size());
        ASSERT_EQ(p, r);
        ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + r, peeked.begin()));
        out.insert(out.end(), buffer.begin(), buffer.begin() + r);
        ASSERT_EQ(fifo.Size(), written - out.size());
    }
    EXPECT_EQ(out, in);
}

TEST(Fifo, RecyclesAtMostSixteenPages)
{
    TFIFO fifo;
    std::vector<std::uint8_t> data(TFIFO::kPageSize * 40, 1);
    fifo.Write(data.data(), data.size());
    // Asking to remove 100 bytes more than the queue holds removes only the 40 pages' worth it
    // has.
    EXPECT_EQ(fifo.Remove(data.size() + 100), data.size());
    EXPECT_EQ(fifo.Size(), 0u);
    EXPECT_EQ(fifo.FreePages(), TFIFO::kMaxFreePages);
    fifo.Write(data.data(), 10);
    fifo.Clear();
    EXPECT_EQ(fifo.Size(), 0u);
    std::uint8_t byte = 0;
    EXPECT_EQ(fifo.Read(&byte, 1), 0u);
}
