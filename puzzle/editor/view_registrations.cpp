/*
 * Builds one fixed table that pairs view keys with template paths, then hands each pair to the
 * board's ViewFactory. The table is made on the first request and kept for the rest of the
 * program, so later callers read the same list. Paths in it are relative; the board folder is put
 * in front only at registration. Entries are registered in list order, so a key added twice would
 * keep its earlier path.
 */
#include "puzzle/editor/view_registrations.h"

#include <array>

#include "puzzle/view_factory.h"

namespace lc {

namespace {

// The piece colours in the views' order.
constexpr std::array<const char*, 6> kColours = {"blue", "purple", "green", "orange", "red", "yellow"};

std::vector<ViewRegistration> makeList() {
  std::vector<ViewRegistration> v;
  const auto add = [&v](std::string key, std::string path) { v.push_back({std::move(key), std::move(path)}); };
  // Adds no zero padding: "2000" with 1 gives "20001". The icon loops below, which need two
  // digits, pad by hand.
  const auto numbered = [](const char* prefix, int n) { return std::string(prefix) + std::to_string(n); };
  // Animations of the special pieces.
  add("A10008", "Anim/Rocket-Anim_Hor");
  add("A10009", "Anim/Rocket-Anim_Ver");
  add("A10010", "Anim/Bomb-Anim");
  add("A10011", "Anim/Windmill-Anim");
  add("A10014", "Anim/Rainbow-Anim");
  add("A10016", "Anim/Crystal-Anim");
  add("A10017", "Anim/Firework-Anim");
  // A piece cleared, by colour.
  for (int i = 0; i < 6; ++i) add(numbered("2000", i + 1), std::string("Anim/Piece-Clear-Normal-FX-") + kColours[static_cast<std::size_t>(i)]);
  add("A20015", "Anim/Piece-Clear-Special-FX");
  add("21101", "Anim/Box-Clear-FX");
  add("21001", "Anim/Chain-Clear-FX");
  add("20901", "Anim/Ice-Clear-FX");
  add("A22222", "Anim/Target-Fly-FX");
  // Clearing effects of the special pieces.
  add("A30008", "Anim/Rocket-Clear-Hor");
  add("A30009", "Anim/Rocket-Clear-Hor");
  add("A30010", "Anim/Bomb-Clear");
  add("A30011", "Anim/Windmill-Clear");
  add("A31010", "Anim/Bomb-Bomb-Clear");
  add("A31212", "Anim/Rainbow-Clear");
  add("A30012", "Anim/Rainbow-Ray");
  add("40011", "Anim/Mud-Spread-FX");
  add("50001", "Anim/Combo-FX");
  add("50008", "Anim/Score-FX-1");
  add("50009", "Anim/Score-FX-2");
  add("50010", "Anim/Score-FX-3");
  add("Windmill-FX", "Anim/Windmill-FX");
  add("ABurst", "Anim/Burst-FX");
  // These keys count from 0 (Box0 to Box5), unlike the colour keys above, which count from 1.
  for (int i = 0; i < 6; ++i) add(numbered("Box", i), "Anim/Box-Break-" + std::to_string(i));
  for (int i = 0; i < 6; ++i) add(numbered("CrystalMud", i), "Anim/CrystalMud-" + std::to_string(i));
  // The four screens.
  add("SquareContainer", "SquareContainer1");
  add("GameUI", "GameUI");
  add("GameOverUI", "GameOverUI");
  add("BJ", "BJ/eliminate_background");
  // Cell item icons.
  add("o1", "Icon/4_chain");
  add("o2", "Icon/4_chain");
  // Keys run from o10001 to o10022. The second picture series starts its own count at 1, so 14
  // gives obstacle_14 and 15 gives quanpingxiaochu_1.
  for (int i = 1; i <= 22; ++i) {
    const std::string key = "o100" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    add(key, i <= 14 ? "Icon/obstacle_" + std::to_string(i) : "Icon/quanpingxiaochu_" + std::to_string(i - 14));
  }
  add("o30001", "Icon/lock_1");
  add("o30002", "Icon/lock_2");
  // Keys run from o20001 to o20025. Numbers 1 to 6 and 18 to 23 each walk the six colours, so 18
  // is blue and 23 is yellow; 11 borrows an animation template, and the rest use their own number,
  // as in piece_24.
  for (int i = 1; i <= 25; ++i) {
    const std::string key = "o200" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    std::string path;
    if (i <= 6) path = std::string("Icon/") + kColours[static_cast<std::size_t>(i - 1)];
    else if (i == 11) path = "Anim/Windmill-Anim";
    else if (i >= 18 && i <= 23) path = std::string("Icon/teshu_fengche_") + kColours[static_cast<std::size_t>(i - 18)];
    else path = "Icon/piece_" + std::to_string(i);
    add(key, path);
  }
  const std::array<const char*, 3> specials = {"_fengche", "_huojian", "_zhadan"};
  // The colour changes fastest and the suffix every six entries: 8 gives colour 7 % 6 = 1 and
  // suffix 7 / 6 = 1, so o50008 is purple_huojian. Reordering kColours would shift these pictures
  // too.
  for (int i = 1; i <= 18; ++i) {
    const std::string key = "o500" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    add(key, std::string("Icon/") + kColours[static_cast<std::size_t>((i - 1) % 6)] + specials[static_cast<std::size_t>((i - 1) / 6)]);
  }
  // These two fall outside the colour and suffix pattern and reuse the pictures of o50017 and
  // o50015.
  add("o50019", "Icon/red_zhadan");
  add("o50020", "Icon/green_zhadan");
  return v;
}

}  // namespace

const std::vector<ViewRegistration>& boardViewRegistrations() {
  static const std::vector<ViewRegistration> list = makeList();
  return list;
}

void registerBoardViews() {
  const std::string folder = std::string(puzzle::ViewFactory::kBoardFolder) + "/";
  for (const ViewRegistration& r : boardViewRegistrations()) puzzle::ViewFactory::loadView(r.key, folder + r.path);
}

}  // namespace lc
