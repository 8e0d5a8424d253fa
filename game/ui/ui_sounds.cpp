/*
 * Turns events and coin movements into sounds. Clicks, confetti and level results arrive through
 * connections held only while the component is enabled, and each handler passes its clip and
 * volume to Play. Coins raise no event here, so Update finds the animators, remembers a state for
 * each coin and compares it with the coin's active flag every frame. Without an audio output both
 * the early clip requests and the coin watching are skipped.
 */
#include "game/ui/ui_sounds.h"

#include "engine/audio/audio_service.h"
#include "engine/ui/button.h"
#include "game/flow/confetti_behaviour.h"
#include "game/flow/level_behaviour.h"

namespace Game::Scripts::UI {

namespace {
// Frames between looks for the coin animators while none is known (they live on panels that are
// built once; the look walks the whole scene).
constexpr int kSearchEvery = 30;
}  // namespace

void UiSounds::DeclareFields(engine::TypeBuilder<UiSounds>& t) {
  using S = UiSounds;
  t.Field("_clickClip", &S::_clickClip)
      .Field("_chimeClip", &S::_chimeClip)
      .Field("_clinkClip", &S::_clinkClip)
      .Field("_popClip", &S::_popClip)
      .Field("_winClip", &S::_winClip)
      .Field("_loseClip", &S::_loseClip)
      .Field("_clickVolume", &S::_clickVolume)
      .Field("_chimeVolume", &S::_chimeVolume)
      .Field("_clinkVolume", &S::_clinkVolume)
      .Field("_popVolume", &S::_popVolume)
      .Field("_stingVolume", &S::_stingVolume);
}

void UiSounds::Start() {
  engine::AudioService& audio = world().GetService<engine::AudioService>();
  if (audio.output() == engine::AudioOutput::None) return;
  // Asks for the six clips ahead of their first use; the results are not kept. Pointers in the
  // list avoid copying the strings.
  for (const std::string* clip : {&_clickClip, &_chimeClip, &_clinkClip, &_popClip, &_winClip, &_loseClip}) audio.Clip(*clip);
}

void UiSounds::OnEnable() {
  _clicks = engine::Button::AnyClicked(world()).Connect(this, &UiSounds::OnButtonClicked);
  _confetti = ConfettiBehaviour::LaunchBegin().Connect(this, &UiSounds::OnConfetti);
  _completed = LevelBehaviour::Completed().Connect(this, &UiSounds::OnLevelCompleted);
}

void UiSounds::OnDisable() {
  _clicks.Release();
  _confetti.Release();
  _completed.Release();
}

void UiSounds::Play(const std::string& clip, float volume, float pitch) {
  world().GetService<engine::AudioService>().Play(clip, {.volume = volume, .pitch = pitch});
}

void UiSounds::OnButtonClicked(engine::Button&) { Play(_clickClip, _clickVolume); }
void UiSounds::OnConfetti() { Play(_popClip, _popVolume); }
void UiSounds::OnLevelCompleted(bool success) { Play(success ? _winClip : _loseClip, _stingVolume); }

void UiSounds::Update() {
  engine::AudioService& audio = world().GetService<engine::AudioService>();
  if (audio.output() == engine::AudioOutput::None) return;
  if (_flights.empty()) {
    // The wait starts at 0, so the first update searches at once. A search that finds nothing sets
    // it to 30, and the next 30 updates return here. Once an animator is found the searching ends.
    if (_searchWait-- > 0) return;
    _searchWait = kSearchEvery;
    for (engine::GameObject* root : world().roots())
      for (MovingCoinAnimator* a : root->GetComponentsInChildren<MovingCoinAnimator>(true))
      {
        // Taken as they are now: only changes seen from here on are heard.
        Flight f{engine::Handle<MovingCoinAnimator>(a), {}};
        for (const auto& coin : a->_coins) f.coins.push_back(coin && coin->activeSelf() ? Coin::Unknown : Coin::Idle);
        _flights.push_back(std::move(f));
      }
  }
  for (Flight& f : _flights) {
    MovingCoinAnimator* a = f.animator.get();
    if (!a) continue;
    // Coins added to the list since the last frame start as Unknown and must be seen hidden once
    // before they can count as setting off.
    f.coins.resize(a->_coins.size(), Coin::Unknown);
    bool wasIdle = true, started = false;
    for (std::size_t i = 0; i < a->_coins.size(); ++i) {
      engine::GameObject* coin = a->_coins[i].get();
      const bool shown = coin && coin->activeSelf();
      Coin& c = f.coins[i];
      // Read before the state changes below, so it tells whether any coin was already flying when
      // the frame began. Two idle coins shown together give one chime; a third shown while they
      // fly gives none.
      wasIdle = wasIdle && c != Coin::Flying;
      if (c == Coin::Idle && shown) {
        c = Coin::Flying;
        started = true;
      } else if (c == Coin::Flying && !shown) {
        // Put away after its flight: it has reached the counter.
        c = Coin::Idle;
        // The pitch steps through 0.95, 0.98, 1.01 and 1.04 and starts again, so clinks in quick
        // succession differ. The counter is shared by all animators.
        Play(_clinkClip, _clinkVolume, 0.95f + 0.03f * static_cast<float>(_clinks++ % 4));
      } else if (c == Coin::Unknown && !shown) {
        c = Coin::Idle;
      }
    }
    if (wasIdle && started) Play(_chimeClip, _chimeVolume);
  }
}

}  // namespace Game::Scripts::UI
