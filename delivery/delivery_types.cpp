#include "delivery/delivery_types.h"

#include "frame/frame_types.h"

namespace delivery {

// Each part of the delivery registers its own classes and service entries.
void registerHotfixTypes();
void registerUpdateTypes();
void registerLoadingTypes();

// UPKFolderChange is used by the host's own hotfix pipeline and tools only; scripts never see it,
// so nothing is registered for it.
void registerDeliveryTypes() {
  frame::registerFrameTypes();
  // Registrations and service entries are idempotent: repeating them changes nothing.
  registerHotfixTypes();
  registerUpdateTypes();
  registerLoadingTypes();
}

}  // namespace delivery
