// The intro video panel: it plays the video to its end and fades out, or is skipped with two taps.
#include <gtest/gtest.h>

#include "engine/ui/ui.h"
#include "engine/ui/video.h"
#include "tests/town/town_fixture.h"
#include "town/vedio_camera.h"

using namespace town_test;
using engine::GameObject;

namespace {

struct VideoTest : TownTest {
  GameObject* root = nullptr;
  GameObject* prompt = nullptr;
  engine::Button* skip = nullptr;
  town::VedioCamera* intro = nullptr;
  engine::log::Capture log;

  // 1/16 s frames: 16 to the second.
  VideoTest() : TownTest(1.0 / 16) {
    GameObject* canvas = GameObject::create("Canvas");
    canvas->AddComponent<engine::RectTransform>()->sizeDelta = {1000, 2000};
    root = GameObject::create("IntroPanel", canvas);
    root->AddComponent<engine::Image>()->color = {0, 0, 0, 1};
    GameObject* panel = GameObject::create("panel", root);
    GameObject* display = GameObject::create("display", panel);
    GameObject::create("title", panel);
    GameObject* hint = GameObject::create("hint", panel);
    prompt = GameObject::create("prompt", hint);
    prompt->SetActive(false);
    skip = GameObject::create("skip", panel)->AddComponent<engine::Button>();
    auto* player = display->AddComponent<engine::MediaPlayer>();
    player->length = 3;
    display->AddComponent<engine::VideoDisplay>()->mediaPlayer = player;
    intro = display->AddComponent<town::VedioCamera>();
    run(R"(guides, intros = {}, 0
           DataCount = {SendFinishGuide = function(step) guides[#guides + 1] = step end})");
  }
  void setFristGame() {
    run(R"(GameObject.Find("Canvas/IntroPanel/panel/display"):GetComponent("VedioCamera").fristGame =
             function() intros = intros + 1 end)");
  }
  // The cast drops any part of a frame, so pass multiples of 1/16: 0.75 gives exactly 12 frames.
  void seconds(double s) { tw.frames(static_cast<int>(s * 16)); }
  float panelAlpha() { return root->transform()->GetChild(0)->gameObject()->GetComponent<engine::CanvasGroup>()->alpha; }
  float promptAlpha() { return prompt->GetComponent<engine::CanvasGroup>()->alpha; }
};

TEST_F(VideoTest, PlaysToTheEndFadesOutCallsTheIntroEndOnceAndGoes) {
  setFristGame();
  tw.frames(1);
  EXPECT_TRUE(log.contains("Play"));
  auto* display = intro->dp.get();
  // 562.5 is 1000 × 9 / 16, the canvas width at sixteen to nine.
  EXPECT_EQ(display->size(), glm::vec2(1000, 562.5f));
  EXPECT_EQ(display->color.a, 1);
  seconds(0.75);
  EXPECT_FLOAT_EQ(panelAlpha(), 1);
  // Read GetIsFinish() by its values: true while the video plays, false after its end.
  EXPECT_TRUE(intro->GetIsFinish());
  intro->Playe();  // nothing while the video plays
  EXPECT_FALSE(root->destroyRequested());
  // This makes 53 frames in all, 3.3125 s, just past the 3 s video.
  seconds(2.5);
  EXPECT_TRUE(log.contains("finish!!"));
  EXPECT_FALSE(intro->GetIsFinish());
  EXPECT_EQ(root->GetComponent<engine::Image>()->color, (engine::Color{1, 1, 1, 1}));
  engine::Ref<GameObject> panel(root);
  seconds(1);
  EXPECT_FALSE(panel);
  EXPECT_EQ(eval("intros").asInt(), 1);
  // Reaching the end reports no guide step even though fristGame is set, unlike a skip.
  EXPECT_EQ(eval("#guides").asInt(), 0);
}

TEST_F(VideoTest, OneTapShowsTheSkipPromptForTwoSeconds) {
  // Both rounds together take 84 frames, 5.25 s, so the fixture's 3 s video would end midway and
  // take the panel with it.
  intro->gameObject()->GetComponent<engine::MediaPlayer>()->length = 30;
  tw.frames(4);
  // The second round shows that a tap after the window has closed opens a new one instead of
  // skipping.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    skip->Press();
    EXPECT_TRUE(prompt->activeSelf());
    EXPECT_TRUE(intro->canSkip);
    tw.frames(4);
    EXPECT_FLOAT_EQ(promptAlpha(), 1);
    seconds(1.75);
    EXPECT_TRUE(intro->canSkip);
    seconds(0.5);
    EXPECT_FALSE(intro->canSkip);
    EXPECT_FLOAT_EQ(promptAlpha(), 0);
  }
  EXPECT_FALSE(root->destroyRequested());
}

// Two taps within two seconds skip the video: the panel goes at once, and the guide step is reported
// (before the intro end is called) only when something waits for the intro to end.
void skipsWithTwoTaps(VideoTest& t, bool fristGame) {
  if (fristGame) t.setFristGame();
  t.tw.frames(4);
  t.skip->Press();
  t.seconds(1);
  t.skip->Press();
  // The press only requests the destruction; the object lasts until the next frame, so root can
  // still be read here.
  EXPECT_TRUE(t.root->destroyRequested());
  EXPECT_EQ(t.eval("#guides").asInt(), fristGame ? 1 : 0);
  // Without a report guides[1] is nil, which reads as 0.
  EXPECT_EQ(t.eval("guides[1]").asInt(), fristGame ? 114 : 0);
  EXPECT_EQ(t.eval("intros").asInt(), fristGame ? 1 : 0);
  engine::Ref<GameObject> gone(t.root);
  t.tw.frames(1);
  EXPECT_FALSE(gone);
}

TEST_F(VideoTest, TwoTapsSkipAFirstGameIntroAndReportTheGuideStep) { skipsWithTwoTaps(*this, true); }
TEST_F(VideoTest, TwoTapsSkipAnIntroNobodyWaitsForWithoutReport) { skipsWithTwoTaps(*this, false); }

}  // namespace
