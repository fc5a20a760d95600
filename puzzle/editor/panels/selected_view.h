// The selected tool's picture and the cell inspector, and the switches that show or hide layers of
// the grid's first view.
#pragma once

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui.h"
#include "puzzle/editor/change_type.h"
#include "puzzle/editor/notification.h"

namespace lc {

class SelectedView : public engine::Behaviour {
 public:
  SelectedView() : engine::Behaviour(NoFrameHooks) {}
  engine::Ref<engine::Image> _icon;
  // Its images after its own mirror the inspected cell's layer images.
  engine::Ref<engine::GameObject> _parent;

  void Awake() override;
  void OnDestroy() override;
  void OnClickIcon(ChangeType ct, int id);
  void showSquareView(engine::GameObject* cell);
  static void bind(engine::TypeRegistry::Builder<SelectedView>& c);

 private:
  Subscriptions subscriptions_;
};

// tog1: obstacles and pieces, tog2: ground, tog3: special items and bottoms; in every cell of the
// grid's first view.
class ShowSquareView : public engine::Behaviour {
 public:
  ShowSquareView() : engine::Behaviour(NoFrameHooks) {}
  engine::Ref<engine::Toggle> tog1, tog2, tog3;
  // The grid's container of view objects.
  engine::Ref<engine::GameObject> content;

  void Awake() override;
  // Shows or hides the cell parts of the toggle's names.
  void apply(int toggle, bool on);
  static void bind(engine::TypeRegistry::Builder<ShowSquareView>& c);
};

}  // namespace lc
