// Messages from the platform's native side to the host: a receiver object's name, a method name and
// one text payload. They are delivered on the main thread between frames to the components of the
// first active scene object of that name that declared the method as a message receiver. Only
// declared methods can be reached, so native code (or an inject file) cannot call arbitrary host
// operations by name.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine {

class Component;
class World;

struct NativeMessage {
  std::string object;
  std::string method;
  std::string payload;
};

// How one delivery went.
enum class NativeDelivery { Delivered, NoReceiver, NoMethod };

class NativeMessages {
 public:
  using Handler = std::function<void(Component& receiver, const std::string& payload)>;

  // Declares that components of the registered class `className` (or of a class derived from it)
  // take the message `method`. A second declaration of the same pair replaces the first. Main thread.
  static void declare(std::string className, std::string method, Handler handler);
  // The same for a C++ class with a member taking the payload.
  template <class T>
  static void declare(std::string className, std::string method, void (T::*member)(const std::string&)) {
    declare(std::move(className), std::move(method),
            [member](Component& c, const std::string& payload) { (static_cast<T&>(c).*member)(payload); });
  }
  static bool declared(std::string_view className, std::string_view method);

  // Thread-safe: queues the message on the world's main-thread queue, so it is delivered at the
  // start of the next frame, before the frame's hooks run.
  static void send(World& world, NativeMessage message);
  // Main thread: delivers now. An unknown receiver or method is logged and the message dropped; a
  // handler that throws is logged too. Every component of the object that takes the method gets it,
  // in the order they were attached.
  static NativeDelivery deliver(const NativeMessage& message);

  // The inject file's "message" key: {"object": ..., "method": ..., "payload": ...}, all texts
  // ("payload" may be left out for an empty one). Throws std::invalid_argument with the problem.
  static NativeMessage fromJson(const nlohmann::json& value);
};

}  // namespace engine
