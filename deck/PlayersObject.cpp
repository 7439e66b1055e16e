#include "deck/PlayersObject.h"

#include <algorithm>

#include "foundation/Bindings.h"
#include "foundation/PropertyNotify.h"
#include "platform/sound/DeviceMixer.h"
#include "platform/sound/SoundDevice.h"

namespace tornel::deck {

using namespace foundation;

namespace {
TAppCommands g_commands;
} // namespace

void SetAppCommands(TAppCommands commands) { g_commands = std::move(commands); }

TPlayersObject::TPlayersObject(TPlayerUIObject& deck1, TPlayerUIObject& deck2) : m_logic(deck1, deck2) {}

bool TPlayersObject::ApplySettingsToDecks()
{
    m_logic.Deck1().ApplySettings();
    m_logic.Deck2().ApplySettings();
    return true;
}

bool TPlayersObject::ShowConfiguration() { return g_commands.configure ? g_commands.configure() : false; }

void TPlayersObject::ShowEffectPanel(const std::string& name, TPlayerUIObject* deck, bool show)
{
    if (!g_commands.showView) return;
    g_commands.showView(name + (deck == &m_logic.Deck1() ? "1View" : "2View"), show);
}

void TPlayersObject::Update(std::int32_t code, INotifier*, void*)
{
    if (code == kTickCode) Tick();
}

namespace {

// The deepest gain reduction of the limiter of a deck's main output since the last look (dB).
float MainLimiterDb(TPlayerUIObject& deck)
{
    com::TComPtr<engine::IDirectSoundSet> set = deck.Player().GetSoundSet();
    if (!set || set->GetCount() == 0) return 0.0f;
    com::TComPtr<engine::IDirectSoundChannel> main = engine::ChannelAt(set.Get(), 0);
    com::TComPtr<platform::sound::IDirectSound> device;
    if (!main || main->GetDirectSound(device.Put()) < 0 || !device) return 0.0f;
    auto* output = dynamic_cast<platform::sound::TSoundDevice*>(device.Get());
    if (!output) return 0.0f;
    return output->Mixer().TakeLimiterReductionDb(static_cast<std::uint32_t>(std::max(main->GetIndex(), 0)));
}

} // namespace

void TPlayersObject::Tick()
{
    m_logic.Tick();
    // Both decks usually share the main output: the first look takes what the limiter did.
    m_limiterDb = std::max(MainLimiterDb(m_logic.Deck1()), MainLimiterDb(m_logic.Deck2()));
    m_watcher.BeginTick();
    m_watcher.Update("CrossfaderPosition", m_logic.GetCrossfader());
    m_watcher.Update("BeatThreshold", m_logic.GetBeatThreshold());
    m_watcher.Update("Underruns", static_cast<double>(platform::sound::StarvedFramesTotal()));
    m_watcher.Update("Limiter", LimiterIndex());
    m_watcher.Update("LimiterReduction", static_cast<double>(m_limiterDb));
    m_watcher.Update("SyncLock1", m_logic.SyncLock(1));
    m_watcher.Update("SyncLock2", m_logic.SyncLock(2));
    m_watcher.Update("SyncLeader", m_logic.ChosenLeader());
    m_watcher.Update("ViewSyncLeader", m_logic.Leader());
    auto position = [](TPlayerUIObject& d) { return d.Player().HasSong() ? d.Player().Position() : 0; };
    const std::uint32_t word = (static_cast<std::uint32_t>(position(m_logic.Deck2())) << 16) +
                               static_cast<std::uint32_t>(position(m_logic.Deck1()) & 0xFFFF);
    m_positionWord = static_cast<std::int32_t>(word);
    if (m_logic.IsEKGEnabled()) m_watcher.Update("EKGDisplay", m_positionWord);
    const auto names = m_watcher.CollectChanged();
    if (!names.empty()) NotifyPropertiesChanged(Notifier(), names);
}

bool TPlayersObject::Bind(const std::string& name, com::IUnknown* e)
{
    TPlayersUIObject& l = m_logic;
    if (name == "Help") return BindCommand(e, [] { if (g_commands.help) g_commands.help(); }), true;
    if (name == "Config") return BindCommand(e, [this] { ShowConfiguration(); }), true;
    if (name == "About") return BindCommand(e, [] { if (g_commands.about) g_commands.about(); }), true;
    if (name == "CrossfaderPosition")
        return BindRange(e, -100, 100, [&l] { return l.GetCrossfader(); }, [&l](double& v) { l.SetCrossfader(v); }), true;
    if (name == "BeatThreshold")
        return BindRange(e, 0, 100, [&l] { return l.GetBeatThreshold(); }, [&l](double& v) { l.SetBeatThreshold(v); }), true;
    // Frames the outputs played as silence because a fill pass came too late: what a DJ hears
    // as a dropout, counted since the program started.
    if (name == "Underruns")
        return BindValue(e, [] { return static_cast<double>(platform::sound::StarvedFramesTotal()); }), true;
    // The longest time between two fill passes of either deck since it last started playing, in
    // ms: how close the machine came to a dropout.
    if (name == "LongestFillGap")
        return BindValue(e, [&l] {
                   return static_cast<double>(std::max(l.Deck1().Player().LongestFillGapMs(),
                                                       l.Deck2().Player().LongestFillGapMs()));
               }),
               true;
    // The main output's limiter: a lamp lit while it holds the mix below full scale (index 1),
    // and how far it reduced the gain over the last display tick (dB).
    if (name == "Limiter") return BindIndex(e, [this] { return LimiterIndex(); }), true;
    if (name == "LimiterReduction") return BindValue(e, [this] { return static_cast<double>(m_limiterDb); }), true;
    if (name == "SyncPlayer1") return BindCommand(e, [&l] { l.SyncDeck1(); }), true;
    if (name == "SyncPlayer2") return BindCommand(e, [&l] { l.SyncDeck2(); }), true;
    if (name == "SyncLock1" || name == "SyncLock2") {
        const std::int32_t n = name.back() - '0';
        BindCommand(e, [&l, n] { l.SetSyncLock(n, !l.SyncLock(n)); });
        BindSwitch(e, [&l, n] { return l.SyncLock(n); });
        return true;
    }
    // The leader the DJ chose: 0 the deck playing longest, 1 or 2; the command goes round.
    if (name == "SyncLeader") {
        BindIndex(e, [&l] { return l.ChosenLeader(); });
        BindCommand(e, [&l] { l.SetSyncLeader((l.ChosenLeader() + 1) % 3); });
        return true;
    }
    if (name == "ViewSyncLeader") return BindIndex(e, [&l] { return l.Leader(); }), true;
    if (name == "EKGDisplay") {
        BindCommand(e, [&l] { l.ToggleEKG(); });
        BindWaveform(e, [&l](TEKGArray& left, TEKGArray& right) { l.GetEKGData(left, right); },
                     [&l](std::int32_t width) { l.SetEKGWidth(width); });
        return true;
    }
    return false;
}

} // namespace tornel::deck
