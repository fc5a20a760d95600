// The command controller: maps message names to command classes and views to the names they listen
// to, and delivers a message to its command or else to its views. Safe to call from any thread; the
// command or views run on the calling thread, outside the lock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frame/message.h"

namespace frame {

// Makes a fresh command instance for each message.
using CommandFactory = std::function<std::unique_ptr<ICommand>()>;

template <class T>
CommandFactory commandFactory() {
  return [] { return std::unique_ptr<ICommand>(std::make_unique<T>()); };
}

class IController {
 public:
  virtual ~IController() = default;
  virtual void RegisterCommand(std::string name, CommandFactory command) = 0;
  virtual void RegisterViewCommand(IView* view, const std::vector<std::string>& names) = 0;
  virtual void ExecuteCommand(const Message& message) = 0;
  virtual void RemoveCommand(std::string_view name) = 0;
  virtual void RemoveViewCommand(IView* view, const std::vector<std::string>& names) = 0;
  virtual bool HasCommand(std::string_view name) const = 0;
};

class Controller final : public IController {
 public:
  // The process-wide controller.
  static Controller& Instance();

  void RegisterCommand(std::string name, CommandFactory command) override;
  void RegisterViewCommand(IView* view, const std::vector<std::string>& names) override;
  // Runs a new instance of the command registered for the name, or else delivers the message to every
  // view listening to the name, in the order the views first registered. Never both.
  void ExecuteCommand(const Message& message) override;
  void RemoveCommand(std::string_view name) override;
  void RemoveViewCommand(IView* view, const std::vector<std::string>& names) override;
  bool HasCommand(std::string_view name) const override;

  // Forgets a view entirely (views call this when they go away).
  void RemoveView(IView* view);
  // Drops every command and view (a fresh start of the frame, as tests need).
  void Reset();

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };

  bool listening(IView* view, std::string_view name) const;

  mutable std::mutex m_syncRoot;
  std::unordered_map<std::string, CommandFactory, NameHash, std::equal_to<>> m_commandMap;
  // Kept in first-registration order, which is the delivery order.
  std::vector<std::pair<IView*, std::vector<std::string>>> m_viewCmdMap;
};

}  // namespace frame
