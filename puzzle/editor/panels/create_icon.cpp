/*
 * Adds randomly coloured entries to the group and view lists and handles the buttons that ask for
 * them. An AddIcon button announces its kind through GameValue::onCreateIcon; the CreateIcon of
 * that kind appends an entry and files its picture and colour under its place in the list.
 */
#include "puzzle/editor/panels/create_icon.h"

#include <string>

#include "engine/ui/ui.h"
#include "puzzle/editor/game_value.h"
#include "puzzle/editor/panels/change_view.h"

namespace lc {

void CreateIcon::Awake() {
  subscriptions_.push_back(GameValue::onCreateIcon.subscribe([this](ChangeType t, int id) { OnCreateIcon(t, id); }));
}

void CreateIcon::OnDestroy() { subscriptions_.clear(); }

void CreateIcon::OnCreateIcon(ChangeType t, int) {
  // The notification reaches the lists of every kind. The id is ignored, since the number comes
  // from the list itself.
  if (t != type()) return;
  engine::GameObject* entry = GameValue::CreateRandomColorImage(gameObject());
  // Places count from 0, so the third entry is number 2.
  const int position = entry->transform()->GetSiblingIndex();
  // The number on the entry, for the designer.
  engine::GameObject* label = engine::GameObject::create("Label", entry);
  auto* rt = label->AddComponent<engine::RectTransform>();
  rt->anchorMin = glm::vec2(0.0f);
  rt->anchorMax = glm::vec2(1.0f);
  rt->sizeDelta = glm::vec2(0.0f);
  auto* text = label->AddComponent<engine::Text>();
  text->text = std::to_string(position);
  text->fontSize = 18;
  // The label stretches over the whole entry, so it is kept out of pointer hits.
  text->raycastTarget = false;
  auto* image = entry->GetComponent<engine::Image>();
  GameValue::AddIcon(_type, position, image->sprite());
  GameValue::AddIcon(_type, position, image->color);
  entry->AddComponent<engine::Button>();
  // The palette on the same object makes a click on the entry choose it.
  if (auto* palette = gameObject()->GetComponent<ChangeView>()) palette->hookEntry(entry);
}

void CreateIcon::clear() {
  engine::Transform* t = transform();
  // Runs from last to first, because each removal shifts the children after it.
  for (std::size_t i = t->childCount(); i-- > 0;) engine::DestroyImmediate(t->GetChild(i)->gameObject());
}

void CreateIcon::bind(engine::TypeRegistry::Builder<CreateIcon>& c) {
  c.base<DataView>().script();
  c.field("_type", &CreateIcon::_type);
}

void AddIcon::Awake() {
  if (auto* b = gameObject()->GetComponent<engine::Button>()) b->onClick().AddListener([this] { OnClick(); });
}

void AddIcon::OnClick() {
  // A null table asks for the level's teams, not a door's weights.
  if (_isWeight) GameValue::showWeightView(nullptr);
  else GameValue::onCreateIcon(static_cast<ChangeType>(_type), 0);
}

void AddIcon::bind(engine::TypeRegistry::Builder<AddIcon>& c) {
  c.base<engine::Behaviour>().script();
  c.field("_type", &AddIcon::_type);
  c.field("_isWeight", &AddIcon::_isWeight);
}

}  // namespace lc
