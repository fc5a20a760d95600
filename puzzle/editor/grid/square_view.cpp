/*
 * Translates between scene objects and grid cells by walking up the parents, and reports the cell
 * the pointer enters through a notification, without touching the grid itself.
 */
#include "puzzle/editor/grid/square_view.h"

#include "puzzle/editor/data_view.h"
#include "puzzle/editor/game_value.h"
#include "puzzle/editor/grid/level_grid.h"

namespace lc {

std::optional<CellPos> SquareView::cellOf(const engine::GameObject* cell) {
  if (!cell) return std::nullopt;
  const engine::Transform* row = cell->transform()->parent();
  const engine::Transform* view = row ? row->parent() : nullptr;
  // A cell needs both a row and a view above it, so a detached object gives nothing.
  if (!view) return std::nullopt;
  const auto x = parseInteger(cell->name());
  const auto y = parseInteger(row->gameObject()->name());
  const auto index = parseInteger(view->gameObject()->name());
  if (!x || !y || !index) return std::nullopt;
  return CellPos{*x, *y, *index};
}

engine::GameObject* SquareView::cellObjectOf(engine::GameObject* go) {
  // The search starts at the object itself, so a cell and the images inside it give the same
  // result; null gives null.
  for (engine::Transform* t = go ? go->transform() : nullptr; t; t = t->parent())
    if (t->gameObject()->GetComponent<SquareView>()) return t->gameObject();
  return nullptr;
}

void SquareView::OnPointerEnter(ui::PointerEventData&) {
  if (const auto p = cellOf(gameObject())) GameValue::onPointEnter(p->index, p->y, p->x, 0);
}

void SquareView::bind(engine::TypeRegistry::Builder<SquareView>& c) { c.base<engine::Behaviour>(); }

}  // namespace lc
