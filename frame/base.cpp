/*
 * Turns manager names into live manager pointers for components, and ties views to the
 * controller's message lists. Every manager accessor passes its own slot and a name to cached,
 * which goes to the facade only when the slot holds nothing live. What an accessor can answer
 * therefore depends on start-up having added that manager. Views join the lists through
 * RegisterMessage, leave them through RemoveMessage, and are struck off entirely by the destructor
 * of View.
 */
#include "frame/base.h"

#include "frame/controller.h"
#include "frame/empty_managers.h"
#include "frame/facade.h"
#include "frame/manager_name.h"
#include "frame/object_pool_manager.h"
#include "frame/pending_managers.h"
#include "frame/timer_manager.h"

namespace frame {

template <class T>
T* Base::cached(engine::Ref<T>& slot, std::string_view name) const {
  // A live reference is returned without asking the facade, so a manager re-registered under the
  // same name is not seen while the old object still lives.
  if (T* live = slot.get()) return live;
  T* found = AppFacade::Instance().GetManager<T>(name);
  // A failed lookup stores null, which the test above treats like an empty slot, so an accessor
  // called too early can still succeed later. The slots are mutable so that const accessors can
  // fill them.
  slot = found;
  return found;
}

AppFacade& Base::facade() const { return AppFacade::Instance(); }
LuaManager* Base::luaManager() const { return cached(m_LuaMgr, ManagerName::Lua); }
Manager* Base::resManager() const { return cached(m_ResMgr, ManagerName::Resource); }
Manager* Base::netManager() const { return cached(m_NetMgr, ManagerName::Network); }
Manager* Base::fsdkInitManager() const { return cached(m_FSMgr, ManagerName::CorvaneSdk); }
Manager* Base::dcr() const { return cached(m_dcr, ManagerName::DCR); }
Manager* Base::soundManager() const { return cached(m_SoundMgr, ManagerName::Sound); }
TimerManager* Base::timerManager() const { return cached(m_TimerMgr, ManagerName::Timer); }
Manager* Base::threadManager() const { return cached(m_ThreadMgr, ManagerName::Thread); }
Manager* Base::webClientManager() const { return cached(m_webMgr, ManagerName::webclient); }
ObjectPoolManager* Base::objPoolManager() const { return cached(m_ObjectPoolMgr, ManagerName::ObjectPool); }
DataManager* Base::dataManager() const { return cached(m_DataMgr, ManagerName::Data); }
Manager* Base::inputManager() const { return cached(m_InputMgr, ManagerName::Input); }
LocalizationManager* Base::localizationManager() const { return cached(m_LocalMgr, ManagerName::Localization); }
SecurityManager* Base::securityManager() const { return cached(m_SecurityMgr, ManagerName::Security); }
TeachManager* Base::teachManager() const { return cached(m_TeachMgr, ManagerName::Teach); }
SocialManager* Base::socialManager() const { return cached(m_SocialMgr, ManagerName::Social); }
AdManager* Base::adManager() const { return cached(m_AdMgr, ManagerName::Ad); }
Manager* Base::plotManager() const { return cached(m_PlotMgr, ManagerName::Plot); }
Manager* Base::facebookManage() const { return cached(m_FBMgr, ManagerName::FB); }

// An empty list stops here, because RegisterViewCommand would otherwise add an entry without names
// and give the view a place in the delivery order.
void Base::RegisterMessage(IView* view, const std::vector<std::string>& names) {
  if (!names.empty()) Controller::Instance().RegisterViewCommand(view, names);
}

void Base::RemoveMessage(IView* view, const std::vector<std::string>& names) {
  if (!names.empty()) Controller::Instance().RemoveViewCommand(view, names);
}

void Base::bind(engine::TypeRegistry::Builder<Base>& c) {
  c.base<engine::Behaviour>().script();
  // The accessors of the managers that scripts may hold, under their script names.
  c.property("LuaManager", &Base::luaManager);
  // Scripts look these strings up, and several differ from the C++ names, so changing one breaks
  // the scripts that use it.
  c.property("ResManager", &Base::resManager);
  c.property("NetManager", &Base::netManager);
  c.property("FSDKInitManager", &Base::fsdkInitManager);
  c.property("dcr", &Base::dcr);
  c.property("SoundManager", &Base::soundManager);
  c.property("TimerManager", &Base::timerManager);
  c.property("ThreadManager", &Base::threadManager);
  c.property("DataManager", &Base::dataManager);
  c.property("InputManager", &Base::inputManager);
  c.property("LocalizationManager", &Base::localizationManager);
  c.property("SecurityManager", &Base::securityManager);
  c.property("TeachManager", &Base::teachManager);
  c.property("SocialManager", &Base::socialManager);
  c.property("AdManager", &Base::adManager);
  c.property("PlotManager", &Base::plotManager);
  c.property("FacebookManage", &Base::facebookManage);
}

// The controller holds plain pointers, so an entry left behind would make ExecuteCommand call a
// destroyed view.
View::~View() { Controller::Instance().RemoveView(this); }

}  // namespace frame
