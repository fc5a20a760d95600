// Registers the pointer listeners and small UI helpers classes; called by registerUiTypes.
#pragma once

namespace ui {

void registerUiHelperTypes();

}  // namespace ui
