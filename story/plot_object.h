// A plot's slot: a direct child of the plot root standing for one object of the cutscene. It loads
// the object from its template, or takes one the scripts hand in, lends a role the slot's names for
// the plot, and gives everything back when the plot ends.
#pragma once

#include <string>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "town/role.h"

namespace story {

// A role that took a slot's names, with what it had before.
struct RoleObject {
  engine::Ref<town::Role> _role;
  std::string _oldName;
  std::string _oldSkinName;
  engine::Ref<engine::Transform> _oldParent;

  // Renames `r` (and its skin) for the slot, recording the old names and parent; empty for no role.
  static RoleObject create(town::Role* r, const std::string& n, const std::string& sn);
  // Old names back and the role under its old parent, its world placement kept.
  void reset();
};

class PlotObject : public engine::Behaviour {
 public:
  // Slots whose template path holds this stand for a role of the scene.
  static constexpr std::string_view kRoleMarker = "prefabs/Hollow/Roles/";

  PlotObject() : Behaviour(NoFrameHooks) {}

  std::string _path;
  bool _isFixed = false;   // made at the scene root and never given back
  engine::Ref<engine::GameObject> _go;
  bool _isDelay = false;   // filled later by the scripts
  bool _iskeep = false;    // at the end, detached to the scene root instead of destroyed
  int _index = 0;
  bool _isChangeRoleName = false;
  std::string _roleName;
  std::string _skinName;
  RoleObject _roleObj;
  bool _isPush = false;    // handed in, so never destroyed here
  bool _isEnd = false;

  // Loads the slot's object from `_path` unless it has one; in play a role slot loads nothing (the
  // plot uses the role already in the scene).
  void initPlotObject(bool isEdit);
  bool isRole() const;
  bool isRole(std::string& name) const;
  // Delayed slots only (false otherwise): load from `path`, or take `go` (none leaves the slot empty).
  bool createGo(const std::string& path);
  bool pushGO(engine::GameObject* go);
  // Gives the object back, once: a role gets its names and parent, a loaded object is destroyed, a
  // handed-in or kept one is detached to the scene root.
  void end();

  bool isDelay() const { return _isDelay; }
  engine::GameObject* go() const { return _go.get(); }
  int index() const { return _index; }

  void Awake() override;
  void OnDestroy() override;
  static void bind(engine::TypeRegistry::Builder<PlotObject>& c);

 private:
  void lendNames(engine::GameObject* go);
};

}  // namespace story
