#include "ui/table_view_types.h"

namespace ui {

void registerTableViewTypes() {}

}  // namespace ui
