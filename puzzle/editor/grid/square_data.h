// The grid panel: shows the level being edited (a LevelGrid) as views of cells inside a scrollable
// container, turns a press or a drag over cells into paint operations with the editor's current tool,
// redraws the cells it changes, and writes and reads the grid's part of the level file.
//
// Display: _content -> view objects (named by view index) -> row objects (named by row; even rows
// copied from _row1, odd from _row2) -> cell objects (named by column, each with a SquareView) -> ten
// layer images (the slots below). A view sits at (x * 45, -y * 45) and measures (columns * 45,
// rows * 45) UI units.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/routine.h"
#include "engine/core/type_registry.h"
#include "engine/ui/ui.h"
#include "puzzle/editor/data_view.h"
#include "puzzle/editor/game_value.h"
#include "puzzle/editor/grid/level_grid.h"
#include "puzzle/editor/notification.h"
#include "ui/event_system.h"

namespace lc {

class SquareData : public DataView, public ui::PointerHandler {
 public:
  // The checkerboard of the cell backgrounds.
  static constexpr engine::Color C1{0.84705883f, 0.84705883f, 0.84705883f, 1.0f};
  static constexpr engine::Color C2{0.44313726f, 0.44313726f, 0.44313726f, 1.0f};
  // The layer images of a cell, by child number.
  enum Slot : int {
    TransmitSlot = 0,
    RoadSlot = 1,
    DecorationSlot = 2,
    MarkSlot = 3,
    BottomSlot = 4,
    PieceSlot = 5,
    ObstacleSlot = 6,
    LockSlot = 7,
    MapSlot = 8,  // special items are extra images inside it
    DoorSlot = 9,
  };
  static constexpr int kSlots = 10;

  SquareData() = default;

  // Templates of a view object, an even row and an odd row (rows hold cell objects; cells missing
  // for a wide view are copied from the row's first cell).
  engine::Ref<engine::GameObject> _squareView, _row1, _row2;
  // The scrollable container of the view objects; its parent is the visible window.
  engine::Ref<engine::GameObject> _content;
  // The level being edited.
  LevelGrid grid;
  bool _isMouseDown = false;

  void Awake() override;
  void OnDestroy() override;
  void OnEnable() override;
  void OnDisable() override;

  // ---- the notifications it handles ----
  void addView(int h, int w, int y, int x);
  void changeScrollSceneView(bool isDel, int index, int num);
  void OnClickIcon(ChangeType ct, int id);
  void OnPointEnter(int index, int y, int x, int t);
  void OnCreateIcon(ChangeType ct, int id);
  void OnDeleteView(int index);

  // The door tool with the current tool id on a cell, whatever the pointer does.
  void OnPointEnterDoorData(int index, int y, int x);
  // Makes `index` the current view and raises onChangeView.
  static void changeView(int index);
  // Raises onChangeView(index) when that view is shown.
  void showView(int index);
  // Shows layer slot k of every cell when k <= t, hides it otherwise.
  void hideMask(int t);
  // Redraws one cell from the collections; nothing when view `index` is not shown.
  void resetSquareView(int index, int y, int x);
  // The cell object of a cell, or null.
  engine::GameObject* cellObject(int index, int y, int x) const;
  // The view objects shown, by view index.
  std::size_t shownViews() const { return views_.size(); }

  void wairt(std::string& str) override;
  void read(const engine::Value& lt) override;
  void clear() override;

  // ---- pointer input ----
  unsigned pointerEvents() const override;
  void OnPointerDown(ui::PointerEventData& ev) override;
  void OnPointerUp(ui::PointerEventData& ev) override;
  void OnPointerExit(ui::PointerEventData& ev) override;
  void OnPointerClick(ui::PointerEventData& ev) override;
  void OnBeginDrag(ui::PointerEventData&) override {}
  void OnDrag(ui::PointerEventData& ev) override;
  void OnEndDrag(ui::PointerEventData&) override {}
  void OnScroll(ui::PointerEventData& ev) override;

  static void bind(engine::TypeRegistry::Builder<SquareData>& c);

 private:
  struct ViewDisplay {
    engine::Ref<engine::GameObject> object;
    int rows = 0, columns = 0;
    std::vector<engine::Ref<engine::GameObject>> cells;  // row by row
  };
  void buildView(int v);
  void placeViews();
  void resizeContent();
  void destroyViews();
  void redrawView(int v);
  void redrawAll();
  // Moves the content by `delta` UI units, kept inside the visible window.
  void scrollBy(glm::vec2 delta);

  std::vector<ViewDisplay> views_;
  Subscriptions subscriptions_;
  engine::RoutineId rebuild_ = 0;
  engine::RoutineId redraw_ = 0;
};

}  // namespace lc
