#include "delivery/delivery_types.h"

namespace delivery {

// UPKFolderChange is used by the host's own hotfix pipeline and tools only; scripts never see it,
// so nothing is registered for it.
void registerDeliveryTypes() {}

}  // namespace delivery
