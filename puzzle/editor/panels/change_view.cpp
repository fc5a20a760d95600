/*
 * Fills the tool palettes with clickable entries and turns a click into the current tool. The
 * brick configuration arrives by notification; a door palette then files the pictures placed in
 * it, while the kinds with a count function ask the configuration for items 1 to n, file each
 * picture in GameValue's icon tables and build an entry for it. Clicks travel through hookEntry to
 * onEntryClicked, which finds the item in the entry's name or, in the subclasses that use it, in
 * its Icon. Awake makes the subscriptions, so it has to run before the configuration is announced.
 */
#include "puzzle/editor/panels/change_view.h"

#include "engine/content/scene_loader.h"
#include "engine/core/log.h"
#include "puzzle/editor/data_view.h"
#include "puzzle/editor/level_text.h"
#include "puzzle/editor/sprites.h"
#include "ui/input_field.h"

namespace lc {

namespace {

// The first result of a script function of the configuration table, or nil.
engine::Value callField(const engine::Value& data, const char* name, std::initializer_list<engine::Value> args) {
  const engine::Value* f = field(data, name);
  // A missing field, a field of another kind and an empty function all give nil, the same as a
  // function that returns nothing, so callers have a single failure to test for.
  if (!f || f->kind() != engine::ValueKind::Function || !f->asFunction()) return {};
  const std::vector<engine::Value> a(args);
  const std::vector<engine::Value> r = f->asFunction()->call(a);
  return r.empty() ? engine::Value() : r.front();
}

// Reuses the object's Button if it has one, so hooking an entry does not give it a second; null
// only for a null object.
engine::Button* buttonOf(engine::GameObject* go) {
  if (!go) return nullptr;
  auto* b = go->GetComponent<engine::Button>();
  return b ? b : go->AddComponent<engine::Button>();
}

}  // namespace

// ---- Icon ----

std::shared_ptr<engine::Sprite> Icon::sprite() {
  // The picture already on the image wins over `_path`. A picture loaded from `_path` is put on
  // the image, so the next call returns here without loading again. The result is null when there
  // is neither a picture nor a path.
  auto* image = gameObject() ? gameObject()->GetComponent<engine::Image>() : nullptr;
  if (image && image->sprite()) return image->sprite();
  if (_path.empty()) return nullptr;
  std::shared_ptr<engine::Sprite> s = loadSprite(_path).sprite;
  if (image && s) image->setSprite(s);
  return s;
}

void Icon::bind(engine::TypeRegistry::Builder<Icon>& c) {
  c.base<engine::Behaviour>().script();
  c.field("_type", &Icon::_type);
  c.field("_id", &Icon::_id);
  c.field("_isSpecial", &Icon::_isSpecial);
  c.field("_path", &Icon::_path);
}

// ---- ChangeView ----

const char* ChangeView::countFunction(ChangeType t) {
  // Null marks a kind that is not built from the configuration, such as view or road, and
  // onDataLoadComplete relies on it to leave those palettes alone. A kind added here needs its
  // case in itemFunction too, because buildEntries passes both names on unchecked.
  switch (t) {
    case ChangeType::map: return "GetMCount";
    case ChangeType::square: return "GetBCount";
    case ChangeType::locks: return "GetLCount";
    case ChangeType::Bottom: return "GetBOCount";
    case ChangeType::Obstacle: return "GetOCount";
    case ChangeType::Mark: return "GetMACount";
    case ChangeType::decoration: return "GetDECount";
    default: return nullptr;
  }
}

// Each name is the count function's without "Count": square asks "GetBCount" how many items there
// are and "GetB" for one of them.
const char* ChangeView::itemFunction(ChangeType t) {
  switch (t) {
    case ChangeType::map: return "GetM";
    case ChangeType::square: return "GetB";
    case ChangeType::locks: return "GetL";
    case ChangeType::Bottom: return "GetBO";
    case ChangeType::Obstacle: return "GetO";
    case ChangeType::Mark: return "GetMA";
    case ChangeType::decoration: return "GetDE";
    default: return nullptr;
  }
}

void ChangeView::Awake() {
  // The handlers capture a bare `this`, so the handles must not outlive the component; OnDestroy
  // drops them.
  subscriptions_.push_back(GameValue::onDataLoadComplete.subscribe([this](const engine::Value& d) { onDataLoadComplete(d); }));
  subscriptions_.push_back(GameValue::onDeleteView.subscribe([this](int id) { OnDeleteView(id); }));
  // Entries placed in the scene.
  engine::Transform* t = transform();
  // Only direct children that already have a Button are taken as entries. Those the base class
  // builds later are hooked in makeEntry.
  for (std::size_t i = 0; i < t->childCount(); ++i) {
    engine::GameObject* child = t->GetChild(i)->gameObject();
    if (child->GetComponent<engine::Button>()) hookEntry(child);
  }
}

void ChangeView::OnDestroy() { subscriptions_.clear(); }

void ChangeView::hookEntry(engine::GameObject* entry) {
  engine::Button* b = buttonOf(entry);
  if (!b) return;
  // The listener keeps Refs and resolves them at the click. It does nothing if the palette is
  // gone, and an entry that is gone arrives as null, which onEntryClicked answers by clearing the
  // tool.
  engine::Ref<engine::GameObject> e(entry);
  engine::Ref<ChangeView> self(this);
  b->onClick().AddListener([self, e] {
    if (ChangeView* v = self.get()) v->onEntryClicked(e.get());
  });
}

void ChangeView::onDataLoadComplete(const engine::Value& data) {
  // Doors are placed by hand, so only their pictures are filed. A kind with neither doors nor a
  // count function ignores the configuration.
  if (type() == ChangeType::door) registerPlacedDoors();
  else if (countFunction(type())) buildEntries(data);
}

void ChangeView::registerPlacedDoors() {
  engine::Transform* t = transform();
  for (std::size_t i = 0; i < t->childCount(); ++i) {
    engine::GameObject* child = t->GetChild(i)->gameObject();
    // The child's name is the door's number: a child named "3" is filed as door 3, and one whose
    // name is no whole number is passed over.
    const auto id = parseInteger(child->name());
    if (!id) continue;
    std::shared_ptr<engine::Sprite> sprite;
    // Icon is asked first because it can load a picture by path, while a plain image only gives
    // what it shows.
    if (auto* icon = child->GetComponent<Icon>()) sprite = icon->sprite();
    else if (auto* image = child->GetComponent<engine::Image>()) sprite = image->sprite();
    GameValue::AddIcon(static_cast<int>(ChangeType::door), *id, sprite);
  }
}

void ChangeView::dropBuiltEntries() {
  // Only entries in built_ go, so those placed in the scene stay. A Ref may already be null if
  // something else destroyed its entry.
  for (auto& e : built_)
    if (engine::GameObject* go = e.get()) engine::DestroyImmediate(go);
  built_.clear();
}

void ChangeView::buildEntries(const engine::Value& data) {
  // The old entries go before the new count is known, so a configuration without a usable count
  // leaves no built entries behind.
  dropBuiltEntries();
  const engine::Value count = callField(data, countFunction(type()), {});
  int n = 0;
  // A count of 0 is valid: nothing is built, but entriesBuilt still runs. A value that is no
  // integer, or a negative one, stops here and skips entriesBuilt.
  if (!toInt(count, n) || n < 0) {
    engine::log::warn("{}: the brick configuration's {} gave no count", gameObject()->name(), countFunction(type()));
    return;
  }
  // Items are numbered from 1, so a count of 3 asks for 1, 2 and 3. The same number becomes the
  // key in the icon table and the entry's name.
  for (int i = 1; i <= n; ++i) {
    const engine::Value item = callField(data, itemFunction(type()), {engine::Value(i)});
    // A gap does not renumber the later items: with a count of 3 and no item 2, the entries are
    // "1" and "3".
    if (item.isNil()) continue;
    const engine::Value* icon = field(item, "icon");
    const std::string path = icon && icon->kind() == engine::ValueKind::String ? icon->asString() : std::string();
    const LoadedSprite loaded = path.empty() ? LoadedSprite{} : loadSprite(path);
    if (!loaded.sprite) {
      engine::log::info("square img {{{}}} ========== null", path);
      continue;
    }
    // The picture is filed before the entry is made, so other panels can show the item even where
    // makeEntry returns null, as a weight palette without a template does.
    GameValue::AddIcon(_type, i, loaded.sprite);
    if (engine::GameObject* entry = makeEntry(i, loaded.sprite, loaded.rotation)) built_.emplace_back(entry);
  }
  entriesBuilt();
}

engine::GameObject* ChangeView::makeEntry(int i, const std::shared_ptr<engine::Sprite>& sprite, glm::quat) {
  // The name must stay the plain item number, because onEntryClicked parses it to learn which item
  // was chosen. The rotation is left unused here; ChangeSquareView applies it.
  engine::GameObject* entry = engine::GameObject::create(std::to_string(i), gameObject());
  entry->AddComponent<engine::RectTransform>();
  auto* image = entry->AddComponent<engine::Image>();
  image->setSprite(sprite);
  image->color = engine::Color{1, 1, 1, 1};
  entry->AddComponent<engine::Button>();
  hookEntry(entry);
  return entry;
}

void ChangeView::onEntryClicked(engine::GameObject* entry) {
  // An entry named "7" in a square palette selects square 7. A null entry or a name that is no
  // number clears the tool instead.
  const auto n = entry ? parseInteger(entry->name()) : std::nullopt;
  if (!n) {
    clearTool();
    return;
  }
  // The tool is set before the notification goes out, so subscribers are told once the change has
  // been made.
  GameValue::setTool(type(), *n, false);
  GameValue::onClickIcon(type(), *n);
}

void ChangeView::clearTool() {
  // Kind `empty` with id -1 stands for no tool, and subscribers get the same pair.
  GameValue::setTool(ChangeType::empty, -1, false);
  GameValue::onClickIcon(ChangeType::empty, -1);
}

void ChangeView::OnPointerClick(ui::PointerEventData&) { clearTool(); }

void ChangeView::OnDeleteView(int id) {
  // Every palette subscribes to the deletion, but only a view list has entries numbered by view.
  if (type() != ChangeType::view) return;
  engine::Transform* t = transform();
  const std::string name = std::to_string(id);
  for (std::size_t i = 0; i < t->childCount(); ++i)
    if (t->GetChild(i)->gameObject()->name() == name) {
      // Destroying a child shifts the ones after it, so the loop must not go on with its index;
      // the renumbering below starts afresh.
      engine::DestroyImmediate(t->GetChild(i)->gameObject());
      break;
    }
  // The entries are named after their place in the list, which is the view's number.
  IconTable* table = GameValue::table(_type);
  // The table is emptied and refilled because numbers move down. When view 1 of 0, 1 and 2 goes,
  // the old 2 becomes 1, and without this its former number 2 would still have a picture and
  // colour.
  if (table) *table = IconTable{};
  for (std::size_t i = 0; i < t->childCount(); ++i) {
    engine::GameObject* child = t->GetChild(i)->gameObject();
    child->setName(std::to_string(i));
    if (auto* label = child->GetComponentInChildren<engine::Text>(true)) label->text = std::to_string(i);
    if (auto* image = child->GetComponent<engine::Image>()) {
      // Picture and colour are filed separately under the same number, as CreateIcon does when it
      // adds the entry.
      GameValue::AddIcon(_type, static_cast<int>(i), image->sprite());
      GameValue::AddIcon(_type, static_cast<int>(i), image->color);
    }
  }
}

void ChangeView::bind(engine::TypeRegistry::Builder<ChangeView>& c) {
  c.base<engine::Behaviour>().script();
  c.field("_type", &ChangeView::_type);
}

// ---- ChangeSquareView ----

void ChangeSquareView::Start() {
  // Each picture is filed under its Icon's own kind and id, which may differ from the palette's
  // kind.
  engine::Transform* t = transform();
  for (std::size_t i = 0; i < t->childCount(); ++i)
    if (auto* icon = t->GetChild(i)->gameObject()->GetComponent<Icon>()) GameValue::AddIcon(icon->_type, icon->_id, icon->sprite());
}

engine::GameObject* ChangeSquareView::makeEntry(int i, const std::shared_ptr<engine::Sprite>& sprite, glm::quat rotation) {
  // The base names and hooks the entry. The Icon added below is required, since this class's
  // onEntryClicked reads it and would clear the tool without one.
  engine::GameObject* entry = ChangeView::makeEntry(i, sprite, rotation);
  entry->transform()->setLocalRotation(rotation);
  auto* icon = entry->AddComponent<Icon>();
  icon->_type = _type;
  icon->_id = i;
  return entry;
}

void ChangeSquareView::entriesBuilt() {
  // The parent is the page that holds the palette, and IconViewChange later switches these same
  // parents. The choice is made again after every completed build, which brings the square page
  // back.
  if (engine::Transform* parent = transform()->parent()) parent->gameObject()->SetActive(type() == ChangeType::square);
}

void ChangeSquareView::onEntryClicked(engine::GameObject* entry) {
  Icon* icon = entry ? entry->GetComponent<Icon>() : nullptr;
  if (!icon) {
    clearTool();
    return;
  }
  // The kind comes from the Icon, not from the palette, so one palette can hold entries of several
  // kinds.
  GameValue::setTool(icon->type(), icon->_id, false);
  GameValue::onClickIcon(icon->type(), icon->_id);
}

void ChangeSquareView::bind(engine::TypeRegistry::Builder<ChangeSquareView>& c) { c.base<ChangeView>().script(); }

// ---- SpecialChangeView ----

void SpecialChangeView::Start() {
  // These entries come from the scene, so their pictures are filed here under each Icon's kind and
  // id.
  engine::Transform* t = transform();
  for (std::size_t i = 0; i < t->childCount(); ++i)
    if (auto* icon = t->GetChild(i)->gameObject()->GetComponent<Icon>()) GameValue::AddIcon(icon->_type, icon->_id, icon->sprite());
}

void SpecialChangeView::onEntryClicked(engine::GameObject* entry) {
  Icon* icon = entry ? entry->GetComponent<Icon>() : nullptr;
  if (!icon) {
    clearTool();
    return;
  }
  // Unlike the other palettes, this one passes on the entry's special flag as part of the tool.
  GameValue::setTool(icon->type(), icon->_id, icon->_isSpecial);
  GameValue::onClickIcon(icon->type(), icon->_id);
}

void SpecialChangeView::bind(engine::TypeRegistry::Builder<SpecialChangeView>& c) { c.base<ChangeView>().script(); }

// ---- WeightChangeView ----

engine::GameObject* WeightChangeView::makeEntry(int i, const std::shared_ptr<engine::Sprite>& sprite, glm::quat) {
  engine::GameObject* tmpl = _temp.get();
  if (!tmpl) return nullptr;
  engine::GameObject* entry = engine::Instantiate(tmpl, gameObject());
  // WeightView finds the item of an input field by parsing the name of the field's parent, so the
  // copy must be named by the item number.
  entry->setName(std::to_string(i));
  // The copy is switched on explicitly, so the template itself may be kept inactive.
  entry->SetActive(true);
  if (auto* image = entry->GetComponentInChildren<engine::Image>(true)) {
    image->setSprite(sprite);
    image->color = engine::Color{1, 1, 1, 1};
  }
  // A weight row is read, not clicked.
  if (auto* b = entry->GetComponent<engine::Button>()) b->interactable = false;
  return entry;
}

void WeightChangeView::entriesBuilt() {
  for (std::size_t k = 0; k < built_.size(); ++k) {
    engine::GameObject* entry = built_[k].get();
    // `k` is the position in built_, not the item number. With `_isWeight` the positions 0 to 5
    // keep the template's text, and the seventh entry is the first set to "0".
    if (!entry || (_isWeight && k < 6)) continue;
    for (engine::Component* c : entry->GetComponentsInChildren(*engine::registry().find<ui::InputField>(), true))
      static_cast<ui::InputField*>(c)->text = "0";
  }
}

void WeightChangeView::bind(engine::TypeRegistry::Builder<WeightChangeView>& c) {
  c.base<ChangeView>().script();
  c.field("_temp", &WeightChangeView::_temp);
  c.field("_isWeight", &WeightChangeView::_isWeight);
}

}  // namespace lc
