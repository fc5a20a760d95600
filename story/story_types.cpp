#include "story/story_types.h"

#include "engine/core/type_registry.h"
#include "frame/frame_types.h"
#include "story/save_role_pos.h"

namespace story {

void registerStoryTypes() {
  frame::registerFrameTypes();
  engine::registry().add<SaveRolePos>("SaveRolePos");
}

}  // namespace story
