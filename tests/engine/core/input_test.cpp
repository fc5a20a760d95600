// The frame's keyboard: reports become the state of the next input phase; key names.
#include "engine/core/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_world.h"

namespace {

using engine::Input;
using engine::KeyCode;

// `Input` keeps its state in static functions, so it outlives a single test. Resetting it before
// and after keeps a key held in one test from being seen as held in the next.
struct InputTest : ::testing::Test {
  testing_support::TestWorld tw;
  InputTest() { Input::reset(); }
  ~InputTest() override { Input::reset(); }

  // "D" down, "U" up, "H" held: what the frame's state says of `k`.
  static std::string state(KeyCode k) {
    // The letters are added in the fixed order D, U, H, whatever the order of the reports, so
    // "DUH" says nothing about which came first.
    std::string s;
    if (Input::GetKeyDown(k)) s += "D";
    if (Input::GetKeyUp(k)) s += "U";
    if (Input::GetKey(k)) s += "H";
    return s;
  }
};

TEST_F(InputTest, ReportsBecomeTheStateOfTheNextFrame) {
  struct Step {
    std::vector<std::pair<bool, KeyCode>> reports;  // true: down
    std::string want;
  };
  // The steps form one sequence, each starting from the state the last one left, so they cannot be
  // reordered. In the step with up before down the key was already up; the release is still
  // counted, and since the last report is down the key ends as held.
  const Step steps[] = {
      {{{true, KeyCode::A}}, "DH"},
      {{}, "H"},                               // held on
      {{{true, KeyCode::A}}, "H"},             // a repeated down is no new press
      {{{false, KeyCode::A}}, "U"},
      {{}, ""},
      {{{true, KeyCode::A}, {false, KeyCode::A}}, "DU"},  // pressed and released within a frame
      {{{false, KeyCode::A}, {true, KeyCode::A}}, "DUH"},  // in the order they came
      {{{false, KeyCode::A}}, "U"},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    // Taken before the reports are sent, to show that they change nothing until a frame has run.
    const std::string before = state(KeyCode::A);
    for (auto [down, k] : steps[i].reports) down ? Input::keyDown(k) : Input::keyUp(k);
    EXPECT_EQ(state(KeyCode::A), before) << "reports wait for the next frame, step " << i;
    tw.frames(1);
    EXPECT_EQ(state(KeyCode::A), steps[i].want) << "step " << i;
    EXPECT_EQ(state(KeyCode::B), "");
  }
}

TEST_F(InputTest, TextOfAFrameIsJoinedAndMalformedTextIsRefused) {
  EXPECT_TRUE(Input::textTyped("hé"));
  EXPECT_TRUE(Input::textTyped("llo 😀"));
  // Each entry breaks UTF-8 in a different way: a byte that never occurs, a lead byte without its
  // follower, an overlong form, a surrogate, a code point above U+10FFFF and a three-byte sequence
  // cut short.
  const std::string bad[] = {"\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"};
  for (const std::string& b : bad) EXPECT_FALSE(Input::textTyped(b)) << testing::PrintToString(b);
  tw.frames(1);
  // Refused text leaves nothing behind, not even the valid "a" before the broken byte in the
  // second entry. The accepted pieces are joined in the order they were typed.
  EXPECT_EQ(Input::inputString(), "héllo 😀");
  tw.frames(1);
  // Typed text lasts for one frame only.
  EXPECT_EQ(Input::inputString(), "");
}

TEST_F(InputTest, KeysHaveNamesBothWays) {
  for (KeyCode k : Input::keys()) {
    const std::string name = Input::keyName(k);
    ASSERT_FALSE(name.empty());
    // Each key in the table must be found again by its own name, so no two keys may share one.
    EXPECT_EQ(Input::keyFromName(name), k) << name;
  }
  struct Case {
    const char* name;
    std::optional<KeyCode> key;
  };
  // Names are matched without regard to case, and some keys have short forms: "ENTER" for Return,
  // "up" for UpArrow, "7" for Alpha7. Anything else gives no key, including "Alpha" without its
  // digit.
  const Case cases[] = {
      {"Return", KeyCode::Return}, {"return", KeyCode::Return}, {"ENTER", KeyCode::Return},
      {"Escape", KeyCode::Escape}, {"up", KeyCode::UpArrow},    {"LeftArrow", KeyCode::LeftArrow},
      {"a", KeyCode::A},           {"Z", KeyCode::Z},           {"7", KeyCode::Alpha7},
      {"alpha0", KeyCode::Alpha0}, {"Backspace", KeyCode::Backspace},
      {"", std::nullopt},          {"F13", std::nullopt},       {"Alpha", std::nullopt},
      {"é", std::nullopt},         {"ab", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Input::keyFromName(c.name), c.key) << c.name;
  EXPECT_EQ(Input::keyName(KeyCode::A), "A");
  // A key has one name on the way out: "7" is accepted as input, but the answer is "Alpha7".
  EXPECT_EQ(Input::keyName(KeyCode::Alpha7), "Alpha7");
  EXPECT_EQ(Input::keyName(static_cast<KeyCode>(500)), "");
}

TEST_F(InputTest, KeyCodesOutsideTheTableAreIgnoredWithoutHarm) {
  // One code lies beyond the upper end and the next is negative, so a range check on one side
  // would not be enough. Both reports and queries must cope with such codes.
  Input::keyDown(static_cast<KeyCode>(100000));
  Input::keyDown(static_cast<KeyCode>(-3));
  tw.frames(1);
  EXPECT_FALSE(Input::GetKeyDown(static_cast<KeyCode>(100000)));
  EXPECT_FALSE(Input::GetKey(static_cast<KeyCode>(-3)));
}

}  // namespace
