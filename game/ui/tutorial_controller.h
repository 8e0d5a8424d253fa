#pragma once
// The scene's entry point to the tutorials: plays one by type, at most one at a time.

#include <string>

#include "engine/content/component_registry.h"
#include "game/ui/tutorial_base.h"
#include "sdk/support/utils/serializable_dictionary.h"
#include "sdk/support/utils/singleton_behaviour.h"

namespace Game::Scripts::UI::Tutorials {

using TutorialDictionary =
    KelvoUtils::SerializableDictionary::SerializableDictionary<TutorialType, engine::Handle<TutorialBase>>;

class TutorialController : public KelvoUtils::SingletonBehaviour<TutorialController> {
 public:
  TutorialDictionary _tutorialDictionary;

  // Starts the tutorial of that type; onComplete (may be empty) runs when it ends. Refused (and
  // logged) while another runs or when there is none of that type.
  void Play(TutorialType type, TutorialBase::Action onComplete, const std::string& text, float speedMultiplier);
  // Ends the running tutorial as if the player had made the gesture.
  void StopActiveTutorial();
  // The running tutorial, or nullptr.
  TutorialBase* ActiveTutorial() const { return _activeTutorial.get(); }

  static void DeclareFields(engine::TypeBuilder<TutorialController>& t);

 protected:
  void OnAwake() override {}

 private:
  engine::Handle<TutorialBase> _activeTutorial;
};

// TutorialController, the three tutorials and TutorialType.
void RegisterTutorialComponents(engine::ComponentRegistry& registry);

}  // namespace Game::Scripts::UI::Tutorials
