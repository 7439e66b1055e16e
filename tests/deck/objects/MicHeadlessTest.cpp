// The microphone's effects through tornel-headless, reached as the skin reaches them
// ("Mic.<Effect>.<Parameter>"), kept from one run to the next ("Last Used"), and heard.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "app/Settings.h"
#include "effects/EffectParams.h"
#include "tests/deck/DeckRig.h"
#include "tests/deck/objects/HeadlessRun.h"

namespace tornel::test {
namespace {

struct TMicParam
{
    std::string name; // "Mic.<Effect>.<Parameter>"
    double value;     // a slider: the value set; a state: the number of states
    bool state;
};

// Every parameter of every effect, with a value inside its range that is exact in 32 bits and
// away from the default.
std::vector<TMicParam> EveryMicParam()
{
    using effects::TEffectKind;
    const std::pair<const char*, TEffectKind> kinds[] = {
        {"Flanger", TEffectKind::Flanger}, {"Chorus", TEffectKind::Chorus},       {"Reverb", TEffectKind::Reverb},
        {"Echo", TEffectKind::Echo},       {"Distortion", TEffectKind::Distortion}, {"Compressor", TEffectKind::Compressor},
    };
    std::vector<TMicParam> params;
    for (const auto& [effect, kind] : kinds) {
        for (const auto& p : effects::EffectParams(kind)) {
            const std::string name = std::string("Mic.") + effect + "." + p.name;
            if (p.integral) {
                params.push_back({name, p.max - p.min + 1, true});
            } else {
                const double quarter = std::round((p.min + 0.25 * (p.max - p.min)) * 4) / 4;
                params.push_back({name, quarter == p.defaultValue ? quarter + 0.25 : quarter, false});
            }
        }
    }
    params.push_back({"Mic.Gargle.Rate", 2, false}); // 10^2 = 100 Hz
    params.push_back({"Mic.Gargle.Shape", 2, true});
    for (int band = 1; band <= 16; ++band) params.push_back({"Mic.GraphicEq.Gain" + std::to_string(band), -7.5 + band * 0.25, false});
    return params;
}

// The values a script printed, by name.
std::map<std::string, double> Printed(const std::string& out)
{
    std::map<std::string, double> values;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find(" = ");
        if (eq != std::string::npos) values[line.substr(0, eq)] = std::atof(line.substr(eq + 3).c_str());
    }
    return values;
}

} // namespace

// Every parameter sets and reads back; the next start finds them again ("Last Used").
TEST(MicHeadless, EveryEffectParameterSetsReadsBackAndComesBackAtTheNextStart)
{
    const auto params = EveryMicParam();
    std::string set, print;
    for (const auto& p : params) {
        print += "print " + p.name + "\n";
        if (p.state) set += "print " + p.name + "\n" + p.name + "\n";
        else set += p.name + " = " + std::to_string(p.value) + "\n";
    }
    const TRun first = RunHeadless(set + print, "--sound null --clock test", "TORNEL_CAPTURE=null ");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    // A state prints twice: before its button was pressed, then after.
    std::map<std::string, std::vector<double>> seen;
    {
        std::istringstream lines(first.out);
        std::string line;
        while (std::getline(lines, line)) {
            const auto eq = line.find(" = ");
            if (eq != std::string::npos) seen[line.substr(0, eq)].push_back(std::atof(line.substr(eq + 3).c_str()));
        }
    }
    std::map<std::string, double> expected;
    for (const auto& p : params) {
        const auto& values = seen[p.name];
        if (p.state) {
            ASSERT_EQ(values.size(), 2u) << p.name;
            expected[p.name] = std::fmod(values[0] + 1, p.value);
            EXPECT_EQ(values[1], expected[p.name]) << p.name << ": the button steps to the next state";
        } else {
            ASSERT_EQ(values.size(), 1u) << p.name;
            expected[p.name] = p.value;
            EXPECT_EQ(values[0], p.value) << p.name;
        }
    }
    const TRun second = RunHeadless(print, "--sound null --clock test", "TORNEL_CAPTURE=null ");
    ASSERT_EQ(second.status, 0) << second.err;
    const auto again = Printed(second.out);
    for (const auto& [name, value] : expected) EXPECT_EQ(again.at(name), value) << name << " after a restart";
}

// The voice through the flanger: with the sweep stopped at 2 ms the comb cancels 250 Hz and
// keeps 500 Hz, in what is heard and in the recording alike.
TEST(MicHeadless, TheFlangedVoiceIsHeardAndRecordedFlanged)
{
    TStereo voice = Sine(250, 3.0, 0.2);
    const TStereo upper = Sine(500, 3.0, 0.2);
    for (std::size_t i = 0; i < voice.Frames(); ++i) {
        // A burst: the voice speaks for 2.5 s and stops.
        const bool speaking = i < voice.Frames() * 5 / 6;
        voice.left[i] = speaking ? static_cast<std::int16_t>(voice.left[i] + upper.left[i]) : 0;
        voice.right[i] = voice.left[i];
    }
    const std::string voiceFile = WriteSong("voice.wav", voice);
    const auto folder = MakeTempFolder("mix");
    settings::SetRecorderFileName((folder / "Mix.wav").string());
    settings::SetRecorderFormat(0);
    const auto render = [&](bool flanger, const std::string& wav) {
        std::string script = "Mic.Volume = 100\nMic.Flanger.WetDry = 50\nMic.Flanger.Depth = 0\nMic.Flanger.Feedback = 0\n"
                             "Mic.Flanger.Delay = 2\n";
        if (flanger) script += "Mic.Flanger.Enabled\n";
        script += "Recorder.Record\nMic.Play\nwait 2000\nRecorder.Record\nMic.Play\n";
        const TRun run = RunHeadless(script, "--sound wav:" + wav + " --clock test", "TORNEL_CAPTURE=wav:" + voiceFile + " ");
        EXPECT_EQ(run.status, 0) << run.err;
    };
    const auto out = MakeTempFolder("render");
    render(false, (out / "dry.wav").string());
    render(true, (out / "flanged.wav").string());
    struct TTake
    {
        std::vector<double> left;
        std::uint32_t rate = 0;
    };
    const auto take = [](const std::filesystem::path& path) {
        TTake t;
        t.left = ReadLeft(path, t.rate);
        return t;
    };
    const TTake dry = take(out / "dry.wav"), flanged = take(out / "flanged.wav");
    const TTake dryRecording = take(folder / "Mix.wav"), flangedRecording = take(folder / "Mix-1.wav");
    const auto level = [](const TTake& t, double hz) {
        EXPECT_GE(t.left.size(), std::size_t(t.rate) * 3 / 2);
        return Amplitude(t.left, t.rate / 2, t.rate * 3 / 2, hz, t.rate);
    };
    for (const auto& [name, plain, effect] :
         {std::tuple{"heard", &dry, &flanged}, std::tuple{"recorded", &dryRecording, &flangedRecording}}) {
        EXPECT_NEAR(level(*plain, 250), 0.2, 0.02) << name << " without the effect";
        EXPECT_NEAR(level(*plain, 500), 0.2, 0.02) << name << " without the effect";
        EXPECT_LT(level(*effect, 250), 0.01) << name << ": the comb's notch";
        EXPECT_NEAR(level(*effect, 500), 0.2, 0.02) << name << ": the comb's peak";
    }
}

} // namespace tornel::test
