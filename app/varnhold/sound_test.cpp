// One autoplay level of the real boot scene, heard through the engine's recording output: which
// sounds start and stop at which frames, how loud the mix is while the truck drives (per tenth of
// the drive), that it never reaches full scale, and that muting silences it.
// VARNHOLD_SOUND_RECORDING=FILE.wav writes the recording for listening or measuring.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/varnhold/autoplay.h"
#include "app/varnhold/boot_scene_test_support.h"
#include "app/varnhold/sound.h"
#include "engine/audio/sound_settings.h"
#include "engine/platform/input.h"
#include "engine/storage/database.h"
#include "engine/audio/audio_service.h"
#include "engine/audio/mixer.h"
#include "engine/core/log.h"
#include "engine/storage/default_stores.h"
#include "engine/ui/button.h"
#include "game/driving/vehicle_sounds.h"
#include "game/flow/confetti_behaviour.h"
#include "game/flow/level_behaviour.h"

namespace varnhold {
namespace {

constexpr double kFrame = 1.0 / 60.0;
constexpr int kRate = 22050;
constexpr int kMostFrames = 60 * 120;

// The frames at which the game did what a sound should follow.
struct Moments {
  std::uint64_t truckStarted = 0, rolledOver = 0, completed = 0, confetti = 0, muted = 0;
  bool success = false;
  std::vector<std::uint64_t> clicks;
};

class SoundLevel : public testing::BootSceneTest {
 protected:
  void SetUp() override {
    audio.StartRecording(kRate);
    StartBootScene(7);
  }

  // Plays until the first level's game-over panel is claimed and its coins have landed; mutes
  // the game once the level is over, before the claim.
  void Play() {
    auto clicks = engine::Button::AnyClicked(world).Connect([this](engine::Button&) { m.clicks.push_back(Frame()); });
    auto done = Game::Scripts::LevelBehaviour::Completed().Connect([this](bool success) {
      m.completed = Frame();
      m.success = success;
    });
    auto confetti = Game::Scripts::ConfettiBehaviour::LaunchBegin().Connect([this] { m.confetti = Frame(); });
    std::uint64_t quietUntil = 0;
    for (int i = 0; i < kMostFrames; ++i) {
      world.Step(kFrame);
      autoplay.Play(world);
      auto* truck = Game::Scripts::Driving::VehicleSounds::FindVehicle();
      if (truck && truck->IsStarted() && !m.truckStarted) m.truckStarted = Frame();
      if (truck && truck->RolledOver() && !m.rolledOver) m.rolledOver = Frame();
      if (m.completed && !m.muted && Frame() >= m.completed + 30) {
        audio.SetMuted(true);
        m.muted = Frame();
      }
      if (autoplay.finished() >= 1 && !quietUntil) quietUntil = Frame() + 120;
      if (quietUntil && Frame() >= quietUntil) break;
    }
    if (const char* out = std::getenv("VARNHOLD_SOUND_RECORDING")) {
      std::vector<float> mono;
      for (std::size_t i = 0; i + 1 < audio.recording().size(); i += 2)
        mono.push_back(0.5f * (audio.recording()[i] + audio.recording()[i + 1]));
      std::ofstream(out, std::ios::binary) << engine::EncodeWav(mono, kRate);
      std::ofstream(std::string(out) + ".events") << Log();
    }
  }
  std::uint64_t Frame() const { return world.time().frameCount; }
  // The frames at which `clip` started (or stopped).
  std::vector<std::uint64_t> Starts(const std::string& clip, bool start = true) const {
    std::vector<std::uint64_t> out;
    for (const engine::AudioEvent& e : audio.events())
      if (e.clip == clip && e.start == start) out.push_back(e.frame);
    return out;
  }
  std::string Log() const {
    std::string s;
    for (const engine::AudioEvent& e : audio.events())
      s += std::to_string(e.frame) + (e.start ? " start " : " stop ") + e.clip + "\n";
    return s;
  }
  // Root mean square and peak of the recording between two frames of the world.
  std::pair<double, float> Level(std::uint64_t from, std::uint64_t to) const {
    const std::size_t a = static_cast<std::size_t>(static_cast<double>(from) * kFrame * kRate) * 2;
    const std::size_t b = std::min(audio.recording().size(), static_cast<std::size_t>(static_cast<double>(to) * kFrame * kRate) * 2);
    double sum = 0;
    float peak = 0;
    for (std::size_t i = a; i < b; ++i) {
      sum += static_cast<double>(audio.recording()[i]) * audio.recording()[i];
      peak = std::max(peak, std::fabs(audio.recording()[i]));
    }
    return {b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0.0, peak};
  }

  engine::AudioService& audio = world.GetService<engine::AudioService>();
  Autoplay autoplay{AutoplayDef{.pilot = {}, .levels = 0, .out = [](const std::string&) {}}};
  Moments m;
};

TEST_F(SoundLevel, AnAutoplayLevelSoundsAsItPlays) {
  Play();
  ASSERT_GT(m.truckStarted, 0u) << "the truck never started";
  ASSERT_GT(m.completed, 0u) << "the level never ended";
  ASSERT_GE(autoplay.finished(), 1);
  SCOPED_TRACE(Log());

  // The engine hum starts with the truck and runs while it drives.
  const auto hum = Starts("Sounds/EngineHum.wav");
  ASSERT_FALSE(hum.empty());
  EXPECT_LE(hum.front(), m.truckStarted + 1);
  EXPECT_GE(hum.front(), m.truckStarted - 1);
  // The pilot brakes: the hiss comes and goes; the light of the crossing beeps as the truck nears.
  EXPECT_FALSE(Starts("Sounds/BrakeHiss.wav").empty());
  EXPECT_FALSE(Starts("Sounds/BrakeHiss.wav", false).empty());
  EXPECT_FALSE(Starts("Sounds/Beep.wav").empty());
  // The sting of the result in the frame the level reports it.
  const std::string sting = m.success ? "Sounds/WinSting.wav" : "Sounds/LoseSting.wav";
  EXPECT_EQ(Starts(sting), std::vector<std::uint64_t>{m.completed});
  if (m.success) {
    // Bricks land on the building, the confetti pops as it flies.
    EXPECT_FALSE(Starts("Sounds/BrickThud.wav").empty());
    for (std::uint64_t f : Starts("Sounds/BrickThud.wav")) EXPECT_LE(f, m.completed);
    EXPECT_EQ(Starts("Sounds/Pop.wav"), std::vector<std::uint64_t>{m.confetti});
    EXPECT_TRUE(Starts("Sounds/Crash.wav").empty());
  } else {
    EXPECT_EQ(Starts("Sounds/Crash.wav"), std::vector<std::uint64_t>{m.rolledOver});
  }
  // The claim: a click in the frame of the press, a chime as the coins set off, a clink as each lands.
  ASSERT_FALSE(m.clicks.empty());
  const auto clicks = Starts("Sounds/Click.wav");
  EXPECT_EQ(clicks, m.clicks);
  ASSERT_EQ(Starts("Sounds/Chime.wav").size(), 1u);
  EXPECT_GE(Starts("Sounds/Chime.wav").front(), m.clicks.front());
  EXPECT_GE(Starts("Sounds/Clink.wav").size(), 5u);
  // No loop outlives the level: each started in it has stopped by the frame it ended.
  for (const char* loop : {"Sounds/EngineHum.wav", "Sounds/TyreSqueal.wav", "Sounds/BrakeHiss.wav"}) {
    std::size_t started = 0, stopped = 0;
    for (std::uint64_t f : Starts(loop)) started += f <= m.completed ? 1 : 0;
    for (std::uint64_t f : Starts(loop, false)) stopped += f <= m.completed ? 1 : 0;
    EXPECT_EQ(started, stopped) << loop;
  }

  // Loud enough to hear in most tenths of the drive, never at full scale.
  const std::uint64_t end = m.completed;
  int heard = 0;
  std::string tenths;
  for (int t = 0; t < 10; ++t) {
    const auto [rms, peak] = Level(m.truckStarted + (end - m.truckStarted) * t / 10, m.truckStarted + (end - m.truckStarted) * (t + 1) / 10);
    heard += rms >= 0.01 ? 1 : 0;
    tenths += " " + std::to_string(rms);
  }
  const auto [allRms, peak] = Level(0, m.muted);
  std::printf("sound: RMS per tenth of the drive%s; peak %.3f; drive %.1f s; %s\n", tenths.c_str(), peak,
              static_cast<double>(end - m.truckStarted) * kFrame, m.success ? "won" : "lost");
  EXPECT_GE(heard, 8) << tenths;
  EXPECT_LT(peak, 1.0f);
  EXPECT_LE(peak, engine::Mixer::kCeiling + 1e-6f);

  // Muted after the level: silent from the next mixed block on, though the claim's sounds still start.
  ASSERT_GT(m.muted, 0u);
  EXPECT_GT(Starts("Sounds/Clink.wav").back(), m.muted);
  EXPECT_EQ(Level(m.muted + 1, Frame()).second, 0.0f);
}

// The M key mutes and unmutes in the frame it is pressed, and the store keeps each change.
TEST(SoundKeys, MTogglesTheMuteAndTheStoreKeepsIt) {
  engine::storage::testing::TempDir data;
  engine::storage::DefaultStores::Use(engine::storage::Database::OpenInDirectory(data.path()));
  engine::World world;
  engine::AudioService& audio = world.GetService<engine::AudioService>();
  engine::Keyboard& keys = world.GetService<engine::Keyboard>();
  ListenForSoundKeys(world);
  bool press = false;
  world.onPlatformEvents.Add([&] {
    if (press) keys.Press(engine::KeyCode::M);
    else keys.Release(engine::KeyCode::M);
  });
  auto frame = [&](bool down) {
    press = down;
    world.Step(kFrame);
  };
  frame(false);
  EXPECT_FALSE(audio.muted());
  frame(true);
  EXPECT_TRUE(audio.muted());
  EXPECT_EQ(engine::storage::KeyValueStore::Default().GetInt(engine::kSoundMutedKey, -1), 1);
  frame(true);  // held: no second toggle
  EXPECT_TRUE(audio.muted());
  frame(false);
  frame(true);
  EXPECT_FALSE(audio.muted());
  EXPECT_EQ(engine::storage::KeyValueStore::Default().GetInt(engine::kSoundMutedKey, -1), 0);
  engine::storage::DefaultStores::Use(nullptr);
}

}  // namespace
}  // namespace varnhold
