// The frame's commands: the start-up that attaches every manager, and the hand-over of socket
// messages to the scripts.
#pragma once

#include "frame/message.h"

namespace frame {

// Attaches the managers to the "GameManager" object in their fixed order; each manager's creation may
// use only the managers before it, and the game manager, last, sees them all.
class StartUpCommand : public ControllerCommand {
 public:
  void Execute(const Message& message) override;
};

// A socket message (body: the list [integer key, byte buffer]) goes to the script function
// `Network.OnSocket(key, buffer)`.
class SocketCommand : public ControllerCommand {
 public:
  void Execute(const Message& message) override;
};

}  // namespace frame
