/*
 * Keeps one step per screen in _numList and mirrors that list as rows of the panel. A row's OK
 * button parses its field and passes the step to setStep, which stores it and raises
 * onScrollSceneView. Loading and clearing replace the whole list and rebuild the rows without
 * raising an event. A row finds its step by index, so list and rows have to stay in the same
 * order.
 */
#include "puzzle/editor/panels/scroll_screens.h"

#include <string>

#include "engine/content/scene_loader.h"
#include "puzzle/editor/editor_status.h"
#include "puzzle/editor/game_value.h"
#include "puzzle/editor/level_text.h"

namespace lc {

void ScrollScreenRowData::show(int i, int step) {
  index = i;
  rowNum = step;
  gameObject()->setName(std::to_string(i));
  if (engine::Text* t = title.get()) t->text = "段落" + std::to_string(i) + ":";
  if (ui::InputField* f = input.get()) f->text = std::to_string(step);
}

void ScrollScreenRowData::OnOk() {
  ui::InputField* f = input.get();
  const auto n = f ? parseInteger(f->text) : std::nullopt;
  if (!n) {
    EditorStatus::report("a screen's step must be a whole number", true);
    return;
  }
  rowNum = *n;
  // Row 0 is the map's own and stops here; setStep refuses index 0 as well.
  if (index == 0) return;
  if (ScrollScreenSetting* list = scrollList.get()) list->setStep(index, rowNum);
}

void ScrollScreenRowData::OnSelect() {
  // Set before the event, so a handler that reads GameValue::index already finds the new view.
  GameValue::index = index;
  GameValue::onChangeView(index);
}

void ScrollScreenRowData::bind(engine::TypeRegistry::Builder<ScrollScreenRowData>& c) {
  c.base<engine::Behaviour>().script();
  c.field("index", &ScrollScreenRowData::index);
  c.field("rowNum", &ScrollScreenRowData::rowNum);
  c.field("title", &ScrollScreenRowData::title);
  c.field("input", &ScrollScreenRowData::input);
  c.field("okButton", &ScrollScreenRowData::okButton);
  c.field("selectButton", &ScrollScreenRowData::selectButton);
  c.method("OnOk", &ScrollScreenRowData::OnOk);
  c.method("OnSelect", &ScrollScreenRowData::OnSelect);
}

void ScrollScreenSetting::Awake() {
  if (engine::Button* b = _addButton.get()) b->onClick().AddListener([this] { add(); });
  rebuildRows();
}

std::size_t ScrollScreenSetting::rows() const {
  const engine::GameObject* r = _rows.get();
  return r ? r->transform()->childCount() : 0;
}

// `i` must already be an index of _numList: the step is read from there unchecked.
void ScrollScreenSetting::addRow(int i) {
  engine::GameObject* parent = _rows.get();
  engine::GameObject* tmpl = _rowTemplate.get();
  if (!parent || !tmpl) return;
  engine::GameObject* go = engine::Instantiate(tmpl, parent);
  go->SetActive(true);
  auto* row = go->GetComponent<ScrollScreenRowData>();
  if (!row) return;
  row->scrollList = engine::Ref<ScrollScreenSetting>(this);
  row->show(i, _numList[static_cast<std::size_t>(i)]);
  // The listeners hold a Ref and look the row up at each click, so a click does nothing once the
  // Ref yields no row.
  engine::Ref<ScrollScreenRowData> r(row);
  if (engine::Button* b = row->okButton.get()) b->onClick().AddListener([r] {
      if (ScrollScreenRowData* x = r.get()) x->OnOk();
    });
  if (engine::Button* b = row->selectButton.get()) b->onClick().AddListener([r] {
      if (ScrollScreenRowData* x = r.get()) x->OnSelect();
    });
}

void ScrollScreenSetting::rebuildRows() {
  if (engine::GameObject* parent = _rows.get()) {
    engine::Transform* t = parent->transform();
    // Goes from the last child to the first, so a removal does not shift the ones still to come.
    // Everything under _rows is destroyed, so the template has to be kept elsewhere.
    for (std::size_t i = t->childCount(); i-- > 0;) engine::DestroyImmediate(t->GetChild(i)->gameObject());
  }
  for (std::size_t i = 0; i < _numList.size(); ++i) addRow(static_cast<int>(i));
}

void ScrollScreenSetting::add() {
  // The step goes into the list first because addRow reads it from there. With {0, 4, 3} the list
  // becomes {0, 4, 3, 1} and the events announce screen 3 with step 1.
  _numList.push_back(1);
  const int count = static_cast<int>(_numList.size());
  addRow(count - 1);
  GameValue::onScrollSceneView(true, count - 1, 1);
  GameValue::onAddScrollSceneView();
}

void ScrollScreenSetting::setStep(int index, int rowNum) {
  if (index <= 0 || static_cast<std::size_t>(index) >= _numList.size()) return;
  _numList[static_cast<std::size_t>(index)] = rowNum;
  GameValue::onScrollSceneView(true, index, rowNum);
}

void ScrollScreenSetting::read(const engine::Value& lt) {
  _numList.clear();
  const engine::Value* pos = field(lt, "posData");
  if (pos) {
    int previous = 0;
    const auto rects = elements(*pos, "level.posData");
    for (std::size_t k = 0; k < rects.size(); ++k) {
      const int y = integer(entry(*rects[k], 2), [&] { return "level.posData[" + std::to_string(k + 1) + "][2]"; });
      // A step is the distance to the previous rectangle's y: y values 0, 4, 7 give steps 0, 4, 3.
      // The first step is 0 whatever its y, which still serves as the base for the second. Without
      // posData the list stays empty and no row is shown.
      _numList.push_back(k == 0 ? 0 : y - previous);
      previous = y;
    }
  }
  rebuildRows();
}

void ScrollScreenSetting::clear() {
  // A cleared level keeps the map's own row, so the next added screen gets index 1.
  _numList = {0};
  rebuildRows();
}

void ScrollScreenSetting::bind(engine::TypeRegistry::Builder<ScrollScreenSetting>& c) {
  c.base<DataView>().script();
  c.field("_rows", &ScrollScreenSetting::_rows);
  c.field("_rowTemplate", &ScrollScreenSetting::_rowTemplate);
  c.field("_addButton", &ScrollScreenSetting::_addButton);
  c.method("add", &ScrollScreenSetting::add);
}

}  // namespace lc
