// Something stepped once a frame in one phase of the world it joined in, in joining order. Members may
// join and leave (also each other) while their phase runs: one that joins then first steps next frame,
// one that leaves is not stepped again. Main thread only.
#pragma once

#include <cstddef>

#include "engine/core/world.h"

namespace engine {

class PhaseMember {
 public:
  PhaseMember() = default;
  PhaseMember(const PhaseMember&) = delete;
  PhaseMember& operator=(const PhaseMember&) = delete;
  virtual ~PhaseMember();

  virtual void step(World& world) = 0;
  bool joined() const { return list_ != nullptr; }
  // What `step` reads beyond the member itself, fetched a few members ahead.
  const void* hotData() const { return hot_; }
  // How many members the current world's `phase` has.
  static std::size_t count(Phase phase);

 protected:
  // Joins `phase` of the current world (nothing without a world); idempotent.
  void joinPhase(Phase phase);
  void leavePhase();
  // Names the block `step` reads first (two cache lines of it); nullptr: nothing beyond the member.
  void setHotData(const void* data) { hot_ = data; }

 private:
  friend struct PhaseMemberList;
  struct PhaseMemberList* list_ = nullptr;
  std::size_t slot_ = 0;
  const void* hot_ = nullptr;
};

}  // namespace engine
