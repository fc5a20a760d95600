// Base classes of the managers and of host components that use them. Base keeps one cached
// reference per manager and looks a manager up again once the cached one is gone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "frame/message.h"

namespace frame {

class AppFacade;
class Manager;
class LuaManager;
class TimerManager;
class ObjectPoolManager;
class DataManager;
class LocalizationManager;
class SecurityManager;
class TeachManager;
class SocialManager;
class AdManager;

// A scene component with lazily filled manager accessors. Each accessor answers nothing while its
// manager is not registered and finds it once it is. Subclasses that override Update or LateUpdate
// pass the matching hooks to the constructor; by default a Base costs nothing per frame. Managers
// that later libraries provide are answered as `Manager`; their own code asks the facade for the
// derived class.
class Base : public engine::Behaviour {
 public:
  Base() : Base(NoFrameHooks) {}

  AppFacade& facade() const;
  frame::LuaManager* luaManager() const;
  Manager* resManager() const;
  Manager* netManager() const;
  Manager* fsdkInitManager() const;
  Manager* dcr() const;
  Manager* soundManager() const;
  frame::TimerManager* timerManager() const;
  Manager* threadManager() const;
  Manager* webClientManager() const;
  frame::ObjectPoolManager* objPoolManager() const;
  frame::DataManager* dataManager() const;
  Manager* inputManager() const;
  frame::LocalizationManager* localizationManager() const;
  frame::SecurityManager* securityManager() const;
  frame::TeachManager* teachManager() const;
  frame::SocialManager* socialManager() const;
  frame::AdManager* adManager() const;
  Manager* plotManager() const;
  Manager* facebookManage() const;

  // Forward to the controller when `names` is not empty.
  static void RegisterMessage(IView* view, const std::vector<std::string>& names);
  static void RemoveMessage(IView* view, const std::vector<std::string>& names);

  static void bind(engine::TypeRegistry::Builder<Base>& c);

 protected:
  explicit Base(std::uint8_t hooks) : Behaviour(hooks) {}

 private:
  template <class T>
  T* cached(engine::Ref<T>& slot, std::string_view name) const;

  mutable engine::Ref<frame::LuaManager> m_LuaMgr;
  mutable engine::Ref<Manager> m_ResMgr;
  mutable engine::Ref<Manager> m_NetMgr;
  mutable engine::Ref<Manager> m_dcr;
  mutable engine::Ref<Manager> m_SoundMgr;
  mutable engine::Ref<frame::TimerManager> m_TimerMgr;
  mutable engine::Ref<Manager> m_webMgr;
  mutable engine::Ref<Manager> m_ThreadMgr;
  mutable engine::Ref<frame::ObjectPoolManager> m_ObjectPoolMgr;
  mutable engine::Ref<frame::DataManager> m_DataMgr;
  mutable engine::Ref<Manager> m_InputMgr;
  mutable engine::Ref<frame::LocalizationManager> m_LocalMgr;
  mutable engine::Ref<frame::SecurityManager> m_SecurityMgr;
  mutable engine::Ref<frame::TeachManager> m_TeachMgr;
  mutable engine::Ref<frame::SocialManager> m_SocialMgr;
  mutable engine::Ref<frame::AdManager> m_AdMgr;
  mutable engine::Ref<Manager> m_PlotMgr;
  mutable engine::Ref<Manager> m_FBMgr;
  mutable engine::Ref<Manager> m_FSMgr;
};

// Base of every manager; its hooks are empty.
class Manager : public Base {
 public:
  Manager() = default;

 protected:
  explicit Manager(std::uint8_t hooks) : Base(hooks) {}
};

// A component that receives controller messages it registered for.
class View : public Base, public IView {
 public:
  View() = default;
  ~View() override;
  void OnMessage(const Message&) override {}

 protected:
  explicit View(std::uint8_t hooks) : Base(hooks) {}
};

}  // namespace frame
