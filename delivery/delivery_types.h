// Registration of the content delivery classes in the engine's type registry.
#pragma once

namespace delivery {

// Registers the delivery classes that scene files or scripts reach by name. The archive classes are
// tools of the host and are not among them.
void registerDeliveryTypes();

}  // namespace delivery
