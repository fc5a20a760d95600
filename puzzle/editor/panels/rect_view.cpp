/*
 * Turns icon events into a chosen view and four filled fields, and the two buttons into create and
 * delete events, leaving the change to the views to those events' handlers.
 */
#include "puzzle/editor/panels/rect_view.h"

#include <string>

#include "puzzle/editor/data_view.h"
#include "puzzle/editor/game_value.h"

namespace lc {

namespace {
// A missing field or text that is not a whole number counts as 0, so OnOk sends its request either
// way.
int fieldValue(const engine::Ref<ui::InputField>& f) {
  const ui::InputField* field = f.get();
  return field ? parseInteger(field->text).value_or(0) : 0;
}
void show(const engine::Ref<ui::InputField>& f, int v) {
  if (ui::InputField* field = f.get()) field->text = std::to_string(v);
}
}  // namespace

void RectView::Awake() {
  subscriptions_.push_back(GameValue::onClickIcon.subscribe([this](ChangeType t, int id) { OnClickIcon(t, id); }));
  subscriptions_.push_back(GameValue::onClickViewIcon.subscribe([this](int x, int y, int w, int h) { OnClickViewIcon(x, y, w, h); }));
  if (engine::Button* b = _okButton.get()) b->onClick().AddListener([this] { OnOk(); });
  if (engine::Button* b = _deleteButton.get()) b->onClick().AddListener([this] { OnDelete(); });
}

void RectView::OnDestroy() { subscriptions_.clear(); }

// An icon of another kind drops the choice, so a later delete does nothing.
void RectView::OnClickIcon(ChangeType t, int id) { _id = t == ChangeType::view ? id : -1; }

void RectView::OnClickViewIcon(int x, int y, int w, int h) {
  show(_H, h);
  show(_W, w);
  show(_Y, y);
  show(_X, x);
}

// The order is height, width, y, x: the reverse of what OnClickViewIcon receives.
void RectView::OnOk() { GameValue::onCreateView(fieldValue(_H), fieldValue(_W), fieldValue(_Y), fieldValue(_X)); }

void RectView::OnDelete() {
  if (_id <= 0) return;
  const int id = _id;
  // Reset before the event goes out, so a choice made while it is handled is not overwritten.
  _id = -1;
  GameValue::onDeleteView(id);
}

void RectView::bind(engine::TypeRegistry::Builder<RectView>& c) {
  c.base<engine::Behaviour>().script();
  c.field("_W", &RectView::_W);
  c.field("_H", &RectView::_H);
  c.field("_X", &RectView::_X);
  c.field("_Y", &RectView::_Y);
  c.field("_okButton", &RectView::_okButton);
  c.field("_deleteButton", &RectView::_deleteButton);
}

}  // namespace lc
