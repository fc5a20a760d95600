// Explicit memory clean-ups (the scripts' Util.ClearMemory and Util.ClearMemory2) and the registry of
// memory-release hooks behind them. Unloading assets and asset packages, the script VM's collection and
// the asset-package manager's release belong to other subsystems: each registers its step here for as
// long as it lives, and a step nobody registered is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/core/object.h"

namespace frame {

enum class MemoryStep : std::uint8_t {
  UnloadUnusedAssets,    // unload every asset no longer referenced
  UnloadAssetPackages,   // unload every loaded asset package, keeping the objects loaded from it
  ScriptCollect,         // a full collection of the script VM
  ReleaseAssetPackages,  // the asset-package manager lets go of the packages it holds
};
std::string_view memoryStepName(MemoryStep step);

// Main thread only.
class MemoryHooks {
 public:
  MemoryHooks() = delete;

  // Keeps a hook registered while alive. Move-only.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&& o) noexcept;
    Registration& operator=(Registration&& o) noexcept;
    ~Registration() { reset(); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    void reset();
    explicit operator bool() const { return token_ != 0; }

   private:
    friend class MemoryHooks;
    explicit Registration(std::uint64_t token) : token_(token) {}
    std::uint64_t token_ = 0;
  };

  // Adds work to a step; hooks of one step run in the order they were added. An empty function
  // registers nothing.
  [[nodiscard]] static Registration add(MemoryStep step, std::function<void()> work);
  // Adds the way one asset is unloaded (DestroyObjectClearMemory's objects).
  [[nodiscard]] static Registration addAssetUnloader(std::function<void(engine::Object&)> unload);

  // Runs every hook of the step; false when there is none. A hook that throws is logged and the
  // others still run.
  static bool run(MemoryStep step);
  // Hands the asset to every asset unloader; false when there is none.
  static bool unloadAsset(engine::Object& asset);
  static std::size_t count(MemoryStep step);
  static std::size_t assetUnloaderCount();
};

// Unloads unreferenced assets, unloads the asset packages (keeping loaded objects), trims the host's
// heap, and runs a full script-VM collection while the script host is registered. The game manager
// calls it before it initialises the asset-package manager.
void ClearMemory();
// Unloads the asset packages (keeping loaded objects) and then the unreferenced assets, runs a full
// script-VM collection while the script host is registered, lets the asset-package manager release its
// packages while it is registered, and trims the host's heap.
void ClearMemory2();

}  // namespace frame
