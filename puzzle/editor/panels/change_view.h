// The tool palettes. A palette offers the items of one kind: when the brick configuration arrives it
// builds one entry per item of its kind (or, for doors, registers the door pictures placed in it),
// files each item's picture in the kind's icon table, and a click on an entry makes that item the
// current tool; a click on the palette beside its entries clears the tool.
#pragma once

#include <string>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/ui/ui.h"
#include "puzzle/editor/change_type.h"
#include "puzzle/editor/game_value.h"
#include "puzzle/editor/notification.h"
#include "ui/event_system.h"

namespace lc {

// What a palette entry stands for. `_path`, when set, names the built-in picture of an entry placed
// in a scene whose image has none.
class Icon : public engine::Behaviour {
 public:
  Icon() : engine::Behaviour(NoFrameHooks) {}
  int _type = 0;  // a ChangeType
  int _id = 0;
  bool _isSpecial = false;
  std::string _path;
  ChangeType type() const { return static_cast<ChangeType>(_type); }
  // The entry's picture: its image's, else the one `_path` names (given to the image).
  std::shared_ptr<engine::Sprite> sprite();
  static void bind(engine::TypeRegistry::Builder<Icon>& c);
};

class ChangeView : public engine::Behaviour, public ui::PointerHandler {
 public:
  ChangeView() : engine::Behaviour(NoFrameHooks) {}
  // The kind of items offered (a ChangeType).
  int _type = 0;
  ChangeType type() const { return static_cast<ChangeType>(_type); }

  void Awake() override;
  void OnDestroy() override;
  void OnEnable() override { handlerEnabled(); }
  void OnDisable() override { handlerDisabled(); }

  // Fills the palette from the brick configuration, by kind.
  virtual void onDataLoadComplete(const engine::Value& data);
  // An entry was clicked: the current tool becomes its item.
  virtual void onEntryClicked(engine::GameObject* entry);
  // The palette was clicked beside its entries: no tool.
  void clearTool();
  // A view list drops the entry of a deleted view; the later views' entries take numbers one lower.
  void OnDeleteView(int id);
  // Makes a click on `entry` (an object with a Button) reach this palette.
  void hookEntry(engine::GameObject* entry);

  unsigned pointerEvents() const override { return Click; }
  void OnPointerClick(ui::PointerEventData& ev) override;

  // The count and item functions of the brick configuration for a kind (nullptr for none).
  static const char* countFunction(ChangeType t);
  static const char* itemFunction(ChangeType t);

  static void bind(engine::TypeRegistry::Builder<ChangeView>& c);

 protected:
  // The entry of item i, showing `sprite` (turned by `rotation`, from a template).
  virtual engine::GameObject* makeEntry(int i, const std::shared_ptr<engine::Sprite>& sprite, glm::quat rotation);
  // After the entries are built.
  virtual void entriesBuilt() {}
  // Removes the entries built from an earlier configuration.
  void dropBuiltEntries();
  std::vector<engine::Ref<engine::GameObject>> built_;
  Subscriptions subscriptions_;

 private:
  void registerPlacedDoors();
  void buildEntries(const engine::Value& data);
};

// A palette whose entries carry an Icon; shown only while its kind is square (the pieces' page is
// the first page).
class ChangeSquareView : public ChangeView {
 public:
  // Files the pictures of the Icon entries placed in it.
  void Start() override;
  void onEntryClicked(engine::GameObject* entry) override;
  static void bind(engine::TypeRegistry::Builder<ChangeSquareView>& c);

 protected:
  engine::GameObject* makeEntry(int i, const std::shared_ptr<engine::Sprite>& sprite, glm::quat rotation) override;
  void entriesBuilt() override;
};

// The palette of special items: its entries are placed in the scene, each with an Icon.
class SpecialChangeView : public ChangeView {
 public:
  void Start() override;
  void onEntryClicked(engine::GameObject* entry) override;
  static void bind(engine::TypeRegistry::Builder<SpecialChangeView>& c);
};

// The item rows of the weight editor: copies of `_temp` named by item, each holding an input field.
// Its fields start at "0", except the first six when `_isWeight` (the six colours keep the
// template's value).
class WeightChangeView : public ChangeView {
 public:
  engine::Ref<engine::GameObject> _temp;
  bool _isWeight = false;
  void onEntryClicked(engine::GameObject*) override {}
  // It ignores clicks: they neither choose nor clear a tool.
  unsigned pointerEvents() const override { return 0; }
  static void bind(engine::TypeRegistry::Builder<WeightChangeView>& c);

 protected:
  engine::GameObject* makeEntry(int i, const std::shared_ptr<engine::Sprite>& sprite, glm::quat rotation) override;
  void entriesBuilt() override;
};

}  // namespace lc
