// The utility functions offered to scripts (and used by host code): paths of the data and content
// folders, the road into the scripts by module and function name, conversions, scene-object lookups,
// MD5 digests, the script-error report and small platform questions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace engine {
class Camera;
}

namespace frame {

struct Util {
  // Kept for scripts; the host never reads it.
  static inline std::vector<std::string> luaPaths;

  // Conversions. Numbers round to the nearest integer (halves to even) and saturate at the type's
  // range; texts are parsed as numbers; booleans are 1 and 0; nil is 0. A text that is no number is a
  // misuse and throws.
  static std::int32_t Int(const engine::Value& o);
  static std::int64_t Long(const engine::Value& o);
  // A 32-bit float rounded to 2 decimals (halves to even).
  static float Float(const engine::Value& o);

  // From min inclusive to max exclusive (min when the range is empty).
  static int Random(int min, int max);
  // From min to max, both inclusive.
  static float Random(float min, float max);

  // The part of `uid` after its last "_", or the whole text.
  static std::string Uid(const std::string& uid);
  // Milliseconds since 1970-01-01 00:00:00 UTC.
  static std::int64_t GetTime();

  // The descendant at the path `subnode` ("a/b"), or of go's parent for Peer; null when absent.
  static engine::GameObject* Child(engine::GameObject* go, const std::string& subnode);
  static engine::GameObject* Peer(engine::GameObject* go, const std::string& subnode);
  // The component of the registered class `type` (a class table or its name in scripts) on the
  // descendant at `subnode`, or null.
  static engine::Component* Get(engine::GameObject* go, const std::string& subnode, const std::string& type);
  template <class T>
  static T* Get(engine::GameObject* go, const std::string& subnode);
  // Destroys every component of `type` on go (at the end of the frame), then attaches a new one.
  // Null for a missing object or a class that is no component.
  static engine::Component* Add(engine::GameObject* go, const std::string& type);
  template <class T>
  static T* Add(engine::GameObject* go);
  // Destroys every child of go, last first.
  static void ClearChild(engine::GameObject* go);

  // 32 lowercase hex digits.
  static std::string md5(std::string_view text);
  // Throws std::runtime_error "md5file() fail, error:<reason>" when the file cannot be read.
  static std::string md5file(const std::string& path);
  // The same without throwing: the digest, or nothing with `error` set to that message.
  static std::optional<std::string> md5file(const std::string& path, std::string& error);

  // The writable data folder, ending in "/": the platform's persistent data folder + "/" + the
  // lower-cased AppConst::AppName + "/" on every platform. Empty when the world has no data folder.
  static std::string DataPath();
  // The packaged content folder, ending in "/".
  static std::string AppContentPath();
  static std::string GetRelativePath();
  // The file's whole text, or nothing (logged) when it cannot be read.
  static std::optional<std::string> GetFileText(const std::string& path);

  static bool NetAvailable();
  static bool IsWifi();

  // To the engine log; any value, texts as they are.
  static void Log(const engine::Value& message);
  static void LogWarning(const engine::Value& message);
  static void LogError(const engine::Value& message);

  static void ClearMemory();
  static void ClearMemory2();

  // Editor only: -1 when the content folder is missing, empty or lacks "files.txt"; 0 otherwise
  // (the binder reads the type registry, so there are no generated binding sources to miss).
  static int CheckRuntimeFile();
  static bool CheckEnvironment() { return true; }

  // The world rectangle an orthographic camera sees at the screen's aspect, enlarged by sizeX and
  // sizeY and centred on the camera's position; empty for a missing camera.
  static engine::Rect GetCameraRect(const engine::Camera* camera, float sizeX, float sizeY);

  static bool isDownloadPVR2Scene() { return false; }
  static bool isDownloadPVR2() { return false; }
  // Whether "pvr2_abresources" exists in the data folder.
  static bool isUsePVR2();

  // Calls the script function `module.func` with the values and returns its results; nothing when
  // no script host is registered or the function is missing (logged). An error the function raises
  // propagates as engine::ScriptError with its traceback (a calling script gets it as its own error);
  // host code that must go on regardless calls through ScriptBridge::call.
  static engine::ValueList CallMethod(std::string_view module, std::string_view func,
                                      std::span<const engine::Value> args = {});

  // Called by the scripts' error handler: dispatches "lua_exception_event" on the main bus with the
  // report text, the server time in seconds, the game version and the platform (1 Android, 2 other).
  static void catchLuaException(const std::string& errorMsg, const std::string& stack);
  // The report text: the two-character sequence backslash-n separates its parts, not a line break.
  static std::string luaExceptionText(std::string_view errorMsg, std::string_view stack);

  static void bind(engine::TypeRegistry::Builder<Util>& c);
};

template <class T>
T* Util::Get(engine::GameObject* go, const std::string& subnode) {
  engine::GameObject* target = Child(go, subnode);
  return target ? target->GetComponent<T>() : nullptr;
}

template <class T>
T* Util::Add(engine::GameObject* go) {
  const engine::TypeInfo* type = engine::registry().find<T>();
  return type ? static_cast<T*>(Add(go, type->name)) : nullptr;
}

}  // namespace frame
