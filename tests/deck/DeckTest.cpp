// The deck logic, heard and watched through the file device under the test clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <filesystem>
#include <iterator>
#include <vector>

#include "settings/Settings.h"
#include "deck/PlayerUIObject.h"
#include "tests/deck/DeckRig.h"

namespace tornel::test {
namespace {

using deck::TPlayerUIObject;

// One deck on the test-clocked sound device, plus a record of the navigation requests and messages
// the deck sends out.
struct TDeckRig
{
    // Declared before the deck, so the clocked sound system is already the default when the deck
    // is built, and it is destroyed only after the deck.
    TSoundRig sound;
    TPlayerUIObject deck{0};
    // Each entry holds the step and play flag from a navigate request, for instance -1 and false
    // for previous.
    std::vector<std::pair<int, bool>> navigations;
    std::vector<std::string> messages;

    explicit TDeckRig(const TStereo& song, const std::string& name = "song.wav")
    {
        deck.Player().SetExternalTick(true);
        deck.SetNavigate([this](TPlayerUIObject&, int step, bool play) { navigations.emplace_back(step, play); });
        deck.SetMessage([this](const std::string& text) { messages.push_back(text); });
        EXPECT_TRUE(deck.OpenFile(WriteSong(name, song)));
        // Every rig is built with a song loaded, so a failed open shows up in every test that uses
        // it.
        EXPECT_EQ(deck.Player().State(), engine::psPaused) << "a loaded deck waits at the start";
    }
    void Run(int ticks) { sound.Run(deck.Player(), ticks); }
    // Deck ticks of 50 ms, each with 2.5 fill passes' worth of rendering (two passes, then 10 ms).
    void DeckTicks(int ticks)
    {
        // Each deck tick of 50 ms is matched by 50 ms of sound: two passes of 882 frames plus 441
        // more, 2205 frames at 44100 Hz.
        for (int i = 0; i < ticks; ++i) {
            deck.Tick(50);
            sound.Run(deck.Player(), 2);
            sound.Render(kTickFrames / 2);
        }
    }
    // Positions are counted in bytes of 16-bit stereo, 4 bytes a frame: 1 s becomes 44100 × 4 =
    // 176400.
    std::int64_t Seconds(double s) const { return std::llround(s * kRate) * 4; }
};

TEST(Deck, PitchPlusEightPercentRaisesTheToneOrStretchesTheSong)
{
    const TStereo song = Sine(1000, 2.0);
    {
        TDeckRig rig(song);
        rig.deck.ToggleKeyLock(); // off: the pitch changes the rate
        // A slider at 8/12 reads 8 %, so the full slider stands for 12 % on this range.
        rig.deck.SetPitchSlider(8.0f / 12.0f);
        EXPECT_FLOAT_EQ(rig.deck.PitchPercent(), 8.0f);
        rig.deck.PressPlay();
        rig.Run(50);
        // The measurement runs from 0.25 s to 1 s, past the start, and expects 1000 Hz × 1.08 =
        // 1080 Hz once the pitch changes the rate.
        EXPECT_NEAR(MeasureHz(rig.sound.Capture(), kRate / 4, kRate), 1080.0, 1.0);
    }
    {
        TDeckRig rig(song);
        // Key lock is on in a freshly loaded deck, so no toggle is needed here.
        ASSERT_TRUE(rig.deck.KeyLock());
        rig.deck.SetPitchSlider(8.0f / 12.0f);
        rig.deck.PressPlay();
        // 150 passes render 3 s, longer than the 2 s song, so its end falls inside the capture.
        rig.Run(150);
        EXPECT_NEAR(MeasureHz(rig.sound.Capture(), kRate / 4, kRate), 1000.0, 2.0);
        // The song lasts 1/1.08 of its length: find where the sound stops.
        std::size_t last = 0;
        // The last frame louder than 1e-4 marks where the stretched song ends.
        for (std::size_t i = 0; i < rig.sound.CapturedFrames(); ++i)
            if (std::fabs(rig.sound.Left(i)) > 1e-4f) last = i;
        // Tolerance: one stretch segment (100 ms) either way over 2 s would be 5 %; the aligned
        // jumps keep the read position within their search radius of the rate's (on a steady
        // tone, the wide radius of 25 ms).
        EXPECT_NEAR(double(last) / kRate, 2.0 / 1.08, 0.035);
    }
}

// Level of the left channel in Hann-weighted 20 ms windows every 5 ms over [from, to) frames:
// the largest over the smallest, in dB.
double RippleDb(const std::vector<float>& interleaved, std::size_t from, std::size_t to)
{
    // Windows of 882 frames (20 ms), moved 220 frames (about 5 ms) at a time; the i + 0.5 offset
    // centres the Hann weight on each sample.
    const std::size_t window = kRate / 50;
    double lo = 1e300, hi = 0;
    for (std::size_t at = from; at + window <= to; at += kRate / 200) {
        double p = 0;
        for (std::size_t i = 0; i < window; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / window);
            const double v = interleaved[2 * (at + i)];
            p += w * v * v;
        }
        lo = std::min(lo, p);
        hi = std::max(hi, p);
    }
    // The smallest power is held at 1e-30 or more, so a silent window cannot divide by zero.
    return 10 * std::log10(hi / std::max(lo, 1e-30));
}

// Power of the left channel within 3 Hz of the notes against all the rest from 20 Hz to 20 kHz,
// in dB, over 2^17 frames (3 s) from `from` (Hann window).
double ToneToRestDb(const std::vector<float>& interleaved, std::size_t from, const std::vector<double>& notes)
{
    // 2^17 = 131072 frames, just under 3 s; the caller must have captured from + n frames, which
    // the test asserts before calling.
    const std::size_t n = std::size_t{1} << 17;
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i) a[i] = interleaved[2 * (from + i)] * (0.5 - 0.5 * std::cos(2 * M_PI * i / n));
    // Bit-reversal reordering, which the in-place radix-2 transform below needs.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Each stage merges pairs of transforms of half the length, using the twiddle e^(-2πi/len).
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const auto w = std::polar(1.0, -2 * M_PI / len);
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    double tone = 0, rest = 0;
    // Only bins up to half the rate are counted; each bin is 44100 / 131072 ≈ 0.34 Hz wide, so 3
    // Hz either side of a note covers about 18 bins.
    for (std::size_t k = 1; k < n / 2; ++k) {
        const double f = double(k) * kRate / n;
        if (f < 20 || f > 20000) continue;
        bool near = false;
        for (double h : notes) near = near || std::fabs(f - h) <= 3.0;
        (near ? tone : rest) += std::norm(a[k]);
    }
    return 10 * std::log10(tone / std::max(rest, 1e-30));
}

// Key lock heard through the deck at +-8 %: a steady tone keeps its level through every seam
// (equal-power weights on aligned sides would swell it by up to 3 dB ten times a second), and a
// four-note chord keeps its energy on its notes (a jump aligned to one note only smears the others
// into side bands).
TEST(Deck, KeyLockKeepsASteadyToneLevelAndAChordOnItsNotes)
{
    const std::vector<double> notes{220.0, 261.63, 329.63, 392.0};
    TStereo chord;
    // Six seconds of the four-note chord at 4000 per note, whose sum stays within 16000 and so
    // fits in 16 bits.
    for (std::size_t i = 0; i < std::size_t{6} * kRate; ++i) {
        double v = 0;
        for (double h : notes) v += std::sin(2 * M_PI * h * double(i) / kRate);
        chord.left.push_back(static_cast<std::int16_t>(std::lround(v * 4000)));
        chord.right.push_back(chord.left.back());
    }
    // Both +8 % and -8 %, since stretching and compressing take different paths.
    for (float slider : {8.0f / 12.0f, -8.0f / 12.0f}) {
        {
            TDeckRig rig(Sine(440, 4.0));
            ASSERT_TRUE(rig.deck.KeyLock());
            rig.deck.SetPitchSlider(slider);
            rig.deck.PressPlay();
            rig.Run(150);
            // RippleDb reads up to 3 s, so the capture must reach that far first.
            ASSERT_GE(rig.sound.CapturedFrames(), std::size_t{3} * kRate);
            // Measured from 0.5 s, after the start has settled, up to 3 s.
            EXPECT_LT(RippleDb(rig.sound.Capture(), kRate / 2, 3 * kRate), 0.3) << "pitch slider " << slider;
        }
        {
            TDeckRig rig(chord, "chord.wav");
            rig.deck.SetPitchSlider(slider);
            rig.deck.PressPlay();
            // 250 passes render 5 s, enough to cover 0.5 s plus the 2^17 frames that ToneToRestDb
            // reads.
            rig.Run(250);
            ASSERT_GE(rig.sound.CapturedFrames(), kRate / 2 + (std::size_t{1} << 17));
            EXPECT_GT(ToneToRestDb(rig.sound.Capture(), kRate / 2, notes), 20.0) << "pitch slider " << slider;
        }
    }
}

TEST(Deck, CoastRampsUpOverTwentyTicksAndDownToAPause)
{
    // A ramp is never zero on the left, so any exact zero in the capture is silence from the deck.
    TDeckRig rig(Ramp(10 * kRate));
    ASSERT_EQ(rig.deck.CoastUpTime(), 1000);
    rig.deck.ToggleCoast();
    rig.deck.PressPlay();
    EXPECT_EQ(rig.deck.Player().State(), engine::psPlaying);
    EXPECT_EQ(rig.deck.Player().Speed(), 0.0f) << "the motor starts from rest";
    rig.Run(5);
    // At speed 0 the deck stays in the playing state, yet five passes produce only zeros.
    for (std::size_t i = 0; i < rig.sound.CapturedFrames(); ++i) ASSERT_EQ(rig.sound.Left(i), 0.0f) << "still and silent";
    for (int tick = 1; tick <= 20; ++tick) {
        rig.DeckTicks(1);
        // Each 50 ms deck tick adds 0.05 to the coast factor, so 20 ticks cover the 1000 ms
        // coast-up time.
        EXPECT_NEAR(rig.deck.CoastFactor(), std::min(1.0, tick * 0.05), 1e-5) << tick;
        if (tick < 20) {
            EXPECT_LT(rig.deck.Player().Speed(), 1.0f) << tick;
        }
    }
    EXPECT_FLOAT_EQ(rig.deck.Player().Speed(), 1.0f);
    EXPECT_GT(rig.deck.Player().Position(), 0);

    // A second press while coasting up runs the motor down over the same 20 ticks instead of
    // stopping at once.
    rig.deck.PressPlay(); // coast down
    rig.DeckTicks(19);
    EXPECT_EQ(rig.deck.Player().State(), engine::psPlaying);
    rig.DeckTicks(1);
    // The deck pauses where the motor stopped, without going back to the cue.
    EXPECT_EQ(rig.deck.Player().State(), engine::psPaused) << "the motor stopped: paused, not back to the cue";
}

TEST(Deck, AScratchReversesAndResumesWithoutAGap)
{
    TDeckRig rig(Ramp(10 * kRate));
    rig.deck.PressPlay();
    rig.Run(20);
    // A negative jog speed turns playback backwards at once; a jog speed of 0 hands playback back
    // to forward motion.
    rig.deck.SetJogSpeed(-0.441f); // one unit of reverse speed
    EXPECT_LT(rig.deck.Player().Speed(), 0.0f);
    rig.Run(10);
    rig.deck.SetJogSpeed(0);
    EXPECT_GT(rig.deck.Player().Speed(), 0.0f);
    rig.Run(20);
    // The longest run of exact zeros; since the ramp is never zero on the left, any run is a gap.
    std::size_t run = 0, longest = 0;
    for (std::size_t i = 0; i < rig.sound.CapturedFrames(); ++i) {
        run = rig.sound.Left(i) == 0.0f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    // No gap may be longer than one 20 ms fill pass.
    EXPECT_LE(longest, kTickFrames);
}

TEST(Deck, TheTrebleKnobLiftsItsBandByFifteenDecibels)
{
    // The parametric bells (kill mode off).
    settings::SetEqualiserKill(false);
    TDeckRig rig(Sine(7500, 3.0, 0.1));
    settings::SetEqualiserKill(true);
    rig.deck.PressPlay();
    rig.Run(25);
    // The flat level is taken from 0.2 s to 0.5 s; the lifted one is taken from 0.25 s after the
    // knob moves, which lets the change settle.
    const double flat = Rms(rig.sound.Capture(), kRate / 5, kRate / 2);
    rig.deck.SetTreble(0.5f);
    const std::size_t from = rig.sound.CapturedFrames();
    rig.Run(25);
    const double lifted = Rms(rig.sound.Capture(), from + kRate / 4, from + kRate / 2);
    ASSERT_GT(flat, 0);
    EXPECT_NEAR(20 * std::log10(lifted / flat), 15.0, 0.3);
}

// Transport behaviour, case by case.
struct TTransportCase
{
    // The name is shown through SCOPED_TRACE; act and check each run on a fresh rig.
    const char* name;
    std::function<void(TDeckRig&)> act;
    std::function<void(TDeckRig&)> check;
};

TEST(Deck, TransportCases)
{
    const TStereo song = ClickTrack(6.0);
    const std::vector<TTransportCase> cases{
        {"play while playing pauses at the cue",
         [](TDeckRig& r) {
             // The cue is set at 1 s; play, then play again while playing, returns to it.
             r.deck.Player().SetPosition(r.Seconds(1));
             r.deck.PressCue();
             r.deck.PressPlay();
             r.Run(20);
             r.deck.PressPlay();
         },
         [](TDeckRig& r) {
             EXPECT_EQ(r.deck.Player().State(), engine::psPaused);
             EXPECT_EQ(r.deck.Player().Position(), r.Seconds(1));
         }},
        {"play while playing without a cue pauses where it is",
         [](TDeckRig& r) {
             r.deck.PressPlay();
             r.Run(20);
             r.deck.PressPlay();
         },
         [](TDeckRig& r) {
             EXPECT_EQ(r.deck.Player().State(), engine::psPaused);
             // 20 passes are 0.4 s of play, checked within 0.05 s.
             EXPECT_NEAR(double(r.deck.Player().Position()), double(r.Seconds(0.4)), double(r.Seconds(0.05)));
         }},
        {"previous at 1.5 s asks for the previous song",
         [](TDeckRig& r) {
             r.deck.Player().SetPosition(r.Seconds(1.5));
             r.deck.Previous();
         },
         [](TDeckRig& r) {
             ASSERT_EQ(r.navigations.size(), 1u);
             EXPECT_EQ(r.navigations[0].first, -1);
             EXPECT_FALSE(r.navigations[0].second);
             // Asking for the previous song leaves the position as it was and the deck not busy.
             EXPECT_EQ(r.deck.Player().Position(), r.Seconds(1.5));
             EXPECT_EQ(r.deck.BusyCount(), 0);
         }},
        {"previous at 3 s restarts the song",
         [](TDeckRig& r) {
             r.deck.Player().SetPosition(r.Seconds(3));
             r.deck.Previous();
         },
         [](TDeckRig& r) {
             EXPECT_TRUE(r.navigations.empty());
             EXPECT_EQ(r.deck.Player().Position(), 0);
         }},
        {"memory cue: armed sets cue 1, then the button jumps to it",
         [](TDeckRig& r) {
             // One cycle selects CUE mode, and two select LOOP mode.
             r.deck.CycleButtonMode(); // CUE
             r.deck.Player().SetPosition(r.Seconds(2));
             // While armed, the next numbered press stores the position at 2 s as cue 1. The press
             // after that jumps from 4 s back to it.
             r.deck.ToggleMemoryCue();
             r.deck.PressNumbered(1);
             r.deck.Player().SetPosition(r.Seconds(4));
             r.deck.PressNumbered(1);
         },
         [](TDeckRig& r) {
             EXPECT_FALSE(r.deck.MemoryCueArmed());
             EXPECT_EQ(r.deck.Player().CuePosition(1), r.Seconds(2));
             EXPECT_EQ(r.deck.Player().Position(), r.Seconds(2));
         }},
        {"CUE mode: buttons 2 and 3 do nothing",
         [](TDeckRig& r) {
             r.deck.CycleButtonMode();
             r.deck.ToggleMemoryCue();
             r.deck.PressNumbered(2);
             r.deck.PressNumbered(3);
         },
         [](TDeckRig& r) {
             // Pressed while armed, buttons 2 and 3 store no cue at all.
             EXPECT_FALSE(r.deck.Player().CueExists(1));
             EXPECT_FALSE(r.deck.MemoryCueArmed()) << "every numbered press disarms";
         }},
        {"LOOP mode: the button jumps to cue 1 and flashes",
         [](TDeckRig& r) {
             r.deck.CycleButtonMode();
             r.deck.CycleButtonMode(); // LOOP
             r.deck.Player().CueSetAt(1, r.Seconds(1));
             r.deck.Player().SetPosition(r.Seconds(3));
             r.deck.PressNumbered(1);
         },
         [](TDeckRig& r) {
             EXPECT_EQ(r.deck.Player().Position(), r.Seconds(1));
             EXPECT_EQ(r.deck.FlashCounter(1), TPlayerUIObject::kFlashTicks);
             EXPECT_EQ(r.deck.FlashCounter(2), 0);
         }},
        {"range 50 with the slider at +1 plays at 1.5 without key lock",
         [](TDeckRig& r) {
             // Two cycles select the 50 % range, where the full slider plays at 1.5 and key lock
             // cannot be switched on.
             r.deck.CyclePitchRange();
             r.deck.CyclePitchRange();
             r.deck.SetPitchSlider(1);
         },
         [](TDeckRig& r) {
             EXPECT_FALSE(r.deck.KeyLock());
             EXPECT_FLOAT_EQ(r.deck.PitchPercent(), 50);
             EXPECT_FLOAT_EQ(r.deck.Player().Speed(), 1.5f);
             r.deck.ToggleKeyLock();
             EXPECT_FALSE(r.deck.KeyLock()) << "key lock only on the narrow range";
         }},
        {"slider and bend below -100 % leave the deck still, never reversed",
         [](TDeckRig& r) {
             r.deck.CyclePitchRange();
             r.deck.CyclePitchRange();
             r.deck.SetPitchSlider(-1);
             r.deck.BendDown();
             r.deck.PressPlay();
             r.DeckTicks(40);
         },
         [](TDeckRig& r) {
             // A playing deck whose combined pitch falls below zero plays at speed 0 and never
             // runs backwards.
             EXPECT_EQ(r.deck.Player().Speed(), 0.0f);
             EXPECT_EQ(r.deck.Player().State(), engine::psPlaying);
         }},
        {"slider at 0.02 is the centre",
         [](TDeckRig& r) { r.deck.SetPitchSlider(0.02f); },
         [](TDeckRig& r) {
             // A slider within the centre dead zone snaps to exactly 0, along with the tempo
             // adjustment.
             EXPECT_EQ(r.deck.PitchSlider(), 0.0f);
             EXPECT_FLOAT_EQ(r.deck.Player().TempoAdjust(), 0.0f);
         }},
        {"bend held 1 s reaches 6 % and returns within another second",
         [](TDeckRig& r) {
             r.deck.BendUp();
             // 20 ticks of 50 ms make 1 s of bend up to 6 %; after release, another 20 ticks bring
             // it back to 0.
             for (int i = 0; i < 20; ++i) r.deck.Tick(50);
             EXPECT_NEAR(r.deck.PitchPercent(), 6.0f, 1e-4);
             r.deck.BendRelease();
             for (int i = 0; i < 20; ++i) r.deck.Tick(50);
         },
         [](TDeckRig& r) { EXPECT_EQ(r.deck.PitchPercent(), 0.0f); }},
        {"a monitor switched on without a monitor channel reads 0",
         [](TDeckRig& r) { r.deck.ToggleMuteMonitor(); },
         [](TDeckRig& r) {
             // With no monitor channel the monitor volume reads 0, and setting the volume does not
             // change that.
             EXPECT_EQ(r.deck.MonitorVolume(), 0);
             EXPECT_EQ(r.deck.VolumeNorm(), 0.0);
             r.deck.SetVolumeNorm(0.8);
             EXPECT_EQ(r.deck.MonitorVolume(), 0);
         }},
        {"progress and times follow the position",
         [](TDeckRig& r) { r.deck.SetProgress(250); },
         [](TDeckRig& r) {
             EXPECT_EQ(r.deck.Progress(), 250);
             std::int32_t track, minutes, seconds, frames;
             r.deck.Times(track, minutes, seconds, frames);
             EXPECT_EQ(minutes, 0);
             // 3 s remain of the 6 s click track, so a progress of 250 lands halfway through.
             EXPECT_EQ(seconds, 3) << "time remaining";
             EXPECT_EQ(frames, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDeckRig rig(song);
        c.act(rig);
        c.check(rig);
    }
}

TEST(Deck, OpeningRefusesUnknownNamesWithAMessage)
{
    TSoundRig sound;
    // A deck with no file opened, on its own sound rig.
    TPlayerUIObject deck(0);
    std::vector<std::string> messages;
    deck.SetMessage([&](const std::string& text) { messages.push_back(text); });
    EXPECT_FALSE(deck.OpenFile("/nowhere/missing.wav"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Could not open file /nowhere/missing.wav: it does not exist");
    EXPECT_FALSE(deck.Player().HasSong());
    // With no song loaded, the progress still reads a defined 0.
    EXPECT_EQ(deck.Progress(), 0) << "no song: a defined progress";
    // What the file holds, as a playlist says it; a WAV file of its header alone; links that
    // lead round in a circle.
    const auto folder = MakeTempFolder("songs");
    WriteTextFile(folder / "notes.txt", "not a song");
    // The 40-byte table is copied over a zeroed 44-byte buffer, so the last four bytes, the data
    // length, stay zero.
    std::vector<unsigned char> header(44, 0);
    const unsigned char fmt[] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a'};
    std::copy(std::begin(fmt), std::end(fmt), header.begin());
    tornel::test::WriteFile(folder / "header.wav", header);
    // Each link points at the other, so following them never reaches a file.
    std::filesystem::create_symlink(folder / "loop-b.wav", folder / "loop-a.wav");
    std::filesystem::create_symlink(folder / "loop-a.wav", folder / "loop-b.wav");
    const std::pair<const char*, const char*> cases[] = {
        {"notes.txt", "it is a text file, not a song"},
        {"header.wav", "the file is empty"},
        {"loop-a.wav", "its symbolic links lead round in a circle"},
    };
    // Each failure sends exactly one message with the path and the reason, and loads no song.
    for (const auto& [name, reason] : cases) {
        messages.clear();
        const std::string file = (folder / name).string();
        EXPECT_FALSE(deck.OpenFile(file)) << name;
        ASSERT_EQ(messages.size(), 1u) << name;
        EXPECT_EQ(messages[0], "Could not open file " + file + ": " + reason);
        EXPECT_FALSE(deck.Player().HasSong()) << name;
    }
}

} // namespace
} // namespace tornel::test
