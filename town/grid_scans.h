// The town's path grid kept up to date: road blocks that open by level (shown or hidden, then the
// grid scanned again) and a continuous rescan for scenes whose obstacles move.
#pragma once

#include <memory>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/routine.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"
#include "engine/path/path_grid.h"
#include "frame/event_manager.h"

namespace town {

// One group of road-block objects, opened together.
class OneRoadblock : public engine::Behaviour {
 public:
  OneRoadblock() : Behaviour(NoFrameHooks) {}
  std::vector<engine::Ref<engine::GameObject>> oneRoadblock;
  static void bind(engine::TypeRegistry::Builder<OneRoadblock>& c);
};

// On the grid's object. Listens to "Roadblock" (shadow level, block level) and "RefreshRoadblock".
class Roadblock : public engine::Behaviour {
 public:
  Roadblock() : Behaviour(NoFrameHooks) {}
  ~Roadblock() override;

  engine::Ref<engine::path::PathGrid> grid;
  std::vector<engine::Ref<engine::GameObject>> shadow;
  std::vector<engine::Ref<OneRoadblock>> allRoadblocks;

  // Block group i is shown while i + 3 > the block level, shadow i while the shadow level < i + 3
  // (levels 5 and 8 count as 4 and 5); then the grid is brought up to date.
  void OnRoadblock(const engine::ValueList& args);
  // "ScanAsync": a scan spread over frames, one step a frame; anything else: at once.
  void OnRefreshRoadblock(const engine::ValueList& args);

  static void bind(engine::TypeRegistry::Builder<Roadblock>& c);
  void Awake() override;

 private:
  engine::Routine stepScan(std::shared_ptr<engine::path::GridScan> scan);
  engine::Ref<frame::EventManager> bus_;
};

// On the grid's object: from one second after its start the grid is brought up to date every frame.
class UpdateScan : public engine::Behaviour {
 public:
  UpdateScan() : Behaviour(UpdateHook) {}
  engine::Ref<engine::path::PathGrid> grid;
  static void bind(engine::TypeRegistry::Builder<UpdateScan>& c);
  void Start() override;
  void Update() override;

 private:
  engine::Routine rescanLater();
};

}  // namespace town
