// The board's view templates the level editor registers when its level list starts: 119 keys, in
// registration order, each with its path inside the board template folder of the built-in resources.
#pragma once

#include <string>
#include <vector>

namespace lc {

struct ViewRegistration {
  std::string key;
  std::string path;  // inside the board template folder ("Anim/Rocket-Anim_Hor")
};

const std::vector<ViewRegistration>& boardViewRegistrations();
// Registers them all with the board's ViewFactory (the first registration of a key wins).
void registerBoardViews();

}  // namespace lc
