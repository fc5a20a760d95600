/*
 * Turns the settings, target and weight panels into level script text and back. wairt appends
 * assignments such as "level.grade = 2" to the text, and read fills a panel from the level's
 * table. OtherView keeps its values in the widgets, while TargetView and WeightView hold lists of
 * their own in which `_index` picks the group or team on show, so typed numbers count only once
 * setCount or save has stored them. WeightView::read appends its teams, so clear has to come first
 * if teams of an earlier level are still held.
 */
#include "puzzle/editor/panels/level_settings.h"

#include <algorithm>
#include <set>

#include "puzzle/editor/editor_status.h"
#include "puzzle/editor/level_text.h"

namespace lc {

namespace {

// The whole number a field holds; LevelWriteError naming the field otherwise.
int fieldInteger(const ui::InputField* field, const std::string& what) {
  // A missing field is treated as one with empty text, so it goes through the same check.
  const std::string text = field ? field->text : std::string();
  const auto n = parseInteger(text);
  if (!n) throw LevelWriteError(what + " must be a whole number, not \"" + text + "\"");
  return *n;
}

// The name of the toggle that is on in the group, as a whole number.
int selectedName(const engine::ToggleGroup* group, const std::string& what) {
  // The chosen value is the toggle's object name: the toggle named "2" means 2. A missing group
  // counts as nothing chosen.
  const engine::Toggle* on = group ? group->GetFirstActiveToggle() : nullptr;
  if (!on) throw LevelWriteError("no " + what + " is chosen");
  const auto n = parseInteger(on->gameObject()->name());
  if (!n) throw LevelWriteError("the " + what + " toggle \"" + on->gameObject()->name() + "\" is not named by a whole number");
  return *n;
}

// Turns on the toggle of the group named `name`.
void select(engine::ToggleGroup* group, const std::string& name) {
  // With no group or no toggle of that name, the selection stays as it was.
  if (!group) return;
  for (engine::Toggle* t : group->toggles())
    if (t->gameObject()->name() == name) {
      t->setIsOn(true);
      return;
    }
}

// The text of a script value as the editor reads numbers: its decimal integer.
std::string integerText(const engine::Value* v, const std::string& where) { return std::to_string(integer(v, where)); }

// The child of `panel` at or above `go`, or null.
engine::GameObject* childOf(const engine::GameObject* panel, engine::GameObject* go) {
  // Climbs until the parent is the panel, so a click on a picture inside a slot yields the slot.
  // The panel itself gives null, because it is not its own child.
  for (engine::Transform* t = go ? go->transform() : nullptr; t; t = t->parent()) {
    engine::Transform* p = t->parent();
    if (p && p->gameObject() == panel) return t->gameObject();
  }
  return nullptr;
}

}  // namespace

// ---- other settings ----

void OtherView::wairt(std::string& str) {
  // Everything that can throw is read before the first append, so a bad field leaves the text
  // untouched.
  const int moves = fieldInteger(_numberIF.get(), "the move number");
  const int levelType = selectedName(_levelType.get(), "level type");
  const int grade = selectedName(_grade.get(), "grade");
  const engine::Toggle* side = _sideToggle.get();
  str += "level.moveNumber = ";
  appendInt(str, moves);
  str += "\nlevel.levelType = ";
  appendInt(str, levelType);
  str += "\nlevel.grade = ";
  appendInt(str, grade);
  str += "\nlevel.isSide = ";
  // A missing toggle is written as 0, the same as one that is off.
  str += side && side->isOn() ? '1' : '0';
  str += '\n';
}

void OtherView::read(const engine::Value& lt) {
  // A level without a move number leaves the field's text as it stands; grade is optional in the
  // same way.
  if (const engine::Value* moves = field(lt, "moveNumber"))
    if (ui::InputField* f = _numberIF.get()) f->text = integerText(moves, "level.moveNumber");
  select(_levelType.get(), integerText(field(lt, "levelType"), "level.levelType"));
  if (const engine::Value* grade = field(lt, "grade")) select(_grade.get(), integerText(grade, "level.grade"));
  // Starts at off, so a level with no isSide, or with any value but 1, switches off what an
  // earlier level had set.
  bool side = false;
  if (const engine::Value* s = field(lt, "isSide")) {
    int v = 0;
    side = toInt(*s, v) && v == 1;
  }
  if (engine::Toggle* t = _sideToggle.get()) t->setIsOn(side);
}

void OtherView::bind(engine::TypeRegistry::Builder<OtherView>& c) {
  c.base<DataView>().script();
  c.field("_levelType", &OtherView::_levelType);
  c.field("_grade", &OtherView::_grade);
  c.field("_numberIF", &OtherView::_numberIF);
  c.field("_sideToggle", &OtherView::_sideToggle);
}

// ---- targets ----

void TargetView::Awake() {
  // Each new view needs a target group of its own, so both notifications append one. A group's
  // index is meant to be the view's number that OnChangeView receives.
  subscriptions_.push_back(GameValue::onCreateView.subscribe([this](int, int, int, int) { addGroup(); }));
  subscriptions_.push_back(GameValue::onAddScrollSceneView.subscribe([this] { addGroup(); }));
  subscriptions_.push_back(GameValue::onChangeView.subscribe([this](int index) { OnChangeView(index); }));
  const std::vector<engine::GameObject*> s = slots();
  for (std::size_t k = 0; k < s.size(); ++k)
    if (auto* f = s[k]->GetComponentInChildren<ui::InputField>(true)) {
      // `k` is fixed here as the slot's place among the panel's children, the same number
      // clickSlot gets from the sibling index, so the slots must keep their order.
      engine::Ref<TargetView> self(this);
      f->onEndEdit().AddListener([self, k](const std::string& text) {
        if (TargetView* v = self.get()) v->setCount(static_cast<int>(k), text);
      });
    }
}

void TargetView::OnDestroy() { subscriptions_.clear(); }

std::vector<engine::GameObject*> TargetView::slots() const {
  std::vector<engine::GameObject*> out;
  const engine::Transform* t = transform();
  for (std::size_t i = 0; i < t->childCount(); ++i) out.push_back(t->GetChild(i)->gameObject());
  return out;
}

void TargetView::addGroup() {
  // The new group is empty and `_index` does not move, so the panel stays on its view until
  // OnChangeView.
  _targetData.emplace_back();
  showGroup();
}

void TargetView::OnChangeView(int index) {
  _index = index;
  showGroup();
}

void TargetView::showGroup() {
  // Null when `_index` points at no group; every slot is then shown empty.
  const std::vector<TargetEntry>* g =
      _index >= 0 && static_cast<std::size_t>(_index) < _targetData.size() ? &_targetData[static_cast<std::size_t>(_index)] : nullptr;
  const std::vector<engine::GameObject*> s = slots();
  for (std::size_t k = 0; k < s.size(); ++k) {
    // Slots past the group's end get kind -1 and count 0, so they do not keep the picture and
    // number of the group shown before.
    const TargetEntry e = g && k < g->size() ? (*g)[k] : TargetEntry{static_cast<ChangeType>(-1), 0, 0};
    engine::Transform* t = s[k]->transform();
    if (t->childCount() > 0)
      if (auto* image = t->GetChild(0)->gameObject()->GetComponent<engine::Image>()) {
        // A picture is drawn in white so that it is not tinted. An item without a picture is shown
        // by its colour alone.
        if (auto sprite = GameValue::GetIcon(e.kind, e.id)) {
          image->setSprite(std::move(sprite));
          image->color = engine::Color{1, 1, 1, 1};
        } else {
          image->setSprite(nullptr);
          image->color = GameValue::GetColor(e.kind, e.id);
        }
      }
    if (auto* f = s[k]->GetComponentInChildren<ui::InputField>(true)) f->text = std::to_string(e.count);
  }
}

void TargetView::clickSlot(int k) {
  // Only a kind with a board layer can be a target, since wairt writes the layer and read turns it
  // back into a kind.
  if (ToGameLayer(GameValue::type) < 0) return;
  if (_index < 0 || static_cast<std::size_t>(_index) >= _targetData.size()) return;
  std::vector<TargetEntry>& g = _targetData[static_cast<std::size_t>(_index)];
  // An item may appear once per group, so clicking with it again removes it, whichever slot was
  // clicked. With items A and B in slots 0 and 1, choosing A again leaves B in slot 0.
  auto same = std::find_if(g.begin(), g.end(), [](const TargetEntry& e) { return e.kind == GameValue::type && e.id == GameValue::id; });
  if (same != g.end()) {
    g.erase(same);
  } else {
    // The count starts at 0, and wairt leaves the entry out until a positive count is typed.
    const TargetEntry e{GameValue::type, GameValue::id, 0};
    // A used slot is overwritten, a later one appends, so the entries have no gaps: with two
    // entries, a click on slot 4 fills slot 2.
    if (k >= 0 && static_cast<std::size_t>(k) < g.size()) g[static_cast<std::size_t>(k)] = e;
    else g.push_back(e);
  }
  showGroup();
}

void TargetView::setCount(int k, const std::string& text) {
  if (_index < 0 || static_cast<std::size_t>(_index) >= _targetData.size()) return;
  std::vector<TargetEntry>& g = _targetData[static_cast<std::size_t>(_index)];
  // A number typed into a slot without an entry is not stored.
  if (k < 0 || static_cast<std::size_t>(k) >= g.size()) return;
  // Text that is no whole number is reported and the stored count stays, though the field still
  // shows what was typed.
  if (const auto n = parseInteger(text)) g[static_cast<std::size_t>(k)].count = *n;
  else EditorStatus::report("a target count must be a whole number, not \"" + text + "\"", true);
}

void TargetView::OnPointerClick(ui::PointerEventData& ev) {
  // The pressed object is preferred to the one under the pointer; from there childOf climbs to the
  // slot.
  engine::GameObject* slot = childOf(gameObject(), ev.pointerPress ? ev.pointerPress.get() : ev.pointerEnter.get());
  // Only a child whose own first child has an Image is a slot, the same picture that showGroup
  // fills.
  if (!slot || slot->transform()->childCount() == 0 || !slot->transform()->GetChild(0)->gameObject()->GetComponent<engine::Image>())
    return;
  // A click in a count field edits the count.
  for (engine::Transform* t = ev.pointerEnter ? ev.pointerEnter->transform() : nullptr; t && t->gameObject() != slot; t = t->parent())
    if (t->gameObject()->GetComponent<ui::InputField>()) return;
  clickSlot(slot->transform()->GetSiblingIndex());
}

void TargetView::wairt(std::string& str) {
  str += "level.levelTarget = {";
  bool firstGroup = true;
  for (const auto& g : _targetData) {
    if (g.empty()) continue;
    if (!firstGroup) str += ',';
    firstGroup = false;
    str += '{';
    bool first = true;
    for (const TargetEntry& e : g) {
      // The comma goes in front of an entry only after another has been written, so a dropped
      // entry leaves no stray comma, even at the start.
      if (e.count <= 0) continue;
      if (!first) str += ',';
      first = false;
      // The order is layer, id, count, and read expects the same three numbers.
      appendList(str, {ToGameLayer(e.kind), e.id, e.count});
    }
    str += '}';
  }
  str += "}\n";
}

void TargetView::read(const engine::Value& lt) {
  _targetData.clear();
  const engine::Value* targets = field(lt, "levelTarget");
  if (!targets) return;
  const auto groups = elements(*targets, "level.levelTarget");
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // Scripts count from 1, so group 0 is reported as "level.levelTarget[1]".
    const std::string where = "level.levelTarget[" + std::to_string(g + 1) + "]";
    std::vector<TargetEntry> group;
    const auto entries = elements(*groups[g], where);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::string at = where + "[" + std::to_string(i + 1) + "]";
      int e[3];
      integers(*entries[i], std::span<int>(e, 3), [&] { return at; });
      // The file holds a board layer, not a ChangeType, so it is mapped back. An unknown layer is
      // an error that names its place, since the entry could not be shown or written again.
      const int kind = LayerToChangeType(e[0]);
      if (kind < 0) throw LevelReadError(at + "[1]: " + std::to_string(e[0]) + " is no board layer");
      group.push_back(TargetEntry{static_cast<ChangeType>(kind), e[1], e[2]});
    }
    _targetData.push_back(std::move(group));
  }
  showGroup();
}

void TargetView::bind(engine::TypeRegistry::Builder<TargetView>& c) {
  c.base<DataView>().script();
  c.method("clickSlot", &TargetView::clickSlot);
}

// ---- weights ----

void WeightView::Awake() {
  // The one panel serves two uses: a null table shows the level's teams and counts, any other
  // table shows a door's weights.
  subscriptions_.push_back(GameValue::showWeightView.subscribe([this](WeightTablePtr t) { showWeightView(std::move(t)); }));
  if (engine::Button* b = _addButton.get()) b->onClick().AddListener([this] { addTeam(); });
  if (engine::Button* b = _saveButton.get()) b->onClick().AddListener([this] { save(); });
  if (engine::Button* b = _cancelButton.get()) b->onClick().AddListener([this] { hide(); });
}

void WeightView::Start() {
  // The resting place must be noted before hide moves the panel, because every later move is
  // measured from it.
  if (auto* rt = gameObject()->GetComponent<engine::RectTransform>()) home_ = rt->anchoredPosition;
  hide();
}

void WeightView::moveTo(glm::vec2 offset) {
  // A widget is placed by its rectangle; its transform alone moves nothing on screen.
  if (auto* rt = gameObject()->GetComponent<engine::RectTransform>()) rt->anchoredPosition = home_ + offset;
  else transform()->setLocalPosition(glm::vec3(offset, 0.0f));
  // Only the horizontal offset decides whether the panel counts as hidden: hide passes -1500,
  // showing passes 0.
  away_ = offset.x != 0.0f;
}

void WeightView::OnDestroy() { subscriptions_.clear(); }

// The panel is moved aside and stays active. With a resting x of 100 it goes to -1400.
void WeightView::hide() { moveTo(glm::vec2(-1500.0f, 0.0f)); }

bool WeightView::shown() const { return !away_; }

std::vector<std::pair<int, ui::InputField*>> WeightView::fields(const engine::Ref<engine::GameObject>& group) {
  std::vector<std::pair<int, ui::InputField*>> out;
  engine::GameObject* g = group.get();
  if (!g) return out;
  const engine::TypeInfo* type = engine::registry().find<ui::InputField>();
  if (!type) return out;
  // Inactive fields are included, because showWeightView switches whole groups off.
  for (engine::Component* c : g->GetComponentsInChildren(*type, true)) {
    auto* f = static_cast<ui::InputField*>(c);
    const engine::Transform* parent = f->transform()->parent();
    if (!parent) continue;
    // The item is the name of the field's direct parent, as WeightChangeView names its rows. A
    // field under a parent with any other name is left out, so it is neither filled nor saved.
    if (const auto item = parseInteger(parent->gameObject()->name())) out.emplace_back(*item, f);
  }
  return out;
}

void WeightView::showWeightView(WeightTablePtr table) {
  const bool teams = !table;
  // The team list and the two count groups belong to the level, so they are hidden while a door is
  // edited.
  for (const auto* group : {&_teamGO, &_currentGO, &_globalGO})
    if (engine::GameObject* go = group->get()) go->SetActive(teams);
  if (engine::Button* b = _addButton.get()) b->gameObject()->SetActive(teams);
  // The table is held while the panel edits it, and save writes into the map it points to. Opening
  // the panel for teams replaces it with null.
  _enderWeightDoor = std::move(table);
  if (_enderWeightDoor) {
    for (auto [item, f] : fields(_weightGO)) {
      // An item the door does not list is shown as 0; looking it up with find adds nothing to the
      // table.
      auto it = _enderWeightDoor->find(item);
      f->text = it == _enderWeightDoor->end() ? "0" : std::to_string(it->second);
    }
  } else {
    showTeam();
  }
  moveTo(glm::vec2(0.0f));
}

void WeightView::showTeam() {
  // Without a team the fields show zeros, not what an opened door left in them.
  static const std::map<int, int> none;
  // False when there are no teams or a click chose a number with no team behind it.
  const bool valid = _index >= 0 && static_cast<std::size_t>(_index) < _weightData.size();
  const auto shownAs = [](const std::map<int, int>& m, int item) {
    auto it = m.find(item);
    return it == m.end() ? std::string("0") : std::to_string(it->second);
  };
  for (auto [item, f] : fields(_weightGO)) f->text = shownAs(valid ? _weightData[static_cast<std::size_t>(_index)] : none, item);
  // The current and global counts are kept once per level, so they read the same whichever team is
  // selected.
  for (auto [item, f] : fields(_currentGO)) f->text = shownAs(_currentData, item);
  for (auto [item, f] : fields(_globalGO)) f->text = shownAs(_globalData, item);
}

void WeightView::addTeam() {
  if (engine::GameObject* teams = _teamGO.get()) {
    engine::GameObject* entry = GameValue::CreateRandomColorImage(teams);
    // Named before the team is added, so the size is the new team's index: with two teams the
    // entry is "2", which OnPointerClick later parses back.
    entry->setName(std::to_string(_weightData.size()));
  }
  // The new team is selected first, so save stores the numbers now in the fields as its weights.
  // If a field is bad, the team stays, but empty.
  _index = static_cast<int>(_weightData.size());
  _weightData.emplace_back();
  save();
}

bool WeightView::save() {
  // Every field is checked before anything is stored, so a bad field changes nothing.
  std::vector<std::pair<std::map<int, int>*, std::vector<std::pair<int, int>>>> changes;
  // An open door takes the weights; otherwise they go to the selected team. With neither, the
  // pointer is null and only the counts are saved.
  std::map<int, int>* weights = _enderWeightDoor ? _enderWeightDoor.get()
                                : _index >= 0 && static_cast<std::size_t>(_index) < _weightData.size()
                                    ? &_weightData[static_cast<std::size_t>(_index)]
                                    : nullptr;
  // While a door is open the count groups have no target and are skipped, so hidden count fields
  // can neither be stored nor block the save.
  const std::pair<std::map<int, int>*, const engine::Ref<engine::GameObject>*> groups[] = {
      {weights, &_weightGO}, {_enderWeightDoor ? nullptr : &_currentData, &_currentGO}, {_enderWeightDoor ? nullptr : &_globalData, &_globalGO}};
  for (const auto& [target, group] : groups) {
    if (!target) continue;
    std::vector<std::pair<int, int>> values;
    for (auto [item, f] : fields(*group)) {
      const auto n = parseInteger(f->text);
      if (!n) {
        EditorStatus::report("the weight or count of item " + std::to_string(item) + " must be a whole number, not \"" + f->text + "\"", true);
        return false;
      }
      values.emplace_back(item, *n);
    }
    changes.emplace_back(target, std::move(values));
  }
  // Only items that have a field are assigned; others in the map keep their values.
  for (auto& [target, values] : changes)
    for (auto [item, n] : values) (*target)[item] = n;
  return true;
}

void WeightView::OnPointerClick(ui::PointerEventData& ev) {
  engine::GameObject* go = ev.pointerPress ? ev.pointerPress.get() : ev.pointerEnter.get();
  for (engine::Transform* t = go ? go->transform() : nullptr; t; t = t->parent()) {
    const engine::Transform* parent = t->parent();
    // Climbs until the parent is named "team"; the object below it is the entry, named by its
    // team's index. A click elsewhere in the panel runs out of parents and changes nothing.
    if (!parent || parent->gameObject()->name() != "team") continue;
    if (const auto n = parseInteger(t->gameObject()->name())) {
      _index = *n;
      // The fields are refilled from the stored data, so numbers typed for the previous team
      // without a save are dropped.
      showTeam();
    }
    return;
  }
}

void WeightView::wairt(std::string& str) {
  str += "level.dropOutWeightTeamList = {";
  for (std::size_t t = 0; t < _weightData.size(); ++t) {
    if (t) str += ',';
    // A team is written even if all its weights are 0, as "{}", so the teams after it keep their
    // numbers.
    str += '{';
    bool first = true;
    for (const auto& [item, weight] : _weightData[t]) {
      if (weight <= 0) continue;
      if (!first) str += ',';
      first = false;
      appendList(str, {item, weight});
    }
    str += '}';
  }
  str += "}\nlevel.dropOutCount = {";
  // Gathers the items of both maps, sorted and without repeats, so an item counted in only one of
  // them is still written.
  std::set<int> items;
  for (const auto& [item, n] : _currentData) items.insert(item);
  for (const auto& [item, n] : _globalData) items.insert(item);
  bool first = true;
  for (int item : items) {
    const auto valueOf = [item](const std::map<int, int>& m) {
      auto it = m.find(item);
      return it == m.end() ? 0 : it->second;
    };
    const int current = valueOf(_currentData), global = valueOf(_globalData);
    // Counts of 5 and 0 are written as a pair, with the 0 in its place; an item with neither count
    // above 0 is left out.
    if (current <= 0 && global <= 0) continue;
    if (!first) str += ',';
    first = false;
    str += '[';
    appendInt(str, item);
    str += "] = ";
    appendList(str, {current, global});
  }
  str += "}\n";
}

void WeightView::read(const engine::Value& lt) {
  const engine::Value* teams = field(lt, "dropOutWeightTeamList");
  if (!teams) return;
  const auto list = elements(*teams, "level.dropOutWeightTeamList");
  for (std::size_t t = 0; t < list.size(); ++t) {
    const std::string where = "level.dropOutWeightTeamList[" + std::to_string(t + 1) + "]";
    std::map<int, int> team;
    const auto pairs = elements(*list[t], where);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      int p[2];
      integers(*pairs[i], std::span<int>(p, 2), [&] { return where + "[" + std::to_string(i + 1) + "]"; });
      // The pair is item, then weight; if an item comes twice in a team, the last weight holds.
      team[p[0]] = p[1];
    }
    // As in addTeam, the entry takes its name from the list's size before the team is stored.
    if (engine::GameObject* entries = _teamGO.get()) GameValue::CreateRandomColorImage(entries)->setName(std::to_string(_weightData.size()));
    _weightData.push_back(std::move(team));
  }
  if (const engine::Value* counts = field(lt, "dropOutCount")) {
    // The level's counts replace the old ones instead of merging with them, so items it does not
    // list drop out.
    _currentData.clear();
    _globalData.clear();
    for (const auto& [item, v] : numberedPairs(*counts, "level.dropOutCount")) {
      int c[2];
      integers(*v, std::span<int>(c, 2), [&] { return "level.dropOutCount[" + std::to_string(item) + "]"; });
      // The first number is the current count, the second the global one: item 3 with 5 and 20
      // gives 5 here and 20 below.
      _currentData[item] = c[0];
      _globalData[item] = c[1];
    }
  }
  // Selects the first team, or none. The fields are not touched here; showWeightView fills them
  // when the panel opens.
  _index = _weightData.empty() ? -1 : 0;
}

void WeightView::clear() {
  if (engine::GameObject* teams = _teamGO.get()) {
    engine::Transform* t = teams->transform();
    // Backwards, since each removal moves the later children down.
    for (std::size_t i = t->childCount(); i-- > 0;) engine::DestroyImmediate(t->GetChild(i)->gameObject());
  }
  _weightData.clear();
  _index = -1;
  // Lets go of the door's table, so a later save cannot write into a door of the level just left.
  _enderWeightDoor = nullptr;
}

void WeightView::bind(engine::TypeRegistry::Builder<WeightView>& c) {
  c.base<DataView>().script();
  c.field("_weightGO", &WeightView::_weightGO);
  c.field("_teamGO", &WeightView::_teamGO);
  c.field("_currentGO", &WeightView::_currentGO);
  c.field("_globalGO", &WeightView::_globalGO);
  c.field("_addButton", &WeightView::_addButton);
  c.field("_saveButton", &WeightView::_saveButton);
  c.field("_cancelButton", &WeightView::_cancelButton);
  c.method("addTeam", &WeightView::addTeam);
  c.method("save", &WeightView::save);
}

}  // namespace lc
