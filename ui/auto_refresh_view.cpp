/*
 * Swaps a placeholder and its real view for one another. show() and hide() obtain the other
 * object, let copyParamTo put it in this one's place, set `_isInstance` and then destroy their own
 * object, so callers must carry on with the returned view.
 */
#include "ui/auto_refresh_view.h"

#include "engine/core/log.h"

namespace ui {

AutoRefreshView* AutoRefreshView::copyParamTo(AutoRefreshView* font, engine::GameObject* go) {
  if (!font || !go || !font->gameObject()) return nullptr;
  engine::GameObject* from = font->gameObject();
  go->transform()->SetParent(from->transform()->parent(), false);
  go->setName(from->name());
  // An object that already has a view keeps that component and its own `_path`; only a component
  // added here takes the path of `font`.
  auto* view = go->GetComponent<AutoRefreshView>();
  if (!view) {
    const engine::TypeInfo* type = font->type() ? font->type() : engine::registry().find<AutoRefreshView>();
    view = dynamic_cast<AutoRefreshView*>(go->AddComponent(*type));
    if (!view) return nullptr;
    view->_path = font->_path;
  }
  go->transform()->setLocalRotation(from->transform()->localRotation());
  go->transform()->setLocalScale(from->transform()->localScale());
  // World position is set after the parent, since it is worked out relative to it.
  go->transform()->setPosition(from->transform()->position());
  go->SetActive(from->activeSelf());
  return view;
}

AutoRefreshView* AutoRefreshView::show() {
  if (_isInstance) return this;
  engine::GameObject* real = createView();
  // The placeholder is left as it was, so show() can be tried again.
  if (!real) {
    engine::log::warn("AutoRefreshView: {} built no view from \"{}\"", gameObject()->name(), _path);
    return nullptr;
  }
  AutoRefreshView* view = copyParamTo(this, real);
  if (!view) return nullptr;
  view->_isInstance = true;
  // Comes last, because the copy above still reads this object.
  engine::Destroy(gameObject());
  return view;
}

AutoRefreshView* AutoRefreshView::hide() {
  if (!_isInstance) return this;
  engine::GameObject* placeholder = engine::GameObject::create(gameObject()->name());
  AutoRefreshView* view = copyParamTo(this, placeholder);
  if (!view) return nullptr;
  view->_isInstance = false;
  engine::Destroy(gameObject());
  return view;
}

void AutoRefreshView::bind(engine::TypeRegistry::Builder<AutoRefreshView>& c) {
  c.base<engine::Behaviour>();
  c.field("_path", &AutoRefreshView::_path);
  c.field("_isInstance", &AutoRefreshView::_isInstance);
}

}  // namespace ui
