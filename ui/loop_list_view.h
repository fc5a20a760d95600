// A vertical list over a viewport that shows only the items in view, built on demand by an item
// builder and recycled as they scroll out. With no item count it loops: every integer is an item
// index. When the list comes to rest it snaps the item nearest the viewport's snap point onto it and
// reports that item.
//
// Geometry: the list's object has a RectTransform (the viewport); items are made from templates
// (objects with a RectTransform, usually inactive children of the list) and placed as children of
// the list, top to bottom, each as tall as its template plus `itemSpacing`. A finger dragged on the
// list scrolls it; lifting the finger lets it snap.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "ui/event_system.h"

namespace ui {

class LoopListView;

class LoopListViewItem : public engine::Behaviour {
 public:
  LoopListViewItem() : engine::Behaviour(NoFrameHooks) {}
  int ItemIndex = 0;
  // For builders that set an item up once and only refresh it afterwards.
  bool IsInitHandlerCalled = false;
  // The name of the template it was made from.
  std::string templateName;
  engine::Ref<LoopListView> ParentListView;
  static void bind(engine::TypeRegistry::Builder<LoopListViewItem>& c);
};

class LoopListView : public EventTrigger {
 public:
  using ItemBuilder = std::function<LoopListViewItem*(LoopListView& list, int itemIndex)>;
  using SnapHandler = std::function<void(LoopListView& list, LoopListViewItem& item)>;

  LoopListView();
  ~LoopListView() override;

  std::vector<engine::Ref<engine::GameObject>> mItemPrefabList;
  float itemSpacing = 0;
  // Fractions of the viewport's and the item's height, from the top, that snapping lines up.
  float viewPortSnapPivot = 0.5f;
  float itemSnapPivot = 0.5f;
  // Pixels per second of unscaled time while snapping.
  float snapSpeed = 2000;

  SnapHandler onSnapItemFinished;

  // Starts the list: `itemTotalCount` items (negative: no limit, the list loops), each made by
  // `builder`, which should get its item from NewListViewItem. Clears what was shown.
  void InitListView(int itemTotalCount, ItemBuilder builder);
  // A fresh or recycled item made from the template named `templateName` (the first one when empty).
  LoopListViewItem* NewListViewItem(const std::string& templateName = {});
  // Puts item `itemIndex`'s snap point `offset` pixels below the viewport's snap point; snapping then
  // settles from there.
  void MovePanelToItemIndex(int itemIndex, float offset);
  // Scrolls by `pixels` (positive moves the content up, towards later items) and holds the list, as
  // a finger does; EndScroll lets it snap.
  void ScrollBy(float pixels);
  void EndScroll();

  LoopListViewItem* GetShownItemByItemIndex(int itemIndex) const;
  std::vector<LoopListViewItem*> shownItems() const;
  bool isSnapping() const { return snapping_; }

  // Besides the trigger events it follows drags: from where the drag began, as scrollers do.
  unsigned pointerEvents() const override { return TriggerEvents | BeginDrag | Drag | EndDrag; }
  void OnBeginDrag(PointerEventData& ev) override;
  void OnDrag(PointerEventData& ev) override;
  void OnEndDrag(PointerEventData& ev) override;

  void Update() override;
  static void bind(engine::TypeRegistry::Builder<LoopListView>& c);

 private:
  float viewportHeight() const;
  float itemHeight() const;
  float stride() const { return itemHeight() + itemSpacing; }
  int nearestIndex() const;
  float offsetFor(int itemIndex, float extra) const;
  void refresh();
  void recycle(LoopListViewItem* item);
  bool inRange(int index) const { return count_ < 0 || (index >= 0 && index < count_); }

  ItemBuilder builder_;
  int count_ = 0;
  float offset_ = 0;  // pixels from item 0's top to the viewport's top
  bool holding_ = false;
  float dragStartOffset_ = 0;  // offset_ and the finger's height when the drag began
  float dragStartY_ = 0;
  bool snapping_ = false;
  std::vector<engine::Ref<LoopListViewItem>> shown_;
  std::vector<engine::Ref<LoopListViewItem>> pool_;
};

}  // namespace ui
