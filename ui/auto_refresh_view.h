// A view that can stand in the scene as a light placeholder until it is shown: show() builds the
// real object (createView, provided by a derived view) in the placeholder's place, and hide() puts
// an empty placeholder back, each taking over the other's name, parent, placement and active state.
#pragma once

#include <string>

#include "engine/core/game_object.h"
#include "engine/core/type_registry.h"

namespace ui {

class AutoRefreshView : public engine::Behaviour {
 public:
  AutoRefreshView() : engine::Behaviour(NoFrameHooks) {}

  // Where the real view comes from (a template path the derived view understands).
  std::string _path;
  // True on the real view, false on a placeholder.
  bool _isInstance = false;

  // The real view: itself when it is one; else the view built in this placeholder's place (this
  // object is destroyed at the end of the frame). Nothing when createView builds nothing.
  AutoRefreshView* show();
  // The placeholder: itself when it is one; else a new empty placeholder in this view's place.
  AutoRefreshView* hide();

  // Puts `go` where `font` is: same parent, name, local rotation and scale, world position and
  // active state; gives it a component of `font`'s class (with `font`'s path) when it has none.
  // Returns the component on `go`, or nothing when either is missing.
  static AutoRefreshView* copyParamTo(AutoRefreshView* font, engine::GameObject* go);

  static void bind(engine::TypeRegistry::Builder<AutoRefreshView>& c);

 protected:
  // Builds the real view's object; the base builds nothing.
  virtual engine::GameObject* createView() { return nullptr; }
};

}  // namespace ui
