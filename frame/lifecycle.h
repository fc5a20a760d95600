// The game manager's reactions to the application's life, on the main bus: pausing and quitting
// dispatch "QuitGame", resuming dispatches "CancelQuit"; a low-memory notice is logged and the assets
// no longer referenced are unloaded. The game manager owns one and calls it from its hooks; it must
// not outlive the world it listens to.
#pragma once

#include <cstdint>
#include <string_view>

namespace engine {
class Platform;
}

namespace frame {

class LifecycleReactions {
 public:
  static constexpr std::string_view QuitGame = "QuitGame";
  static constexpr std::string_view CancelQuit = "CancelQuit";

  LifecycleReactions() = default;
  // Stops listening for low-memory notices.
  ~LifecycleReactions();
  LifecycleReactions(const LifecycleReactions&) = delete;
  LifecycleReactions& operator=(const LifecycleReactions&) = delete;

  // From the game manager's OnApplicationPause / OnApplicationQuit.
  void OnApplicationPause(bool paused);
  void OnApplicationQuit();

  // From the game manager's Start: listen for the current world's low-memory notices (once; a second
  // call for the same world changes nothing). Nothing without a world.
  void listenForLowMemory();
  void stopListening();
  bool listening() const { return platform_ != nullptr; }

  // What a low-memory notice does.
  static void OnLowMemory();

 private:
  engine::Platform* platform_ = nullptr;
  std::uint64_t token_ = 0;
};

}  // namespace frame
