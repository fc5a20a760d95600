// The process-wide facade: the registry of manager components filed under fixed names (see
// ManagerName) and the command table. Every facade instance shares one registry, so the level
// editor's facade fills the same map as AppFacade. Main thread only, except for the command calls.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "frame/controller.h"
#include "frame/message.h"

namespace frame {

class Facade {
 public:
  virtual ~Facade() = default;
  Facade(const Facade&) = delete;
  Facade& operator=(const Facade&) = delete;

  // Returns the manager already filed under `name`; otherwise attaches a new T to the "GameManager"
  // object (its Awake runs now, before the name is filed), files it, and returns nothing.
  template <class T>
  T* AddManager(std::string_view name);
  // The same for the class registered as `className`, which the frame itself does not know (the
  // asset, network, sound, platform and delivery managers). A build without that class files a plain
  // Manager, so the name, the order and the scripts' handles stay the same.
  void AddManager(std::string_view name, std::string_view className);
  // Files an existing object under `name` unless the name is taken.
  void AddManager(std::string_view name, engine::Object* object);
  // The manager filed under `name`, or nothing. Asking for the wrong class is a programming error.
  template <class T>
  T* GetManager(std::string_view name) const;
  engine::Object* GetManager(std::string_view name) const;
  // Destroys the filed component (at the end of the frame) and forgets the name.
  void RemoveManager(std::string_view name);

  template <class T>
  void RegisterCommand(std::string name) { m_controller->RegisterCommand(std::move(name), commandFactory<T>()); }
  void RegisterCommand(std::string name, CommandFactory command) {
    m_controller->RegisterCommand(std::move(name), std::move(command));
  }
  template <class T>
  void RegisterMultiCommand(std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) RegisterCommand<T>(std::string(n));
  }
  void RemoveCommand(std::string_view name) { m_controller->RemoveCommand(name); }
  void RemoveMultiCommand(std::initializer_list<std::string_view> names) {
    for (std::string_view n : names) RemoveCommand(n);
  }
  bool HasCommand(std::string_view name) const { return m_controller->HasCommand(name); }
  // Builds a message and hands it to the controller.
  void SendMessageCommand(std::string name, engine::Value body = {}, std::string type = {});

  // The scene object that carries every manager: the object named "GameManager", looked up on first
  // use and remembered while it lives.
  static engine::GameObject* AppGameManager();

  // Drops every filed name (the components stay where they are).
  static void ClearRegistry();

 protected:
  Facade() = default;
  // Called once right after construction; subclasses register their commands after the base part.
  virtual void InitFramework();

  IController* m_controller = nullptr;

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using Registry = std::unordered_map<std::string, engine::Ref<engine::Object>, NameHash, std::equal_to<>>;
  static Registry& managers();
  [[noreturn]] static void wrongType(std::string_view name, const engine::Object* filed, const std::type_info& wanted);
  static void noGameManager(std::string_view name);
};

// The game's facade. Creating it registers "StartUp" to StartUpCommand.
class AppFacade : public Facade {
 public:
  static AppFacade& Instance();
  // Runs the start-up command once per process: later calls find no command and do nothing.
  void StartUp();
  // Forgets the facade, the registry, the commands and views, so the next Instance() starts afresh.
  static void Reset();

 protected:
  void InitFramework() override;

 private:
  AppFacade() = default;
  static std::unique_ptr<AppFacade>& instance();
};

template <class T>
T* Facade::GetManager(std::string_view name) const {
  engine::Object* filed = GetManager(name);
  if (!filed) return nullptr;
  T* typed = dynamic_cast<T*>(filed);
  if (!typed) wrongType(name, filed, typeid(T));
  return typed;
}

template <class T>
T* Facade::AddManager(std::string_view name) {
  if (engine::Object* filed = GetManager(name)) {
    T* typed = dynamic_cast<T*>(filed);
    if (!typed) wrongType(name, filed, typeid(T));
    return typed;
  }
  engine::GameObject* host = AppGameManager();
  if (!host) {
    noGameManager(name);
    return nullptr;
  }
  T* component = host->AddComponent<T>();
  // Filed only after its Awake: a manager's creation sees the managers before it, not itself.
  managers()[std::string(name)] = engine::Ref<engine::Object>(component);
  return nullptr;
}

}  // namespace frame
