/*
 * Drives the game one frame at a time and reports each level it watched. The first Play call
 * connects handlers to the game's events; those handlers only record state and write the result
 * line, while Play acts on that state in the frames that follow. A level runs from the start
 * event, through completion, which moves control from the pilot to button presses, to the end
 * event, which raises the finished count. The press state spans frames, so Play has to be called
 * again for a press to be let go.
 */
#include "app/varnhold/autoplay.h"

#include <cstdio>
#include <string_view>

#include "engine/core/application.h"
#include "engine/ui/button.h"
#include "engine/ui/event_system.h"
#include "engine/ui/rect_transform.h"
#include "game/flow/game_content_types.h"
#include "game/flow/game_controller.h"
#include "game/flow/in_game_controller.h"
#include "game/flow/level_behaviour.h"
#include "game/flow/player_data.h"
#include "game/ui/game_over_panel.h"
#include "sdk/ads/local_rewarded_ad.h"
#include "sdk/navigation/nav.h"
#include "sdk/navigation/panel_manager.h"
#include "sdk/navigation/panel_view.h"

namespace varnhold {

using Game::Scripts::GameController;
using Game::Scripts::InGameController;
using Game::Scripts::LevelBehaviour;
using Game::Scripts::PlayerData;

std::string FormatLevelResult(const LevelResult& r) {
  char line[256];
  std::snprintf(line, sizeof line, "level %d | template %s | success | coins %d | %.1f s", r.playerLevel,
                r.templateName.c_str(), r.coins, r.seconds);
  std::string text = line;
  // Both words fill 11 characters with their bars, so the rest of the line keeps its place.
  if (!r.success) text.replace(text.find("| success |"), 11, "| failure |");
  return text;
}

namespace {

// The name of the level list under which the playing level was loaded: its object carries the
// template's file name, the list's name after the path prefix.
std::string TemplateName(const InGameController& controller) {
  LevelBehaviour* level = controller.CurrentLevel();
  std::string object = level ? level->gameObject().name() : std::string();
  std::string_view prefix = InGameController::LevelPathPrefix;
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole prefix is kept.
  prefix.remove_prefix(prefix.find_last_of('/') + 1);
  for (const std::string& name : controller.Levels())
    if (object == std::string(prefix) + name) return name;
  return object.empty() ? std::string("?") : object;
}

}  // namespace

// The handlers keep `this` and the world's address, so both must stay in place while the
// connections live.
void Autoplay::Subscribe(engine::World& world) {
  subscribed_ = true;
  engine::World* w = &world;
  startedLink_ = InGameController::GameStarted().Connect([this, w] { OnStarted(*w); });
  completedLink_ = LevelBehaviour::Completed().Connect([this, w](bool) {
    levelOver_ = true;
    endTime_ = w->time().time;
  });
  outcomeLink_ = GameController::LevelOutcomeCommitted().Connect([this](bool success) { OnOutcome(success); });
  endedLink_ = InGameController::GameEnded().Connect([this](bool) { OnEnded(); });
}

void Autoplay::OnStarted(engine::World& world) {
  InGameController* controller = InGameController::Instance();
  LevelResult r;
  r.playerLevel = PlayerData::Instance().PlayerLevel();
  r.templateName = controller ? TemplateName(*controller) : std::string("?");
  current_ = r;
  watching_ = true;
  coinsAtStart_ = PlayerData::Instance().CurrencyAmount();
  startTime_ = world.time().time;
  // -1 marks a level with no completion yet; OnOutcome then reports 0 seconds.
  endTime_ = -1;
  levelOver_ = false;
  claimFrames_ = 0;
  nextClaimAt_ = 0;
  panelReadyAt_ = -1;
}

void Autoplay::OnOutcome(bool success) {
  if (!current_) return;  // a level that began before the autoplay watched
  LevelResult r = *current_;
  // Cleared before writing, so a second outcome for the same level prints nothing.
  current_.reset();
  r.success = success;
  // A balance of 100 at the start and 242 now gives 142.
  r.coins = PlayerData::Instance().CurrencyAmount() - coinsAtStart_;
  r.seconds = endTime_ >= 0 ? endTime_ - startTime_ : 0;
  std::string line = FormatLevelResult(r);
  if (def_.out) {
    def_.out(line);
  } else {
    std::printf("%s\n", line.c_str());
    // Flushed so that a script on a pipe gets the line while the game still runs.
    std::fflush(stdout);
  }
}

// Relies on watching_ rather than current_, which OnOutcome may already have emptied.
void Autoplay::OnEnded() {
  if (!watching_) return;
  watching_ = false;
  ++finished_;
  levelOver_ = false;
}

// Hashes in wrapping 32-bit arithmetic, so a seed and level give the same answer on each run: seed
// 0 gives false for level 0 and true for level 1.
bool ClaimsThroughTheNeedle(std::uint32_t seed, int level) {
  std::uint32_t h = seed * 0x9E3779B1u ^ static_cast<std::uint32_t>(level) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  // Multiplying by an odd number leaves the lowest bit as it was; this folds bit 12 into it before
  // it decides.
  h ^= h >> 12;
  return (h & 1u) != 0;
}

bool Autoplay::Press(engine::World& world, engine::Button* button) {
  if (!button || !button->interactable() || !button->gameObject().activeInHierarchy()) return false;
  auto* rect = button->gameObject().GetComponent<engine::RectTransform>();
  if (!rect || rect->transform().localScale().x <= 0) return false;
  engine::Vector3 corners[4];
  rect->GetWorldCorners(corners);
  // Corners 0 and 2 are diagonal opposites, so their mean is the centre.
  claimAt_ = engine::Vector2((corners[0].x + corners[2].x) * 0.5f, (corners[0].y + corners[2].y) * 0.5f);
  world.GetService<engine::EventSystem>().PointerDown(0, claimAt_, true);
  claimFrames_ = 1;
  return true;
}

bool Autoplay::WatchVideo(engine::World& world) {
  auto* card = dynamic_cast<KelvoAds::LocalRewardedAd*>(KelvoAds::KelAds::Service());
  if (!card || !card->showing()) return false;
  // An unsuccessful press needs no handling: the card still shows, so the next free frame tries
  // again.
  if (card->rewardEarned()) Press(world, card->_closeButton.get());
  return true;
}

bool Autoplay::ClaimReward(engine::World& world) {
  KelvoNavigation::PanelManager* panels = KelvoNavigation::Nav::Panel();
  KelvoNavigation::Models::PanelView* view = panels ? panels->ActivePanelView() : nullptr;
  if (!view) return false;
  std::shared_ptr<KelvoNavigation::Models::PanelParams> params = view->GetParameters();
  if (!params || params->ContentType != Game::Scripts::GameContentTypes::GameOverPanel) return false;
  auto* panel = view->gameObject().GetComponent<Game::Scripts::GameOverPanel>();
  if (!panel) return false;
  engine::Button* claim = panel->ClaimButton();
  if (!claim || !claim->interactable() || !claim->gameObject().activeInHierarchy()) return false;
  const double now = world.time().unscaledTime;
  // Latched once per level, since only OnStarted resets it; a claim first ready at 20.0 is pressed
  // from 21.0.
  if (panelReadyAt_ < 0) panelReadyAt_ = now;
  if (now < panelReadyAt_ + kReadSeconds) return false;
  if (!panel->AdLayout()) return Press(world, claim);
  // Once the outcome is written current_ is empty, and the stored player level decides instead.
  const int level = current_ ? current_->playerLevel : PlayerData::Instance().PlayerLevel();
  return Press(world, ClaimsThroughTheNeedle(def_.seed, level) ? panel->ClaimButton() : panel->_rejectButton.get());
}

void Autoplay::Play(engine::World& world) {
  if (!subscribed_) Subscribe(world);
  // Without driving, the handlers connected above still write the lines, but nothing here presses
  // or quits.
  if (!def_.drive) return;
  if (done()) {
    world.GetService<engine::Application>().Quit();
    return;
  }
  if (claimFrames_ > 0) {  // a press on the button: down for one frame, up on the next
    if (--claimFrames_ == 0) world.GetService<engine::EventSystem>().PointerUp(0, claimAt_, true);
    return;
  }
  if (!levelOver_) {
    pilot_.Fly(world);
    return;
  }
  // The level is over: hands off the road, then the game-over panel's button once it shows.
  pilot_.Release(world);
  if (WatchVideo(world)) return;
  // A panel may show its button before it takes presses: press again while it stays open.
  double now = world.time().unscaledTime;
  // Only a press that went through starts the wait; otherwise the next frame looks again.
  if (now >= nextClaimAt_ && ClaimReward(world)) nextClaimAt_ = now + kClaimRetrySeconds;
}

}  // namespace varnhold
