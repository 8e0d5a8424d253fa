/*
 * Looks up a tutorial by type, remembers it as the active one and starts it with a wrapped
 * completion callback. That callback is what frees the controller again, whether the player made
 * the gesture or StopActiveTutorial was called.
 */
#include "game/ui/tutorial_controller.h"

#include "engine/core/log.h"

namespace Game::Scripts::UI::Tutorials {

void TutorialController::DeclareFields(engine::TypeBuilder<TutorialController>& t) {
  t.Field("_tutorialDictionary", &TutorialController::_tutorialDictionary);
}

void TutorialController::Play(TutorialType type, TutorialBase::Action onComplete, const std::string& text,
                              float speedMultiplier) {
  if (_activeTutorial) {
    engine::log::Error("There is a tutorial which is currently running!");
    return;
  }
  const engine::Handle<TutorialBase>* entry = _tutorialDictionary.Find(type);
  if (!entry || !*entry) {
    engine::log::Error("There is not a tutorial with type: type");
    return;
  }
  TutorialBase* tutorial = entry->get();
  // Set before Animate, so a completion can only come after it and clear it.
  _activeTutorial = tutorial;
  engine::Handle<TutorialController> self(this);
  tutorial->Animate(
      [self, onComplete = std::move(onComplete)] {
        // Cleared before onComplete runs, so the callback can play the next tutorial straight
        // away.
        if (TutorialController* c = self.get()) c->_activeTutorial.reset();
        if (onComplete) onComplete();
      },
      text, speedMultiplier);
}

void TutorialController::StopActiveTutorial() {
  if (TutorialBase* t = _activeTutorial.get()) {
    // This only marks the end. The tutorial stays active until its watch runs, so a Play right
    // after a stop is still refused.
    t->OnFinish();
  } else {
    engine::log::Warning("There is not an active tutorial!");
  }
}

void RegisterTutorialComponents(engine::ComponentRegistry& r) {
  r.Enum<TutorialType>("TutorialType",
                       {{"Tap", TutorialType::Tap}, {"Drag", TutorialType::Drag}, {"Hold", TutorialType::Hold}});
  r.RegisterBase<TutorialBase>("TutorialBase");
  r.Register<TapTutorial>("TapTutorial");
  r.Register<HoldTutorial>("HoldTutorial");
  r.Register<DragTutorial>("DragTutorial");
  r.Register<TutorialController>("TutorialController");
}

}  // namespace Game::Scripts::UI::Tutorials
