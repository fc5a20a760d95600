// A canvas on a fixed clock with a scroller or a table view built the way a scene builds it: the
// object is made inactive, its fields set, then it is activated.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/value.h"
#include "engine/input/touch_input.h"
#include "engine/ui/ui.h"
#include "frame/scheduler.h"
#include "tests/support/test_world.h"
#include "ui/table_view_types.h"
#include "ui/ui_scroller.h"
#include "ui/ui_table_view.h"

namespace table_view_test {

// A host function standing in for a script function.
class Handler : public engine::Callable {
 public:
  using Fn = std::function<void(std::span<const engine::Value>)>;
  explicit Handler(Fn fn) : fn_(std::move(fn)) {}
  std::vector<engine::Value> call(std::span<const engine::Value> args) const override {
    fn_(args);
    return {};
  }
  bool equals(const engine::Callable& other) const override { return &other == this; }
  bool alive() const override { return true; }

 private:
  Fn fn_;
};

inline engine::CallablePtr handler(Handler::Fn fn) { return std::make_shared<Handler>(std::move(fn)); }

template <class T>
T* objectOf(const engine::Value& v) {
  return dynamic_cast<T*>(engine::ObjectTable::find(v.asObject()));
}

// The view is 400 x 500 in the middle of a 1080 x 1920 screen: its top edge is at y = 1210 and its
// left edge at x = 340.
struct CanvasTest : ::testing::Test {
  testing_support::TestWorld tw;
  engine::GameObject* canvas = nullptr;
  static constexpr float viewW = 400, viewH = 500;
  static constexpr glm::vec2 viewCenter{540, 960};

  explicit CanvasTest(double step = 1.0 / 60.0) : tw(step) {
    ui::registerTableViewTypes();
    engine::TouchInput::reset();
    frame::Scheduler::RemoveAll();
    engine::ui::setScreenSize({1080, 1920});
    canvas = engine::GameObject::create("Canvas");
    canvas->AddComponent<engine::Canvas>();
    canvas->AddComponent<engine::RectTransform>();
  }
  ~CanvasTest() override {
    engine::TouchInput::reset();
    frame::Scheduler::RemoveAll();
  }

  // An object with a rectangle (size, pivot) and, when `hit`, an image the hit test sees.
  static engine::GameObject* box(const std::string& name, engine::GameObject* parent, glm::vec2 size,
                                 glm::vec2 pivot = {0.5f, 0.5f}, bool hit = true) {
    engine::GameObject* go = engine::GameObject::create(name, parent);
    auto* rt = go->AddComponent<engine::RectTransform>();
    rt->sizeDelta = size;
    rt->pivot = pivot;
    if (hit) go->AddComponent<engine::Image>();
    return go;
  }

  // A touch that goes down at `from`, moves in `steps` equal steps to `to` (one per frame) and, when
  // `lift`, goes up there.
  void swipe(glm::vec2 from, glm::vec2 to, int steps, bool lift = true) {
    engine::TouchInput::down(0, from);
    tw.frames(1);
    for (int i = 1; i <= steps; ++i) {
      engine::TouchInput::move(0, from + (to - from) * (static_cast<float>(i) / static_cast<float>(steps)));
      tw.frames(1);
    }
    if (lift) {
      engine::TouchInput::up(0, to);
      tw.frames(1);
    }
  }
  void tap(glm::vec2 at) {
    engine::TouchInput::down(0, at);
    tw.frames(1);
    engine::TouchInput::up(0, at);
    tw.frames(1);
  }
};

// A table view with one fixed-size cell template ("cell", `cellSize`, pivot in the middle) and a
// recorder of onCellInit.
struct TableViewTest : CanvasTest {
  engine::GameObject* tableObject = nullptr;
  ui::UITableView* table = nullptr;
  ui::UITableViewCell* cellTemplate = nullptr;
  std::vector<std::pair<int, engine::Value>> inits;  // (data index, data) per onCellInit

  explicit TableViewTest(double step = 1.0 / 60.0) : CanvasTest(step) {}

  // Builds the view; `configure` sets its fields before it wakes.
  void make(glm::vec2 cellSize, const std::function<void(ui::UITableView&)>& configure = {}) {
    tableObject = box("Table", canvas, {viewW, viewH});
    tableObject->SetActive(false);
    engine::GameObject* t = box("Cell", tableObject, cellSize);
    cellTemplate = t->AddComponent<ui::UITableViewCell>();
    cellTemplate->identifier = "cell";
    table = tableObject->AddComponent<ui::UITableView>();
    table->m_CellList = {cellTemplate};
    table->onCellInit = handler([this](std::span<const engine::Value> a) {
      auto* cell = objectOf<ui::UITableViewCell>(a[1]);
      inits.emplace_back(cell ? cell->dataIndex : -99, a[2]);
    });
    if (configure) configure(*table);
    tableObject->SetActive(true);
  }
  void addItems(int n, int from = 0) {
    for (int i = from; i < from + n; ++i) table->AddData(engine::Value(i));
  }
  // The active cell showing data index `i`, or null.
  ui::UITableViewCell* cellOf(int i) const { return table->GetCellAt(i); }
  // The pivot of a cell relative to the container's top-left corner.
  glm::vec2 placeOf(const ui::UITableViewCell* cell) const {
    const engine::Rect c = table->container()->GetComponent<engine::RectTransform>()->screenRect();
    const auto* rt = cell->gameObject()->GetComponent<engine::RectTransform>();
    const engine::Rect r = rt->screenRect();
    return glm::vec2(r.x, r.y) + glm::vec2(r.width, r.height) * rt->pivot - glm::vec2(c.x, c.y + c.height);
  }
  // Data indices of the active cells, sorted by cell index.
  std::vector<int> shown() const {
    std::vector<std::pair<int, int>> byCell;
    for (const auto& ref : table->activeCells())
      if (ref) byCell.emplace_back(ref->cellIndex, ref->dataIndex);
    std::sort(byCell.begin(), byCell.end());
    std::vector<int> out;
    for (const auto& [c, d] : byCell) out.push_back(d);
    return out;
  }
};

}  // namespace table_view_test
