/*
 * Fills a looping list with year texts and records which item it settles on. Start gives the list
 * a builder, which writes an item's text from its index, and a snap handler, which stores the
 * item's value. Both go through turnPosition, so text and value repeat together every 101 indexes.
 */
#include "ui/init_list_view.h"

#include "engine/ui/ui.h"

namespace ui {

namespace {
constexpr int kTurn = 101;
// (-i) mod 101, never negative.
int turnPosition(int itemIndex) {
  // % keeps the sign of its left operand: index 1 gives -1, raised to 100, while index -1 gives 1.
  const int a = (-(itemIndex % kTurn)) % kTurn;
  return a < 0 ? a + kTurn : a;
}
}  // namespace

int InitListView::itemValue(int itemIndex) { return turnPosition(itemIndex) + 1; }

std::string InitListView::itemText(int itemIndex) {
  const int a = turnPosition(itemIndex);
  // Positions 0 to 50 are 1920 to 1970. The dashes take position 51, so later years are one
  // behind: 52 gives 1971.
  if (a <= 50) return std::to_string(1920 + a);
  if (a == 51) return "- - - -";
  return std::to_string(1919 + a);
}

void InitListView::Start() {
  LoopListView* list = mLoopListViewPage.get();
  if (!list) return;
  // A negative count makes the list endless in both directions.
  list->InitListView(-1, [](LoopListView& l, int index) -> LoopListViewItem* {
    LoopListViewItem* item = l.NewListViewItem();
    if (!item) return nullptr;
    if (!item->IsInitHandlerCalled) item->IsInitHandlerCalled = true;
    if (auto* text = item->gameObject()->GetComponentInChildren<engine::Text>(true)) text->text = itemText(index);
    return item;
  });
  engine::Ref<InitListView> self(this);
  list->onSnapItemFinished = [self](LoopListView&, LoopListViewItem& item) {
    if (InitListView* picker = self.get()) picker->mCurSelectedPage = itemValue(item.ItemIndex);
  };
  // Index 46 is position 55, the text 1974; value 56 is stored once the list has snapped.
  list->MovePanelToItemIndex(46, 0);
}

void InitListView::MovePanelToItemIndex(int itemIndex, int, float) {
  if (LoopListView* list = mLoopListViewPage.get()) list->MovePanelToItemIndex(itemIndex, 0);
}

void InitListView::bind(engine::TypeRegistry::Builder<InitListView>& c) {
  c.base<engine::Behaviour>().script();
  c.field("mLoopListViewPage", &InitListView::mLoopListViewPage, engine::Serialized);
  c.field("mCurSelectedPage", &InitListView::mCurSelectedPage);
  c.property("CurSelectedPage", &InitListView::CurSelectedPage);
  c.method("MovePanelToItemIndex", &InitListView::MovePanelToItemIndex);
}

}  // namespace ui
