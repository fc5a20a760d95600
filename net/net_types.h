// Registers the server-communication classes (once) and fills the game manager's network entries.
#pragma once

namespace net {

void registerNetTypes();

}  // namespace net
