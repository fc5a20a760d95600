/*
 * Supplies the default behaviour of an editor panel, the search for the live panels under the
 * canvas, and the strict number parsing for input fields. A panel that saves or loads nothing can
 * keep the empty wairt() and read().
 */
#include "puzzle/editor/data_view.h"

#include <cctype>
#include <charconv>
#include <functional>

namespace lc {

void DataView::wairt(std::string&) {}

void DataView::read(const engine::Value&) {}

void DataView::clear() {
  engine::Transform* t = transform();
  for (std::size_t i = 0; t && i < t->childCount(); ++i) engine::Destroy(t->GetChild(i)->gameObject());
}

std::vector<DataView*> DataView::underCanvas() {
  std::vector<DataView*> out;
  engine::GameObject* canvas = engine::GameObject::Find("Canvas");
  if (!canvas) return out;
  // Depth first, each object's components in order: the order the panels stand in the scene.
  std::function<void(engine::GameObject*)> walk = [&](engine::GameObject* go) {
    // An inactive object, or one about to be destroyed, cuts off its whole subtree.
    if (!go->activeInHierarchy() || go->destroyRequested()) return;
    for (const auto& c : go->components())
      if (auto* v = dynamic_cast<DataView*>(c.get()); v && v->enabled() && !v->destroyRequested()) out.push_back(v);
    engine::Transform* t = go->transform();
    for (std::size_t i = 0; i < t->childCount(); ++i) walk(t->GetChild(i)->gameObject());
  };
  walk(canvas);
  return out;
}

void DataView::bind(engine::TypeRegistry::Builder<DataView>& c) { c.base<engine::Behaviour>().script(); }

std::optional<int> parseInteger(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // std::from_chars takes a minus sign but no plus sign, so "+5" must lose its plus first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int out = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The number must use up the whole text: "12a" and "1 2" give nothing, and so does a value too
  // large for int.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

}  // namespace lc
