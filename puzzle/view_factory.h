// Board view templates by key, and component lookup by type name for the board scripts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/content/asset_package.h"
#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"

namespace puzzle {

// The registry of view templates: each key is loaded once from the built-in resources and kept for
// the whole process (the first registration of a key wins, a path that did not load stays registered
// as nothing). The registry holds its templates, so releasing unused assets never takes them.
struct ViewFactory {
  // The folder of the board's templates inside the built-in resources.
  static constexpr std::string_view kBoardFolder = "Pebble";

  static void loadView(const std::string& key, const std::string& path);
  // A copy of the template under `parent` (a scene object or a component of one; none: the scene
  // root), or nothing when the key is not registered or did not load.
  static engine::GameObject* Create(const std::string& id, const engine::Value& parent);
  // The template, or its component named `type`; nothing when the key is not registered.
  static engine::Object* Get(const std::string& id, const std::optional<std::string>& type);
  // Releases the assets nothing references; registered templates stay loaded.
  static void clearAll();

  static bool registered(std::string_view key);
  static std::size_t size();
  // Drops every registration (tests).
  static void reset();

  static void bind(engine::TypeRegistry::Builder<ViewFactory>& c);
};

// Component lookup by type name for scripts. Each returns nothing for a missing object or an unknown
// type name.
struct LuaGetComponent {
  // The registered class of that name, else the one whose last dotted part is that name.
  static const engine::TypeInfo* findType(std::string_view name);
  static engine::Component* GetComponent(engine::GameObject* go, const std::string& name);
  static engine::Component* GetComponentInChildren(engine::GameObject* go, const std::string& name, bool b);
  static std::optional<std::vector<engine::Component*>> GetComponentsInChildren(engine::GameObject* go,
                                                                                const std::string& name,
                                                                                std::optional<bool> b);
  static void bind(engine::TypeRegistry::Builder<LuaGetComponent>& c);
};

}  // namespace puzzle
