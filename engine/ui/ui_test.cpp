/*
 * Drives the UI through a real world: each test that needs objects builds a small canvas tree,
 * feeds pointer positions to the event system, and checks what was hit, which events arrived or
 * what a button shows. The fixture sets the screen to the canvas reference size, so expected
 * positions can be worked out in pixels from kCenter. Probes write into one log owned by the
 * fixture, and Take() empties it so that a later check sees only newer events. Only the tint test
 * steps the world; the others see their results straight after the calls.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/world.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_mask.h"
#include "engine/ui/screen.h"

namespace engine {

// Readable failures for run lists.
void PrintTo(const TextRun& r, std::ostream* os) {
  *os << "{\"" << r.text << "\" bold=" << r.bold << " link=\"" << r.link << "\"}";
}

namespace {

// Records every pointer event it receives as "name:Event".
class Probe : public Component,
              public IPointerDownHandler,
              public IPointerUpHandler,
              public IPointerClickHandler,
              public IPointerEnterHandler,
              public IPointerExitHandler,
              public IBeginDragHandler,
              public IDragHandler,
              public IEndDragHandler {
 public:
  // The log is borrowed, not owned, so several probes can write to one list and their relative
  // order is kept.
  Probe(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void OnPointerDown(PointerEventData&) override { Note("Down"); }
  void OnPointerUp(PointerEventData&) override { Note("Up"); }
  void OnPointerClick(PointerEventData&) override { Note("Click"); }
  void OnPointerEnter(PointerEventData&) override { Note("Enter"); }
  void OnPointerExit(PointerEventData&) override { Note("Exit"); }
  void OnBeginDrag(PointerEventData&) override { Note("BeginDrag"); }
  // The horizontal movement is cut to a whole number and becomes part of the entry, so a move of 7
  // pixels reads "Drag7".
  void OnDrag(PointerEventData& e) override { Note("Drag" + std::to_string(static_cast<int>(e.delta.x))); }
  void OnEndDrag(PointerEventData&) override { Note("EndDrag"); }

 private:
  void Note(const std::string& what) { log_->push_back(name_ + ":" + what); }
  std::vector<std::string>* log_;
  std::string name_;
};

class UiTest : public ::testing::Test {
 protected:
  UiTest() {
    world.GetService<Screen>().SetSize(540, 1170);  // the reference size: one unit is one pixel
    events = &world.GetService<EventSystem>();
  }
  // The sorting order is also used in the object's name, which tells the canvases of one test
  // apart.
  Canvas* MakeCanvas(int order) {
    GameObject* o = world.CreateObject("Canvas" + std::to_string(order));
    Canvas* c = o->AddComponent<Canvas>();
    c->sortingOrder = order;
    return c;
  }
  // An image of the given size at an anchored position under parent, centred anchors and pivot.
  GameObject* MakeImage(const std::string& name, Component* parent, Vector2 pos, Vector2 size) {
    // Adding the Image also brings the RectTransform that is fetched below, through
    // Graphic::Awake.
    GameObject* o = world.CreateObject(name, &parent->transform());
    o->AddComponent<Image>();
    auto* r = o->GetComponent<RectTransform>();
    r->SetSizeDelta(size);
    r->SetAnchoredPosition(pos);
    return o;
  }
  // Hands over the recorded events and leaves an empty log behind.
  std::vector<std::string> Take() { return std::exchange(log, {}); }

  World world;
  EventSystem* events;
  std::vector<std::string> log;
};

using Log = std::vector<std::string>;
// Half of 540 by 1170, which is where an image at anchored position 0,0 directly under a canvas
// has its middle.
constexpr Vector2 kCenter{270, 585};

TEST_F(UiTest, HitTestingFollowsSortingOrderThenSiblingOrder) {
  Canvas* low = MakeCanvas(5);
  Canvas* high = MakeCanvas(10);
  GameObject* back = MakeImage("back", low, {0, 0}, {200, 200});
  GameObject* front = MakeImage("front", low, {0, 0}, {100, 100});
  GameObject* overlay = MakeImage("overlay", high, {150, 0}, {100, 100});
  EXPECT_EQ(events->Raycast(kCenter), front);                 // later sibling is on top
  // front reaches 50 pixels from the centre and back reaches 100, so a point 80 to the right lies
  // only in back.
  EXPECT_EQ(events->Raycast(kCenter + Vector2{80, 0}), back);  // outside front, inside back
  // overlay is centred 150 to the right and spans 100 to 200, so it does not overlap either of the
  // other images.
  EXPECT_EQ(events->Raycast(kCenter + Vector2{140, 0}), overlay);
  high->sortingOrder = 0;  // the overlay canvas now sorts below: but nothing else is there
  EXPECT_EQ(events->Raycast(kCenter + Vector2{140, 0}), overlay);
  // The first sibling is drawn first and so lies underneath, which puts back on top at the centre.
  front->transform().SetAsFirstSibling();
  EXPECT_EQ(events->Raycast(kCenter), back);
  // A graphic that is no raycast target lets the pointer through to the one below it.
  back->GetComponent<Image>()->raycastTarget = false;
  EXPECT_EQ(events->Raycast(kCenter), front);
  front->SetActive(false);  // hidden: not hit
  EXPECT_EQ(events->Raycast(kCenter), nullptr);
  EXPECT_EQ(events->Raycast({5, 5}), nullptr);
}

TEST_F(UiTest, NestedRectanglesUseAnchorsPivotScaleAndRotation) {
  Canvas* c = MakeCanvas(0);
  // A full-width bar at the top of the screen, 100 high.
  GameObject* bar = world.CreateObject("bar", &c->transform());
  bar->AddComponent<Image>();
  auto* br = bar->GetComponent<RectTransform>();
  // Anchors 0 to 1 across and 1 to 1 upwards tie the bar to the full top edge. With the pivot at
  // its own top, a size delta of 0,100 makes it cover y 1070 to 1170.
  br->SetAnchors({0, 1}, {1, 1});
  br->SetPivot({0.5f, 1});
  br->SetSizeDelta({0, 100});
  br->SetAnchoredPosition({0, 0});
  // A child anchored to the bar's lower-left corner.
  GameObject* icon = MakeImage("icon", bar->GetComponent<RectTransform>(), {25, 25}, {50, 50});
  icon->GetComponent<RectTransform>()->SetAnchors({0, 0}, {0, 0});
  // With both anchors at the corner, 25,25 puts the middle of the 50 pixel icon 25 pixels in from
  // it, so the icon covers x 0 to 50 and y 1070 to 1120.
  icon->GetComponent<RectTransform>()->SetAnchoredPosition({25, 25});
  EXPECT_EQ(events->Raycast({25, 1170 - 75}), icon);
  EXPECT_EQ(events->Raycast({300, 1170 - 10}), bar);
  Vector3 p = icon->transform().position();
  EXPECT_NEAR(p.x, 25, 1e-3);
  EXPECT_NEAR(p.y, 1170 - 75, 1e-3);
  // Scaled to nothing, it cannot be hit; rotated 90 degrees, a tall box becomes wide.
  icon->transform().SetLocalScale({0, 0, 1});
  // The point is still inside the bar, so the hit falls through to it once the icon has no area.
  EXPECT_EQ(events->Raycast({25, 1170 - 75}), bar);
  GameObject* needle = MakeImage("needle", c, {0, 0}, {20, 200});
  // The needle is 200 high and reaches 100 up from the centre, so 90 is inside. After the quarter
  // turn it reaches only 10 up but 100 to the side, and the two results swap.
  EXPECT_EQ(events->Raycast(kCenter + Vector2{0, 90}), needle);
  needle->transform().SetLocalEulerAngles({0, 0, 90});
  EXPECT_EQ(events->Raycast(kCenter + Vector2{0, 90}), nullptr);
  EXPECT_EQ(events->Raycast(kCenter + Vector2{90, 0}), needle);
}

TEST_F(UiTest, CanvasScalesLayoutsToTheWindow) {
  Canvas* c = MakeCanvas(0);
  GameObject* img = MakeImage("img", c, {100, 0}, {100, 100});
  world.GetService<Screen>().SetSize(1080, 2340);  // twice the reference
  // The layout pass is called directly because this test runs no frame.
  UpdateCanvasLayouts(world);
  EXPECT_FLOAT_EQ(c->scaleFactor(), 2.0f);
  // The canvas centre is now at x 540, and the offset of 100 units becomes 200 pixels.
  EXPECT_NEAR(img->transform().position().x, 540 + 200, 1e-3);
  // At scale 2 the image reaches 100 pixels from its middle, so 90 is inside; at scale 1 it would
  // reach only 50 and be missed.
  EXPECT_EQ(events->Raycast({540 + 200 + 90, 1170}), img);
}

TEST_F(UiTest, AnchoredPositionAndLocalPositionStayLinked) {
  Canvas* c = MakeCanvas(0);
  GameObject* img = MakeImage("img", c, {10, 20}, {50, 50});
  auto* r = img->GetComponent<RectTransform>();
  r->SetAnchors({0, 0}, {0, 0});  // the anchored position is kept, the pose follows
  EXPECT_EQ(r->anchoredPosition(), Vector2(10, 20));
  // The lower-left anchor lies at -270 in the canvas's own space, whose origin is its centre, so
  // an anchored x of 10 becomes -260.
  EXPECT_NEAR(img->transform().localPosition().x, -270 + 10, 1e-3);
  img->transform().SetLocalPosition({-270 + 300, -585 + 5, 0});  // moved by a tween, say
  // Reading the anchored position is what notices the outside move: the local position minus the
  // anchor point at -270,-585 gives 300,5.
  EXPECT_EQ(r->anchoredPosition(), Vector2(300, 5));
}

TEST_F(UiTest, MasksHideTheirChildrenFromThePointerOutsideTheirRectangle) {
  Canvas* c = MakeCanvas(0);
  GameObject* back = MakeImage("back", c, {0, 0}, {500, 500});
  GameObject* list = MakeImage("list", c, {0, 0}, {100, 100});  // x 220..320, y 535..635
  RectMask* mask = list->AddComponent<RectMask>();
  GameObject* row = MakeImage("row", list->GetComponent<RectTransform>(), {0, 60}, {100, 40});  // y 625..665
  GameObject* inner = MakeImage("inner", row->GetComponent<RectTransform>(), {30, -10}, {60, 20});  // x 270..330, y 625..645
  inner->AddComponent<RectMask>();
  GameObject* badge = MakeImage("badge", inner->GetComponent<RectTransform>(), {0, 0}, {100, 10});  // x 250..350, y 630..640
  struct Case {
    Vector2 at;
    GameObject* hit;
  };
  // The two masks overlap in x 270 to 320 and y 625 to 635. The badge starts at y 630, so it can
  // be hit only between 630 and 635, and a point at 628 reaches the inner image, which its own
  // mask does not clip.
  const Case cases[] = {
      {{300, 632}, badge},  // inside the overlap of both masks
      {{260, 632}, row},    // the badge is clipped by the inner mask; the row is inside the list
      {{300, 628}, inner},
      {{300, 638}, back},   // above the list: row, inner mask and badge are clipped away
      {{270, 650}, back},
      {{325, 632}, back},   // right of the list
  };
  for (const Case& k : cases) EXPECT_EQ(events->Raycast(k.at), k.hit) << k.at.x << "," << k.at.y;
  // Off, the mask clips nothing; a graphic that is not maskable ignores masks even when it is on.
  mask->SetEnabled(false);
  // The inner mask is still on, but it reaches up to y 645, so the badge shows at 638 once the
  // list no longer cuts it off at 635.
  EXPECT_EQ(events->Raycast({300, 638}), badge);
  EXPECT_EQ(events->Raycast({270, 650}), row);
  mask->SetEnabled(true);
  row->GetComponent<Image>()->maskable = false;
  EXPECT_EQ(events->Raycast({270, 650}), row);
  // Turning maskable off frees only the row's own graphic. The inner image and the badge below it
  // are still clipped by the list, so the row is hit although they would lie on top.
  EXPECT_EQ(events->Raycast({300, 638}), row);
}

TEST_F(UiTest, TapDeliversDownUpClick) {
  Canvas* c = MakeCanvas(0);
  GameObject* b = MakeImage("b", c, {0, 0}, {100, 100});
  b->AddComponent<Probe>(&log, "b");
  events->PointerDown(0, kCenter, true);
  events->PointerUp(0, kCenter, true);
  // Entering comes before the press because a touch has no hover beforehand. The exit comes last
  // because a lifted finger is no longer over anything.
  EXPECT_EQ(Take(), (Log{"b:Enter", "b:Down", "b:Up", "b:Click", "b:Exit"}));
}

TEST_F(UiTest, DragBeginsPastTheThresholdAndSuppressesNothingOnTheSameObject) {
  Canvas* c = MakeCanvas(0);
  GameObject* pad = MakeImage("pad", c, {0, 0}, {400, 400});
  pad->AddComponent<Probe>(&log, "pad");
  events->PointerDown(0, kCenter);
  // No event is expected for this move, yet it still counts as the last position: the next delta
  // is 12 - 5 = 7, not 12.
  events->PointerMove(0, kCenter + Vector2{5, 0});  // below the 10 px threshold
  events->PointerMove(0, kCenter + Vector2{12, 0});
  events->PointerMove(0, kCenter + Vector2{20, 0});
  events->PointerUp(0, kCenter + Vector2{20, 0});
  // The release is over the object that took the press, so it counts as a click in spite of the
  // drag. The click is delivered before the drag ends.
  EXPECT_EQ(Take(), (Log{"pad:Enter", "pad:Down", "pad:BeginDrag", "pad:Drag7", "pad:Drag8", "pad:Up",
                         "pad:Click", "pad:EndDrag"}));
}

TEST_F(UiTest, PressThatLeavesTheElementIsNoClick) {
  Canvas* c = MakeCanvas(0);
  Button* button = MakeImage("button", c, {0, 0}, {100, 100})->AddComponent<Button>();
  int clicks = 0;
  EventToken t = button->onClick.Add([&] { ++clicks; });
  events->PointerDown(0, kCenter);
  EXPECT_TRUE(button->isPressed());
  // The button reaches 50 pixels from the centre, so 200 is well outside when the pointer is
  // released.
  events->PointerMove(0, kCenter + Vector2{200, 0});
  events->PointerUp(0, kCenter + Vector2{200, 0});
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(button->isPressed());
  // A plain press and release shows that the abandoned press left nothing behind that blocks the
  // next click.
  events->PointerDown(0, kCenter);
  events->PointerUp(0, kCenter);
  EXPECT_EQ(clicks, 1);
  button->SetInteractable(false);
  events->PointerDown(0, kCenter);
  events->PointerUp(0, kCenter);
  EXPECT_EQ(clicks, 1);
  button->SetInteractable(true);
  // The button can be used again here, so the unchanged count is due to the removed listener
  // alone.
  button->onClick.Remove(t);
  events->PointerDown(0, kCenter);
  events->PointerUp(0, kCenter);
  EXPECT_EQ(clicks, 1);
}

TEST_F(UiTest, PressSlidOntoAnotherButtonClicksNeither) {
  Canvas* c = MakeCanvas(0);
  Button* first = MakeImage("first", c, {0, 0}, {100, 100})->AddComponent<Button>();
  Button* second = MakeImage("second", c, {200, 0}, {100, 100})->AddComponent<Button>();
  Log clicks;
  first->onClick.Add([&] { clicks.push_back("first"); });
  second->onClick.Add([&] { clicks.push_back("second"); });
  // Runs with the mouse and then with touch on the same buttons. The click list is not emptied
  // between the passes, so a click in either one fails the test.
  for (bool touch : {false, true}) {
    events->PointerDown(0, kCenter, touch);
    events->PointerMove(0, kCenter + Vector2{200, 0}, touch);
    // Sliding onto a button while held does not press it, since the press belongs to the object
    // where it began.
    EXPECT_FALSE(second->isPressed()) << touch;
    events->PointerUp(0, kCenter + Vector2{200, 0}, touch);
    EXPECT_TRUE(clicks.empty()) << touch;
    EXPECT_FALSE(first->isPressed()) << touch;
  }
}

TEST_F(UiTest, ButtonStateFollowsThePointer) {
  Canvas* c = MakeCanvas(0);
  GameObject* o = MakeImage("button", c, {0, 0}, {100, 100});
  Button* button = o->AddComponent<Button>();
  using S = Button::State;
  const Vector2 off = kCenter + Vector2{200, 0};
  struct Step {
    const char* what;
    std::function<void()> act;
    S state;
  };
  // The steps share one button and one pointer, so each expected state depends on the steps before
  // it and the order has to be kept. Enabling the button while the pointer is held gives
  // Highlighted, not Pressed, because the press arrived while it was disabled. Hiding it drops
  // both hover and press, and showing it again does not bring them back without a new pointer
  // event.
  const Step steps[] = {
      {"idle", [] {}, S::Normal},
      {"hover", [&] { events->PointerMove(0, kCenter); }, S::Highlighted},
      {"press", [&] { events->PointerDown(0, kCenter); }, S::Pressed},
      {"drag off while held", [&] { events->PointerMove(0, off); }, S::Normal},
      {"back while held", [&] { events->PointerMove(0, kCenter); }, S::Pressed},
      {"release over it", [&] { events->PointerUp(0, kCenter); }, S::Highlighted},
      {"leave", [&] { events->PointerMove(0, off); }, S::Normal},
      {"disable", [&] { button->SetInteractable(false); }, S::Disabled},
      {"hover while disabled", [&] { events->PointerMove(0, kCenter); }, S::Disabled},
      {"press while disabled", [&] { events->PointerDown(0, kCenter); }, S::Disabled},
      {"enable while held", [&] { button->SetInteractable(true); }, S::Highlighted},
      {"release", [&] { events->PointerUp(0, kCenter); }, S::Highlighted},
      {"press again", [&] { events->PointerDown(0, kCenter); }, S::Pressed},
      {"hidden while held", [&] { o->SetActive(false); }, S::Normal},
      {"shown again", [&] { o->SetActive(true); }, S::Normal},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(button->state(), step.state) << step.what;
  }
  // A touch leaves nothing highlighted once the finger is lifted.
  events->PointerUp(0, kCenter);
  // A separate pointer id marked as touch, so the press and release are not those of the mouse
  // used in the steps.
  events->PointerDown(1, kCenter, true);
  EXPECT_EQ(button->state(), S::Pressed);
  events->PointerUp(1, kCenter, true);
  EXPECT_EQ(button->state(), S::Normal);
}

TEST_F(UiTest, ButtonTintsFadeOnRealTimeAndSnapWhenShown) {
  Canvas* c = MakeCanvas(0);
  GameObject* o = MakeImage("button", c, {0, 0}, {100, 100});
  Image* image = o->GetComponent<Image>();
  Button* button = o->AddComponent<Button>();
  button->normalTint = Color::white();
  button->highlightedTint = Color(0.6f, 0.6f, 0.6f, 1);
  button->pressedTint = Color(0.2f, 0.2f, 0.2f, 1);
  button->fadeDuration = 0.2f;
  // World time stands still from here on, so a fade that ran on scaled time would never move.
  world.SetTimeScale(0);  // paused game: the fade still runs
  EXPECT_EQ(image->tint, Color::white());
  events->PointerMove(0, kCenter);
  EXPECT_EQ(image->tint, Color::white());  // the fade starts with the next frame
  world.Step(0.1);
  // Half of the 0.2 second fade has passed, so the tint is halfway from 1.0 to 0.6.
  EXPECT_NEAR(image->tint.r, 0.8f, 1e-5);
  world.Step(0.1);
  EXPECT_EQ(image->tint, button->highlightedTint);
  // A new state part-way through a fade starts from the tint shown now.
  events->PointerDown(0, kCenter);
  world.Step(0.1);
  // Halfway from the highlighted 0.6 to the pressed 0.2.
  EXPECT_NEAR(image->tint.r, 0.4f, 1e-5);
  events->PointerUp(0, kCenter);
  world.Step(0.1);
  // The fade back starts at the 0.4 shown, not at the full pressed tint of 0.2, so its halfway
  // point to 0.6 is 0.5.
  EXPECT_NEAR(image->tint.r, 0.5f, 1e-5);
  // The step is longer than the 0.1 seconds left, and the tint has to stop exactly at its target.
  world.Step(0.5);
  EXPECT_EQ(image->tint, button->highlightedTint);
  // Without a fade the tint changes at once; hidden and shown again, it shows the idle tint.
  button->fadeDuration = 0;
  events->PointerDown(0, kCenter);
  EXPECT_EQ(image->tint, button->pressedTint);
  // The fade is turned back on before hiding, and no step follows, so the white tint below can
  // only come from a snap.
  button->fadeDuration = 0.2f;
  o->SetActive(false);
  o->SetActive(true);
  EXPECT_EQ(image->tint, Color::white());
  // A white tint multiplies by one and leaves the graphic's own colour as it is.
  EXPECT_EQ(image->drawColor(), image->color);
}

TEST_F(UiTest, EventsBubbleToTheNearestHandlerAndSkipHiddenOnes) {
  Canvas* c = MakeCanvas(0);
  GameObject* panel = MakeImage("panel", c, {0, 0}, {300, 300});
  panel->AddComponent<Probe>(&log, "panel");
  // The label is topmost at the centre but has no handler, so the press has to climb to the panel.
  GameObject* label = MakeImage("label", panel->GetComponent<RectTransform>(), {0, 0}, {50, 50});
  events->PointerDown(0, kCenter, true);
  panel->SetActive(false);  // hidden before release: receives nothing more
  events->PointerUp(0, kCenter, true);
  // The touch was released over a hidden panel, so no up, click or exit is recorded.
  EXPECT_EQ(Take(), (Log{"panel:Enter", "panel:Down"}));
  (void)label;
}

TEST_F(UiTest, MultiTouchOffFollowsOnePointer) {
  Canvas* c = MakeCanvas(0);
  MakeImage("pad", c, {0, 0}, {400, 400})->AddComponent<Probe>(&log, "pad");
  events->SetMultiTouchEnabled(false);
  events->PointerDown(0, kCenter, true);
  events->PointerDown(1, kCenter, true);  // ignored while pointer 0 is down
  // The release of an ignored pointer is ignored as well, and must not end the press of pointer 0.
  events->PointerUp(1, kCenter, true);
  events->PointerUp(0, kCenter, true);
  EXPECT_EQ(Take(), (Log{"pad:Enter", "pad:Down", "pad:Up", "pad:Click", "pad:Exit"}));
  events->SetMultiTouchEnabled(true);
  events->PointerDown(0, kCenter, true);
  events->PointerDown(1, kCenter, true);
  // Each pointer keeps its own hover, so the pad is entered a second time while the first finger
  // is still on it.
  EXPECT_EQ(Take(), (Log{"pad:Enter", "pad:Down", "pad:Enter", "pad:Down"}));
}

TEST_F(UiTest, RichTextRuns) {
  Color base = Color::white();
  Color red = Color::FromBytes(255, 0, 0);
  struct Case {
    std::string text;
    std::vector<TextRun> runs;
  };
  // Covers nesting, quoting and the fallback to plain text. A tag with a bad colour or an empty id
  // leaves its closing tag without a partner, so both are shown. In the last case the tags cross:
  // "</link>" meets the open bold tag and fails, while "</b>" still pairs, so the leftover
  // "</link>" is shown in bold. Two links side by side stay separate runs although they look the
  // same, because their ids differ.
  const Case cases[] = {
      {"plain", {{"plain", false, base}}},
      {"a<b>bold</b>c", {{"a", false, base}, {"bold", true, base}, {"c", false, base}}},
      {"<color=#FF0000>red <b>both</b></color>", {{"red ", false, red}, {"both", true, red}}},
      {"<b>unclosed", {{"<b>unclosed", false, base}}},
      {"1 < 2 > 0", {{"1 < 2 > 0", false, base}}},
      {"<color=#XYZ>x</color>", {{"<color=#XYZ>x</color>", false, base}}},
      {"Read <link=terms>the terms</link>.", {{"Read ", false, base}, {"the terms", false, base, "terms"}, {".", false, base}}},
      {"<link=\"https://example.org/a b\"><b>x</b>y</link>",
       {{"x", true, base, "https://example.org/a b"}, {"y", false, base, "https://example.org/a b"}}},
      {"<link=a>1<link=b>2</link>3</link>", {{"1", false, base, "a"}, {"2", false, base, "b"}, {"3", false, base, "a"}}},
      {"<link=a>x</link><link=b>y</link>", {{"x", false, base, "a"}, {"y", false, base, "b"}}},
      {"<link=>x</link>", {{"<link=>x</link>", false, base}}},
      {"<link=a>unclosed", {{"<link=a>unclosed", false, base}}},
      {"<link=a><b>x</link></b>", {{"<link=a>", false, base}, {"x</link>", true, base}}},
  };
  // The input text is added to the failure message to show which case broke.
  for (const Case& c : cases) EXPECT_EQ(ParseRichText(c.text, base, false), c.runs) << c.text;
}

}  // namespace
}  // namespace engine
