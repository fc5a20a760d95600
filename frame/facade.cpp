/*
 * Files managers by name in one static map and passes commands to the controller. AppFacade is
 * built on first use: its types are registered, then InitFramework sets the controller and adds
 * the start-up command, which StartUp sends and removes. The map holds Refs, so it does not keep a
 * destroyed manager reachable.
 */
#include "frame/facade.h"

#include "engine/core/type_registry.h"
#include "frame/base.h"
#include "frame/commands.h"
#include "frame/frame_types.h"
#include "frame/noti_const.h"

namespace frame {

namespace {
engine::Ref<engine::GameObject>& gameManagerObject() {
  static engine::Ref<engine::GameObject> object;
  return object;
}
}  // namespace

Facade::Registry& Facade::managers() {
  static Registry registry;
  return registry;
}

// Must run before any command call, since they all go through `m_controller`, null until now.
void Facade::InitFramework() { m_controller = &Controller::Instance(); }

void Facade::AddManager(std::string_view name, engine::Object* object) {
  if (!object || GetManager(name)) return;
  managers()[std::string(name)] = engine::Ref<engine::Object>(object);
}

void Facade::AddManager(std::string_view name, std::string_view className) {
  if (GetManager(name)) return;
  engine::GameObject* host = AppGameManager();
  if (!host) {
    noGameManager(name);
    return;
  }
  // An unregistered class name falls back to the plain Manager type.
  const engine::TypeInfo* type = engine::registry().find(className);
  if (!type) type = engine::registry().find<Manager>();
  engine::Component* component = host->AddComponent(*type);
  // Filed only once AddComponent has returned; if it yields nothing, the name stays free.
  if (component) managers()[std::string(name)] = engine::Ref<engine::Object>(component);
}

engine::Object* Facade::GetManager(std::string_view name) const {
  Registry& r = managers();
  auto it = r.find(name);
  // A destroyed manager reads as not filed; AddManager may then file a new one.
  return it == r.end() ? nullptr : it->second.get();
}

void Facade::RemoveManager(std::string_view name) {
  Registry& r = managers();
  auto it = r.find(name);
  if (it == r.end()) return;
  // A manager already destroyed elsewhere only loses its name.
  if (engine::Object* o = it->second.get()) engine::Destroy(o);
  r.erase(it);
}

void Facade::SendMessageCommand(std::string name, engine::Value body, std::string type) {
  m_controller->ExecuteCommand(Message(std::move(name), std::move(body), std::move(type)));
}

// A failed search is not remembered: the cached Ref stays empty and the next call searches the
// scene again.
engine::GameObject* Facade::AppGameManager() {
  engine::Ref<engine::GameObject>& cached = gameManagerObject();
  if (engine::GameObject* go = cached.get()) return go;
  cached = engine::GameObject::Find("GameManager");
  return cached.get();
}

void Facade::ClearRegistry() {
  managers().clear();
  gameManagerObject() = nullptr;
}

// Prefers registered type names for the message and falls back to the language's own type name.
void Facade::wrongType(std::string_view name, const engine::Object* filed, const std::type_info& wanted) {
  const std::string have = filed->type() ? filed->type()->name : typeid(*filed).name();
  const engine::TypeInfo* want = engine::registry().find(std::type_index(wanted));
  throw std::logic_error("manager \"" + std::string(name) + "\" is a " + have + ", not a " +
                         (want ? want->name : std::string(wanted.name())));
}

void Facade::noGameManager(std::string_view name) {
  engine::log::error("cannot add manager {}: the scene has no object named \"GameManager\"", name);
}

std::unique_ptr<AppFacade>& AppFacade::instance() {
  static std::unique_ptr<AppFacade> facade;
  return facade;
}

AppFacade& AppFacade::Instance() {
  std::unique_ptr<AppFacade>& facade = instance();
  if (!facade) {
    registerFrameTypes();
    // Stored before InitFramework runs, so a nested Instance() call gets this facade instead of
    // building a second one. The private constructor rules out make_unique.
    facade.reset(new AppFacade());
    facade->InitFramework();
  }
  return *facade;
}

void AppFacade::InitFramework() {
  // The base part comes first because RegisterCommand needs the controller it sets.
  Facade::InitFramework();
  RegisterCommand<StartUpCommand>(std::string(NotiConst::START_UP));
}

void AppFacade::StartUp() {
  SendMessageCommand(std::string(NotiConst::START_UP));
  // Removal follows the send, so a command that throws stays registered.
  RemoveMultiCommand({NotiConst::START_UP});
}

// References obtained from Instance() earlier dangle after this.
void AppFacade::Reset() {
  instance().reset();
  ClearRegistry();
  Controller::Instance().Reset();
}

}  // namespace frame
