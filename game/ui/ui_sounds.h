#pragma once
// The game's interface sounds, from one scene object: a click for every button, a chime when the
// reward's coins set off for the counter and a clink as each lands, a pop with the confetti, and
// a short sting when a level is won or lost.

#include <string>
#include <vector>

#include "engine/content/component_registry.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/ui/button.h"
#include "game/ui/currency.h"

namespace Game::Scripts::UI {

class UiSounds : public engine::Component {
 public:
  // ---- designer-set (content paths of the clips, and levels of 0 to 1)
  std::string _clickClip = "Sounds/Click.wav";
  std::string _chimeClip = "Sounds/Chime.wav";
  std::string _clinkClip = "Sounds/Clink.wav";
  std::string _popClip = "Sounds/Pop.wav";
  std::string _winClip = "Sounds/WinSting.wav";
  std::string _loseClip = "Sounds/LoseSting.wav";
  float _clickVolume = 0.6f;
  float _chimeVolume = 0.6f;
  float _clinkVolume = 0.35f;
  float _popVolume = 0.7f;
  float _stingVolume = 0.7f;

  static void DeclareFields(engine::TypeBuilder<UiSounds>& t);

 protected:
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  void Play(const std::string& clip, float volume, float pitch = 1.0f);
  void OnButtonClicked(engine::Button& button);
  void OnConfetti();
  void OnLevelCompleted(bool success);

  engine::ScopedConnection _clicks, _confetti, _completed;
  // A coin as last seen: shown before its panel first put it away, waiting, or in flight.
  enum class Coin { Unknown, Idle, Flying };
  struct Flight {
    engine::Handle<MovingCoinAnimator> animator;
    std::vector<Coin> coins;
  };
  std::vector<Flight> _flights;
  int _searchWait = 0;
  int _clinks = 0;
};

}  // namespace Game::Scripts::UI
