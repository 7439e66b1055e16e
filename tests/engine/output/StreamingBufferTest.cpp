// The streaming buffer, heard through test-clocked devices.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "engine/StreamingBuffer.h"
#include "platform/com/ComCreate.h"
#include "platform/sound/SoundSystem.h"

namespace tornel::engine {
namespace {

using namespace platform::sound;

// A null-backend sound system at 44100 Hz with the given channel count. It runs on the test clock,
// which advances only when a test calls Advance.
std::shared_ptr<TSoundSystem> Clocked(std::uint32_t channels)
{
    TClockedOptions options;
    options.channels = channels;
    options.rate = 44100;
    options.testClock = true;
    return std::make_shared<TSoundSystem>(MakeNullBackend(options));
}

// A set with one channel per pair of the system's first device, or the given pairs.
com::TComPtr<IDirectSoundSet> SetOf(TSoundSystem& system, std::vector<std::int32_t> pairs)
{
    // Each pair gets a device freshly created from the system. EXPECT is used instead of ASSERT
    // because gtest's ASSERT needs a void function.
    std::vector<com::TComPtr<IDirectSoundChannel>> channels;
    for (std::int32_t pair : pairs) {
        com::TComPtr<IDirectSound8> device;
        EXPECT_EQ(system.Create(nullptr, device.Put()), DS_OK);
        // The channel gets its pair index and the device's pair count, which sets how many pairs
        // its buffers hold.
        channels.push_back(MakeDirectSoundChannel(com::TComPtr<IDirectSound>(device), pair, PairCountOf(device.Get())));
    }
    return MakeDirectSoundSet(channels);
}

// A ring description for stereo 44100 Hz audio at the given sample size. The format lives in the
// same object, since the description points at it.
struct TSong
{
    WAVEFORMATEX format{};
    DSBUFFERDESC description;
    explicit TSong(std::uint32_t ringBytes, std::uint16_t bits = 16)
    {
        FillPcmFormat(44100, bits, 2, format);
        description.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2;
        description.dwBufferBytes = ringBytes;
        description.lpwfxFormat = &format;
    }
};

// A reader that numbers its frames: each 16-bit stereo frame holds its stream frame number
// (low 16 bits) in both samples; it delivers at most `left` bytes in all and answers one seek
// entry per read, forwards from `position`.
struct TCountingReader
{
    std::int64_t position = 0;
    std::int64_t left = INT64_MAX;
    static std::uint32_t Read(void* self, void* destination, std::uint32_t bytes, TSeekData& entries)
    {
        auto* r = static_cast<TCountingReader*>(self);
        // A read never delivers more than left, so a short read marks the end of the song.
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(bytes, r->left));
        auto* samples = static_cast<std::int16_t*>(destination);
        // n / 4 frames are written, and the frame number is the stream byte position over 4.
        for (std::uint32_t i = 0; i < n / 4; ++i) {
            // The number is masked to 15 bits so it stays non-negative as an int16.
            const auto v = static_cast<std::int16_t>((r->position / 4 + i) & 0x7FFF);
            samples[2 * i] = v;
            samples[2 * i + 1] = v;
        }
        // An empty read adds no seek entry.
        if (n > 0) entries.SeekPut(0, 1, r->position);
        r->position += n;
        r->left -= n;
        return n;
    }
};

// Locking the entire buffer yields one region covering the whole ring; the bytes are copied out
// before unlocking.
std::vector<std::uint8_t> Contents(IDirectSoundBuffer* buffer)
{
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t n1 = 0, n2 = 0;
    EXPECT_EQ(buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(p1), static_cast<std::uint8_t*>(p1) + n1);
    // Unlocking with 0 written bytes leaves the ring as it was.
    buffer->Unlock(p1, 0, p2, 0); // read only: nothing written
    return bytes;
}

TEST(StreamingBuffer, AWrappingFillAnswersTheSeekMapOnBothSides)
{
    auto system = Clocked(2);
    auto set = SetOf(*system, {0});
    TSong song(4000);
    TStreamingBuffer buffer;
    buffer.Configure(set.Get(), song.description, nullptr);
    // Right after Configure, the play and write cursors both sit at 0.
    EXPECT_EQ(buffer.FreeBytes(), 0u) << "equal cursors: nothing free";
    TCountingReader reader;
    buffer.Fill(3000, &TCountingReader::Read, &reader);
    EXPECT_EQ(buffer.WriteCursor(), 3000u);
    // The next fill wraps: 1000 bytes of tail, then 1000 bytes of head.
    buffer.Fill(2000, &TCountingReader::Read, &reader);
    // The write cursor wraps: (3000 + 2000) mod 4000 = 1000.
    EXPECT_EQ(buffer.WriteCursor(), 1000u);
    std::int64_t position = -1;
    ASSERT_TRUE(buffer.PositionAt(3500, position));
    // The reader starts at stream position 0, so the first lap's ring offsets equal their stream
    // positions.
    EXPECT_EQ(position, 3500);
    ASSERT_TRUE(buffer.PositionAt(500, position));
    // The head was read after 3000 + 1000 bytes, so ring offset 500 maps to 4000 + 500.
    EXPECT_EQ(position, 4500) << "the head holds what was read after the tail";
    ASSERT_TRUE(buffer.PositionAt(1500, position));
    EXPECT_EQ(position, 1500) << "past the write cursor the previous lap still answers";
    const auto ring = Contents(buffer.Buffers()[0].Get());
    std::int16_t sample = 0;
    // Byte 3996 is the ring's last frame, stream byte 3996, which is frame 999.
    std::memcpy(&sample, &ring[3996], 2);
    EXPECT_EQ(sample, 999) << "tail written first";
    // Byte 0 holds stream byte 4000, which is frame 1000.
    std::memcpy(&sample, &ring[0], 2);
    EXPECT_EQ(sample, 1000) << "head written second";
}

TEST(StreamingBuffer, AShortReadLeavesSilenceAndAStillPosition)
{
    for (std::uint16_t bits : {16, 8}) {
        SCOPED_TRACE(bits);
        auto system = Clocked(2);
        auto set = SetOf(*system, {0});
        TSong song(4000, bits);
        TStreamingBuffer buffer;
        buffer.Configure(set.Get(), song.description, nullptr);
        // Unsigned 8-bit silence is 128; signed 16-bit silence is 0.
        EXPECT_EQ(buffer.SilenceByte(), bits == 8 ? 128 : 0);
        TCountingReader reader;
        // Only 1000 of the 4000 requested bytes arrive.
        reader.left = 1000; // the end of the song
        buffer.Fill(4000, &TCountingReader::Read, &reader);
        const auto ring = Contents(buffer.Buffers()[0].Get());
        for (std::size_t i = 1000; i < ring.size(); ++i) ASSERT_EQ(ring[i], buffer.SilenceByte()) << i;
        std::int64_t position = -1;
        ASSERT_TRUE(buffer.PositionAt(999, position));
        EXPECT_EQ(position, 999);
        ASSERT_TRUE(buffer.PositionAt(3000, position));
        // Every offset past the delivered data answers the end position, 1000.
        EXPECT_EQ(position, 1000) << "the audible position stops at the end";
    }
}

TEST(StreamingBuffer, APairOneBufferHoldsEachFrameInTheSecondSlot)
{
    auto system = Clocked(4);
    auto set = SetOf(*system, {0, 1});
    TSong song(4000);
    TStreamingBuffer buffer;
    buffer.Configure(set.Get(), song.description, nullptr);
    TCountingReader reader;
    // Starting at byte 4 makes the first frame number 1, so a slot holding zeros is one that
    // nothing wrote.
    reader.position = 4; // frame numbers start at 1: no frame is all zeros
    buffer.Fill(4000, &TCountingReader::Read, &reader);
    for (int pair : {0, 1}) {
        const auto ring = Contents(buffer.Buffers()[pair].Get());
        // Each device buffer holds two pairs, so each frame is 8 bytes wide: 1000 frames take 8000
        // bytes, and pair p of frame f sits at byte (2f + p) * 4.
        ASSERT_EQ(ring.size(), 8000u);
        for (std::size_t f = 0; f < 1000; ++f) {
            std::int16_t mine[2], other[2];
            std::memcpy(mine, &ring[(2 * f + pair) * 4], 4);
            std::memcpy(other, &ring[(2 * f + 1 - pair) * 4], 4);
            ASSERT_EQ(mine[0], static_cast<std::int16_t>(f + 1)) << "pair " << pair << " frame " << f;
            ASSERT_EQ(mine[1], static_cast<std::int16_t>(f + 1));
            // The other pair's slot stays silent in this buffer.
            ASSERT_EQ(other[0], 0);
            ASSERT_EQ(other[1], 0);
        }
    }
}

TEST(StreamingBuffer, ReconfiguringKeepsTheDeviceBuffersButStartsAfresh)
{
    auto system = Clocked(2);
    // Both channels use pair 0, each on its own device.
    auto set = SetOf(*system, {0, 0});
    TSong song(8820);
    TStreamingBuffer buffer;
    buffer.Configure(set.Get(), song.description, nullptr);
    // The allowed frequency range is 100 to 200000 Hz.
    EXPECT_EQ(buffer.MinFrequency(), 100u);
    EXPECT_EQ(buffer.MaxFrequency(), 200000u);
    const auto first = buffer.Buffers();
    TCountingReader reader;
    buffer.Fill(8820, &TCountingReader::Read, &reader);
    buffer.SetFrequency(30000);
    buffer.SetChannelVolume(1, -1200);
    buffer.Play();
    // Plays 1000 frames on the test clock.
    system->TestClock()->Advance(1000);
    EXPECT_TRUE(buffer.IsPlaying());
    EXPECT_GT(buffer.PlayCursor(), 0u);

    // Configuring again with the same description reuses the device buffers, but cursors, playing
    // state, frequency and volumes all return to their starting values.
    buffer.Configure(set.Get(), song.description, nullptr);
    ASSERT_EQ(buffer.Buffers().size(), 2u);
    EXPECT_EQ(buffer.Buffers()[0].Get(), first[0].Get()) << "the same device buffers";
    EXPECT_FALSE(buffer.IsPlaying());
    EXPECT_EQ(buffer.PlayCursor(), 0u);
    EXPECT_EQ(buffer.WriteCursor(), 0u);
    // The frequency goes back to the format's rate, and the volume goes back to 0.
    EXPECT_EQ(buffer.GetFrequency(), 44100u);
    EXPECT_EQ(buffer.GetChannelVolume(1), 0);
    EXPECT_EQ(buffer.AudiblePosition(), 0);

    TSong other(4410);
    buffer.Configure(set.Get(), other.description, nullptr);
    // A different ring size means new device buffers are made.
    EXPECT_NE(buffer.Buffers()[0].Get(), first[0].Get()) << "a new description makes new buffers";
}

TEST(StreamingBuffer, TheAudiblePositionFollowsWhatIsHeard)
{
    auto system = Clocked(2);
    auto set = SetOf(*system, {0});
    // 4410 frames of 4 bytes make 17640 bytes, which is 100 ms.
    TSong song(17640); // 100 ms
    TStreamingBuffer buffer;
    buffer.Configure(set.Get(), song.description, nullptr);
    TCountingReader reader;
    // Starting far from 0 keeps stream positions apart from ring offsets.
    reader.position = 1'000'000;
    buffer.Fill(song.description.dwBufferBytes, &TCountingReader::Read, &reader);
    buffer.Play();
    auto& clock = *system->TestClock();
    // The device plays in blocks of 441 frames, so play advances a block at a time.
    clock.SetBlockFrames(441);
    for (int pass = 1; pass <= 20; ++pass) {
        clock.Advance(882); // 20 ms
        buffer.Fill(buffer.FreeBytes(), &TCountingReader::Read, &reader);
        const std::int64_t heard = buffer.AudiblePosition() - 1'000'000;
        // Each pass plays 882 frames of 4 bytes, which bounds how far the audible position can
        // have moved.
        EXPECT_LE(heard, pass * 882 * 4) << "never ahead of what was played";
        // The slack allows one 441-frame block plus 64 bytes.
        EXPECT_GE(heard, pass * 882 * 4 - 441 * 4 - 64) << "at most a block behind";
    }
}

TEST(StreamingBuffer, TheRecordingTapGetsItsOwnBufferAndTheRecordedVolume)
{
    auto system = Clocked(2);
    auto set = SetOf(*system, {0, 0});
    // The tap records the set's second channel.
    auto recorded = ChannelAt(set.Get(), 1);

    // A stand-in tap: its buffers are ordinary device buffers made on Initialize.
    class TStandInTap : public IRecordingTap
    {
    public:
        TStandInTap(TSoundSystem& system, com::TComPtr<IDirectSoundChannel> channel) : m_system(system), m_channel(channel) {}
        com::TComPtr<IDirectSoundChannel> RecordedChannel() override { return m_channel; }
        // The base makes no buffer; TTapHook below overrides this to make one.
        com::TComPtr<IDirectSoundBuffer> CreateTapBuffer() override { return nullptr; }
        TSoundSystem& m_system;
        com::TComPtr<IDirectSoundChannel> m_channel;
        // Counts the tap buffers the factory has made.
        int made = 0;
    };
    // Wraps a device buffer that is created only when Initialize passes in the description; every
    // other call forwards to that inner buffer.
    struct TDeferred final : com::TComObject<IDirectSoundBuffer>
    {
        TStandInTap* tap;
        com::TComPtr<IDirectSoundBuffer> inner;
        explicit TDeferred(TStandInTap* t) : tap(t) {}
        HRESULT Initialize(IDirectSound*, const DSBUFFERDESC* d) noexcept override
        {
            com::TComPtr<IDirectSound8> device;
            // Each tap buffer gets its own device from the same system.
            tap->m_system.Create(nullptr, device.Put());
            return device->CreateSoundBuffer(d, inner.Put(), nullptr);
        }
        HRESULT GetCaps(DSBCAPS* c) noexcept override { return inner->GetCaps(c); }
        HRESULT GetCurrentPosition(std::uint32_t* p, std::uint32_t* w) noexcept override { return inner->GetCurrentPosition(p, w); }
        HRESULT GetFormat(WAVEFORMATEX* f, std::uint32_t a, std::uint32_t* w) noexcept override { return inner->GetFormat(f, a, w); }
        HRESULT GetVolume(std::int32_t* v) noexcept override { return inner->GetVolume(v); }
        HRESULT GetPan(std::int32_t* p) noexcept override { return inner->GetPan(p); }
        HRESULT GetFrequency(std::uint32_t* f) noexcept override { return inner->GetFrequency(f); }
        HRESULT GetStatus(std::uint32_t* s) noexcept override { return inner->GetStatus(s); }
        HRESULT Lock(std::uint32_t o, std::uint32_t b, void** p1, std::uint32_t* n1, void** p2, std::uint32_t* n2,
                     std::uint32_t f) noexcept override
        {
            return inner->Lock(o, b, p1, n1, p2, n2, f);
        }
        HRESULT Play(std::uint32_t r, std::uint32_t p, std::uint32_t f) noexcept override { return inner->Play(r, p, f); }
        HRESULT SetCurrentPosition(std::uint32_t o) noexcept override { return inner->SetCurrentPosition(o); }
        HRESULT SetFormat(const WAVEFORMATEX* f) noexcept override { return inner->SetFormat(f); }
        HRESULT SetVolume(std::int32_t v) noexcept override { return inner->SetVolume(v); }
        HRESULT SetPan(std::int32_t p) noexcept override { return inner->SetPan(p); }
        HRESULT SetFrequency(std::uint32_t f) noexcept override { return inner->SetFrequency(f); }
        HRESULT Stop() noexcept override { return inner->Stop(); }
        HRESULT Unlock(void* p1, std::uint32_t n1, void* p2, std::uint32_t n2) noexcept override
        {
            return inner->Unlock(p1, n1, p2, n2);
        }
        HRESULT Restore() noexcept override { return inner->Restore(); }
    };
    struct TFactory
    {
        static com::TComPtr<IDirectSoundBuffer> Make(TStandInTap* tap)
        {
            // Counts the buffer before wrapping it.
            ++tap->made;
            return com::TComPtr<IDirectSoundBuffer>(com::MakeComObject<TDeferred>(tap));
        }
    };
    struct TTapHook : TStandInTap
    {
        using TStandInTap::TStandInTap;
        com::TComPtr<IDirectSoundBuffer> CreateTapBuffer() override { return TFactory::Make(this); }
    } hook(*system, recorded);

    TSong song(4000);
    TStreamingBuffer buffer;
    buffer.Configure(set.Get(), song.description, &hook);
    // Configure adds the tap's buffer after the two channel buffers.
    ASSERT_EQ(buffer.Buffers().size(), 3u) << "two channels and the tap";
    EXPECT_EQ(hook.made, 1);
    TCountingReader reader;
    buffer.Fill(4000, &TCountingReader::Read, &reader);
    // The fill writes the same bytes to the tap as to the first channel.
    EXPECT_EQ(Contents(buffer.Buffers()[2].Get()), Contents(buffer.Buffers()[0].Get())) << "the tap gets the same data";
    buffer.SetChannelVolume(1, -700);
    buffer.SetChannelVolume(0, -300);
    std::int32_t volume = 0;
    buffer.Buffers()[2]->GetVolume(&volume);
    // The tap takes channel 1's volume of -700 and ignores the later -300 set on channel 0.
    EXPECT_EQ(volume, -700) << "the tap follows the recorded channel only";

    // A tap on a channel the set does not hold gets nothing; detaching drops the tap buffer.
    auto elsewhere = SetOf(*system, {0});
    // This tap names a channel from a different set.
    TTapHook stranger(*system, ChannelAt(elsewhere.Get(), 0));
    buffer.AttachMixer(&stranger);
    // A tap on a channel outside the set gets no buffer.
    EXPECT_EQ(buffer.Buffers().size(), 2u);
    buffer.AttachMixer(&hook);
    EXPECT_EQ(buffer.Buffers().size(), 3u);
    // Passing null detaches the tap and drops its buffer.
    buffer.AttachMixer(nullptr);
    EXPECT_EQ(buffer.Buffers().size(), 2u);
}

// Random fills (with wraps, short and empty reads, jumps and backward reads) against a plain
// model that keeps the stream position of every ring byte.
TEST(StreamingBuffer, SeekMapAgreesWithAPlainModel)
{
    // Records one Read call: the stream position of each delivered byte and the direction of its
    // last piece.
    struct TCall
    {
        std::vector<std::int64_t> positions; // of each delivered byte
        std::int32_t lastStep = 1;
    };
    struct TRandomReader
    {
        std::mt19937 random{1234};
        std::int64_t position = 100000;
        std::vector<TCall> calls;
        static std::uint32_t Read(void* self, void*, std::uint32_t bytes, TSeekData& entries)
        {
            auto* r = static_cast<TRandomReader*>(self);
            TCall& call = r->calls.emplace_back();
            std::uint32_t delivered = 0;
            while (delivered < bytes) {
                // One kind in twelve ends the song at once, kind 1 reads backward, kind 2 first
                // jumps ahead by up to 999 frames, and the rest read forward.
                const int kind = static_cast<int>(r->random() % 12);
                if (kind == 0) break; // the song ends here
                // A piece is 1 to 300 whole frames, cut down to what is still asked for.
                const std::uint32_t piece = std::min<std::uint32_t>(bytes - delivered, 4 * (1 + r->random() % 300));
                const std::int32_t step = kind == 1 ? -1 : 1;
                if (kind == 2) r->position += 4 * (r->random() % 1000);
                // Each piece opens a seek entry at its offset in this read, with its step and
                // starting position.
                entries.SeekPut(static_cast<std::int32_t>(delivered), step, r->position);
                // With step -1, positions fall by one per byte.
                for (std::uint32_t i = 0; i < piece; ++i) call.positions.push_back(r->position + step * std::int64_t(i));
                r->position += step * std::int64_t(piece);
                call.lastStep = step;
                delivered += piece;
            }
            return delivered;
        }
    };

    auto system = Clocked(2);
    auto set = SetOf(*system, {0});
    constexpr std::uint32_t kRing = 4096;
    TSong song(kRing);
    TStreamingBuffer buffer;
    buffer.Configure(set.Get(), song.description, nullptr);
    // model holds the stream position of each ring byte; known says whether that position is
    // defined yet.
    std::vector<std::int64_t> model(kRing, -1); // -1: nothing known
    std::vector<bool> known(kRing, false);
    TRandomReader reader;
    std::mt19937 sizes(99);
    int compared = 0;
    for (int round = 0; round < 500; ++round) {
        // The write cursor before the fill is where this fill starts writing.
        const std::uint32_t start = buffer.WriteCursor();
        // From 4 to 4096 bytes, always whole frames.
        const std::uint32_t bytes = 4 * (1 + sizes() % (kRing / 4));
        reader.calls.clear();
        buffer.Fill(bytes, &TRandomReader::Read, &reader);
        // lenA is the part before the wrap; the rest is written from offset 0.
        const std::uint32_t lenA = std::min(kRing - start, bytes);
        const std::pair<std::uint32_t, std::uint32_t> parts[2] = {{start, lenA}, {0, bytes - lenA}};
        // The model expects one Read call per part, tail first and then head.
        for (std::size_t k = 0; k < reader.calls.size(); ++k) {
            const auto [from, len] = parts[k];
            const TCall& call = reader.calls[k];
            const auto got = static_cast<std::uint32_t>(call.positions.size());
            // After a short read, the rest of the part takes the position that follows the last
            // delivered byte in its direction, for example 5001 after 5000 going forward. If
            // nothing was delivered, it keeps the position the part's first byte already held.
            bool fillerKnown = got > 0 || known[from];
            const std::int64_t filler = got > 0 ? call.positions.back() + call.lastStep : model[from];
            for (std::uint32_t i = 0; i < got; ++i) {
                model[from + i] = call.positions[i];
                known[from + i] = true;
            }
            for (std::uint32_t i = got; i < len; ++i) {
                model[from + i] = filler;
                known[from + i] = fillerKnown;
            }
        }
        // Compares one offset per frame, and only where the model knows the answer.
        for (std::uint32_t x = 0; x < kRing; x += 4) {
            if (!known[x]) continue;
            std::int64_t position = 0;
            ASSERT_TRUE(buffer.PositionAt(static_cast<std::int32_t>(x), position)) << "round " << round << " offset " << x;
            ASSERT_EQ(position, model[x]) << "round " << round << " offset " << x;
            ++compared;
        }
    }
    // Makes sure the random rounds really compared many offsets.
    EXPECT_GT(compared, 100000);
}

TEST(StreamingBuffer, ADeviceThatRefusesBuffersIsReportedEveryTime)
{
    // A device that has no room for another buffer.
    struct TFullDevice final : com::TComObject<IDirectSound>
    {
        HRESULT CreateSoundBuffer(const DSBUFFERDESC*, IDirectSoundBuffer** b, com::IUnknown*) noexcept override
        {
            *b = nullptr;
            // Refuses every buffer with DSERR_ALLOCATED.
            return DSERR_ALLOCATED;
        }
        HRESULT GetCaps(DSCAPS*) noexcept override { return DS_OK; }
        HRESULT DuplicateSoundBuffer(IDirectSoundBuffer*, IDirectSoundBuffer**) noexcept override { return DSERR_INVALIDCALL; }
        HRESULT SetCooperativeLevel(void*, std::uint32_t) noexcept override { return DS_OK; }
        HRESULT Compact() noexcept override { return DS_OK; }
        HRESULT GetSpeakerConfig(std::uint32_t* c) noexcept override
        {
            *c = DSSPEAKER_STEREO;
            return DS_OK;
        }
        HRESULT SetSpeakerConfig(std::uint32_t) noexcept override { return DS_OK; }
        HRESULT Initialize(const com::GUID*) noexcept override { return DS_OK; }
    };
    auto system = Clocked(2);
    auto good = SetOf(*system, {0});
    // A set with one working channel and one whose device refuses buffers.
    std::vector<com::TComPtr<IDirectSoundChannel>> channels{ChannelAt(good.Get(), 0),
                                                          MakeDirectSoundChannel(com::MakeComObject<TFullDevice>(), 0, 1)};
    auto set = MakeDirectSoundSet(channels);
    TSong song(4000);
    TStreamingBuffer buffer;
    // Configure throws, and a second attempt throws again, so the failure is not remembered as a
    // finished configuration.
    EXPECT_THROW(buffer.Configure(set.Get(), song.description, nullptr), com::EComError);
    EXPECT_THROW(buffer.Configure(set.Get(), song.description, nullptr), com::EComError)
        << "a failed configuration is not taken for a finished one";
    // A failed Configure leaves no buffers behind.
    EXPECT_TRUE(buffer.Buffers().empty());
    // The same object still configures a good set afterwards.
    buffer.Configure(good.Get(), song.description, nullptr);
    EXPECT_EQ(buffer.Buffers().size(), 1u);
}

TEST(BufferRecyclers, RetiredBuffersGoBackToThePoolWhenDue)
{
    TDefinedObjectPool<TStreamingBuffer> pool;
    TBufferRecyclers recyclers;
    std::vector<TStreamingBuffer*> taken;
    for (int i = 0; i < 7; ++i) taken.push_back(pool.Take());
    EXPECT_EQ(pool.InUseCount(), 7u);
    // Each is due 100 after time 1000. Only five can wait, so the sixth goes back to the pool at
    // once.
    for (int i = 0; i < 6; ++i) recyclers.Retire(pool, taken[i], 100, 1000);
    EXPECT_EQ(recyclers.Pending(), 5u) << "at most five pending";
    EXPECT_EQ(pool.FreeCount(), 1u) << "the sixth went back at once";
    // A delay of 0 returns the buffer at once, even with five already pending.
    recyclers.Retire(pool, taken[6], 0, 1000);
    EXPECT_EQ(pool.FreeCount(), 2u) << "no delay: back at once";
    // They are due at 1000 + 100 = 1100, so 1099 releases none and 1100 releases all five.
    recyclers.Expire(1099);
    EXPECT_EQ(recyclers.Pending(), 5u);
    recyclers.Expire(1100);
    EXPECT_EQ(recyclers.Pending(), 0u);
    EXPECT_EQ(pool.FreeCount(), 7u);
    // Expire returned taken[0] to taken[4] in order, so taken[4] went back last.
    EXPECT_EQ(pool.Take(), taken[4]) << "the most recently returned comes out first";
    // Trimming leaves one free object.
    pool.TrimFree(1);
    EXPECT_EQ(pool.FreeCount(), 1u);
    pool.ReturnObject(nullptr);
    pool.ClearAll();
    // ClearAll empties both counts, including the object still taken.
    EXPECT_EQ(pool.FreeCount() + pool.InUseCount(), 0u);
}

} // namespace
} // namespace tornel::engine
