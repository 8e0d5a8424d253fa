/*
 * Drives an InputController through simulated pointers and keys and checks which events come out
 * and in what order. The fixture connects to the controller's events and writes a name into one
 * log per notification; each test acts, then compares what Take returns. Drag events raised by a
 * pointer move are logged at once, but DragBegin comes from a coroutine, so tests must step the
 * world before expecting or ruling it out.
 */
#include "game/driving/input_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/world.h"
#include "engine/platform/input.h"
#include "engine/ui/canvas.h"
#include "engine/ui/screen.h"
#include "game/driving/input_test_support.h"

namespace Game::Scripts::Driving {
namespace {

using engine::Vector2;
using engine::Vector3;

// A canvas with the controller and its full-screen catcher; records every input event in order.
class InputControllerTest : public ::testing::Test {
 protected:
  InputControllerTest() {
    // Set before the controller exists, because its Start measures the screen and the scaled
    // directions are divided by that size.
    world.GetService<engine::Screen>().SetSize(540, 1170);
    events = &world.GetService<engine::EventSystem>();
    input = testing::MakeFullScreenInput(world);
    // Fully transparent, since the catcher has to receive the pointer without being seen.
    input->_raycastCatcher->color = engine::Color::clear();
    world.Step(0.02);

    connections.push_back(InputController::Pressed().Connect([this](bool on) { Note(on ? "Pressed(true)" : "Pressed(false)"); }));
    connections.push_back(InputController::PointerDown().Connect([this](Vector2) { Note("PointerDown"); }));
    connections.push_back(InputController::PointerUp().Connect([this] { Note("PointerUp"); }));
    connections.push_back(InputController::DragBegin().Connect([this](Vector3) { Note("DragBegin"); }));
    connections.push_back(InputController::Dragging().Connect([this](Vector2, Vector2) { Note("Dragging"); }));
    connections.push_back(InputController::ScaledDragging().Connect([this](Vector3 d) {
      scaled = d;
      Note("ScaledDragging");
    }));
    connections.push_back(InputController::DragInProgress().Connect([this](Vector3, Vector3) { Note("DragInProgress"); }));
    connections.push_back(InputController::DragEnd().Connect([this](engine::PointerEventData) { Note("DragEnd"); }));
  }
  void Note(const std::string& s) { log.push_back(s); }
  // Empties the log as it returns it, so an expectation covers only what was raised since the last
  // Take.
  std::vector<std::string> Take() { return std::exchange(log, {}); }

  engine::World world;
  engine::EventSystem* events;
  InputController* input;
  // Declared after world and so destroyed before it, which releases the links while the world
  // still exists.
  std::vector<engine::ScopedConnection> connections;
  std::vector<std::string> log;
  Vector3 scaled;
};

using Log = std::vector<std::string>;
constexpr Vector2 kPoint{100, 500};

TEST_F(InputControllerTest, TapWithoutMovementNeverBeginsADrag) {
  events->PointerDown(0, kPoint);
  EXPECT_TRUE(InputController::IsPressed());
  // The frames give a wrongly started drag wait time to finish and show up as DragBegin in the
  // log.
  world.RunFrames(3, 0.02);
  events->PointerUp(0, kPoint);
  world.RunFrames(3, 0.02);
  EXPECT_EQ(Take(), (Log{"PointerDown", "Pressed(true)", "PointerUp", "Pressed(false)"}));
  EXPECT_FALSE(InputController::IsPressed());
}

TEST_F(InputControllerTest, DragBeginWaitsUntilTheDragMovedPastTheDpiThreshold) {
  world.GetService<engine::Screen>().SetDpi(400);  // threshold 2 pixels
  // Lowered so that the 1.5 pixel move already starts the UI drag, and with it the wait, while
  // still inside the controller's own 2 pixels.
  events->SetDragThreshold(1);
  events->PointerDown(0, kPoint);
  events->PointerMove(0, kPoint + Vector2(1.5f, 0));  // engine drag begins, but within 2 pixels
  world.RunFrames(3, 0.02);
  EXPECT_EQ(Take(), (Log{"PointerDown", "Pressed(true)"}));
  events->PointerMove(0, kPoint + Vector2(2.5f, 0));
  EXPECT_EQ(Take(), (Log{"Dragging", "DragInProgress"}));
  world.Step(0.02);  // the wait sees the threshold crossed in its next frame
  EXPECT_EQ(Take(), (Log{"DragBegin"}));
  EXPECT_FALSE(input->Idle());
  events->PointerUp(0, kPoint + Vector2(2.5f, 0));
  EXPECT_TRUE(input->Idle());
  // DragEnd comes last: the pointer-up handler has already cleared the press when the end of the
  // drag is reported.
  EXPECT_EQ(Take(), (Log{"PointerUp", "Pressed(false)", "DragEnd"}));
}

TEST_F(InputControllerTest, PointerUpDuringTheWaitAbortsTheDragBegin) {
  events->PointerDown(0, kPoint);
  events->PointerMove(0, kPoint + Vector2(0.5f, 12));  // past the engine's 10 px, but pointer up first
  events->PointerUp(0, kPoint + Vector2(0.5f, 12));
  world.RunFrames(3, 0.02);
  // Only DragBegin is ruled out, as the move itself may log Dragging and DragInProgress before the
  // pointer goes up.
  for (const std::string& e : Take()) EXPECT_NE(e, "DragBegin");
}

TEST_F(InputControllerTest, SwitchedOffTheCatcherIsHiddenAndANewPressRaisesNothing) {
  input->Toggle(false);
  EXPECT_FALSE(input->_raycastCatcher->gameObject().activeSelf());
  events->PointerDown(0, kPoint);
  events->PointerUp(0, kPoint);
  world.RunFrames(2, 0.02);
  EXPECT_TRUE(Take().empty());
  EXPECT_FALSE(InputController::IsPressed());
}

// Space and Enter do what a finger on the screen's centre does, where a finger would reach the
// catcher: not while it is switched off, nor through something drawn over it.
TEST_F(InputControllerTest, SpaceAndEnterPressAndReleaseLikeAFingerOnTheCatcher) {
  struct Case {
    const char* what;
    engine::KeyCode key;
    bool switchedOff;
    bool covered;
    Log down, up;
  };
  const Log pressed{"PointerDown", "Pressed(true)"}, released{"PointerUp", "Pressed(false)"};
  const Case cases[] = {
      {"space", engine::KeyCode::Space, false, false, pressed, released},
      {"Enter", engine::KeyCode::Return, false, false, pressed, released},
      {"switched off", engine::KeyCode::Space, true, false, {}, {}},
      {"under a popup", engine::KeyCode::Return, false, true, {}, {}},
  };
  auto& keys = world.GetService<engine::Keyboard>();
  for (const Case& c : cases) {
    input->Toggle(!c.switchedOff);
    engine::GameObject* cover = nullptr;
    if (c.covered) {
      // Created after the catcher under the same canvas and stretched over the whole screen, so a
      // raycast at the centre meets it first.
      cover = world.CreateObject("Popup", &input->transform());
      cover->AddComponent<engine::Image>()->raycastTarget = true;
      cover->GetComponent<engine::RectTransform>()->SetAnchors(Vector2(0, 0), Vector2(1, 1));
    }
    world.Step(0.02);
    // Drops whatever the previous case or the switching left behind.
    Take();
    keys.Press(c.key);
    // Key presses are read during a frame, so nothing is raised until the world runs.
    world.RunFrames(3, 0.02);  // held: one press only
    EXPECT_EQ(Take(), c.down) << c.what;
    EXPECT_EQ(InputController::IsPressed(), !c.down.empty()) << c.what;
    keys.Release(c.key);
    world.Step(0.02);
    // Where the key never made a press, letting it go must raise nothing either.
    EXPECT_EQ(Take(), c.up) << c.what;
    EXPECT_FALSE(InputController::IsPressed()) << c.what;
    if (cover) world.Destroy(cover);
  }
}

TEST_F(InputControllerTest, ToggleOffKeepsThePressAndResetClearsIt) {
  events->PointerDown(0, kPoint);
  Take();
  input->Toggle(false);
  EXPECT_TRUE(InputController::IsPressed());
  input->Reset();
  EXPECT_FALSE(InputController::IsPressed());
  // A single entry shows that Toggle(false) raised nothing and that Reset sends no PointerUp.
  EXPECT_EQ(Take(), (Log{"Pressed(false)"}));
  EXPECT_FALSE(input->_raycastCatcher->gameObject().activeSelf());
}

TEST_F(InputControllerTest, ToggleOnWithAFingerDownResendsTheDragAndBeginsItAgain) {
  events->PointerDown(0, kPoint);
  events->PointerMove(0, kPoint + Vector2(0, 20));
  world.Step(0.02);
  events->PointerMove(0, kPoint + Vector2(0, 30));
  EXPECT_EQ(Take(), (Log{"PointerDown", "Pressed(true)", "Dragging", "DragInProgress", "DragBegin", "Dragging",
                         "DragInProgress"}));
  input->_raycastCatcher->gameObject().SetActive(true);  // stays shown so the finger keeps reporting
  input->Toggle(false);
  // The replay uses the begin event stored when the wait finished. Toggle has cleared the
  // threshold flag, so that event must itself lie far enough from the press, or LocalJoystick mode
  // would drop it.
  input->Toggle(true);
  EXPECT_EQ(Take(), (Log{"Dragging", "DragInProgress"}));  // the last drag begin, at once
  events->PointerMove(0, kPoint + Vector2(0, 40));
  // The owed DragBegin goes out ahead of the move that triggers it, so listeners see a begin
  // before further movement.
  EXPECT_EQ(Take(), (Log{"DragBegin", "Dragging", "DragInProgress"}));
}

TEST_F(InputControllerTest, ScaledScreenSpaceReportsTheShareOfTheScreenEvenWhenInactive) {
  input->_inputType = InputType::ScaledScreenSpace;
  input->Toggle(false);
  engine::PointerEventData e;
  e.position = Vector2(270, 585);
  // Equal positions make the distance 0, showing that this mode ignores the movement threshold as
  // well as the inactive state.
  e.pressPosition = e.position;
  // Called directly because the hidden catcher would not pass on a pointer event.
  input->OnDrag(e);
  EXPECT_EQ(Take(), (Log{"ScaledDragging"}));
  // 270 / 540 and 585 / 1170 both give 0.5.
  EXPECT_FLOAT_EQ(scaled.x, 0.5f);
  EXPECT_FLOAT_EQ(scaled.y, 0.5f);
  EXPECT_FLOAT_EQ(scaled.z, 0.0f);
}

}  // namespace
}  // namespace Game::Scripts::Driving
