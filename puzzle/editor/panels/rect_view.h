// The view rectangle editor: shows the rectangle of the view chosen in the view list, adds a view
// of the size in its fields (placed after the last view), and deletes the chosen view (never view 0).
#pragma once

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/ui/ui.h"
#include "puzzle/editor/change_type.h"
#include "puzzle/editor/notification.h"
#include "ui/input_field.h"

namespace lc {

class RectView : public engine::Behaviour {
 public:
  RectView() : engine::Behaviour(NoFrameHooks) {}
  engine::Ref<ui::InputField> _W, _H, _X, _Y;
  engine::Ref<engine::Button> _okButton, _deleteButton;
  // The chosen view, -1 for none.
  int _id = -1;

  void Awake() override;
  void OnDestroy() override;
  void OnClickIcon(ChangeType t, int id);
  void OnClickViewIcon(int x, int y, int w, int h);
  void OnOk();
  void OnDelete();
  static void bind(engine::TypeRegistry::Builder<RectView>& c);

 private:
  Subscriptions subscriptions_;
};

}  // namespace lc
