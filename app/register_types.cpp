/*
 * Calls the registration function of each game library in turn, the frame's ahead of the rest.
 * runPlayer calls it after the settings are loaded and before it builds the world, so the classes
 * are registered by the time a scene is loaded.
 */
#include "app/register_types.h"

#include "assets/assets_types.h"
#include "delivery/delivery_types.h"
#include "frame/frame_types.h"
#include "input_sound/input_sound_types.h"
#include "net/net_types.h"
#include "platform/platform_types.h"
#include "puzzle/editor/editor_types.h"
#include "puzzle/puzzle_types.h"
#include "story/story_types.h"
#include "town/town_types.h"
#include "ui/ui_types.h"

namespace app {

void registerAllTypes() {
  // The frame first: the other libraries' classes derive from its bases.
  frame::registerFrameTypes();
  delivery::registerDeliveryTypes();
  assets::registerAssetsTypes();
  net::registerNetTypes();
  input_sound::registerInputSoundTypes();
  platform::registerPlatformTypes();
  town::registerTownTypes();
  story::registerStoryTypes();
  puzzle::registerPuzzleTypes();
  ui::registerUiTypes();
  lc::registerEditorTypes();
}

}  // namespace app
