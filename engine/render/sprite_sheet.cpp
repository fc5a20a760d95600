/*
 * Reads a sheet's JSON into checked entries and cuts sprites from its picture on demand. parse()
 * refuses the first problem it meets by throwing, so a caller gets either a complete sheet or
 * none. sprite() is called later with the picture's texture and keeps what it cuts in `cut_`, a
 * list parallel to `entries_`, so repeated requests share one Sprite. Asking with another texture
 * starts that list afresh.
 */
#include "engine/render/sprite_sheet.h"

#include <cmath>

#include <fmt/format.h>

#include "engine/content/content_error.h"

namespace engine {

using nlohmann::json;

namespace {

// Messages read "origin: place: problem", where the place is a path into the JSON such as
// /sprites/2/rect.
[[noreturn]] void refuse(const std::string& origin, std::string_view place, std::string_view problem) {
  throw ContentError(fmt::format("{}: {}: {}", origin, place, problem));
}

// `count` finite numbers at `place`, or a refusal naming it.
template <std::size_t N>
std::array<float, N> numbers(const json& v, const std::string& origin, const std::string& place) {
  std::array<float, N> out{};
  // The length must match exactly: a rect of three or five numbers is refused, not padded or cut.
  if (!v.is_array() || v.size() != N) refuse(origin, place, fmt::format("must be a list of {} numbers", N));
  for (std::size_t i = 0; i < N; ++i) {
    if (!v[i].is_number() || !std::isfinite(v[i].get<double>()))
      refuse(origin, place, fmt::format("must be a list of {} numbers", N));
    out[i] = v[i].get<float>();
  }
  return out;
}

}  // namespace

std::unique_ptr<SpriteSheet> SpriteSheet::parse(std::string_view text, const std::string& origin) {
  const json doc = parseJsonContent(text, origin);
  if (!doc.is_object()) refuse(origin, "/", "a sprite sheet must be a JSON object");
  auto sheet = std::make_unique<SpriteSheet>();
  // The sheet is made directly here, so its registered type is set by hand.
  sheet->setType(registry().find<SpriteSheet>());
  sheet->origin_ = origin;
  // Unknown keys are refused, so a misspelt "pixelPerUnit" is an error instead of quietly leaving
  // the default of 100.
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it.key() != "image" && it.key() != "pixelsPerUnit" && it.key() != "sprites")
      refuse(origin, "/" + it.key(), "is not a sprite sheet key (image, pixelsPerUnit, sprites)");
  if (!doc.contains("image") || !doc["image"].is_string() || doc["image"].get_ref<const std::string&>().empty())
    refuse(origin, "/image", "must name the sheet's picture");
  sheet->image_ = doc["image"].get<std::string>();
  if (doc.contains("pixelsPerUnit")) {
    const json& p = doc["pixelsPerUnit"];
    // Written as !(p > 0) so that a value which compares false with everything is refused along
    // with zero and negatives.
    if (!p.is_number() || !(p.get<double>() > 0) || !std::isfinite(p.get<double>()))
      refuse(origin, "/pixelsPerUnit", "must be a number above 0");
    sheet->pixelsPerUnit_ = p.get<float>();
  }
  if (!doc.contains("sprites") || !doc["sprites"].is_array()) refuse(origin, "/sprites", "must be a list of sprites");
  const json& sprites = doc["sprites"];
  for (std::size_t i = 0; i < sprites.size(); ++i) {
    const std::string at = fmt::format("/sprites/{}", i);
    const json& s = sprites[i];
    if (!s.is_object()) refuse(origin, at, "must be an object");
    for (auto it = s.begin(); it != s.end(); ++it)
      if (it.key() != "name" && it.key() != "rect" && it.key() != "pivot" && it.key() != "border")
        refuse(origin, at + "/" + it.key(), "is not a sprite key (name, rect, pivot, border)");
    Entry e;
    if (!s.contains("name") || !s["name"].is_string() || s["name"].get_ref<const std::string&>().empty())
      refuse(origin, at + "/name", "must be a non-empty string");
    e.name = s["name"].get<std::string>();
    // Names must be unique because sprite() stops at the first entry that matches, which would
    // leave a second one out of reach.
    for (const Entry& other : sheet->entries_)
      if (other.name == e.name) refuse(origin, at + "/name", fmt::format("\"{}\" names another sprite already", e.name));
    if (!s.contains("rect")) refuse(origin, at + "/rect", "is missing");
    const auto r = numbers<4>(s["rect"], origin, at + "/rect");
    // Whether the rectangle fits the picture cannot be checked yet, as only the picture's name is
    // known here.
    if (r[0] < 0 || r[1] < 0 || r[2] <= 0 || r[3] <= 0)
      refuse(origin, at + "/rect", "must be [x, y, width, height] with x, y from 0 and a size above 0");
    e.rect = Rect{r[0], r[1], r[2], r[3]};
    if (s.contains("pivot")) {
      const auto p = numbers<2>(s["pivot"], origin, at + "/pivot");
      e.pivot = {p[0], p[1]};
    }
    if (s.contains("border")) {
      const auto b = numbers<4>(s["border"], origin, at + "/border");
      e.border = {b[0], b[1], b[2], b[3]};
      // Opposite insets share one side: in a rectangle 32 wide, left 20 with right 12 fits, but
      // right 13 is refused. Left and right count against the width, bottom and top against the
      // height.
      if (b[0] < 0 || b[1] < 0 || b[2] < 0 || b[3] < 0 || b[0] + b[2] > r[2] || b[1] + b[3] > r[3])
        refuse(origin, at + "/border", "must be four insets from 0 that fit in the rectangle");
    }
    sheet->entries_.push_back(std::move(e));
  }
  return sheet;
}

std::shared_ptr<Sprite> SpriteSheet::sprite(std::string_view name, const std::shared_ptr<const Texture>& texture) {
  if (!texture) return nullptr;
  // Earlier cuts belong to the old texture, so their slots are emptied, one per entry. Sprites
  // already handed out live on through their holders' pointers.
  if (cutFrom_ != texture.get()) {
    cutFrom_ = texture.get();
    cut_.assign(entries_.size(), nullptr);
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].name != name) continue;
    // A slot stays null when the cut fails, so a later request tries again.
    if (!cut_[i]) {
      const Entry& e = entries_[i];
      cut_[i] = Sprite::create(e.name, texture, e.rect, e.pivot, e.border, pixelsPerUnit_);
    }
    return cut_[i];
  }
  return nullptr;
}

void SpriteSheet::bind(TypeRegistry::Builder<SpriteSheet>& c) {
  c.base<Object>().script();
  // Only getters are given for both properties; the values come from parse().
  c.property("image", &SpriteSheet::image);
  c.property("pixelsPerUnit", &SpriteSheet::pixelsPerUnit);
}

}  // namespace engine
