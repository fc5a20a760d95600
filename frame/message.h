// What travels through the controller: a named message with an optional body, the commands that run
// for a name, and the views that listen to names.
#pragma once

#include <string>
#include <utility>

#include "engine/core/value.h"

namespace frame {

struct Message {
  Message() = default;
  explicit Message(std::string name, engine::Value body = {}, std::string type = {})
      : Name(std::move(name)), Type(std::move(type)), Body(std::move(body)) {}

  std::string Name;
  std::string Type;
  engine::Value Body;
};

// A command class: a fresh instance runs once per message sent under its name.
class ICommand {
 public:
  virtual ~ICommand() = default;
  virtual void Execute(const Message& message) = 0;
};

// The empty base of the frame's own commands.
class ControllerCommand : public ICommand {
 public:
  void Execute(const Message&) override {}
};

// Something that receives the messages it registered for when no command claims them.
class IView {
 public:
  virtual ~IView() = default;
  virtual void OnMessage(const Message& message) = 0;
};

}  // namespace frame
