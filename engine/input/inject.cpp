/*
 * Turns a script of JSON lines into actions that a world runs on chosen frames. While loading,
 * each handler whose key appears on a line checks it and returns a closure holding the parsed
 * values, so a bad value is refused before anything runs. The closures wait in timed_, where next_
 * marks the first line not yet run. Once attached, a phase hook calls deliver(), which runs the
 * due lines and moves next_ on. Scene objects are looked up only when an action runs, so a line
 * may name one that does not exist at load time.
 */
#include "engine/input/inject.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "engine/content/content_error.h"
#include "engine/core/input.h"
#include "engine/core/log.h"
#include "engine/core/platform.h"
#include "engine/core/scene.h"
#include "engine/input/touch_input.h"
#include "engine/platform/native_messages.h"
#include "engine/ui/ui.h"

namespace engine {

using nlohmann::json;

namespace {

// Used only in the error text; parseEventKind decides what is accepted, so a new event name has to
// be added here as well.
constexpr std::string_view kEventNames = "pause, resume, focus, blur, back, low_memory, network, quit";

EventInjector::Action platformEvent(const json& line) {
  const json& name = line.at("event");
  // A value that is not a string ends in the same error as an unknown name, which is why the
  // message prints it with dump().
  const auto kind = name.is_string() ? parseEventKind(name.get_ref<const std::string&>()) : std::nullopt;
  if (!kind) throw InjectError(fmt::format("unknown event {} (known: {})", name.dump(), kEventNames));
  PlatformEvent event{*kind};
  // The only kind that needs a second field. A missing, non-string or unknown value all become an
  // empty `reach` and share one error.
  if (*kind == PlatformEvent::Kind::NetworkChange) {
    auto it = line.find("network");
    const auto reach = it != line.end() && it->is_string() ? parseNetwork(it->get_ref<const std::string&>()) : std::nullopt;
    if (!reach) throw InjectError("a \"network\" event needs \"network\": \"none\", \"wifi\" or \"mobile\"");
    event.network = *reach;
  }
  // Captures the event by value, because the JSON line is gone by the time the frame comes.
  return [event](World& world) {
    log::debug("frame {}: injected {}", world.time().frameCount, eventKindName(event.kind));
    world.platform().inject(event);
  };
}

// {"message": {"object": ..., "method": ..., "payload": ...}}: a message from the native side.
EventInjector::Action nativeMessage(const json& line) {
  NativeMessage message;
  // Rethrown as InjectError because that is the type loadText catches to add the file and line
  // number.
  try {
    message = NativeMessages::fromJson(line.at("message"));
  } catch (const std::invalid_argument& e) {
    throw InjectError(e.what());
  }
  return [message](World&) { NativeMessages::deliver(message); };
}

// The active object at a scene path ("Canvas/Panel/Button": a root, then children by name).
GameObject* objectAtPath(World& world, std::string_view path) {
  // "Canvas/Panel/Button" splits into head "Canvas" and rest "Panel/Button". Without a slash the
  // head is the whole path and the rest is empty, which selects the root itself.
  const auto slash = path.find('/');
  const std::string_view head = path.substr(0, slash);
  const std::string_view rest = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  for (Scene* scene : world.scenes())
    for (GameObject* root : scene->rootObjects()) {
      // Roots may share a name, so an inactive one, or one without the wanted child, does not end
      // the search; the next match is tried.
      if (root->name() != head || !root->activeInHierarchy()) continue;
      if (rest.empty()) return root;
      if (Transform* t = root->transform()->Find(rest); t && t->gameObject()->activeInHierarchy()) return t->gameObject();
    }
  return nullptr;
}

// {"click": {"object": "Canvas/Panel/Button"}} presses the button of that object (or of its nearest
// ancestor with one); {"click": {"x": X, "y": Y}} presses the button under that screen point.
EventInjector::Action pointerClick(const json& line) {
  const json& click = line.at("click");
  if (!click.is_object()) throw InjectError("\"click\" must be an object with \"object\" or \"x\" and \"y\"");
  // "object" wins when a line also carries coordinates; "x" and "y" are then not read.
  if (auto it = click.find("object"); it != click.end()) {
    if (!it->is_string() || it->get_ref<const std::string&>().empty())
      throw InjectError("\"click\": \"object\" must be a non-empty scene path");
    std::string path = it->get<std::string>();
    // The path is resolved on the frame itself. From here on a miss is only a warning and the run
    // continues, unlike the format errors above, which stop the load.
    return [path](World& world) {
      GameObject* go = objectAtPath(world, path);
      Selectable* target = ui::selectableOf(go);
      if (!go) log::warn("frame {}: injected click: no active object \"{}\"", world.time().frameCount, path);
      else if (!target) log::warn("frame {}: injected click: \"{}\" has no button", world.time().frameCount, path);
      else if (!target->Press()) log::warn("frame {}: injected click: \"{}\" is not interactable", world.time().frameCount, path);
      else log::debug("frame {}: injected click on \"{}\"", world.time().frameCount, path);
    };
  }
  const auto x = click.find("x");
  const auto y = click.find("y");
  if (x == click.end() || y == click.end() || !x->is_number() || !y->is_number())
    throw InjectError("\"click\" needs \"object\" (a scene path) or numbers \"x\" and \"y\"");
  const glm::vec2 point(x->get<float>(), y->get<float>());
  return [point](World& world) {
    if (!ui::click(world, point))
      log::warn("frame {}: injected click at ({}, {}): no button to press there", world.time().frameCount, point.x, point.y);
    else
      log::debug("frame {}: injected click at ({}, {})", world.time().frameCount, point.x, point.y);
  };
}

// Shown in the error for an unknown key; Input::keyFromName makes the actual choice.
constexpr std::string_view kKeyNames =
    "Return, Escape, Backspace, Tab, Space, Delete, UpArrow, DownArrow, LeftArrow, RightArrow, the letters A to Z and "
    "the digits 0 to 9";

// {"key": "Return"} presses and releases the key in that frame; {"key": {"name": "UpArrow", "phase":
// "down"}} presses it (or "up" releases it, "tap" does both).
EventInjector::Action keyPress(const json& line) {
  const json& key = line.at("key");
  // Points at the plain string or at the "name" member, so the lookup below serves both forms. It
  // refers into `line`, so the closure takes the resolved key code instead.
  const json* name = &key;
  std::string phase = "tap";
  if (key.is_object()) {
    auto n = key.find("name");
    if (n == key.end()) throw InjectError("\"key\" needs \"name\" (a key name such as \"Return\")");
    name = &*n;
    if (auto p = key.find("phase"); p != key.end()) {
      if (!p->is_string() || (*p != "down" && *p != "up" && *p != "tap"))
        throw InjectError("\"key\": \"phase\" must be \"down\", \"up\" or \"tap\"");
      phase = p->get<std::string>();
    }
  } else if (!key.is_string()) {
    throw InjectError("\"key\" must be a key name or an object with \"name\" and \"phase\"");
  }
  const auto code = name->is_string() ? Input::keyFromName(name->get_ref<const std::string&>()) : std::nullopt;
  if (!code) throw InjectError(fmt::format("unknown key {} (known: {})", name->dump(), kKeyNames));
  const KeyCode k = *code;
  return [k, phase](World& world) {
    log::debug("frame {}: injected key {} {}", world.time().frameCount, Input::keyName(k), phase);
    // The tests are negative so that "tap" passes both: down first, then up, within one frame.
    // "down" passes only the first and leaves the release to a later "up" line.
    if (phase != "up") Input::keyDown(k);
    if (phase != "down") Input::keyUp(k);
  };
}

// {"text": "héllo"}: typed in that frame, into the focused input field.
EventInjector::Action typedText(const json& line) {
  const json& text = line.at("text");
  if (!text.is_string() || text.get_ref<const std::string&>().empty())
    throw InjectError("\"text\" must be a non-empty text");
  std::string typed = text.get<std::string>();
  if (!isValidUtf8(typed)) throw InjectError("\"text\" is not valid UTF-8");
  // Read as unsigned char because a plain char may be signed, which would make UTF-8 bytes from
  // 0x80 up negative and so less than 0x20. The two bytes of "é", 0xC3 and 0xA9, pass.
  for (unsigned char c : typed)
    if (c < 0x20 || c == 0x7F)
      throw InjectError("\"text\" holds a control character (Return, Backspace and the like are \"key\" lines)");
  return [typed = std::move(typed)](World& world) {
    log::debug("frame {}: injected text \"{}\"", world.time().frameCount, typed);
    Input::textTyped(typed);
  };
}


}  // namespace

// The order here is the order in which the actions of one line run: a line with both "click" and
// "text" presses first and types afterwards.
EventInjector::EventInjector() {
  addHandler("event", platformEvent);
  addHandler("message", nativeMessage);
  addHandler("click", pointerClick);
  addHandler("touch", touchInjection);
  addHandler("key", keyPress);
  addHandler("text", typedText);
}

// A replaced handler keeps its place in the running order. Lines already loaded keep the actions
// the old handler made.
void EventInjector::addHandler(std::string key, Handler handler) {
  for (auto& [k, h] : handlers_)
    if (k == key) {
      h = std::move(handler);
      return;
    }
  handlers_.emplace_back(std::move(key), std::move(handler));
}

void EventInjector::loadFile(const std::filesystem::path& file) {
  // A folder opens as a stream that reads nothing, which would pass for an empty file.
  std::error_code ec;
  // The error_code form does not throw for a missing path, so that case falls through to the open
  // check and gets an InjectError too.
  if (std::filesystem::is_directory(file, ec)) throw InjectError(fmt::format("{}: is a folder, not an inject file", file.string()));
  std::ifstream in(file, std::ios::binary);
  if (!in) throw InjectError(fmt::format("{}: cannot read the inject file", file.string()));
  std::ostringstream text;
  text << in.rdbuf();
  loadText(text.str(), file.string());
}

void EventInjector::loadText(std::string_view text, const std::string& file) {
  // Lines collect here and join timed_ only after the whole text has passed, so a throw leaves the
  // injector as it was.
  std::vector<Timed> read;
  std::size_t lineNo = 0;
  while (!text.empty()) {
    const auto eol = text.find('\n');
    std::string_view raw = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    ++lineNo;
    if (raw.find_first_not_of(" \t\r") == std::string_view::npos) continue;
    // Throws every time, so the code after each call can rely on the check having passed.
    const auto fail = [&](const std::string& problem) {
      throw InjectError(fmt::format("{}:{}: {}", file, lineNo, problem));
    };
    JsonProblem problem;
    std::optional<json> parsed = readJson(raw, &problem);
    if (!parsed) {
      // The offset counts from 0 within this line and the column from 1: offset 0 is column 1.
      if (problem.offset) fail(fmt::format("malformed JSON at column {}: {}", *problem.offset + 1, problem.what));
      // Well-formed but unreadable, such as a number out of range.
      fail("malformed JSON: a value is out of range");
    }
    const json& line = *parsed;
    if (!line.is_object()) fail("a line must be a JSON object");
    auto frame = line.find("frame");
    if (frame == line.end()) fail("\"frame\" is missing");
    // The type is tested before the value is read; a fraction such as 1.5 is refused, not rounded.
    if (!frame->is_number_integer() || frame->get<std::int64_t>() < 1) fail("\"frame\" must be a whole number from 1 on");
    Timed timed{frame->get<std::int64_t>(), {}};
    // Walks the handlers, not the keys of the line, so the actions follow handler order however
    // the line is written.
    for (const auto& [key, handler] : handlers_) {
      if (!line.contains(key)) continue;
      try {
        timed.actions.push_back(handler(line));
      } catch (const InjectError& e) {
        fail(e.what());
      }
    }
    // Keys of later features are not errors beside one this host understands, but a line with none
    // of them would be silently lost.
    if (timed.actions.empty()) {
      std::string known;
      for (const auto& [key, handler] : handlers_) known += (known.empty() ? "\"" : ", \"") + key + "\"";
      fail(fmt::format("nothing to inject: the line has none of the keys {}", known));
    }
    read.push_back(std::move(timed));
  }
  for (auto& t : read) timed_.push_back(std::move(t));
  // Sorts only the part not yet run, since entries before next_ are done and must stay behind it.
  // Stable sorting keeps reading order within a frame: frames 5, 2, 5 become 2, then the first 5,
  // then the second.
  std::stable_sort(timed_.begin() + static_cast<std::ptrdiff_t>(next_), timed_.end(),
                   [](const Timed& a, const Timed& b) { return a.frame < b.frame; });
}

// The callback holds `this` and the world by reference, so neither may go away while the hook is
// set. Attaching again replaces the previous hook.
void EventInjector::attach(World& world) {
  hook_ = world.onPhase(Phase::MainThreadQueue, [this, &world] { deliver(world); });
}

void EventInjector::deliver(World& world) {
  const std::int64_t frame = world.time().frameCount;
  // Uses <= so that late lines still run: if the first delivery is at frame 10, lines for frames 3
  // and 7 run then, in that order.
  while (next_ < timed_.size() && timed_[next_].frame <= frame) {
    // Taken out first: an action may read more lines into this injector.
    std::vector<Action> actions = std::move(timed_[next_].actions);
    // Moved on before the actions run, because a load inside one may reallocate timed_ and sorts
    // from next_. The loop rereads the size, so newly read lines that are already due run in this
    // same pass.
    ++next_;
    for (const Action& a : actions) a(world);
  }
}

}  // namespace engine
