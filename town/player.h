// A walking character of the town: scripts send it to points (or place it), it faces a given point on
// arrival and calls the scripts' arrival function, keeps its speech-bubble anchor matched to the
// camera zoom, chooses its skin's depth from the sorting areas and walkers it touches, and hands that
// depth to a plot while the plot holds it.
#pragma once

#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/trigger_contacts.h"
#include "frame/event_manager.h"
#include "town/path_mover.h"
#include "town/role.h"

namespace town {

// The speech-bubble anchor of a walker: its authored local position.
class PlayerDialogPos : public engine::Behaviour {
 public:
  PlayerDialogPos() : Behaviour(NoFrameHooks) {}
  float posX = 0, posY = 0;
  static void bind(engine::TypeRegistry::Builder<PlayerDialogPos>& c);
};

class Player : public PathMover, public engine::ITriggerListener2D {
 public:
  ~Player() override;
  int playerState = 0;
  int lastPlayerState = 0;
  int interactiveObjId = 0;
  int playerId = 2;
  std::string playerNameStr;
  engine::CallablePtr action;       // called on arrival
  glm::vec2 facePos{0};             // faced on arrival; zero: none
  engine::Ref<engine::GameObject> setOrderObj;
  engine::Ref<engine::Collider2D> box2D;
  engine::Ref<PlayerRole> _playerRole;
  bool isSetOrder = true;           // depth monitoring on
  bool resetZ = false;
  bool currIsSetOrder = false;      // inside a sorting area
  bool playingTL = false;           // a plot holds the walker
  std::vector<engine::Ref<Player>> allBoxColliderPlayer;
  std::vector<engine::Ref<engine::GameObject>> matArr;
  engine::Ref<PlayerDialogPos> UIHeadDialogTran;
  engine::Ref<engine::GameObject> qipao;
  float markX = -999, markY = 0;

  // The skin's local position under its walker.
  static inline glm::vec3 SKIN_POSITION{0, 5.8f, -10};

  void Move(glm::vec2 v2, glm::vec2 _facePos);
  void ResetMove(glm::vec2 v2);
  void PauseMove();
  void SetSpeed(float sp) { speed = sp; }
  glm::vec3 GetFeetPosition() override;
  void OnTargetReached() override;
  void setlocalEulerAngles(float angle);
  void setTargetReachedAction(engine::CallablePtr _action) { action = std::move(_action); }
  void setBoxCollider2DEnabled(bool bo);
  void SetIsMonitorOrder(bool bo);
  bool GetIsMonitorOrder() const { return isSetOrder; }
  void setPlayerRoleSkinZ(float z);
  float getPlayerRoleSkinZ() const;
  void roleResetZ();
  glm::vec3 GetPlayerRolePos() const;
  bool GetcurrIsSetOrder() const { return currIsSetOrder; }
  void ResetPlayer();
  // "Transparency1": every model of matArr fades fully in (its materials' "_Transparency" 1).
  void OnTransparency1(const engine::ValueList& objs);
  void SetTransparency(float num);

  // Depth sorting. A sorting area is a trigger tagged "SetOrder" (when entering and leaving, also one
  // whose name begins with "SetOrder"); its lower edge is where the skin passes from behind to in front.
  void OnTriggerEnter2D(engine::Collider2D* other) override;
  void OnTriggerStay2D(engine::Collider2D* other) override;
  void OnTriggerExit2D(engine::Collider2D* other) override;

  static void bind(engine::TypeRegistry::Builder<Player>& c);
  void Start() override;
  void OnDestroy() override;

 protected:
  engine::Transform* facingTransform() override { return skinTransform(); }

 private:
  engine::Transform* skinTransform() const;
  // The skin's local Euler angles become (0, y, current z), and 0.1 s later (0, y, 0).
  void faceSkin(float y);
  void setSkinZ(float z);
  float skinZ() const { return getPlayerRoleSkinZ(); }
  void ownZToZero();
  // The walker on `other`'s object, added to the list when its id is new.
  Player* noteWalker(const engine::Collider2D* other);
  void fade(float value, bool logEach);
  engine::Ref<frame::EventManager> bus_;
};

}  // namespace town
