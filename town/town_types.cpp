#include "town/town_types.h"

#include "frame/frame_types.h"

namespace town {

void registerTownTypes() {
  frame::registerFrameTypes();
}

}  // namespace town
