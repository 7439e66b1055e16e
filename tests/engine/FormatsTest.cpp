/*
 * Checks the wave-format helpers, the volume conversions and the buffer memory against worked
 * numbers. The format tests build formats with NewPcmFormat and NewExtensibleFormat, then check
 * sizes, derived fields, comparison and cloning, with null counted as a valid "no format". The
 * buffer tests write through Lock and Unlock and read back through LockFront and UnlockFront.
 * Those tests show that a lock writes to a separate copy that reaches the front only at Unlock.
 * SetFormat keeps only plain PCM.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/formats/BufferMemory.h"
#include "platform/formats/DSHelpers.h"
#include "platform/formats/WaveFormats.h"

using namespace tornel::engine;
using tornel::streams::WAVEFORMATEXTENSIBLE;

TEST(WaveFormats, SizesCopiesAndComparison)
{
    TFormat pcm = NewPcmFormat(44100, 16, 2);
    // A plain PCM format counts only its 18-byte base, whatever cbSize says.
    EXPECT_EQ(FormatSize(pcm.get()), 18u);
    EXPECT_EQ(pcm->nBlockAlign, 4);
    // 44100 frames times 4 bytes (2 channels of 16 bits) gives 176400.
    EXPECT_EQ(pcm->nAvgBytesPerSec, 176400u);
    pcm->cbSize = 22; // ignored for plain PCM
    EXPECT_EQ(FormatSize(pcm.get()), 18u);

    TFormat ext = NewExtensibleFormat(44100, 16, 2);
    // 18 base bytes plus 22 extension bytes.
    EXPECT_EQ(FormatSize(ext.get()), 40u);
    // Same rate, bits and channels but a different layout, so they do not compare equal.
    EXPECT_FALSE(SameFormat(NewPcmFormat(44100, 16, 2).get(), ext.get()));
    EXPECT_TRUE(SameFormat(nullptr, nullptr));
    EXPECT_FALSE(SameFormat(nullptr, ext.get()));
    TFormat copy = CloneFormat(ext.get());
    // The clone is a separate allocation with equal content.
    EXPECT_NE(copy.get(), ext.get());
    EXPECT_TRUE(SameFormat(copy.get(), ext.get()));
    EXPECT_EQ(CloneFormat(nullptr), nullptr);
}

TEST(WaveFormats, ExtensibleChannelMasks)
{
    const struct
    {
        std::uint16_t channels;
        std::uint32_t mask;
    } cases[] = {{2, 0x3}, {4, 0x33}, {6, 0x3F}, {8, 0xFF}, {3, 0x3}, {1, 0x3}};
    for (const auto& c : cases) {
        TFormat format = NewExtensibleFormat(48000, 16, c.channels);
        const WAVEFORMATEXTENSIBLE* ext = AsExtensible(format.get());
        ASSERT_NE(ext, nullptr);
        EXPECT_EQ(ext->dwChannelMask, c.mask) << c.channels;
        EXPECT_EQ(ext->Format.nBlockAlign, c.channels * 2);
        EXPECT_EQ(ext->SubFormat, tornel::streams::KSDATAFORMAT_SUBTYPE_PCM);
    }
}

TEST(DSHelpers, PercentAndAttenuation)
{
    const struct
    {
        int percent, attenuation;
    } both[] = {{100, 0}, {10, -2000}, {1, -4000}, {0, -10000}};
    for (const auto& c : both) EXPECT_EQ(PercentToAttenuation(c.percent), c.attenuation) << c.percent;
    EXPECT_EQ(PercentToAttenuation(-7), -10000);
    EXPECT_EQ(AttenuationToPercent(0), 100);
    EXPECT_EQ(AttenuationToPercent(-2000), 10);
    EXPECT_EQ(AttenuationToPercent(-10000), 0);
    EXPECT_EQ(AttenuationToPercent(500), 100);
    // Every whole percent must survive the round trip exactly, so rounding on either side may not
    // lose a step.
    for (int p = 1; p <= 100; ++p) EXPECT_EQ(AttenuationToPercent(PercentToAttenuation(p)), p);
}

TEST(BufferMemory, WrappedLockAppearsInTheFrontOnlyAtUnlock)
{
    TBufferMemory memory(64, 0);
    void *p1, *p2;
    std::uint32_t l1, l2;
    // Eight bytes from offset 60 in a 64-byte buffer wrap: bytes 60 to 63 come first, then bytes 0
    // to 3.
    ASSERT_EQ(memory.Lock(60, 8, 0, &p1, &l1, &p2, &l2), tornel::com::S_OK);
    EXPECT_EQ(l1, 4u);
    EXPECT_EQ(l2, 4u);
    std::memset(p1, 0xAA, l1);
    std::memset(p2, 0xBB, l2);
    const std::uint8_t* front = memory.LockFront();
    // Writes go to a separate copy, so the front still shows zero until Unlock.
    EXPECT_EQ(front[60], 0);
    memory.UnlockFront();
    memory.Unlock(p1, l1, p2, l2);
    front = memory.LockFront();
    EXPECT_EQ(front[60], 0xAA);
    EXPECT_EQ(front[63], 0xAA);
    EXPECT_EQ(front[0], 0xBB);
    EXPECT_EQ(front[3], 0xBB);
    EXPECT_EQ(front[4], 0);
    memory.UnlockFront();

    // The whole-buffer flag ignores offset and size, giving one 64-byte region and no second one.
    ASSERT_EQ(memory.Lock(0, 0, DSBLOCK_ENTIREBUFFER, &p1, &l1, &p2, &l2), tornel::com::S_OK);
    EXPECT_EQ(l1, 64u);
    EXPECT_EQ(p2, nullptr);
    // 65 bytes exceed the 64-byte buffer.
    EXPECT_EQ(memory.Lock(0, 65, 0, &p1, &l1, &p2, &l2), tornel::com::E_INVALIDARG);
}

TEST(BufferMemory, AcceptsPlainPcmOnlyAndRecomputesBlockAlign)
{
    TBufferMemory memory(64, 7);
    EXPECT_EQ(memory.GetFlags(), 7u);
    TFormat odd = NewPcmFormat(44100, 16, 2);
    odd->nBlockAlign = 3;
    ASSERT_EQ(memory.SetFormat(odd.get()), tornel::com::S_OK);
    // The block align is recomputed as 2 channels times 2 bytes, not taken from the format.
    EXPECT_EQ(memory.GetBlockAlign(), 4);
    EXPECT_EQ(memory.GetSampleRate(), 44100u);
    EXPECT_EQ(memory.SetFormat(NewExtensibleFormat(44100, 16, 2).get()), DSERR_BADFORMAT);
    // After the rejected format, no format is reported, although one was accepted before.
    EXPECT_EQ(memory.GetFormat(), nullptr);
    EXPECT_EQ(memory.SetFormat(nullptr), DSERR_BADFORMAT);
}
