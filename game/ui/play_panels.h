#pragma once
// The play screen's small views: the in-game and loading panels, the praise word and the one-line
// notification.

#include <memory>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/handle.h"
#include "engine/core/math.h"
#include "engine/tween/tween.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_transform.h"
#include "sdk/navigation/panel_view.h"
#include "sdk/support/utils/singleton_behaviour.h"

namespace Game::Scripts {

class InGamePanel : public KelvoNavigation::Models::PanelView {
 public:
  engine::Handle<engine::Text> _levelText;
  // Hides the view, then reports it closed.
  void Close() override;

 protected:
  // Shows "LEVEL n" for the level at the moment of opening, then opens.
  void Open(std::shared_ptr<KelvoNavigation::Models::PanelParams> panelParams) override;

 private:
  void InitializeElements();
  void RegisterEvents() {}
  void UnregisterEvents() {}
  void DisposeElements() {}
};

class LoadingPanel : public KelvoNavigation::Models::PanelView {
 public:
  // The lit piece of the bar, inside the bar's track. Nothing measures how long the wait for the
  // backend will take, so the piece sweeps along the track and back while the panel is open: a
  // sign of work under way, never a full bar.
  engine::Handle<engine::RectTransform> _loadingBar;
  float _loadingBarShare = 0.25f;  // share of the track the lit piece covers, 0 to 1
  float _loadingBarSweep = 0.9f;   // seconds of real time from one end of the track to the other

  // Stops the bar, hides the view, then reports it closed.
  void Close() override;
  // Where the lit piece is: 0 at the track's left end, 1 at its right.
  float BarPosition() const { return _barPosition; }

 protected:
  // Opens, then starts the bar at the left end.
  void Open(std::shared_ptr<KelvoNavigation::Models::PanelParams> panelParams) override;

 private:
  void PlaceBar(float position);
  float _barPosition = 0;
  engine::Tween _barTween;
};

class SuccessWordsElement : public engine::Component {
 public:
  engine::Handle<engine::Text> _successWord;
  std::vector<std::string> _successWords{"Great", "Excellent", "Perfect", "Amazing", "VeryGood"};

  // Pops a random word up for 0.5 s, keeps it 1 s, takes it away over 0.5 s; either action may be empty.
  void ShootRandomWord(std::function<void()> onStartAction, std::function<void()> onCompleteAction);

 protected:
  void Awake() override;

 private:
  engine::Tween _successWordTween;
};

class UINotification : public KelvoUtils::SingletonBehaviour<UINotification> {
 public:
  engine::Handle<engine::Text> _txtNotification;

  // Pulses the message for 2 s; ignored while another one shows.
  void Show(const std::string& text);
  bool canAnimate() const { return _canAnimate; }

 protected:
  void OnAwake() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  void OnGameStarted();

  bool _canAnimate = true;
  engine::Vector3 _initialTextPosition{};
  engine::ScopedConnection _gameStartedLink;
};

}  // namespace Game::Scripts
