// The component on every cell of the grid: when the pointer enters the cell it raises onPointEnter
// with the cell's view, row and column, taken from the names of the view, row and cell objects. A
// drag with the pointer held therefore paints every cell it enters, once per entry.
#pragma once

#include <optional>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "ui/event_system.h"

namespace lc {

struct CellPos;

class SquareView : public engine::Behaviour, public ui::PointerHandler {
 public:
  SquareView() : engine::Behaviour(NoFrameHooks) {}

  // The cell a cell object stands for (its own name is the column, its parent's the row, its
  // grandparent's the view); nothing when a name is not a number.
  static std::optional<CellPos> cellOf(const engine::GameObject* cell);
  // The cell object at or above `go` (the object carrying a SquareView), or null.
  static engine::GameObject* cellObjectOf(engine::GameObject* go);

  unsigned pointerEvents() const override { return Enter; }
  void OnPointerEnter(ui::PointerEventData&) override;
  void OnEnable() override { handlerEnabled(); }
  void OnDisable() override { handlerDisabled(); }
  static void bind(engine::TypeRegistry::Builder<SquareView>& c);
};

}  // namespace lc
