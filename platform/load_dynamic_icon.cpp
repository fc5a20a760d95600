#include "platform/load_dynamic_icon.h"

#include <filesystem>

#include "engine/content/image_loader.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "frame/data_manager.h"
#include "platform/recive_platform_message.h"

namespace platform {

namespace {
std::string storedPath() { return frame::DataManager::store().GetString(kImagePathKey, ""); }
}  // namespace

void LoadDynamicIcon::Start() {
  const std::string path = storedPath();
  engine::log::info("this from k9 img path is = {}", path);
  if (!path.empty()) {
    currentIcon = path;
    startLoad();
  }
}

void LoadDynamicIcon::Update() {
  const std::string path = storedPath();
  // A new path replaces whatever is loading; the same path is loaded once, not again every frame
  // while its load is still on its way.
  if (path != currentIcon || (!isFirst && !loading())) {
    currentIcon = path;
    if (!path.empty()) startLoad();
  }
}

void LoadDynamicIcon::OnDestroy() {
  if (loading_ != 0)
    if (engine::World* w = engine::World::currentOrNull()) w->routines().stop(loading_);
  loading_ = 0;
}

void LoadDynamicIcon::onLoadImg() { startLoad(); }

void LoadDynamicIcon::startLoad() {
  engine::World* w = engine::World::currentOrNull();
  if (!w) return;
  if (loading_ != 0) w->routines().stop(loading_);
  loading_ = 0;
  // The id is taken before the routine runs: it finishes on a later frame at the earliest.
  loading_ = w->routines().start(load(currentIcon), this);
}

engine::Routine LoadDynamicIcon::load(std::string path) {
  // The file is read like any download: the result is there on a later frame.
  co_await engine::NextFrame{};
  engine::ImageLoadResult r = engine::loadImageFile("file://" + path);
  loading_ = 0;
  if (r.ok) {
    engine::log::info("the image width = {}, height = {}", r.image.width, r.image.height);
    const std::string name = std::filesystem::path(path).filename().string();
    auto sprite = engine::Sprite::create(name, r.image.width, r.image.height, std::move(r.image.pixels));
    if (engine::Image* img = dynmicImg.get(); img && sprite) img->setSprite(std::move(sprite));
  } else {
    engine::log::warn("THE ERROR RESOH IS : {}", r.error);
  }
  isFirst = true;
}

void LoadDynamicIcon::bind(engine::TypeRegistry::Builder<LoadDynamicIcon>& c) {
  c.base<engine::Behaviour>().script();
  c.field("currentIcon", &LoadDynamicIcon::currentIcon);
  c.field("isFirst", &LoadDynamicIcon::isFirst);
  c.field("dynmicImg", &LoadDynamicIcon::dynmicImg);
  c.method("onLoadImg", &LoadDynamicIcon::onLoadImg);
}

}  // namespace platform
