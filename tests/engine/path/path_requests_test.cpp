// Path requests: searched on the worker, answered on the main thread in a frame, cancelled or dropped
// when their seeker goes, and every kind of bad request answered with an error instead of silence.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/media_types.h"
#include "engine/path/path_finder.h"
#include "engine/path/path_grid.h"
#include "engine/path/path_seeker.h"
#include "engine/physics/collider2d.h"
#include "tests/support/test_world.h"

namespace {

using engine::GameObject;
using engine::path::PathAnswer;
using engine::path::PathGrid;
using engine::path::PathSeeker;

struct PathRequestTest : ::testing::Test {
  testing_support::TestWorld tw;
  PathGrid* grid = nullptr;
  PathRequestTest() {
    engine::registerMediaTypes();
    // 20 × 10 nodes of 0.5 from (-5, -2.5); a wall two nodes thick at x = 0 from the bottom up to
    // y = 1.5, so the way from one side to the other goes over its top.
    grid = GameObject::create("grid")->AddComponent<PathGrid>();
    grid->width = 20;
    grid->depth = 10;
    grid->origin = {-5, -2.5f};
    grid->nodeSize = 0.5f;
    grid->collisionDiameter = 0;
    wall = GameObject::create("wall");
    wall->transform()->setPosition({0, -0.5f, 0});
    wall->AddComponent<engine::BoxCollider2D>()->size = {0.6f, 4};
    grid->Scan();
  }
  GameObject* wall = nullptr;

  PathSeeker* seeker() { return GameObject::create("walker")->AddComponent<PathSeeker>(); }
  // Asks and steps frames until the answer comes.
  PathAnswer ask(PathSeeker* s, glm::vec2 from, glm::vec2 to) {
    PathAnswer got;
    bool heard = false;
    s->StartPath(from, to, [&](const PathAnswer& a) {
      got = a;
      heard = true;
    });
    EXPECT_TRUE(tw.framesUntil([&] { return heard; }));
    return got;
  }
  static bool crossesWall(const PathAnswer& a) {
    for (std::size_t i = 1; i < a.points.size(); ++i) {
      const glm::vec2 p = a.points[i - 1], q = a.points[i];
      if ((p.x < 0) != (q.x < 0)) {
        const float y = p.y + (q.y - p.y) * (0 - p.x) / (q.x - p.x);
        if (y < 1.5f) return true;
      }
    }
    return false;
  }
};

TEST_F(PathRequestTest, AnswersComeOnTheMainThreadAroundObstacles) {
  const auto mainThread = std::this_thread::get_id();
  PathSeeker* s = seeker();
  std::thread::id heardOn;
  PathAnswer got;
  s->StartPath({-3, -2}, {3, -2}, [&](const PathAnswer& a) {
    heardOn = std::this_thread::get_id();
    got = a;
  });
  EXPECT_FALSE(s->IsDone());
  ASSERT_TRUE(tw.framesUntil([&] { return s->IsDone(); }));
  EXPECT_EQ(heardOn, mainThread);
  ASSERT_FALSE(got.error) << got.errorText;
  EXPECT_EQ(got.points.front(), glm::vec2(-3, -2));
  EXPECT_EQ(got.points.back(), glm::vec2(3, -2));
  EXPECT_FALSE(crossesWall(got));
  // Over the wall's top: at least straight up to (0, 1.5) and down again.
  EXPECT_GT(got.length, 9.2f);
}

TEST_F(PathRequestTest, ARescanReachesSearchesAskedAfterIt) {
  PathSeeker* s = seeker();
  ASSERT_GT(ask(s, {-3, -2}, {3, -2}).length, 9.2f);
  wall->SetActive(false);
  grid->UpdateRegion({-1, -3}, {1, 3});
  const PathAnswer open = ask(s, {-3, -2}, {3, -2});
  EXPECT_NEAR(open.length, 6, 1e-4);
  wall->SetActive(true);
  grid->Refresh();
  EXPECT_GT(ask(s, {-3, -2}, {3, -2}).length, 9.2f);
}

TEST_F(PathRequestTest, BadRequestsAreAnsweredWithAnError) {
  PathSeeker* s = seeker();
  struct Case {
    glm::vec2 from, to;
    const char* why;
  };
  // A pocket: the node at (-2.75, 0.75) with its four sides blocked, so its corners cannot be
  // passed either; it cannot be reached from outside, nor left.
  for (glm::vec2 at : {glm::vec2(-3.25f, 0.75f), glm::vec2(-2.25f, 0.75f), glm::vec2(-2.75f, 0.25f), glm::vec2(-2.75f, 1.25f)}) {
    auto* b = GameObject::create("pocket")->AddComponent<engine::BoxCollider2D>();
    b->transform()->setPosition(glm::vec3(at, 0));
    b->size = {0.4f, 0.4f};
  }
  grid->Scan();
  const Case cases[] = {
      {{-6, 0}, {3, 0}, "the start lies outside the grid"},
      {{-3, -2}, {3, 9}, "the goal lies outside the grid"},
      {{-3, -2}, {-2.75f, 0.75f}, "the goal cannot be reached"},
      {{-2.75f, 0.75f}, {3, -2}, "the goal cannot be reached"},
  };
  for (const Case& c : cases) {
    const PathAnswer a = ask(s, c.from, c.to);
    EXPECT_TRUE(a.error);
    EXPECT_EQ(a.errorText, c.why);
    EXPECT_TRUE(a.points.empty());
    EXPECT_EQ(a.start, c.from);
  }
  // Without any grid the answer is an error too, on a later frame.
  PathSeeker* lost = seeker();
  lost->grid = nullptr;
  engine::DestroyImmediate(grid->gameObject());
  bool heard = false;
  lost->StartPath({0, 0}, {1, 1}, [&](const PathAnswer& a) { heard = a.error && a.errorText == "there is no path grid"; });
  EXPECT_FALSE(heard);
  tw.frames(1);
  EXPECT_TRUE(heard);
}

TEST_F(PathRequestTest, AGoalInsideAnObstacleMovesToTheNearestReachableNode) {
  const PathAnswer a = ask(seeker(), {-3, -2}, {-0.1f, -1});
  ASSERT_FALSE(a.error);
  // The centre of the walkable node nearest the goal, beside the wall.
  EXPECT_NEAR(a.points.back().x, -0.75f, 1e-5);
  EXPECT_NEAR(a.points.back().y, -1.25f, 0.26f);
  // A start inside it walks out from where it stands.
  const PathAnswer b = ask(seeker(), {0.05f, 0}, {-3, -2});
  ASSERT_FALSE(b.error);
  EXPECT_EQ(b.points.front(), glm::vec2(0.05f, 0));
}

TEST_F(PathRequestTest, CancelledAndOrphanedRequestsAreNeverAnswered) {
  int heard = 0;
  // A new request cancels the one pending.
  PathSeeker* s = seeker();
  s->StartPath({-3, -2}, {3, -2}, [&](const PathAnswer&) { heard += 100; });
  s->StartPath({-3, -2}, {-2, -2}, [&](const PathAnswer&) { heard += 1; });
  // Destroyed while its request is queued: dropped, nothing runs on a dead seeker.
  PathSeeker* gone = seeker();
  gone->StartPath({-3, -2}, {3, 2}, [&](const PathAnswer&) { heard += 1000; });
  engine::Destroy(gone->gameObject());
  // One whose parent object is destroyed goes with it.
  GameObject* cart = GameObject::create("cart");
  auto* rider = GameObject::create("rider", cart)->AddComponent<PathSeeker>();
  rider->StartPath({-3, -2}, {3, 2}, [&](const PathAnswer&) { heard += 100000; });
  engine::Destroy(cart);
  // Disabled: its request goes too.
  PathSeeker* off = seeker();
  off->StartPath({-3, -2}, {3, 2}, [&](const PathAnswer&) { heard += 10000; });
  off->setEnabled(false);
  ASSERT_TRUE(tw.framesUntil([&] { return s->IsDone(); }));
  tw.frames(5);
  EXPECT_EQ(heard, 1);
}

TEST_F(PathRequestTest, ABurstOfAnswersIsSpreadOverFrames) {
  const double budget = engine::path::PathFinder::deliveryBudget;
  engine::path::PathFinder::deliveryBudget = 0;  // one answer a frame
  std::vector<PathSeeker*> seekers;
  int heard = 0;
  for (int i = 0; i < 5; ++i) {
    seekers.push_back(seeker());
    seekers.back()->StartPath({-3, -2}, {3, -2}, [&](const PathAnswer&) { ++heard; });
  }
  // Wait until the worker has answered all, then each frame delivers one.
  ASSERT_TRUE(tw.framesUntil([&] { return grid->queuedRequests() == 0 && heard > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const int before = heard;
  tw.frames(1);
  EXPECT_LE(heard - before, 1);
  ASSERT_TRUE(tw.framesUntil([&] { return heard == 5; }));
  engine::path::PathFinder::deliveryBudget = budget;
}

TEST_F(PathRequestTest, RequestsWaitingWhenTheGridGoesHearAnError) {
  PathSeeker* s = seeker();
  s->grid = grid;
  PathAnswer got;
  bool heard = false;
  s->StartPath({-3, -2}, {3, -2}, [&](const PathAnswer& a) {
    got = a;
    heard = true;
  });
  engine::DestroyImmediate(grid->gameObject());
  ASSERT_TRUE(tw.framesUntil([&] { return heard; }));
  // Either the worker answered before the grid went, or the answer says why there is none.
  EXPECT_TRUE(!got.error || got.errorText == "the path grid is gone") << got.errorText;
}

}  // namespace
