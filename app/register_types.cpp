#include "app/register_types.h"

#include "delivery/delivery_types.h"
#include "frame/frame_types.h"

namespace app {

void registerAllTypes() {
  // The frame first: the other libraries' classes derive from its bases.
  frame::registerFrameTypes();
  delivery::registerDeliveryTypes();
}

}  // namespace app
