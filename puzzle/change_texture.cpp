/*
 * Swaps the crown's material by colour number. changeskin() asks materialPath() for the path,
 * loads the material and hands it to the mesh renderer; an empty path means the number is out of
 * range and leaves the renderer alone.
 */
#include "puzzle/change_texture.h"

#include <array>

#include "engine/content/builtin_resources.h"
#include "engine/core/log.h"
#include "engine/render/mesh_renderer.h"
#include "puzzle/view_factory.h"

namespace puzzle {

std::string changeTexture::materialPath(int num) {
  // The order is the colour numbering, shifted by one: 4 takes entry 3, "cheng", and gives a path
  // ending in "/Material/HuangGuan_cheng".
  static constexpr std::array<const char*, 6> colours{"lan", "zi", "lv", "cheng", "hong", "huang"};
  if (num < 1 || num > 6) return {};
  return std::string(ViewFactory::kBoardFolder) + "/Material/HuangGuan_" + colours[static_cast<std::size_t>(num - 1)];
}

void changeTexture::changeskin(int num) {
  auto* mesh = gameObject()->GetComponentInChildren<engine::MeshRenderer>(false);
  const std::string name = mesh && mesh->gameObject() ? mesh->gameObject()->name() : std::string("none");
  const std::string path = materialPath(num);
  if (mesh && !path.empty()) {
    // A colour whose material is missing leaves the slot empty, as assigning nothing would.
    engine::Material* m = engine::BuiltinResources::Load<engine::Material>(path);
    mesh->setMaterial(m ? m->shared_from_this() : nullptr);
  }
  // Logged even when nothing was changed; the name is "none" when no renderer was found.
  engine::log::info("changeTexture.changeskin({}): mesh renderer {}", num, name);
}

void changeTexture::bind(engine::TypeRegistry::Builder<changeTexture>& c) {
  c.base<engine::Behaviour>().script();
  c.method("changeskin", &changeTexture::changeskin);
}

}  // namespace puzzle
