// Registers the platform services' classes (the bridge, the message receiver, the dynamic picture,
// the publisher SDK managers), their platform messages and the game manager's service entries.
// Idempotent; registers the frame's classes first.
#pragma once

namespace platform {

void registerPlatformTypes();

}  // namespace platform
