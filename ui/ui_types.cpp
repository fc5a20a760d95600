/*
 * Gathers the separate registration functions into one call, with the frame's types first and the
 * motion types last.
 */
#include "ui/ui_types.h"

#include "frame/frame_types.h"
#include "ui/motion/motion_types.h"
#include "ui/table_view_types.h"
#include "ui/ui_helper_types.h"

namespace ui {

void registerUiTypes() {
  frame::registerFrameTypes();
  registerTableViewTypes();
  registerUiHelperTypes();
  registerMotionTypes();
}

}  // namespace ui
