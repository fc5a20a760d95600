/*
 * Adds the scroller and table view classes and their enums to the type registry under the names
 * scripts use, after the frame and helper types they build on.
 */
#include "ui/table_view_types.h"

#include "engine/core/type_registry.h"
#include "frame/frame_types.h"
#include "ui/ui_helper_types.h"
#include "ui/ui_scroller.h"
#include "ui/ui_table_view.h"
#include "ui/ui_table_view_cell.h"

namespace ui {

void registerTableViewTypes() {
  frame::registerFrameTypes();
  // The pointer event records the scrollers and cells receive.
  registerUiHelperTypes();
  engine::TypeRegistry& r = engine::registry();
  // UITableView stands for the whole set: once it is found, a repeated call adds nothing here,
  // though the two calls above still run.
  if (r.find<UITableView>()) return;
  r.add<ScrollValueEvent>("UIScroller.ScrollEvent");
  r.add<UIScroller>("UIScroller");
  r.add<UITableViewCellTrigger>("UITableViewCellTrigger");
  r.add<UITableViewCell>("UITableViewCell");
  r.add<UITableView>("UITableView");
  r.addEnum("UIScroller.Direction", {{"Horizontal", 0}, {"Vertical", 1}});
  r.addEnum("UIScroller.MovementType", {{"Elastic", 0}, {"Clamped", 1}});
  r.addEnum("UITableViewCell.Mode", {{"Fixed", 0}, {"CalcOnce", 1}, {"CalcEvery", 2}});
  r.addEnum("UITableViewCell.State", {{"Normal", 0}, {"Dimmed", 1}, {"Selected", 2}, {"Disabled", 3}});
}

}  // namespace ui
