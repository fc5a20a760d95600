/*
 * Holds the operations on the editor's shared static state: the icon tables, the current tool, the
 * random view colours and the reset. Icon reads and writes go through table(), which picks the
 * table for a kind and answers null for a number that has none.
 */
#include "puzzle/editor/game_value.h"

#include <string>

namespace lc {

namespace {
constexpr std::uint32_t kColorSeed = 20240611;
}  // namespace

IconTable* GameValue::table(int ct) {
  switch (static_cast<ChangeType>(ct)) {
    case ChangeType::transmit: return &TREANSMIT_ICON;
    case ChangeType::road: return &ROAD_ICON;
    case ChangeType::door: return &DOOR_ICON;
    case ChangeType::map: return &MAP_ICON;
    case ChangeType::square: return &SQUARE_ICON;
    case ChangeType::locks: return &LOCK_ICON;
    case ChangeType::view: return &VIEW_ICON;
    case ChangeType::Bottom: return &BOTTOM_ICON;
    case ChangeType::Obstacle: return &OBSTACLE_ICON;
    case ChangeType::Mark: return &Mark_ICON;
    case ChangeType::decoration: return &decoration_ICON;
    default: return nullptr;
  }
}

// The id is used as the key exactly as given; an offset such as the 10000 for colours has to be in
// it already, both here and in GetColor().
void GameValue::AddIcon(int ct, int iconId, std::shared_ptr<engine::Sprite> img) {
  IconTable* t = table(ct);
  if (!t) return;
  if (img) t->sprites[iconId] = std::move(img);
  else t->sprites.erase(iconId);
}

void GameValue::AddIcon(int ct, int iconId, engine::Color color) {
  if (IconTable* t = table(ct)) t->colors[iconId] = color;
}

std::shared_ptr<engine::Sprite> GameValue::GetIcon(int ct, int iconId) {
  IconTable* t = table(ct);
  if (!t) return nullptr;
  auto it = t->sprites.find(iconId);
  return it == t->sprites.end() ? nullptr : it->second;
}

engine::Color GameValue::GetColor(int ct, int iconId) {
  IconTable* t = table(ct);
  // The two fallbacks differ: opaque white for a kind without a table, full transparency for an id
  // without a colour.
  if (!t) return engine::Color{1, 1, 1, 1};
  auto it = t->colors.find(iconId);
  return it == t->colors.end() ? engine::Color{0, 0, 0, 0} : it->second;
}

std::mt19937& GameValue::colorRandom() {
  static std::mt19937 generator(kColorSeed);
  return generator;
}

engine::GameObject* GameValue::CreateRandomColorImage(engine::GameObject* parent) {
  engine::GameObject* go = engine::GameObject::create("Image", parent);
  go->AddComponent<engine::RectTransform>();
  auto* image = go->AddComponent<engine::Image>();
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::mt19937& r = colorRandom();
  // Each declarator is initialised before the next, so the draws go to red, green and blue in a
  // fixed order and the seeded sequence repeats.
  const float red = unit(r), green = unit(r), blue = unit(r);
  image->color = engine::Color{red, green, blue, 1.0f};
  go->transform()->setLocalPosition(glm::vec3(0.0f));
  go->transform()->setLocalScale(glm::vec3(1.0f));
  // The index is read once, after the object has its parent: index 2 gives the name "2", and a
  // later reordering does not rename it.
  go->setName(std::to_string(go->transform()->GetSiblingIndex()));
  return go;
}

void GameValue::setTool(ChangeType t, int toolId, bool special) {
  type = t;
  id = toolId;
  isSpecial = special;
}

void GameValue::reset() {
  level = 0;
  setTool(ChangeType::empty, -1, false);
  index = 0;
  // The result is dereferenced unchecked, so table() must have a case for every number from 1 to
  // 11.
  for (int ct = 1; ct <= 11; ++ct) *table(ct) = IconTable{};
  colorRandom().seed(kColorSeed);
}

void GameValue::bind(engine::TypeRegistry::Builder<GameValue>& c) {
  c.script();
  c.staticProperty("SQUARE_SIZE", [] { return SQUARE_SIZE; });
  c.staticProperty("level", [] { return level; });
  c.staticProperty("index", [] { return index; });
  c.staticProperty("type", [] { return static_cast<int>(type); });
  c.staticProperty("id", [] { return id; });
  c.staticProperty("isSpecial", [] { return isSpecial; });
  // GetColor and ToGameLayer are overloaded, so a lambda picks the int version; LayerToChangeType
  // has one form and is passed directly.
  c.staticMethod("GetColor", +[](int ct, int iconId) { return GetColor(ct, iconId); });
  c.staticMethod("ToGameLayer", +[](int ct) { return ToGameLayer(ct); });
  c.staticMethod("LayerToChangeType", &LayerToChangeType);
}

}  // namespace lc
