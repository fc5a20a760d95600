// Text: lines, alignment, truncation, the label cache, and UTF-8 that is not.
#include "engine/display/text_engine.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/display/pixel_target.h"
#include "engine/ui/ui.h"
#include "tests/engine/display/display_fixture.h"

namespace {

// Lays text out directly, without a scene. The engine is given the target's renderer, so target is
// declared first and is destroyed last.
struct TextTest : ::testing::Test {
  engine::PixelTarget target{glm::ivec2(64)};
  engine::TextEngine text;
  TextTest() { text.reset(target.renderer()); }

  engine::TextRun run(std::string_view s, int alignment = engine::Text::UpperLeft, bool wrap = true) {
    engine::TextRun r;
    r.text = s;
    r.fontSize = 20;
    r.alignment = alignment;
    r.wrap = wrap;
    return r;
  }
  // The distinct line tops, and the extent of the glyphs, of a layout.
  static std::set<float> lineTops(const std::vector<engine::TextEngine::Placed>& glyphs) {
    std::set<float> tops;
    for (const auto& g : glyphs) tops.insert(g.y);
    return tops;
  }
  // Takes the furthest right edge of the glyph bitmaps, not the pen position; a layout with no
  // glyphs gives 0.
  static float right(const std::vector<engine::TextEngine::Placed>& glyphs) {
    float r = 0;
    for (const auto& g : glyphs) r = std::max(r, g.x + static_cast<float>(g.glyph->width));
    return r;
  }
};

TEST_F(TextTest, LinesBreakAtSpacesToFitTheBoxAndOnlyWithWrapping) {
  EXPECT_EQ(lineTops(text.layout(run("alpha beta gamma"), {400, 200})).size(), 1u);
  const auto& wrapped = text.layout(run("alpha beta gamma"), {80, 200});
  // At this size no two of the words fit side by side in 80 pixels, so each gets its own line.
  EXPECT_EQ(lineTops(wrapped).size(), 3u);
  EXPECT_LE(right(wrapped), 80.0f);
  EXPECT_EQ(lineTops(text.layout(run("alpha beta gamma", engine::Text::UpperLeft, false), {80, 200})).size(), 1u);
  // A word longer than the box breaks between its letters; a newline always breaks.
  EXPECT_GT(lineTops(text.layout(run("incomprehensibilities"), {60, 400})).size(), 2u);
  EXPECT_EQ(lineTops(text.layout(run("a\nb", engine::Text::UpperLeft, false), {400, 200})).size(), 2u);
}

TEST_F(TextTest, AlignmentPlacesTheBlockInTheBox) {
  const glm::vec2 box{200, 100};
  const auto& left = text.layout(run("Hi"), box);
  // Measured once from the left-aligned layout and reused below. Checks on one layout finish
  // before the next call, so no test here needs a returned reference to outlive it.
  const float width = right(left) - left.front().x;
  EXPECT_LE(left.front().x, 2.0f);
  EXPECT_EQ(left.front().y, 0.0f);
  const auto& centred = text.layout(run("Hi", engine::Text::MiddleCenter), box);
  // Half the text's width past its left edge should be the middle of the 200-pixel box.
  EXPECT_NEAR(centred.front().x + width / 2, 100.0f, 2.0f);
  EXPECT_GT(centred.front().y, 20.0f);
  const auto& lowerRight = text.layout(run("Hi", engine::Text::LowerRight), box);
  EXPECT_NEAR(right(lowerRight), 200.0f, 2.0f);
  EXPECT_NEAR(lowerRight.front().y + static_cast<float>(lowerRight.front().glyph->height), 100.0f, 1.0f);
}

TEST_F(TextTest, LinesThatDoNotFitAboveTheBottomAreDroppedUnlessVerticalOverflow) {
  engine::TextRun r = run("one two three four", engine::Text::UpperLeft);
  // Wrapping to 50 pixels makes several lines, but a second would cross the bottom at 30. In a box
  // 10 high not even the first fits, so the layout is empty.
  EXPECT_EQ(lineTops(text.layout(r, {50, 30})).size(), 1u);
  EXPECT_TRUE(text.layout(r, {50, 10}).empty());
  r.truncate = false;
  // At least four, since a word wider than the box may itself be broken.
  EXPECT_GE(lineTops(text.layout(r, {50, 30})).size(), 4u);
}

TEST_F(TextTest, ALabelKeepsItsLaidOutGlyphsUntilItsTextOrBoxChanges) {
  engine::TextRun r = run("Score 10");
  // The owner identifies the label in the cache, so a new text under the same owner replaces its
  // entry.
  r.owner = 42;
  const auto* first = &text.layout(r, {200, 50});
  const std::size_t glyphs = first->size();
  // The same address means the stored glyphs were returned, not an equal copy.
  EXPECT_EQ(&text.layout(r, {200, 50}), first);
  EXPECT_EQ(text.labelCount(), 1u);
  const std::string changed = "Score 100";
  r.text = changed;
  EXPECT_EQ(text.layout(r, {200, 50}).size(), glyphs + 1);
  // Labels not drawn between two sweeps go.
  text.sweep();
  // The first sweep follows a layout, so the label still counts as drawn; nothing is laid out
  // before this one, and it goes.
  text.sweep();
  EXPECT_EQ(text.labelCount(), 0u);
}

TEST(Utf8, BytesThatAreNoUtf8AreLeftOutAndTheRestKept) {
  struct Case {
    std::string bytes;
    std::u32string codes;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: "\xffb" would
  // be one escape, not a byte and a letter. In the last case the lead byte and the stray \xa1 are
  // dropped, while \x28 is kept as "(".
  const Case cases[] = {
      {"abc", U"abc"},
      {"a\xff" "b", U"ab"},                       // a byte that starts nothing
      {"\xc3\xa9t\xc3", U"\u00e9t"},              // a sequence cut short at the end
      {"x\xc0\xaf" "y", U"xy"},                   // an overlong slash
      {"\xed\xa0\x80z", U"z"},                    // a surrogate
      {"\xe2\x82\xac\xf0\x9f\x99\x82", U"\u20ac\U0001F642"},
      {"\xe2\x28\xa1q", U"(q"},                   // a broken continuation: the rest is read afresh
  };
  // Reused for all cases, so decodeUtf8 must replace what it holds: the second case expects "ab",
  // not "abcab".
  std::vector<char32_t> out;
  for (const Case& c : cases) {
    engine::decodeUtf8(c.bytes, out);
    EXPECT_EQ(std::u32string(out.begin(), out.end()), c.codes) << testing::PrintToString(c.bytes);
  }
}

struct TextFrames : display_test::DisplayTest {
  engine::Text* label(const std::string& s) {
    engine::GameObject* canvas = engine::GameObject::create("Canvas");
    canvas->AddComponent<engine::Canvas>();
    engine::GameObject* go = engine::GameObject::create("Label", canvas);
    auto* rt = go->AddComponent<engine::RectTransform>();
    // Anchors at opposite corners with no size delta stretch the label over the whole canvas.
    rt->anchorMin = {0, 0};
    rt->anchorMax = {1, 1};
    rt->sizeDelta = {0, 0};
    auto* t = go->AddComponent<engine::Text>();
    t->text = s;
    t->fontSize = 24;
    t->color = {1, 0.8f, 0.2f, 1};
    return t;
  }
};

TEST_F(TextFrames, AnInvalidUtf8TextDrawsItsValidPart) {
  engine::Text* t = label("Ab\xff\xfe" "c");
  // Copied, because draw() returns a reference to the fixture's frame and the second draw would
  // otherwise be compared with itself.
  const engine::RgbaImage broken = draw();
  t->text = "Abc";
  const engine::RgbaImage clean = draw();
  EXPECT_EQ(broken.pixels, clean.pixels);
  // And something was drawn, in the text's colour.
  bool coloured = false;
  // Walks the RGBA pixels four bytes at a time. The text colour is about 255, 204, 51, so these
  // limits accept its solid pixels; two blank frames would be equal too, and this rules them out.
  for (std::size_t i = 0; i < clean.pixels.size(); i += 4)
    coloured = coloured || (clean.pixels[i] > 200 && clean.pixels[i + 1] > 150 && clean.pixels[i + 2] < 100);
  EXPECT_TRUE(coloured);
}

}  // namespace
