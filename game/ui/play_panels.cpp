/*
 * Opens and closes the play screen's panels and runs the tweens behind the loading bar, the praise
 * word and the notification. Both panels finish their own setup or teardown before they report
 * through OnOpened or OnClosed. The word and the notification kill the tweens on their object
 * before starting another, and their completion callbacks come back through a handle, which yields
 * null once the target is gone. A game start ends a running notification and lets the next one in.
 */
#include "game/ui/play_panels.h"

#include <algorithm>

#include "engine/core/random.h"
#include "engine/tween/tweens.h"
#include "game/flow/in_game_controller.h"
#include "game/flow/player_data.h"

namespace Game::Scripts {

void InGamePanel::Open(std::shared_ptr<KelvoNavigation::Models::PanelParams> panelParams) {
  InitializeElements();
  PanelView::Open(std::move(panelParams));
  OnOpened();
}

void InGamePanel::InitializeElements() {
  if (auto* t = _levelText.get()) t->text = "LEVEL " + std::to_string(PlayerData::Instance().PlayerLevel());
}

void InGamePanel::Close() {
  ContentBase::Close();
  OnClosed();
}

void LoadingPanel::Open(std::shared_ptr<KelvoNavigation::Models::PanelParams> panelParams) {
  PanelView::Open(std::move(panelParams));
  IsSuccess = false;
  if (engine::RectTransform* bar = _loadingBar.get()) {
    // The sweep loops without end, so a second Open with no Close between would otherwise leave
    // two tweens moving the bar.
    _barTween.Kill();
    // The tween takes its start through the getter, so the position must be back at 0 first.
    PlaceBar(0);
    // Real time: the wait is for the network, whatever the game's time scale.
    _barTween = world()
                    .GetService<engine::TweenManager>()
                    .ToFloat(
                        engine::Handle<engine::Object>(bar), [this] { return _barPosition; },
                        [this](float v) { PlaceBar(v); }, 1.0f, std::max(0.05f, _loadingBarSweep))
                    .SetEase(engine::Ease::InOutSine)
                    .SetLoops(-1, engine::LoopType::Yoyo)
                    .SetUpdate(true);
  }
  OnOpened();
}

void LoadingPanel::PlaceBar(float position) {
  _barPosition = position;
  engine::RectTransform* bar = _loadingBar.get();
  if (!bar) return;
  const float share = std::clamp(_loadingBarShare, 0.0f, 1.0f);
  const float left = position * (1.0f - share);
  bar->SetAnchors(engine::Vector2(left, 0), engine::Vector2(left + share, 1));
}

void LoadingPanel::Close() {
  _barTween.Kill();
  ContentBase::Close();
  OnClosed();
}

void SuccessWordsElement::Awake() {
  if (auto* t = _successWord.get()) t->gameObject().SetActive(false);
}

void SuccessWordsElement::ShootRandomWord(std::function<void()> onStartAction, std::function<void()> onCompleteAction) {
  engine::Text* word = _successWord.get();
  // With no text or no words, neither action runs.
  if (!word || _successWords.empty()) return;
  word->text = _successWords[static_cast<std::size_t>(engine::Random::Range(0, static_cast<int>(_successWords.size())))];
  word->transform().SetLocalScale({0, 0, 0});
  word->gameObject().SetActive(true);
  _successWordTween.Kill();
  // Stops an earlier run in either phase, so its completion action is dropped.
  engine::Tweens(*word).Kill();
  engine::Handle<SuccessWordsElement> self(this);
  engine::Tweens(*word)
      .Scale(1.0f, 0.5f)
      .SetEase(engine::Ease::OutBack)
      .OnStart([start = std::move(onStartAction)] {
        if (start) start();
      })
      .OnComplete([self, done = std::move(onCompleteAction)] {
        SuccessWordsElement* e = self.get();
        engine::Text* w = e ? e->_successWord.get() : nullptr;
        if (!w) return;
        e->_successWordTween = engine::Tweens(*w).Scale(0.0f, 0.5f).SetEase(engine::Ease::InBack).SetDelay(1.0f).OnComplete(
            [self, done] {
              // The handle is looked up after the action, which may itself destroy the element.
              if (done) done();
              if (SuccessWordsElement* el = self.get())
                if (engine::Text* t = el->_successWord.get()) t->gameObject().SetActive(false);
            });
      });
}

void UINotification::OnAwake() {
  if (auto* t = _txtNotification.get()) _initialTextPosition = t->transform().position();
}

void UINotification::OnEnable() {
  _gameStartedLink = InGameController::GameStarted().Connect(this, &UINotification::OnGameStarted);
}

void UINotification::OnDisable() { _gameStartedLink = {}; }

void UINotification::Show(const std::string& text) {
  // The flag comes back when the pulse completes or a game starts.
  if (!_canAnimate) return;
  _canAnimate = false;
  if (engine::Text* t = _txtNotification.get()) {
    t->transform().SetPosition(_initialTextPosition);
    t->text = text;
    t->gameObject().SetActive(true);
  }
  engine::Tweens(*this).Kill();
  // A pulse cut off by a game start can leave the scale anywhere between 1 and 1.1.
  transform().SetLocalScale({1, 1, 1});
  engine::Handle<UINotification> self(this);
  // Four legs of 0.5 s make 2 s, and an even count ends back at scale 1.
  engine::Tweens(*this).Scale(1.1f, 0.5f).SetEase(engine::Ease::Linear).SetLoops(4, engine::LoopType::Yoyo).OnComplete(
      [self] {
        UINotification* n = self.get();
        if (!n) return;
        if (engine::Text* t = n->_txtNotification.get()) t->gameObject().SetActive(false);
        n->_canAnimate = true;
      });
}

void UINotification::OnGameStarted() {
  // A killed tween skips its completion, so the hiding and the flag are repeated here.
  engine::Tweens(*this).Kill();
  if (engine::Text* t = _txtNotification.get()) t->gameObject().SetActive(false);
  _canAnimate = true;
}

}  // namespace Game::Scripts
