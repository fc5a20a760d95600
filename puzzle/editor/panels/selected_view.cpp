/*
 * Serves two displays of the editor. SelectedView shows the icon or colour of the item last
 * clicked and copies the images of a grid cell onto its own, pairing them by position.
 * ShowSquareView has three toggles that switch the parts of the grid's cells on and off, finding
 * those parts by object name and depth, so both depend on how the scene objects are nested and
 * ordered.
 */
#include "puzzle/editor/panels/selected_view.h"

#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "puzzle/editor/game_value.h"

namespace lc {

namespace {
// The images of an object and its descendants, inactive ones too, in scene order.
std::vector<engine::Image*> imagesOf(engine::GameObject* go) {
  // Stays empty for a null object or when Image is not registered. Inactive images count too, so
  // hiding a part does not shift the positions showSquareView pairs by.
  std::vector<engine::Image*> out;
  const engine::TypeInfo* t = engine::registry().find<engine::Image>();
  if (!go || !t) return out;
  for (engine::Component* c : go->GetComponentsInChildren(*t, true)) out.push_back(static_cast<engine::Image*>(c));
  return out;
}
}  // namespace

void SelectedView::Awake() {
  subscriptions_.push_back(GameValue::onClickIcon.subscribe([this](ChangeType ct, int id) { OnClickIcon(ct, id); }));
  subscriptions_.push_back(GameValue::showSquareView.subscribe([this](engine::GameObject* go) { showSquareView(go); }));
}

void SelectedView::OnDestroy() { subscriptions_.clear(); }

void SelectedView::OnClickIcon(ChangeType ct, int id) {
  engine::Image* icon = _icon.get();
  if (!icon) return;
  if (auto sprite = GameValue::GetIcon(ct, id)) {
    icon->setSprite(std::move(sprite));
    // White shows the sprite untinted, undoing the colour an earlier item without a sprite may
    // have left.
    icon->color = engine::Color{1, 1, 1, 1};
  } else {
    icon->color = GameValue::GetColor(ct, id);
  }
}

void SelectedView::showSquareView(engine::GameObject* cell) {
  const std::vector<engine::Image*> mine = imagesOf(_parent.get());
  const std::vector<engine::Image*> theirs = imagesOf(cell);
  // Each list starts with the object's own image.
  for (std::size_t i = 1; i < mine.size(); ++i) {
    if (i < theirs.size()) {
      mine[i]->setSprite(theirs[i]->sprite());
      mine[i]->color = theirs[i]->color;
    } else {
      // Images beyond the cell's last are blanked, so nothing of the previous cell remains. With
      // five images here and three in the cell, 1 and 2 are copied while 3 and 4 lose their
      // sprite. A null cell blanks all but image 0.
      mine[i]->setSprite(nullptr);
      mine[i]->color = engine::Color{1, 1, 1, 1};
    }
  }
}

void SelectedView::bind(engine::TypeRegistry::Builder<SelectedView>& c) {
  c.base<engine::Behaviour>().script();
  c.field("_icon", &SelectedView::_icon);
  c.field("_parent", &SelectedView::_parent);
}

void ShowSquareView::Awake() {
  const engine::Ref<engine::Toggle>* toggles[] = {&tog1, &tog2, &tog3};
  for (int k = 0; k < 3; ++k)
    if (engine::Toggle* t = toggles[k]->get()) {
      engine::Ref<ShowSquareView> self(this);
      // `k` is copied into the listener, which outlives the loop; toggles 0 to 2 become 1 to 3 for
      // apply.
      t->onValueChanged().AddListener([self, k](bool on) {
        if (ShowSquareView* v = self.get()) v->apply(k + 1, on);
      });
    }
}

void ShowSquareView::apply(int toggle, bool on) {
  static const std::vector<std::vector<std::string_view>> names = {{"Obstacle", "square"}, {"map"}, {"special", "Bottom"}};
  if (toggle < 1 || toggle > 3) return;
  const auto& wanted = names[static_cast<std::size_t>(toggle - 1)];
  engine::GameObject* c = content.get();
  // With no view under the content there is nothing to switch, and the toggle's state is not
  // stored for later.
  if (!c || c->transform()->childCount() == 0) return;
  engine::GameObject* view = c->transform()->GetChild(0)->gameObject();
  // view -> rows -> cells -> their parts (special items sit one level further down).
  std::function<void(engine::Transform*, int)> walk = [&](engine::Transform* t, int depth) {
    for (std::size_t i = 0; i < t->childCount(); ++i) {
      engine::GameObject* go = t->GetChild(i)->gameObject();
      // Depth 0 is a row, 1 a cell, 2 a cell's part and 3 a child of that part. Names are compared
      // from depth 2 on, so a row or cell that shares a wanted name is left alone, and the walk
      // ends at depth 3.
      if (depth >= 2)
        for (std::string_view n : wanted)
          if (go->name() == n) go->SetActive(on);
      if (depth < 3) walk(go->transform(), depth + 1);
    }
  };
  walk(view->transform(), 0);
}

void ShowSquareView::bind(engine::TypeRegistry::Builder<ShowSquareView>& c) {
  c.base<engine::Behaviour>().script();
  c.field("tog1", &ShowSquareView::tog1);
  c.field("tog2", &ShowSquareView::tog2);
  c.field("tog3", &ShowSquareView::tog3);
  c.field("content", &ShowSquareView::content);
  c.method("apply", &ShowSquareView::apply);
}

}  // namespace lc
