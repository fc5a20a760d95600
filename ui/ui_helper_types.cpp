#include "ui/ui_helper_types.h"

namespace ui {

void registerUiHelperTypes() {}

}  // namespace ui
