/*
 * Checks glyph placement and the atlas cache by laying out short strings with real font faces and
 * reading back quads, link cells and line counts. Each test gets its own fixture and atlas, and
 * each layout replaces the shared quads, so measurements describe the latest call. Positions are
 * compared with margins, because a glyph's ink need not fill its advance or its line height.
 */
#include "engine/render/text_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace engine {
namespace {

class TextLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A fatal failure here keeps the test body from running, so no layout is tried without a
    // regular face; a missing bold face alone does not fail.
    ASSERT_TRUE(atlas.LoadFonts("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", &error))
        << error;
  }
  int Lay(const std::string& text, TextBox box) {
    return atlas.Layout({{text, false, Color::white()}}, box, quads);
  }
  static TextBox Box(float w, float h, TextAnchor a = TextAnchor::MiddleCenter) {
    TextBox b;
    b.width = w;
    b.height = h;
    b.pixelSize = 20;
    b.alignment = a;
    return b;
  }
  // With no quads this returns 1e9, so a check against the left edge fails instead of passing on
  // an empty layout.
  float MinX() const {
    float v = 1e9f;
    for (const auto& q : quads) v = std::min(v, q.x0);
    return v;
  }
  float MaxX() const {
    float v = -1e9f;
    for (const auto& q : quads) v = std::max(v, q.x1);
    return v;
  }
  GlyphAtlas atlas{512};
  std::vector<GlyphQuad> quads;
};

TEST_F(TextLayoutTest, WrapsAtSpacesAndBreaksAtNewLines) {
  EXPECT_EQ(Lay("one two three", Box(1000, 100)), 1);
  EXPECT_EQ(quads.size(), 11u);  // blanks draw nothing
  EXPECT_EQ(Lay("one two three", Box(60, 100)), 3);
  EXPECT_LE(MaxX(), 60.0f + 1.0f);
  EXPECT_EQ(Lay("one\ntwo", Box(1000, 100)), 2);
  // The empty line between the two breaks counts as a line of its own.
  EXPECT_EQ(Lay("a\n\nb", Box(1000, 100)), 3);
  // A word longer than the box stays whole on its own line.
  EXPECT_EQ(Lay("extraordinarily", Box(30, 100)), 1);
}

TEST_F(TextLayoutTest, LaterLinesSitLower) {
  Lay("top\nbottom", Box(1000, 200));
  // Quads follow the text: the first is the t of "top", the last the m of "bottom". As y grows
  // upwards, the higher line has the larger value.
  float topOfFirst = quads[0].y1, topOfLast = quads.back().y1;
  EXPECT_GT(topOfFirst, topOfLast + 15.0f);
}

TEST_F(TextLayoutTest, AlignmentPlacesTheBlockInsideTheBox) {
  struct Case {
    TextAnchor anchor;
    bool left, right, top, bottom;
  };
  const Case cases[] = {
      {TextAnchor::UpperLeft, true, false, true, false},
      {TextAnchor::MiddleCenter, false, false, false, false},
      {TextAnchor::LowerRight, false, true, false, true},
  };
  for (const Case& c : cases) {
    Lay("Hi", Box(200, 100, c.anchor));
    float minY = 1e9f, maxY = -1e9f;
    for (const auto& q : quads) minY = std::min(minY, q.y0), maxY = std::max(maxY, q.y1);
    int a = static_cast<int>(c.anchor);
    if (c.left) {
      EXPECT_LT(MinX(), 5.0f) << a;
    }
    if (c.right) {
      EXPECT_GT(MaxX(), 195.0f) << a;
    }
    if (!c.left && !c.right) {
      EXPECT_NEAR((MinX() + MaxX()) * 0.5f, 100.0f, 3.0f) << a;
    }
    if (c.top) {
      EXPECT_GT(maxY, 92.0f) << a;
    }
    if (c.bottom) {
      EXPECT_LT(minY, 8.0f) << a;
    }
    // The tolerance is wider than the horizontal one: "Hi" has no descender, so its ink need not
    // be centred on the middle of the line.
    if (!c.top && !c.bottom) {
      EXPECT_NEAR((minY + maxY) * 0.5f, 50.0f, 6.0f) << a;
    }
  }
}

TEST_F(TextLayoutTest, GlyphsAreRasterisedOncePerFaceAndSize) {
  Lay("Hello", Box(500, 100));
  std::size_t glyphs = atlas.glyphCount();
  atlas.MarkUploaded();
  Lay("Hello", Box(500, 100));
  EXPECT_EQ(atlas.glyphCount(), glyphs);
  EXPECT_FALSE(atlas.dirty());
  atlas.Layout({{"Hello", true, Color::white()}}, Box(500, 100), quads);
  EXPECT_GT(atlas.glyphCount(), glyphs);
  EXPECT_TRUE(atlas.dirty());
}

TEST_F(TextLayoutTest, RunsKeepTheirColours) {
  atlas.Layout({{"ab", false, Color::red()}, {"cd", true, Color::green()}}, Box(500, 100), quads);
  ASSERT_EQ(quads.size(), 4u);
  // Quads 1 and 2 are b and c, on either side of the change of run and face.
  EXPECT_EQ(quads[1].color, Color::red());
  EXPECT_EQ(quads[2].color, Color::green());
  EXPECT_LT(quads[1].x1, quads[2].x1);
}

TEST_F(TextLayoutTest, LinkCellsCoverEveryCharacterOfALinkOnEachOfItsLines) {
  std::vector<TextRun> runs = ParseRichText("go <link=x>here now</link>!", Color::white(), false);
  ASSERT_EQ(runs.size(), 3u);
  std::vector<LinkCell> cells;
  ASSERT_EQ(atlas.Layout(runs, Box(1000, 100), quads, &cells), 1);
  // "here now": eight cells, the blank included, side by side without gaps on one line.
  ASSERT_EQ(cells.size(), 8u);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(cells[i].run, 1u);
    EXPECT_GT(cells[i].x1, cells[i].x0);
    if (i > 0) {
      EXPECT_FLOAT_EQ(cells[i].x0, cells[i - 1].x1);
    }
  }
  // The cells span the link's glyphs ("here" and "now" are glyphs 2..8) and no others.
  EXPECT_LE(cells.front().x0, quads[2].x0 + 1);
  EXPECT_GE(cells.back().x1, quads[8].x1 - 1);
  EXPECT_GE(cells.front().x0, quads[1].x1 - 1);
  EXPECT_LE(cells.back().x1, quads[9].x0 + 1);
  EXPECT_LE(cells[0].y0, quads[2].y0);
  EXPECT_GE(cells[0].y1, quads[2].y1);
  // Wrapped between its words, the link has cells on both lines; the blank at the break has none.
  ASSERT_EQ(atlas.Layout(runs, Box(50, 100), quads, &cells), 3);
  // Each word has its own line: four cells for "here" and three for "now".
  ASSERT_EQ(cells.size(), 7u);
  // Cell 0 is the h and cell 6 the w one line below; cell 4, the n, starts a new line and so lies
  // left of cell 3.
  EXPECT_GT(cells[0].y0, cells[6].y1 - 1);
  EXPECT_LT(cells[4].x0, cells[3].x0);
  // Without links, or without anyone asking, there are no cells.
  atlas.Layout({{"plain", false, Color::white()}}, Box(500, 100), quads, &cells);
  EXPECT_TRUE(cells.empty());
}

TEST_F(TextLayoutTest, MalformedUtf8BecomesReplacementCharacters) {
  std::vector<char32_t> cps;
  // C3 A9 decodes to U+00E9 and E2 82 AC to U+20AC. FF can never start a sequence and the last C3
  // lacks its continuation byte, so each gives one U+FFFD.
  DecodeUtf8("a\xC3\xA9\xE2\x82\xAC\xFF\xC3", cps);
  EXPECT_EQ(cps, (std::vector<char32_t>{U'a', U'\u00E9', U'\u20AC', 0xFFFD, 0xFFFD}));
}

}  // namespace
}  // namespace engine
