// The scene's path grid: which nodes colliders block, and that every cheaper way of bringing the grid
// up to date (a region rescan, a refresh, a scan spread over frames) ends where a full scan would.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/media_types.h"
#include "engine/path/path_grid.h"
#include "engine/physics/collider2d.h"
#include "tests/support/test_world.h"

namespace {

using engine::GameObject;
using engine::path::GridGraph;
using engine::path::PathGrid;

struct PathGridTest : ::testing::Test {
  testing_support::TestWorld tw;
  PathGridTest() { engine::registerMediaTypes(); }

  PathGrid* grid(int w, int h, glm::vec2 origin = {0, 0}, float node = 1) {
    auto* g = GameObject::create("grid")->AddComponent<PathGrid>();
    g->width = w;
    g->depth = h;
    g->origin = origin;
    g->nodeSize = node;
    g->collisionDiameter = 0;
    return g;
  }
  engine::BoxCollider2D* box(glm::vec2 at, glm::vec2 size, float turn = 0, int layer = 0) {
    auto* go = GameObject::create("box");
    go->setLayer(layer);
    go->transform()->setPosition(glm::vec3(at, 0));
    go->transform()->setLocalEulerAngles({0, 0, turn});
    auto* b = go->AddComponent<engine::BoxCollider2D>();
    b->size = size;
    return b;
  }
  engine::CircleCollider2D* circle(glm::vec2 at, float r) {
    auto* go = GameObject::create("circle");
    go->transform()->setPosition(glm::vec3(at, 0));
    auto* c = go->AddComponent<engine::CircleCollider2D>();
    c->radius = r;
    return c;
  }
  // The grid a full scan makes of the same scene now.
  GridGraph fullScanOf(const PathGrid& g) {
    auto* copy = GameObject::create("reference")->AddComponent<PathGrid>();
    copy->width = g.width;
    copy->depth = g.depth;
    copy->origin = g.origin;
    copy->nodeSize = g.nodeSize;
    copy->collisionDiameter = g.collisionDiameter;
    copy->obstacleLayers = g.obstacleLayers;
    copy->Scan();
    GridGraph out = copy->graph();
    engine::DestroyImmediate(copy->gameObject());
    return out;
  }
  static std::vector<std::string> picture(const GridGraph& g) {
    std::vector<std::string> rows;
    for (int y = g.height() - 1; y >= 0; --y) {
      std::string r;
      for (int x = 0; x < g.width(); ++x) r += g.walkable(x, y) ? '.' : '#';
      rows.push_back(r);
    }
    return rows;
  }
};

TEST_F(PathGridTest, CollidersBlockTheNodesWhoseCentresTheyCover) {
  PathGrid* g = grid(8, 6, {-1, -1});
  box({1, 1}, {2, 2});              // nodes 1..2 × 1..2 (centres 0.5 and 1.5 from the origin -1)
  circle({4.5f, 3.5f}, 0.6f);       // the node around its centre and no other
  box({3, 0}, {0.4f, 0.4f});        // covers no node centre
  box({1.5f, 4.5f}, {0.9f, 2.9f}, 90);  // turned a quarter: wide, not tall
  box({6, 0}, {2, 2}, 0, 5)->isTrigger = true;  // a trigger, and on layer 5
  g->obstacleLayers = ~(1 << 5);
  g->Scan();
  EXPECT_EQ(picture(g->graph()), (std::vector<std::string>{
                                     ".###....",
                                     ".....#..",
                                     "........",
                                     ".##.....",
                                     ".##.....",
                                     "........",
                                 }));
  // A clearance blocks the nodes near an obstacle too.
  g->collisionDiameter = 1.2f;
  g->Scan();
  EXPECT_FALSE(g->graph().walkable(0, 1));
  EXPECT_FALSE(g->graph().walkable(3, 2));
  EXPECT_TRUE(g->graph().walkable(4, 2));
}

TEST_F(PathGridTest, EveryCheaperRescanEndsWhereAFullScanWould) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> at(0, 60), size(0.5f, 4);
  PathGrid* g = grid(64, 48, {0, 0}, 1.25f);
  g->collisionDiameter = 0.8f;
  std::vector<engine::Collider2D*> colliders;
  for (int i = 0; i < 80; ++i) {
    if (i % 3) colliders.push_back(box({at(rng), at(rng)}, {size(rng), size(rng)}, static_cast<float>(rng() % 90)));
    else colliders.push_back(circle({at(rng), at(rng)}, size(rng) * 0.5f));
  }
  g->Scan();
  ASSERT_EQ(g->graph(), fullScanOf(*g));
  for (int round = 0; round < 25; ++round) {
    // Move one obstacle, turn one off, add one; then bring the grid up to date a cheaper way.
    engine::Collider2D* moved = colliders[rng() % colliders.size()];
    const glm::vec2 from = glm::vec2(moved->transform()->position());
    const glm::vec2 to{at(rng), at(rng)};
    moved->transform()->setPosition(glm::vec3(to, 0));
    engine::Collider2D* off = colliders[rng() % colliders.size()];
    off->gameObject()->SetActive(false);
    colliders.push_back(box({at(rng), at(rng)}, {size(rng), size(rng)}));
    if (round % 2) {
      g->Refresh();
    } else {
      // Old and new places of the moved one; the one turned off and the new one are found through
      // the collider list.
      g->UpdateRegion(from - 3.0f, from + 3.0f);
      g->UpdateRegion(to - 3.0f, to + 3.0f);
    }
    ASSERT_EQ(g->graph(), fullScanOf(*g)) << "round " << round;
  }
  EXPECT_EQ(g->fullScans(), 1u);
  // One turned on again joins the end of the collider list out of the last scan's order: the refresh
  // cannot match it and scans in full, with the same result.
  for (engine::Collider2D* c : colliders) c->gameObject()->SetActive(true);
  g->Refresh();
  EXPECT_EQ(g->graph(), fullScanOf(*g));
}

TEST_F(PathGridTest, AScanSpreadOverFramesGoesInUseWhenComplete) {
  PathGrid* g = grid(20, 20);
  g->Scan();
  for (int i = 0; i < 10; ++i) box({1.5f + 2 * static_cast<float>(i), 10}, {1, 1});
  auto scan = g->ScanAsync(3);
  int steps = 0;
  while (!scan->step()) {
    ++steps;
    // Until the last step the grid in use is the old one.
    EXPECT_EQ(g->graph().walkableCount(), 400);
  }
  EXPECT_EQ(steps, 3);  // 10 colliders, 3 a step: 4 steps, the last finishing it
  EXPECT_EQ(g->graph(), fullScanOf(*g));
  EXPECT_FLOAT_EQ(scan->progress(), 1);
  // A full scan begun meanwhile wins: the older spread scan ends without effect.
  auto stale = g->ScanAsync(1);
  box({5.5f, 5.5f}, {1, 1});
  g->Scan();
  const GridGraph now = g->graph();
  while (!stale->step()) {
  }
  EXPECT_EQ(g->graph(), now);
}

TEST_F(PathGridTest, AGridBeyondTheLimitIsRefusedAndStaysEmpty) {
  engine::log::Capture log;
  PathGrid* g = grid(4096, 4096);
  g->Scan();
  EXPECT_EQ(g->graph().nodeCount(), 0);
  EXPECT_TRUE(log.contains("larger than 4194304 nodes")) << "the refusal is logged";
  const auto answer = g->FindPathNow({{1, 1}, {5, 5}});
  EXPECT_TRUE(answer.error);
}

}  // namespace
