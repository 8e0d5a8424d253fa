/*
 * Checks which texts of a drawn frame count as visible and which pairs count as drawn over each
 * other. Every test builds a Labels fixture, a world with two labels side by side, changes it,
 * then calls Rects(), which steps the world so that a frame exists to read. The second test runs a
 * table of cases and asks both VisibleTextRects and OverlappingTexts about that one frame.
 * Positions are offsets from the screen's centre (100, 50), so an anchored {-50, 10} means pixel
 * (50, 60).
 */
#include "engine/render/text_rects.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/render/renderer.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/rect_mask.h"
#include "engine/ui/screen.h"

namespace engine {
namespace {

// Two labels "A" and "B" on a 200 x 100 screen (one canvas unit a pixel), drawn with the null
// backend; each case moves things about and says what a player would see.
struct Labels {
  // The canvas must be set before Label runs, since Label parents each text to it. A is created
  // before B, so A is drawn first and comes first in the results.
  Labels() {
    world.GetService<Screen>().SetSize(200, 100);
    canvas = Canvas_(0);
    a = Label("A", {-50, 0});
    b = Label("B", {50, 0});
  }
  Canvas* Canvas_(int order) {
    auto* c = world.CreateObject("Canvas")->AddComponent<Canvas>();
    c->referenceResolution = {200, 100};
    c->sortingOrder = order;
    return c;
  }
  Text* Label(const char* name, Vector2 at) {
    auto* t = world.CreateObject(name, &canvas->transform())->AddComponent<Text>();
    t->text = "Slow";
    t->fontSize = 20;
    t->rectTransform()->SetSize({80, 30});
    t->rectTransform()->SetAnchoredPosition(at);
    return t;
  }
  // A plain rectangle of `color` on a canvas above the labels.
  Image* Cover(Vector2 size, Vector2 at, Color color) {
    // Sorting order 1 against the labels' 0 puts the cover later in the draw list, and only a
    // rectangle drawn after a text can hide it.
    Canvas* top = Canvas_(1);
    auto* image = world.CreateObject("Cover", &top->transform())->AddComponent<Image>();
    image->color = color;
    image->rectTransform()->SetSize(size);
    image->rectTransform()->SetAnchoredPosition(at);
    return image;
  }
  // Steps the world once so that lastFrame() reflects the arrangement just made; reading the frame
  // without this would miss the changes. The returned rects point at texts owned by this fixture's
  // world, so they must not outlive it.
  std::vector<TextRect> Rects() {
    world.Step(1.0 / 60);
    return VisibleTextRects(renderer.lastFrame());
  }
  // Joins the object names in result order, so a single string comparison checks both which texts
  // were found and their draw order.
  static std::string Names(const std::vector<TextRect>& rects) {
    std::string s;
    for (const TextRect& r : rects) s += r.text->gameObject().name();
    return s;
  }

  World world;
  // Initialised from world, so it has to stay declared after it.
  Renderer& renderer = world.GetService<Renderer>();
  Canvas* canvas = nullptr;
  Text* a = nullptr;
  Text* b = nullptr;
};

TEST(TextRects, ABoxCoversTheGlyphsNotTheWholeRectangle) {
  Labels t;
  t.a->alignment = TextAnchor::MiddleLeft;
  std::vector<TextRect> rects = t.Rects();
  // An ASSERT, because the lines below index rects[0] and would read past the end of an empty
  // result.
  ASSERT_EQ(Labels::Names(rects), "AB");
  // The rectangle spans x 10..90, y 35..65; "Slow" at 20 pixels is narrower and lower than that.
  EXPECT_GE(rects[0].x0, 10 - 1);
  EXPECT_LT(rects[0].x1, 70);
  EXPECT_GT(rects[0].y0, 35);
  EXPECT_LT(rects[0].y1, 65);
  // A lower bound on the width, so that a collapsed box, which would pass the upper limits above,
  // still fails.
  EXPECT_GT(rects[0].x1 - rects[0].x0, 30);
}

TEST(TextRects, WhatCountsAsSeenAndAsOverlapping) {
  struct Case {
    const char* what;
    std::function<void(Labels&)> arrange;
    const char* seen;
    std::size_t overlaps;
  };
  // B's glyphs reach from about y 53 to 68 here, A's up to about 58.
  auto aboveA = [](Labels& t) { t.b->rectTransform()->SetAnchoredPosition({-50, 10}); };
  // The third column is the expected Names() string, the fourth the number of overlapping pairs.
  // Cases that should lose a pair mostly start from aboveA, which alone gives one, so a 0 there
  // comes from the extra step.
  const Case cases[] = {
      {"apart", [](Labels&) {}, "AB", 0},
      {"moved onto each other", aboveA, "AB", 1},
      {"rectangles overlap, glyphs do not",
       [](Labels& t) {
         t.a->alignment = TextAnchor::MiddleLeft;
         t.b->alignment = TextAnchor::MiddleRight;
         // B's rectangle becomes x 20..100 and shares 20..90 with A's. A's glyphs start near 10
         // and B's end near 100, so the boxes stay apart as long as the word is narrower than 45
         // pixels.
         t.b->rectTransform()->SetAnchoredPosition({-40, 0});
       },
       "AB", 0},
      {"one transparent",
       [&](Labels& t) {
         aboveA(t);
         t.b->color.a = 0;
       },
       "A", 0},
      {"one inactive",
       [&](Labels& t) {
         aboveA(t);
         t.b->gameObject().SetActive(false);
       },
       "A", 0},
      {"one empty", [](Labels& t) { t.a->text.clear(); }, "B", 0},
      {"scaled to nothing", [](Labels& t) { t.a->transform().SetLocalScale(Vector3::zero()); }, "B", 0},
      {"under an opaque panel drawn later",
       [&](Labels& t) {
         aboveA(t);
         t.Cover({100, 100}, {-50, 0}, Color::white());
       },
       "", 0},
      {"their meeting hidden under an opaque row between them",
       [&](Labels& t) {
         aboveA(t);
         // Over A, under B (drawn later on the same canvas), covering where they meet.
         auto* row = t.world.CreateObject("Row", &t.canvas->transform())->AddComponent<Image>();
         // Spans y 50..60, which contains the whole meeting of about 53..58.
         row->rectTransform()->SetSize({100, 10});
         row->rectTransform()->SetAnchoredPosition({-50, 5});
         // The row was created after B and would be drawn over it; moving B to the end leaves the
         // row above A only.
         t.b->transform().SetAsLastSibling();
       },
       "AB", 0},
      {"a row between them that leaves part of their meeting",
       [&](Labels& t) {
         aboveA(t);
         auto* row = t.world.CreateObject("Row", &t.canvas->transform())->AddComponent<Image>();
         // Only y 54..56 this time, so strips of the meeting remain above and below the row.
         row->rectTransform()->SetSize({100, 2});
         row->rectTransform()->SetAnchoredPosition({-50, 5});
         t.b->transform().SetAsLastSibling();
       },
       "AB", 1},
      {"under a see-through dim drawn later",
       [&](Labels& t) {
         aboveA(t);
         // Covers the whole screen, but at 0.6 opacity it hides neither the texts nor their
         // overlap.
         t.Cover({200, 100}, {0, 0}, {0, 0, 0, 0.6f});
       },
       "AB", 1},
      {"masked away where they would meet",
       [&](Labels& t) {
         aboveA(t);
         GameObject* box = t.world.CreateObject("Mask", &t.canvas->transform());
         auto* rect = box->AddComponent<RectTransform>();
         rect->SetSize({200, 40});
         rect->SetAnchoredPosition({0, 30});  // y 60..100
         box->AddComponent<RectMask>();
         // Only B goes under the mask. The case needs B to keep its place on screen, where the
         // clip cuts its glyphs to about y 60..68, clear of A's top at 58.
         t.b->transform().SetParent(&box->transform(), true);
       },
       "AB", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new world for each case, so no arrangement leaks into the next.
    Labels t;
    c.arrange(t);
    std::vector<TextRect> rects = t.Rects();
    EXPECT_EQ(Labels::Names(rects), c.seen);
    // Reads the frame that Rects() has just drawn, so it must come after that call.
    EXPECT_EQ(OverlappingTexts(t.renderer.lastFrame()).size(), c.overlaps);
  }
}

}  // namespace
}  // namespace engine
