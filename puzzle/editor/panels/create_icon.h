// Group and view lists, and the buttons that add groups or open the weights. A list adds an entry
// in a random colour whenever a group or view of its kind is created; the entry's place in the list
// is the group's (or view's) number, and its colour is how the grid draws the group.
#pragma once

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "puzzle/editor/change_type.h"
#include "puzzle/editor/data_view.h"
#include "puzzle/editor/notification.h"

namespace lc {

class CreateIcon : public DataView {
 public:
  // The kind listed: transmit, road or view (a ChangeType).
  int _type = 0;
  ChangeType type() const { return static_cast<ChangeType>(_type); }

  void Awake() override;
  void OnDestroy() override;
  void OnCreateIcon(ChangeType t, int id);
  // A new level starts without groups and views: the entries go at once.
  void clear() override;
  static void bind(engine::TypeRegistry::Builder<CreateIcon>& c);

 private:
  Subscriptions subscriptions_;
};

// A button (on an object with a Button): adds a group of `_type` (road or transmit), or, with
// `_isWeight`, opens the weight editor on the level's weight teams.
class AddIcon : public engine::Behaviour {
 public:
  AddIcon() : engine::Behaviour(NoFrameHooks) {}
  int _type = 0;
  bool _isWeight = false;
  void Awake() override;
  void OnClick();
  static void bind(engine::TypeRegistry::Builder<AddIcon>& c);
};

}  // namespace lc
