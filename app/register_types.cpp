#include "app/register_types.h"

#include "assets/assets_types.h"
#include "delivery/delivery_types.h"
#include "frame/frame_types.h"
#include "input_sound/input_sound_types.h"
#include "net/net_types.h"
#include "platform/platform_types.h"

namespace app {

void registerAllTypes() {
  // The frame first: the other libraries' classes derive from its bases.
  frame::registerFrameTypes();
  delivery::registerDeliveryTypes();
  assets::registerAssetsTypes();
  net::registerNetTypes();
  input_sound::registerInputSoundTypes();
  platform::registerPlatformTypes();
}

}  // namespace app
