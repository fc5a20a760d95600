// Registers the scroller, table view and selection classes; called by registerUiTypes.
#pragma once

namespace ui {

void registerTableViewTypes();

}  // namespace ui
