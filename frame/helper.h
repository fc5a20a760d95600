// The host's module utility: the persistent module object "__SPARK__" that carries the host-wide
// runner components, the module's own runner (which owns routines started through Helper), the module
// folders, and hook lists that relay the back key, quitting, pausing and focus to host code.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/routine.h"
#include "engine/core/type_registry.h"

namespace frame {

inline constexpr std::string_view kModuleObjectName = "__SPARK__";

// An ordered list of host callbacks. A subscription lasts as long as its handle. Callbacks may
// subscribe and unsubscribe (themselves too) while the list is being called: one added then is first
// called next time, one removed then is not called any more. A callback that throws is logged and the
// others still run.
template <class... A>
class HookList {
  // Declared ahead: Subscription names it before its definition below.
  struct State;

 public:
  using Function = std::function<void(A...)>;

  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& o) noexcept : list_(std::move(o.list_)), token_(std::exchange(o.token_, 0)) {}
    Subscription& operator=(Subscription&& o) noexcept {
      if (this != &o) {
        reset();
        list_ = std::move(o.list_);
        token_ = std::exchange(o.token_, 0);
      }
      return *this;
    }
    ~Subscription() { reset(); }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    void reset() {
      if (auto list = list_.lock()) list->remove(token_);
      list_.reset();
      token_ = 0;
    }
    explicit operator bool() const { return token_ != 0 && !list_.expired(); }

   private:
    friend class HookList;
    Subscription(std::weak_ptr<typename HookList::State> list, std::uint64_t token)
        : list_(std::move(list)), token_(token) {}
    std::weak_ptr<typename HookList::State> list_;
    std::uint64_t token_ = 0;
  };

  // Ignores an empty function (the subscription then holds nothing).
  [[nodiscard]] Subscription add(Function f) {
    if (!f) return {};
    const std::uint64_t token = state_->next++;
    state_->entries.push_back(std::make_shared<Entry>(Entry{token, std::move(f), false}));
    return Subscription(state_, token);
  }

  bool empty() const { return state_->entries.empty(); }
  std::size_t size() const { return state_->entries.size(); }

  void operator()(A... args) const {
    // A snapshot, so the list may change under the calls.
    const std::vector<std::shared_ptr<Entry>> snapshot = state_->entries;
    for (const auto& e : snapshot) {
      if (e->removed) continue;
      try {
        e->call(args...);
      } catch (const std::exception& ex) {
        engine::log::error("Helper: a lifecycle hook failed: {}", ex.what());
      }
    }
  }

 private:
  struct Entry {
    std::uint64_t token;
    Function call;
    bool removed;
  };
  struct State {
    std::vector<std::shared_ptr<Entry>> entries;
    std::uint64_t next = 1;
    void remove(std::uint64_t token) {
      std::erase_if(entries, [token](const std::shared_ptr<Entry>& e) {
        if (e->token != token) return false;
        e->removed = true;
        return true;
      });
    }
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class Helper {
 public:
  Helper() = delete;

  // The module object's runner: relays the back key and the application's life to the hook lists,
  // and owns the routines started through Helper. Only the module's current runner relays, so a
  // stray copy of the module object stays quiet.
  class Behaviour : public engine::Behaviour {
   public:
    Behaviour() : engine::Behaviour(UpdateHook) {}
    void Update() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;
    void OnApplicationQuit() override;
    static void bind(engine::TypeRegistry::Builder<Behaviour>& c);

   private:
    friend class Helper;
    bool current() const;
    std::vector<engine::RoutineId> routines_;
  };

  static constexpr std::string_view version = "3.2.0";
  static constexpr std::string_view SparkAssetIndexName = "AssetIndex";
  static constexpr std::string_view SparkUpdateIndexName = "UpdateIndex";

  // Called with true in a frame in which the back key was released.
  static inline HookList<bool> onBackButtonPressed;
  static inline HookList<> onAppQuit;
  // With the new pause state.
  static inline HookList<bool> onAppPause;
  // With the new focus state.
  static inline HookList<bool> onAppFocus;

  // The module object of the current world (m_SparkObject), made on first use and kept across scene
  // loads: an active root object already named "__SPARK__" is adopted; otherwise it is built from the
  // template "templates/__SPARK__.json" of the content folder when there is one, else made empty.
  // Made again when the old one is gone. Null without a world.
  static engine::GameObject* sparkObject();
  // The module object's runner (m_SparkBehaviour); null without a world.
  static Behaviour* sparkBehaviour();

  // Attaches a new T to the module object and returns it (null without a world).
  template <class T>
  static T* CreateModule() {
    engine::GameObject* go = sparkObject();
    return go ? go->AddComponent<T>() : nullptr;
  }

  // Runs a routine on the module's runner: it ends when the runner goes. 0 without a world.
  static engine::RoutineId StartRoutine(engine::Routine routine);
  // Ends a routine started through Helper; other ids are left alone.
  static void StopRoutine(engine::RoutineId id);
  static void StopAllRoutines();

  // Module folders. dataPath and assetsPath are made on first use (not when the world has no
  // persistent data folder, so nothing is ever written at the file-system root).
  static std::string persistentDataPath();  // the platform's persistent data folder
  static std::string dataPath();            // persistentDataPath + "/data"
  static std::string assetsPath();          // persistentDataPath + "/assets"
  static std::string staticAssetsPath();    // the content folder (streaming assets) + "/StaticAssets"
};

}  // namespace frame
