/*
 * Makes the level editor's classes and its kind enumeration known to the type registry under their
 * script names. The board's and the UI toolkit's types go in first, then the enumeration, the
 * shared state, the shell, the grid and the panels. What a class offers to scripts is listed in
 * its own bind(), as in EditorStatus and GameValue.
 */
#include "puzzle/editor/editor_types.h"

#include "engine/core/type_registry.h"
#include "puzzle/editor/data_view.h"
#include "puzzle/editor/editor_status.h"
#include "puzzle/editor/game_value.h"
#include "puzzle/editor/grid/square_data.h"
#include "puzzle/editor/grid/square_view.h"
#include "puzzle/editor/lc_main.h"
#include "puzzle/editor/level_actions.h"
#include "puzzle/editor/lua_main.h"
#include "puzzle/editor/panels/change_view.h"
#include "puzzle/editor/panels/create_icon.h"
#include "puzzle/editor/panels/icon_view_change.h"
#include "puzzle/editor/panels/level_settings.h"
#include "puzzle/editor/panels/rect_view.h"
#include "puzzle/editor/panels/scroll_screens.h"
#include "puzzle/editor/panels/selected_view.h"
#include "puzzle/puzzle_types.h"
#include "ui/ui_types.h"

namespace lc {

void registerEditorTypes() {
  puzzle::registerPuzzleTypes();
  ui::registerUiTypes();
  engine::TypeRegistry& r = engine::registry();
  // These names and numbers repeat the ChangeType enumeration by hand. A kind added or renumbered
  // there has to be changed here too, or scripts would see another value than the C++ code:
  // GameValue's "type" property, for one, gives out the plain number.
  r.addEnum("ChangeType", {{"empty", 0},
                           {"transmit", 1},
                           {"road", 2},
                           {"door", 3},
                           {"map", 4},
                           {"square", 5},
                           {"locks", 6},
                           {"view", 7},
                           {"Bottom", 8},
                           {"Obstacle", 9},
                           {"Mark", 10},
                           {"decoration", 11}});
  // The board holds the global name "GameValue"; the editor's shared state is its own class.
  r.add<GameValue>("lc.GameValue");
  // The shell and the level file.
  r.add<DataView>("DataView");
  r.add<LuaMain>("LuaMain");
  // A class nested in LuaMain, registered under a dotted name of its own.
  r.add<LuaMain::LuaManager>("lc.LuaMain.LuaManager");
  r.add<LCMain>("LCMain");
  r.add<SaveLevelData>("SaveLevelData");
  r.add<LoadLevelData>("LoadLevelData");
  r.add<LoadingView>("LoadingView");
  r.add<TestGame>("TestGame");
  r.add<BackToEditor>("BackToEditor");
  // Gives scripts the static report(), so they can write to the same status line and log as the
  // C++ code.
  r.add<EditorStatus>("EditorStatus");
  // The grid.
  r.add<SquareData>("SquareData");
  r.add<SquareView>("SquareView");
  // The panels.
  r.add<Icon>("Icon");
  r.add<ChangeView>("ChangeView");
  r.add<ChangeSquareView>("ChangeSquareView");
  r.add<SpecialChangeView>("SpecialChangeView");
  r.add<WeightChangeView>("WeightChangeView");
  r.add<CreateIcon>("CreateIcon");
  r.add<AddIcon>("AddIcon");
  r.add<RectView>("RectView");
  r.add<IconViewChange>("IconViewChange");
  r.add<OtherView>("OtherView");
  r.add<TargetView>("TargetView");
  r.add<WeightView>("WeightView");
  r.add<ScrollScreenSetting>("ScrollScreenSetting");
  r.add<ScrollScreenRowData>("ScrollScreenRowData");
  r.add<SelectedView>("SelectedView");
  r.add<ShowSquareView>("ShowSquareView");
}

}  // namespace lc
