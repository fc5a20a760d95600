#include "story/story_types.h"

#include "frame/frame_types.h"

namespace story {

void registerStoryTypes() {
  frame::registerFrameTypes();
}

}  // namespace story
