/*
 * Routes a text message, addressed by object and method name, to the handlers declared for the
 * classes of that object's components. Declarations go into one table keyed by class and method
 * name. Sending only posts a delivery to the world's main-thread queue; the delivery finds the
 * object, collects a handler for each component that has one, and then calls them in turn.
 * Messages can also be built from JSON, which is checked before anything is sent.
 */
#include "engine/platform/native_messages.h"

#include <exception>
#include <map>
#include <stdexcept>
#include <utility>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/type_registry.h"
#include "engine/core/world.h"

namespace engine {

namespace {

using Key = std::pair<std::string, std::string>;

// Being a function-local static, the table is built at first use, so declarations made during
// static initialisation find it ready.
std::map<Key, NativeMessages::Handler, std::less<>>& handlers() {
  static std::map<Key, NativeMessages::Handler, std::less<>> table;
  return table;
}

// The handler for `method` on the class of `c` or its nearest base that declared it.
const NativeMessages::Handler* handlerFor(const Component& c, const std::string& method) {
  auto& table = handlers();
  // Walks from the component's own class towards the root, so a derived class's declaration hides
  // its base's. If both declare the same method, only the derived handler runs for that component.
  for (const TypeInfo* t = c.type(); t; t = t->base) {
    auto it = table.find(Key{t->name, method});
    if (it != table.end()) return &it->second;
  }
  return nullptr;
}

// Texts from the native side may be long or not UTF-8: the log gets a bounded, printable form.
std::string printable(std::string_view text, std::size_t limit = 64) {
  // The limit counts input bytes: a 70-byte text gives 64 characters and then "...". Each byte of
  // a multi-byte character becomes its own question mark.
  std::string out;
  for (char ch : text.substr(0, limit)) {
    const auto u = static_cast<unsigned char>(ch);
    out += (u >= 0x20 && u < 0x7f) ? ch : '?';
  }
  if (text.size() > limit) out += "...";
  return out;
}

}  // namespace

void NativeMessages::declare(std::string className, std::string method, Handler handler) {
  handlers().insert_or_assign(Key{std::move(className), std::move(method)}, std::move(handler));
}

bool NativeMessages::declared(std::string_view className, std::string_view method) {
  return handlers().contains(Key{std::string(className), std::string(method)});
}

void NativeMessages::send(World& world, NativeMessage message) {
  // The task owns the message, so the caller's copy need not outlive this call. The delivery
  // result is discarded here, so a dropped message shows only in the log.
  world.mainThread().post([m = std::move(message)] { deliver(m); });
}

NativeDelivery NativeMessages::deliver(const NativeMessage& message) {
  // A path form ("a/b") would let a sender reach objects below another one; receivers go by name.
  const bool plainName = !message.object.empty() && message.object.find('/') == std::string::npos;
  GameObject* target = plainName ? GameObject::Find(message.object) : nullptr;
  if (!target) {
    log::warn("native message {}.{}: no receiver object of that name; dropped", printable(message.object),
              printable(message.method));
    return NativeDelivery::NoReceiver;
  }
  // Handlers may add or remove components, or declare handlers: take copies first.
  std::vector<std::pair<Ref<Component>, Handler>> receivers;
  for (const auto& c : target->components())
    if (!c->destroyRequested())
      if (const Handler* h = handlerFor(*c, message.method)) receivers.emplace_back(c.get(), *h);
  if (receivers.empty()) {
    log::warn("native message {}.{}: the receiver takes no such message; dropped", printable(message.object),
              printable(message.method));
    return NativeDelivery::NoMethod;
  }
  for (auto& [ref, handler] : receivers) {
    Component* c = ref.get();
    // An earlier handler in this loop may have destroyed this component.
    if (!c) continue;
    // Caught per receiver, so one failing handler does not keep the message from the rest. The
    // result is still Delivered.
    try {
      handler(*c, message.payload);
    } catch (const std::exception& e) {
      log::error("native message {}.{} failed: {}", printable(message.object), printable(message.method), e.what());
    }
  }
  return NativeDelivery::Delivered;
}

NativeMessage NativeMessages::fromJson(const nlohmann::json& value) {
  if (!value.is_object()) throw std::invalid_argument("\"message\" must be an object with \"object\", \"method\" and \"payload\"");
  const auto text = [&](const char* key, bool required) -> std::string {
    auto it = value.find(key);
    if (it == value.end()) {
      if (required) throw std::invalid_argument(std::string("\"message\" needs \"") + key + "\"");
      return {};
    }
    // A key that is present must hold a string even when it is optional: a null payload is
    // refused, while an absent one reads as empty.
    if (!it->is_string()) throw std::invalid_argument(std::string("\"message\": \"") + key + "\" must be a string");
    return it->get<std::string>();
  };
  NativeMessage m{text("object", true), text("method", true), text("payload", false)};
  // The lambda lets empty strings through, because an empty payload is valid; the two names are
  // checked here.
  if (m.object.empty() || m.method.empty()) throw std::invalid_argument("\"message\": \"object\" and \"method\" must not be empty");
  return m;
}

}  // namespace engine
