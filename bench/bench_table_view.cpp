// Scrolling a table view of 10 000 items: a frame that moves the list must cost what the visible cells
// cost and allocate nothing once the cells exist. The peer is a careful hand-written recycler of the
// same cells: a pool by identifier, the visible cells moved into place.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <deque>
#include <string>
#include <unordered_map>
#include <memory>
#include <vector>

#include "bench/support/compare.h"
#include "bench/support/count_allocations.h"
#include "engine/content/scene_loader.h"
#include "engine/core/clock.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/ui/ui.h"
#include "ui/table_view_types.h"
#include "ui/ui_table_view.h"

namespace {

constexpr int kItems = 10000;
constexpr float kStep = 37.0f;  // units scrolled per frame

struct Scene {
  std::unique_ptr<engine::World> world;
  engine::GameObject* view = nullptr;
  ui::UITableViewCell* cellTemplate = nullptr;
  ui::UITableView* table = nullptr;
};

// A 400 x 500 view on a canvas with a 100 x 100 cell template (an image and a label).
Scene makeScene(bool withTable) {
  ui::registerTableViewTypes();
  Scene s;
  s.world = std::make_unique<engine::World>(std::make_unique<engine::FixedClock>(1.0 / 60));
  engine::GameObject* canvas = engine::GameObject::create("Canvas");
  canvas->AddComponent<engine::Canvas>();
  canvas->AddComponent<engine::RectTransform>();
  s.view = engine::GameObject::create("View", canvas);
  s.view->AddComponent<engine::RectTransform>()->sizeDelta = {400, 500};
  s.view->AddComponent<engine::Image>();
  s.view->SetActive(false);
  engine::GameObject* cell = engine::GameObject::create("Cell", s.view);
  cell->AddComponent<engine::RectTransform>();
  cell->AddComponent<engine::Image>();
  engine::GameObject* label = engine::GameObject::create("Label", cell);
  label->AddComponent<engine::RectTransform>();
  label->AddComponent<engine::Text>()->text = "item";
  s.cellTemplate = cell->AddComponent<ui::UITableViewCell>();
  s.cellTemplate->identifier = "cell";
  if (withTable) {
    s.table = s.view->AddComponent<ui::UITableView>();
    s.table->m_CellList = {s.cellTemplate};
    for (int i = 0; i < kItems; ++i) s.table->AddData(engine::Value(i));
  }
  s.view->SetActive(true);
  s.world->step();
  s.world->step();
  return s;
}

// One frame of scrolling: the position walks down the list and starts over at the end.
void scrollFrame(Scene& s, float& position) {
  position += kStep;
  if (position > s.table->maxScrollPosition()) position = 0;
  s.table->setScrollPosition(position);
  s.world->step();
}

void BM_TableViewScrollRecycling(benchmark::State& state) {
  Scene s = makeScene(true);
  float position = 0;
  for (int i = 0; i < 2000; ++i) scrollFrame(s, position);  // every cell there will be exists now
  const long before = bench_support::allocations();
  long frames = 0;
  for (auto _ : state) {
    scrollFrame(s, position);
    ++frames;
  }
  state.counters["allocs_per_frame"] = static_cast<double>(bench_support::allocations() - before) / static_cast<double>(frames);
  state.counters["cells_made"] = s.table->cellsMade();
}

// The peer: a hand-written recycler, the floor. Rows that scroll out hand their cell to a pool by
// identifier; rows that scroll in take one from it (making one only when it is empty) and put it in
// place. Nothing is destroyed, reparented or switched off while scrolling.
void BM_HandWrittenRecycler(benchmark::State& state) {
  Scene s = makeScene(false);
  engine::GameObject* content = engine::GameObject::create("Content", s.view);
  auto* crt = content->AddComponent<engine::RectTransform>();
  crt->anchorMin = {0, 1};
  crt->anchorMax = {1, 1};
  crt->pivot = {0, 1};
  crt->sizeDelta = {0, 100.0f * kItems};
  s.cellTemplate->gameObject()->SetActive(false);
  const std::string& ident = s.cellTemplate->identifier;
  std::unordered_map<std::string, std::vector<engine::GameObject*>> pool;
  // The visible rows, first..first + cells.size() - 1, in order.
  std::deque<engine::GameObject*> cells;
  int first = 0;
  float position = 0;
  auto place = [](engine::GameObject* c, int row) {
    c->GetComponent<engine::RectTransform>()->anchoredPosition = {50, -(100.0f * static_cast<float>(row) + 50.0f)};
  };
  auto take = [&]() {
    std::vector<engine::GameObject*>& free = pool[ident];
    if (!free.empty()) {
      engine::GameObject* c = free.back();
      free.pop_back();
      return c;
    }
    engine::GameObject* c = engine::Instantiate(s.cellTemplate->gameObject(), content);
    c->SetActive(true);
    auto* rt = c->GetComponent<engine::RectTransform>();
    rt->anchorMin = rt->anchorMax = {0, 1};
    return c;
  };
  auto scroll = [&] {
    position += kStep;
    if (position > 100.0f * kItems - 500.0f) position = 0;
    crt->anchoredPosition.y = position;
    const int top = static_cast<int>(position / 100.0f);
    int bottom = top;
    while (bottom + 1 < kItems && static_cast<float>(bottom + 1) * 100.0f < position + 500.0f) ++bottom;
    // Rows gone off either end go to the pool.
    while (!cells.empty() && (first < top || first > bottom)) {
      pool[ident].push_back(cells.front());
      cells.pop_front();
      ++first;
    }
    while (!cells.empty() && first + static_cast<int>(cells.size()) - 1 > bottom) {
      pool[ident].push_back(cells.back());
      cells.pop_back();
    }
    if (cells.empty()) first = top;
    // Rows come in at both ends.
    while (first > top) {
      engine::GameObject* c = take();
      place(c, --first);
      cells.push_front(c);
    }
    while (first + static_cast<int>(cells.size()) - 1 < bottom) {
      engine::GameObject* c = take();
      place(c, first + static_cast<int>(cells.size()));
      cells.push_back(c);
    }
    // Pooled cells left over sit out of sight.
    for (engine::GameObject* c : pool[ident]) place(c, -10);
    s.world->step();
  };
  for (int i = 0; i < 2000; ++i) scroll();  // every cell there will be exists now
  for (auto _ : state) scroll();
}

BENCHMARK(BM_TableViewScrollRecycling);
BENCHMARK(BM_HandWrittenRecycler);

void reportAllocations() {
  Scene s = makeScene(true);
  float position = 0;
  for (int i = 0; i < 2000; ++i) scrollFrame(s, position);
  const long frames = 5000;
  const long before = bench_support::allocations();
  for (long i = 0; i < frames; ++i) scrollFrame(s, position);
  const double perFrame = static_cast<double>(bench_support::allocations() - before) / static_cast<double>(frames);
  std::printf("table_view_scroll_allocations: per frame = %.4f with %d cells for %d items (goal == 0)%s\n", perFrame,
              s.table->cellsMade(), kItems, perFrame == 0 ? "" : "  MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  bench::compare("table_view_scroll_10k_items_vs_hand_written_recycler", "BM_TableViewScrollRecycling",
                 "BM_HandWrittenRecycler", "<=", 1.5);
  const int status = bench::runWithComparisons(argc, argv);
  reportAllocations();
  return status;
}
