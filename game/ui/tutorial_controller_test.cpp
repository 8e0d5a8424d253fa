/*
 * Drives the tutorial controller and its three tutorials in a small scene with a full-screen
 * input, using simulated presses and fixed time steps. The fixture builds the scene once per test;
 * a test then plays a tutorial, advances the world and compares hand scale or position, completion
 * callbacks and log lines. Gestures travel the real route, from the event system through the input
 * controller to the tutorial's handler. A tutorial ends in a world step after the gesture, so
 * checks made right after a press still see it running.
 */
#include "game/ui/tutorial_controller.h"

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/tween/tween.h"
#include "engine/ui/canvas.h"
#include "engine/ui/screen.h"
#include "game/driving/input_controller.h"
#include "game/driving/input_test_support.h"

namespace Game::Scripts::UI::Tutorials {
namespace {

using engine::LogChannel;
using engine::Vector2;
using engine::Vector3;

// The tutorial canvas lies over the input area, so the images and captions built here are not
// raycast targets; otherwise they could catch the presses meant for the input controller.
class TutorialTest : public ::testing::Test {
 protected:
  TutorialTest() {
    world.GetService<engine::Screen>().SetSize(540, 1170);
    events = &world.GetService<engine::EventSystem>();
    input = Driving::testing::MakeFullScreenInput(world);

    canvas = world.CreateObject("TutorialCanvas");
    canvas->AddComponent<engine::Canvas>()->sortingOrder = 5;
    controller = canvas->AddComponent<TutorialController>();
    tap = Make<TapTutorial>("Tap");
    hold = Make<HoldTutorial>("Hold");
    hold->gameObject().SetActive(true);  // an image gets its rectangle when it wakes
    engine::GameObject* point = world.CreateObject("HoldPoint", &hold->transform());
    point->AddComponent<engine::Image>()->raycastTarget = false;
    hold->holdPoint = point->GetComponent<engine::RectTransform>();
    hold->gameObject().SetActive(false);
    drag = Make<DragTutorial>("Drag");
    // Two corners 300 pixels apart on a level line, so the hand's x alone tells how far along the
    // path it is.
    for (float x : {100.0f, 400.0f}) {
      engine::GameObject* corner = world.CreateObject("Corner", &drag->transform());
      corner->transform().SetPosition(Vector3(x, 300, 0));
      drag->_pathTransforms.push_back(&corner->transform());
    }
    controller->_tutorialDictionary.Set(TutorialType::Tap, tap);
    controller->_tutorialDictionary.Set(TutorialType::Hold, hold);
    controller->_tutorialDictionary.Set(TutorialType::Drag, drag);
    world.Step(0.02);
  }
  // Builds a tutorial with a hand and a caption and leaves it inactive, as Animate is what
  // activates it. The preset caption lets a test tell whether an empty text left it alone.
  template <class T>
  T* Make(const char* name) {
    engine::GameObject* o = world.CreateObject(name, &canvas->transform());
    T* t = o->AddComponent<T>();
    engine::GameObject* hand = world.CreateObject("Hand", &o->transform());
    hand->AddComponent<engine::Image>()->raycastTarget = false;
    t->HandImage = hand->GetComponent<engine::RectTransform>();
    engine::GameObject* text = world.CreateObject("Caption", &o->transform());
    t->Text = text->AddComponent<engine::Text>();
    t->Text->text = "editor caption";
    t->Text->raycastTarget = false;
    o->SetActive(false);
    return t;
  }
  engine::Transform& Hand(TutorialBase* t) { return t->HandImage->transform(); }
  // Press and release without a world step, so the caller can look at the state between the
  // gesture and the end of the tutorial.
  void Tap() {
    events->PointerDown(0, Vector2(270, 500));
    events->PointerUp(0, Vector2(270, 500));
  }

  // Declared first and so destroyed last; the raw pointers below refer to objects made in this
  // world.
  engine::World world;
  engine::LogCapture capture;
  engine::EventSystem* events;
  Driving::InputController* input;
  engine::GameObject* canvas;
  TutorialController* controller;
  TapTutorial* tap;
  HoldTutorial* hold;
  DragTutorial* drag;
};

TEST_F(TutorialTest, TapShowsTheCaptionAndEndsAtThePressWithinAFrame) {
  int completed = 0;
  controller->Play(TutorialType::Tap, [&] { ++completed; }, "Tap To Start", 1);
  EXPECT_TRUE(tap->gameObject().activeSelf());
  EXPECT_EQ(tap->Text->text, "Tap To Start");
  world.RunFor(0.6, 0.02);
  EXPECT_NEAR(Hand(tap).localScale().x, 0.8f, 0.02f);  // the pulse, 0.6 s each way
  world.RunFor(0.6, 0.02);
  EXPECT_NEAR(Hand(tap).localScale().x, 1.0f, 0.02f);
  Tap();
  // The press has only set the flag so far; the wait notices it in the next step, which then
  // completes and hides the tutorial together.
  EXPECT_EQ(completed, 0);
  world.Step(0.02);
  EXPECT_EQ(completed, 1);
  EXPECT_FALSE(tap->gameObject().activeSelf());
  EXPECT_EQ(controller->ActiveTutorial(), nullptr);
  EXPECT_FLOAT_EQ(Hand(tap).localScale().x, 1.0f);
}

TEST_F(TutorialTest, ASecondPlayWhileOneRunsIsRefusedAndNeverShown) {
  bool holdCompleted = false;
  controller->Play(TutorialType::Tap, nullptr, "", 1);
  // The refused call is dropped, not queued: its callback stays unused even after the tap tutorial
  // has ended and another second has passed.
  controller->Play(TutorialType::Hold, [&] { holdCompleted = true; }, "Tap and Hold To Brake", 1);
  EXPECT_FALSE(hold->gameObject().activeSelf());
  ASSERT_EQ(capture.On(LogChannel::Error).size(), 1u);
  EXPECT_EQ(capture.On(LogChannel::Error)[0], "There is a tutorial which is currently running!");
  EXPECT_EQ(tap->Text->text, "editor caption");  // an empty caption keeps the editor's
  Tap();
  world.RunFor(1, 0.02);
  EXPECT_FALSE(holdCompleted);
}

TEST_F(TutorialTest, MissingTypesAndStopsWithNothingRunningAreLogged) {
  controller->_tutorialDictionary.Remove(TutorialType::Drag);
  controller->Play(TutorialType::Drag, nullptr, "", 1);
  controller->StopActiveTutorial();
  ASSERT_EQ(capture.On(LogChannel::Error).size(), 1u);
  // The expected message ends in the literal word type, not in the value that was asked for.
  EXPECT_EQ(capture.On(LogChannel::Error)[0], "There is not a tutorial with type: type");
  ASSERT_EQ(capture.On(LogChannel::Warning).size(), 1u);
  EXPECT_EQ(capture.On(LogChannel::Warning)[0], "There is not an active tutorial!");
}

TEST_F(TutorialTest, StoppingEndsItAndTheNextPressOnlyUnsubscribesAndResetsTheHand) {
  int completed = 0;
  controller->Play(TutorialType::Hold, [&] { ++completed; }, "", 1);
  world.RunFor(0.5, 0.02);
  // Stopping completes the tutorial but leaves its press handler subscribed. The next press
  // removes the handler and resets the hand without completing a second time.
  controller->StopActiveTutorial();
  world.Step(0.02);
  EXPECT_EQ(completed, 1);
  EXPECT_FALSE(hold->gameObject().activeSelf());
  // A scale the tutorial does not use itself, set by hand to make the handler visible: the first
  // press turns 0.5 into 1, the second leaves 0.5 untouched.
  Hand(hold).SetLocalScale(Vector3(0.5f, 0.5f, 0.5f));
  Tap();
  world.Step(0.02);
  EXPECT_EQ(completed, 1);
  EXPECT_FLOAT_EQ(Hand(hold).localScale().x, 1.0f);
  Hand(hold).SetLocalScale(Vector3(0.5f, 0.5f, 0.5f));
  Tap();  // no longer subscribed
  EXPECT_FLOAT_EQ(Hand(hold).localScale().x, 0.5f);
}

// A roll-over or an end sequence switches the input off: the gesture cannot come any more, so
// neither tutorial may stay over the wreck or the end site. One that began with the input already
// off waits for the press or a stop, as before.
TEST_F(TutorialTest, ATutorialGoesWithinAFrameOnceTheInputIsSwitchedOff) {
  for (TutorialType type : {TutorialType::Tap, TutorialType::Hold}) {
    SCOPED_TRACE(static_cast<int>(type));
    TutorialBase* shown = type == TutorialType::Tap ? static_cast<TutorialBase*>(tap) : hold;
    int completed = 0;
    // The input has to be on before Play, because the tutorial records its state at the start and
    // ends early only on a change from on to off.
    input->Toggle(true);
    controller->Play(type, [&] { ++completed; }, "", 1);
    world.RunFor(0.5, 0.02);
    EXPECT_TRUE(shown->gameObject().activeSelf());
    input->Toggle(false);
    world.Step(0.02);
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(shown->gameObject().activeSelf());
    EXPECT_EQ(controller->ActiveTutorial(), nullptr);
  }
  // The loop left the input off, so this tutorial records it as off from the start. It is still
  // shown after 0.5 s, and it takes the stop to end it.
  controller->Play(TutorialType::Hold, nullptr, "", 1);
  world.RunFor(0.5, 0.02);
  EXPECT_TRUE(hold->gameObject().activeSelf());
  controller->StopActiveTutorial();
  world.Step(0.02);
  EXPECT_FALSE(hold->gameObject().activeSelf());
}

TEST_F(TutorialTest, SpeedTwoHalvesTheHoldTweensButNotItsPauses) {
  // At speed 2 the checks fall at 0.45 s, 0.9 s, 1.4 s and 1.7 s. The third comes just as the
  // pause ends, when the hand must still be at 0.9; a pause halved to 0.25 s would have it nearly
  // back at 1 by then.
  controller->Play(TutorialType::Hold, nullptr, "", 2);
  world.RunFor(0.45, 0.01);  // hand 0.9 s / 2
  EXPECT_NEAR(Hand(hold).localScale().x, 0.9f, 0.01f);
  world.RunFor(0.45, 0.01);  // hold point 0.9 s / 2
  EXPECT_NEAR(hold->holdPoint->transform().localScale().x, 1.5f, 0.02f);
  world.RunFor(0.5, 0.01);  // the pause stays 0.5 s
  EXPECT_NEAR(Hand(hold).localScale().x, 0.9f, 0.01f);
  world.RunFor(0.3, 0.01);  // both back over 0.6 s / 2
  EXPECT_NEAR(Hand(hold).localScale().x, 1.0f, 0.01f);
  EXPECT_NEAR(hold->holdPoint->transform().localScale().x, 1.0f, 0.02f);
}

TEST_F(TutorialTest, DragSlidesTheHandAlongThePathUntilADragBegins) {
  bool completed = false;
  controller->Play(TutorialType::Drag, [&] { completed = true; }, "", 3);
  // Checked before any step: Play itself puts the hand on the first corner.
  EXPECT_NEAR(Hand(drag).position().x, 100.0f, 0.5f);
  // Half of a one-second pass covers 150 of the 300 pixels, so x is 100 + 150 = 250. The speed of
  // 3 passed above has no effect here.
  world.RunFor(0.5, 0.01);
  EXPECT_NEAR(Hand(drag).position().x, 250.0f, 8.0f);  // 1 s per pass whatever the speed
  events->PointerDown(0, Vector2(270, 500));
  events->PointerMove(0, Vector2(270, 540));
  world.Step(0.02);  // the input confirms the drag
  // The tutorial's check may already have run in the step that confirmed the drag; this further
  // step gives it a turn afterwards.
  world.Step(0.02);
  EXPECT_TRUE(completed);
  EXPECT_FALSE(drag->gameObject().activeSelf());
}

}  // namespace
}  // namespace Game::Scripts::UI::Tutorials
