/*
 * Scrolls a long or endless list while building only the items in view. offset_ is how far the
 * viewport's top lies below the top of item 0; refresh turns it into a range of indexes, recycles
 * items that left, asks the builder for those that entered and places them all. InitListView must
 * come first, since refresh and Update do nothing without a builder. Scrolling holds the list;
 * EndScroll or MovePanelToItemIndex starts snapping, which Update carries to the nearest item
 * before calling onSnapItemFinished.
 */
#include "ui/loop_list_view.h"

#include <algorithm>
#include <cmath>

#include "engine/content/scene_loader.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/ui/ui.h"

namespace ui {

namespace {
// More items than this in view means a broken layout (a tiny template); the rest are not built.
constexpr int kMostShown = 500;
}  // namespace

void LoopListViewItem::bind(engine::TypeRegistry::Builder<LoopListViewItem>& c) {
  c.base<engine::Behaviour>();
  c.field("ItemIndex", &LoopListViewItem::ItemIndex, engine::Script);
  c.field("IsInitHandlerCalled", &LoopListViewItem::IsInitHandlerCalled, engine::Script);
  c.field("templateName", &LoopListViewItem::templateName);
}

LoopListView::LoopListView() : EventTrigger(UpdateHook) {}
LoopListView::~LoopListView() = default;

float LoopListView::viewportHeight() const {
  const auto* rt = gameObject() ? gameObject()->GetComponent<engine::RectTransform>() : nullptr;
  return rt ? std::max(0.0f, rt->rect().height) : 0.0f;
}

// The first template with a RectTransform sets the height used for all items, at least 1; with
// none it is 100.
float LoopListView::itemHeight() const {
  for (const auto& t : mItemPrefabList)
    if (t)
      if (const auto* rt = t->GetComponent<engine::RectTransform>()) return std::max(1.0f, rt->rect().height);
  return 100.0f;
}

// The offset that puts the item's snap point on the viewport's. With stride and height 100, a
// viewport of 300 and both pivots 0.5, item 4 gives 400 + 50 - 150 = 300, which shows it 100 below
// the top, in the middle. A positive extra moves the item down.
float LoopListView::offsetFor(int itemIndex, float extra) const {
  return static_cast<float>(itemIndex) * stride() + itemSnapPivot * itemHeight() - viewPortSnapPivot * viewportHeight() -
         extra;
}

// Inverse of offsetFor without extra: in the same layout, offset 340 gives (340 + 150 - 50) / 100
// = 4.4, so item 4. The inner max keeps the clamp's bounds in order when the count is 0.
int LoopListView::nearestIndex() const {
  const float at = (offset_ + viewPortSnapPivot * viewportHeight() - itemSnapPivot * itemHeight()) / stride();
  int i = static_cast<int>(std::lround(at));
  if (count_ >= 0) i = std::clamp(i, 0, std::max(0, count_ - 1));
  return i;
}

void LoopListView::InitListView(int itemTotalCount, ItemBuilder builder) {
  for (const auto& r : shown_)
    if (LoopListViewItem* item = r.get()) recycle(item);
  shown_.clear();
  count_ = itemTotalCount;
  builder_ = std::move(builder);
  offset_ = 0;
  holding_ = snapping_ = false;
  // Builds the visible items at once, so the builder already runs inside this call.
  refresh();
}

LoopListViewItem* LoopListView::NewListViewItem(const std::string& templateName) {
  engine::GameObject* chosen = nullptr;
  for (const auto& t : mItemPrefabList)
    if (t && (templateName.empty() || t->name() == templateName)) {
      chosen = t.get();
      break;
    }
  if (!chosen) {
    engine::log::warn("LoopListView: no item template \"{}\"", templateName);
    return nullptr;
  }
  // Pooled items are reused only for the same template and keep IsInitHandlerCalled, so a builder
  // can tell them from new ones, where it is false.
  for (auto it = pool_.begin(); it != pool_.end(); ++it) {
    LoopListViewItem* item = it->get();
    if (item && item->templateName == chosen->name()) {
      pool_.erase(it);
      item->gameObject()->SetActive(true);
      return item;
    }
  }
  engine::GameObject* go = engine::Instantiate(chosen, gameObject());
  go->SetActive(true);
  auto* item = go->GetComponent<LoopListViewItem>();
  if (!item) item = go->AddComponent<LoopListViewItem>();
  item->templateName = chosen->name();
  item->IsInitHandlerCalled = false;
  return item;
}

// Leaves shown_ alone; the caller must drop the entry there.
void LoopListView::recycle(LoopListViewItem* item) {
  item->gameObject()->SetActive(false);
  pool_.emplace_back(item);
}

void LoopListView::refresh() {
  // Destroyed items go first, because the loops below dereference entries without a test.
  std::erase_if(shown_, [](const engine::Ref<LoopListViewItem>& r) { return !r; });
  if (!builder_ || count_ == 0) return;
  const float h = itemHeight();
  const float s = stride();
  const float view = viewportHeight();
  // The loops after the two estimates drop items that only touch the view. With height 80, stride
  // 100 and offset 190, the estimate is 1, but item 1 ends at 180, so first becomes 2. At the
  // bottom, an item starting exactly on the edge is left out.
  int first = static_cast<int>(std::floor(offset_ / s));
  while (static_cast<float>(first) * s - offset_ + h <= 0) ++first;
  int last = static_cast<int>(std::floor((offset_ + view) / s));
  while (last >= first && static_cast<float>(last) * s - offset_ >= view) --last;
  if (count_ >= 0) {
    first = std::max(first, 0);
    last = std::min(last, count_ - 1);
  }
  last = std::min(last, first + kMostShown - 1);

  // Recycling before building lets items that just left the view serve those entering in the same
  // pass.
  for (auto it = shown_.begin(); it != shown_.end();) {
    LoopListViewItem* item = it->get();
    if (item->ItemIndex < first || item->ItemIndex > last) {
      recycle(item);
      it = shown_.erase(it);
    } else {
      ++it;
    }
  }
  for (int i = first; i <= last; ++i) {
    // An item that stays in view keeps its content; the builder is not asked again.
    if (GetShownItemByItemIndex(i)) continue;
    LoopListViewItem* item = builder_(*this, i);
    if (!item) continue;
    // Set after the builder has run, so a builder must use its index argument, not the item's
    // ItemIndex.
    item->ItemIndex = i;
    item->ParentListView = this;
    shown_.emplace_back(item);
  }
  for (const auto& r : shown_) {
    auto* rt = r->gameObject()->GetComponent<engine::RectTransform>();
    if (!rt) rt = r->gameObject()->AddComponent<engine::RectTransform>();
    // Anchored to the top centre, where y grows upwards: item 4 at stride 100 and offset 300 gets
    // y -100, that is 100 below the top.
    rt->anchorMin = rt->anchorMax = {0.5f, 1.0f};
    rt->pivot = {0.5f, 1.0f};
    rt->anchoredPosition = {0.0f, -(static_cast<float>(r->ItemIndex) * s - offset_)};
  }
}

// Jumps there at once. Snapping is still switched on, so a later Update settles the list and
// reports the item even when no distance is left.
void LoopListView::MovePanelToItemIndex(int itemIndex, float offset) {
  if (count_ >= 0) itemIndex = std::clamp(itemIndex, 0, std::max(0, count_ - 1));
  offset_ = offsetFor(itemIndex, offset);
  holding_ = false;
  snapping_ = true;
  refresh();
}

void LoopListView::ScrollBy(float pixels) {
  holding_ = true;
  snapping_ = false;
  offset_ += pixels;
  refresh();
}

void LoopListView::EndScroll() {
  holding_ = false;
  snapping_ = true;
}

LoopListViewItem* LoopListView::GetShownItemByItemIndex(int itemIndex) const {
  for (const auto& r : shown_)
    if (LoopListViewItem* item = r.get(); item && item->ItemIndex == itemIndex) return item;
  return nullptr;
}

std::vector<LoopListViewItem*> LoopListView::shownItems() const {
  std::vector<LoopListViewItem*> out;
  for (const auto& r : shown_)
    if (LoopListViewItem* item = r.get()) out.push_back(item);
  // shown_ is in order of entry: scrolling back appends lower indexes at its end.
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->ItemIndex < b->ItemIndex; });
  return out;
}

void LoopListView::OnBeginDrag(PointerEventData& ev) {
  // OnDrag works from these starting values rather than adding up steps: offset 300 and y 200 with
  // the pointer now at 250 give 350.
  dragStartOffset_ = offset_;
  dragStartY_ = ev.position.y;
  // Moves nothing, but takes hold of the list and stops a running snap.
  ScrollBy(0);
}
// Screen y grows upwards: a finger moving up pulls later items into view.
void LoopListView::OnDrag(PointerEventData& ev) { ScrollBy(dragStartOffset_ + (ev.position.y - dragStartY_) - offset_); }
void LoopListView::OnEndDrag(PointerEventData&) { EndScroll(); }

void LoopListView::Update() {
  if (!snapping_ || holding_ || !builder_ || count_ == 0) return;
  const int target = nearestIndex();
  const float goal = offsetFor(target, 0);
  // Unscaled time keeps the snap moving when game time is slowed or paused.
  const float step = snapSpeed * static_cast<float>(engine::World::current().time().unscaledDeltaTime);
  const float diff = goal - offset_;
  // Within one step of the goal the list lands exactly on it; a step of zero or less jumps there
  // instead of never arriving.
  if (std::fabs(diff) > step && step > 0) {
    offset_ += diff > 0 ? step : -step;
    refresh();
    return;
  }
  offset_ = goal;
  // Cleared before the handler runs, so a MovePanelToItemIndex call made from it can start a new
  // snap. The handler is called through a copy and may replace onSnapItemFinished.
  snapping_ = false;
  refresh();
  if (LoopListViewItem* item = GetShownItemByItemIndex(target))
    if (SnapHandler handler = onSnapItemFinished) handler(*this, *item);
}

void LoopListView::bind(engine::TypeRegistry::Builder<LoopListView>& c) {
  c.base<EventTrigger>();
  c.field("mItemPrefabList", &LoopListView::mItemPrefabList);
  c.field("itemSpacing", &LoopListView::itemSpacing);
  c.field("viewPortSnapPivot", &LoopListView::viewPortSnapPivot);
  c.field("itemSnapPivot", &LoopListView::itemSnapPivot);
  c.field("snapSpeed", &LoopListView::snapSpeed);
}

}  // namespace ui
