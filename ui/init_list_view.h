// A birth-year picker on a looping list: 101 items per turn read 2019 down to 1971, a "- - - -" item,
// then 1970 down to 1920; the item the list snaps to is the selection.
#pragma once

#include <string>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "ui/loop_list_view.h"

namespace ui {

class InitListView : public engine::Behaviour {
 public:
  InitListView() : engine::Behaviour(NoFrameHooks) {}

  engine::Ref<LoopListView> mLoopListViewPage;
  // The value of the selected item (1..101).
  int mCurSelectedPage = 2;

  int CurSelectedPage() const { return mCurSelectedPage; }
  // Moves the list to the item (offset 0); the move kind and time are not used.
  void MovePanelToItemIndex(int itemIndex, int moveType, float moveTime);

  // The value and the text of item `itemIndex`.
  static int itemValue(int itemIndex);
  static std::string itemText(int itemIndex);

  void Start() override;
  static void bind(engine::TypeRegistry::Builder<InitListView>& c);
};

}  // namespace ui
