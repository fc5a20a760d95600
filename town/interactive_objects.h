// The town's interactive objects as the scripts read them: what a role may do there
// (`RoleInteractiveData` with its `InteractiveData` records, and whether the object is in view),
// touchable objects (`TouchInteraction`) and way points (`MapWayPoint`). Interaction queues, slots and
// what a role does on arrival are the scripts' business; these are the authored facts they use.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace town {

// One interaction offered to a role. Scripts may make their own with InteractiveData.New().
class InteractiveData : public engine::Object {
 public:
  int roleId = 150001;
  int weights = 0;
  int occupySlotIndex = 1;
  std::string addTimeline;
  bool manyLines = false;
  std::vector<std::string> dialogIdArr;
  glm::vec2 rolePos{0};

  // The record from an authored map of its fields; unknown keys and wrong kinds are refused with
  // the key's name.
  static std::unique_ptr<InteractiveData> fromMap(const engine::Value& map);
  static void bind(engine::TypeRegistry::Builder<InteractiveData>& c);
};

class RoleInteractiveData : public engine::Behaviour {
 public:
  RoleInteractiveData() : Behaviour(NoFrameHooks) {}
  ~RoleInteractiveData() override;

  int weights = 0;
  int maxSlot = 1;
  int objType = 2;
  glm::vec2 facePoint{0};
  std::vector<glm::vec2> queuePos;
  int showWeights = 0;
  std::string faceId;
  // The visibility probe made on the first frame (an object "soundPoint" under this one).
  engine::Ref<engine::GameObject> sound_go;

  const std::vector<std::unique_ptr<InteractiveData>>& Data() const { return data_; }
  // Authored as a list of field maps; scripts may also give records, which are copied.
  bool setData(const engine::Value& list);
  // Whether the object was in view of a camera in the last frame (false without a probe).
  bool getIsin() const;

  // The first interactive object whose scene object has exactly this name (sound effects tie to it).
  static engine::GameObject* findByName(std::string_view name);

  static void bind(engine::TypeRegistry::Builder<RoleInteractiveData>& c);
  void OnEnable() override;
  void Start() override;

 private:
  std::vector<std::unique_ptr<InteractiveData>> data_;
  static inline std::vector<RoleInteractiveData*> live_;
};

// A touchable object of the town.
class TouchInteraction : public engine::Behaviour {
 public:
  TouchInteraction() : Behaviour(NoFrameHooks) {}
  int _itemId = 0;
  std::vector<engine::Ref<engine::GameObject>> touchObject;
  std::string _touchEff;
  std::vector<glm::vec2> tagPos;
  std::string _touchAnim;
  static void bind(engine::TypeRegistry::Builder<TouchInteraction>& c);
};

// An authored way-point record without behaviour. Its point list is saved as two lists of the same
// length, `pointObjects` and `sceneNums` (1 where missing); scripts read `pointList`, entries of
// `pointObject` and `sceneNum`.
class MapWayPoint : public engine::Behaviour {
 public:
  MapWayPoint() : Behaviour(NoFrameHooks) {}
  std::vector<engine::Ref<engine::GameObject>> pointObjects;
  std::vector<int> sceneNums;
  int InteractiveId = 0;
  int InteractiveWeights = 0;
  engine::ValueList pointList() const;
  static void bind(engine::TypeRegistry::Builder<MapWayPoint>& c);
};

}  // namespace town
