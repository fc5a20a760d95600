// The scroll screens of a whole-map level: one row per screen with its step (the rows it starts
// below the previous screen; the map's own row is 0). Changing a step or adding a screen tells the
// grid, which moves the screens and resizes the map; a row's second button selects its screen. It
// reads the steps from the level's rectangles and writes nothing.
#pragma once

#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/ui/ui.h"
#include "puzzle/editor/data_view.h"
#include "ui/input_field.h"

namespace lc {

class ScrollScreenSetting;

// One row: its screen's number, title, step field and buttons.
class ScrollScreenRowData : public engine::Behaviour {
 public:
  ScrollScreenRowData() : engine::Behaviour(NoFrameHooks) {}
  int index = 0;
  int rowNum = 0;
  engine::Ref<engine::Text> title;
  engine::Ref<ui::InputField> input;
  engine::Ref<engine::Button> okButton, selectButton;
  engine::Ref<ScrollScreenSetting> scrollList;

  // Shows screen `i` with step `step`.
  void show(int i, int step);
  // The OK button: the field's step becomes the screen's.
  void OnOk();
  // The second button: its screen becomes the current view.
  void OnSelect();
  static void bind(engine::TypeRegistry::Builder<ScrollScreenRowData>& c);
};

class ScrollScreenSetting : public DataView {
 public:
  // Where the rows go and the row they are copied from (an object with a ScrollScreenRowData).
  engine::Ref<engine::GameObject> _rows, _rowTemplate;
  engine::Ref<engine::Button> _addButton;
  std::vector<int> _numList{0};
  int scrollNum = 0;

  void Awake() override;
  // A new screen one row below the last.
  void add();
  // Screen `index` takes the step `rowNum` (the map's row 0 keeps 0).
  void setStep(int index, int rowNum);
  std::size_t rows() const;

  void read(const engine::Value& lt) override;
  void clear() override;
  static void bind(engine::TypeRegistry::Builder<ScrollScreenSetting>& c);

 private:
  void rebuildRows();
  void addRow(int i);
};

}  // namespace lc
