#include "puzzle/puzzle_types.h"

#include "engine/animation/animation_types.h"
#include "engine/core/type_registry.h"
#include "engine/media_types.h"
#include "engine/ui/video.h"
#include "frame/frame_types.h"
#include "puzzle/change_texture.h"
#include "puzzle/game_value.h"
#include "puzzle/original_sorting_order.h"
#include "puzzle/pebble_main.h"
#include "puzzle/rrandom_play.h"
#include "puzzle/sprite_goto_alpha.h"
#include "puzzle/square_container.h"
#include "puzzle/view_factory.h"

namespace puzzle {

void registerPuzzleTypes() {
  frame::registerFrameTypes();
  // Cameras, renderers (the mesh and skinned-sprite ones too), colliders and tweens, which the views
  // build on.
  engine::registerMediaTypes();
  engine::registerAnimationTypes();
  // The UI group alpha the fades use.
  engine::registerVideoTypes();
  engine::TypeRegistry& r = engine::registry();
  // The board model.
  r.addEnum("GameState", {{"Init", 0}, {"Nome", 1}, {"Puse", 2}, {"PlayEffect", 3}});
  // The engine's Rect value type holds the global name "Rect"; the board's own one lives in puzzle.
  r.add<Rect>("puzzle.Rect");
  r.add<ColorList>("puzzle.ColorList");
  r.add<GameValue>("GameValue");
  r.add<PebbleMain>("PebbleMain");
  // The board views.
  r.add<ViewFactory>("ViewFactory");
  r.add<LuaGetComponent>("LuaGetComponent");
  r.add<OriginalSortingOrder>("OriginalSortingOrder");
  r.add<SpriteGotoAlpha>("SpriteGotoAlpha");
  r.add<SpriteList>("SpriteList");
  r.add<SquareContainer>("SquareContainer");
  r.add<changeTexture>("changeTexture");
  r.add<RrandomPlay>("RrandomPlay");
}

}  // namespace puzzle
