/*
 * Waking takes a snapshot of each renderer's order into lists whose positions match the renderer
 * lists, and the setters then write offset plus snapshot. Because they start from the snapshot and
 * not from the current order, repeated calls never add up. Renderers found by the two type lookups
 * move through separate setters that share one stored offset.
 */
#include "puzzle/original_sorting_order.h"

namespace puzzle {

void OriginalSortingOrder::Awake() {
  engine::GameObject* go = gameObject();
  _srlist.clear();
  _osolist.clear();
  _anim2dlist.clear();
  _animlist.clear();
  if (const engine::TypeInfo* t = engine::registry().find<engine::Renderer>())
    for (engine::Component* c : go->GetComponentsInChildren(*t, true)) {
      auto* r = static_cast<engine::Renderer*>(c);
      _srlist.emplace_back(r);
      _osolist.push_back(r->sortingOrder);
    }
  if (const engine::TypeInfo* t = engine::registry().find<engine::SkinnedSpriteRenderer>())
    for (engine::Component* c : go->GetComponentsInChildren(*t, true)) {
      auto* r = static_cast<engine::SkinnedSpriteRenderer*>(c);
      _anim2dlist.emplace_back(r);
      _animlist.push_back(r->sortingOrder);
    }
  // An offset set before waking reached only empty lists, so it is applied here now that they are
  // filled.
  setSortingOrder(_value);
  setSortingOrder1(_value);
}

void OriginalSortingOrder::setSortingOrder(int value) {
  _value = value;
  // With a recorded order of 3, value 100 gives 103 and a later value 0 gives 3 again.
  for (std::size_t i = 0; i < _srlist.size(); ++i)
    if (engine::Renderer* r = _srlist[i].get()) r->sortingOrder = value + _osolist[i];
}

void OriginalSortingOrder::setSortingOrder1(int value) {
  _value = value;
  for (std::size_t i = 0; i < _anim2dlist.size(); ++i)
    if (engine::SkinnedSpriteRenderer* r = _anim2dlist[i].get()) r->sortingOrder = value + _animlist[i];
}

OriginalSortingOrder* OriginalSortingOrder::AddComponent(engine::GameObject* go) {
  if (!go) return nullptr;
  // A second component would record orders the first had already shifted, so an existing one is
  // reused.
  if (auto* o = go->GetComponent<OriginalSortingOrder>()) return o;
  return go->AddComponent<OriginalSortingOrder>();
}

void OriginalSortingOrder::bind(engine::TypeRegistry::Builder<OriginalSortingOrder>& c) {
  c.base<engine::Behaviour>().script();
  c.field("_value", &OriginalSortingOrder::_value);
  c.property("sortingOrder", &OriginalSortingOrder::sortingOrder, &OriginalSortingOrder::setSortingOrder);
  c.property("sortingOrder1", &OriginalSortingOrder::sortingOrder, &OriginalSortingOrder::setSortingOrder1);
  c.staticMethod("AddComponent", &OriginalSortingOrder::AddComponent);
}

}  // namespace puzzle
