// The path request component of something that walks: asks its grid (or the scene's active one) for a
// path on the worker and hears the answer on the main thread. One request at a time: a new one, or
// disabling or destroying the component, cancels the one pending.
#pragma once

#include <functional>
#include <memory>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/path/path_finder.h"
#include "engine/path/path_grid.h"

namespace engine::path {

class PathSeeker : public Behaviour {
 public:
  using Callback = std::function<void(const PathAnswer&)>;
  PathSeeker() : Behaviour(NoFrameHooks) {}

  // Authored. The grid to ask; null: the scene's active grid.
  Ref<PathGrid> grid;
  // Where paths begin and end, and whether they are straightened (see PathQuery).
  bool exactStart = true;
  bool exactEnd = true;
  bool smooth = true;

  // The callback of requests started without one of their own.
  Callback pathCallback;

  // Cancels the pending request and asks for a path from `start` to `end`. Without a grid the answer
  // is an error, delivered on the next frame like any other.
  void StartPath(glm::vec2 start, glm::vec2 end, Callback onDone = {});
  void CancelCurrentPathRequest();
  // No request pending.
  bool IsDone() const { return !pending_ || pending_->answered() || pending_->cancelled(); }

  static void bind(TypeRegistry::Builder<PathSeeker>& c);
  void OnDisable() override { CancelCurrentPathRequest(); }
  void OnDestroy() override { CancelCurrentPathRequest(); }

 private:
  std::shared_ptr<PathRequest> pending_;
};

}  // namespace engine::path
