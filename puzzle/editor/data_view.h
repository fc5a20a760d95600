// Base of the editor panels that take part in saving and loading a level: each writes its lines of
// the level file, reads its part of a loaded level table, and resets itself for a new level.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace lc {

class DataView : public engine::Behaviour {
 public:
  DataView() : engine::Behaviour(NoFrameHooks) {}

  // Appends the panel's lines (each ending with a line feed) to the text being saved.
  virtual void wairt(std::string& str);
  // Takes the panel's data from a loaded level table; throws LevelReadError for a malformed one.
  virtual void read(const engine::Value& lt);
  // Resets the panel for a new level. The base destroys every child of the panel's object.
  virtual void clear();

  // Every active and enabled DataView below the scene object named "Canvas", in scene order.
  static std::vector<DataView*> underCanvas();
  // The first of them of class T, or null.
  template <class T>
  static T* find() {
    for (DataView* v : underCanvas())
      if (auto* t = dynamic_cast<T*>(v)) return t;
    return nullptr;
  }

  static void bind(engine::TypeRegistry::Builder<DataView>& c);

 protected:
  explicit DataView(std::uint8_t hooks) : engine::Behaviour(hooks) {}
};

// The whole number a text holds ("12", " -3 "), or nothing: what the editor's input fields must hold.
std::optional<int> parseInteger(std::string_view text);

}  // namespace lc
