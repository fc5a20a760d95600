// `luahost compare A.png B.png`: how two pictures differ, within a tolerance: a pixel differs when a
// channel differs by more than --tolerance, and the pictures match when at most --max-pixels differ.
// Exit status 0 when they match, 1 when they do not (as diff and cmp do), 2 when one cannot be read.
#include <iostream>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "app/commands.h"
#include "engine/display/image_file.h"

void addCompareCommand(CLI::App& parent) {
  struct Options {
    std::string a, b, diff;
    int tolerance = 8;
    std::size_t maxPixels = 0;
  };
  auto o = std::make_shared<Options>();
  CLI::App* cmd = parent.add_subcommand("compare", "Compare two pictures within a tolerance (golden images).");
  cmd->add_option("A", o->a, "A PNG or JPEG picture")->required()->type_name("A.png");
  cmd->add_option("B", o->b, "The picture to compare it with")->required()->type_name("B.png");
  cmd->add_option("--tolerance", o->tolerance, "Largest channel difference (0-255) a pixel may have and still match (default 8)")
      ->check(CLI::Range(0, 255))
      ->type_name("T");
  cmd->add_option("--max-pixels", o->maxPixels, "Pixels that may differ beyond the tolerance (default 0)")->type_name("N");
  cmd->add_option("--diff", o->diff, "Write a picture of the differing pixels (red) here")->type_name("FILE.png");
  cmd->footer("Exit status: 0 when the pictures match, 1 when they differ, 2 when one cannot be read.");
  cmd->callback([=] {
    engine::RgbaImage a, b;
    std::string error;
    if (!engine::readImage(o->a, a, error) || !engine::readImage(o->b, b, error)) {
      std::cerr << "luahost: compare: " << error << "\n";
      throw CLI::RuntimeError(2);
    }
    const engine::ImageDifference d = engine::compareImages(a, b, o->tolerance);
    if (!o->diff.empty() && !engine::writePng(o->diff, engine::differenceImage(a, b, o->tolerance), error)) {
      std::cerr << "luahost: compare: " << error << "\n";
      throw CLI::RuntimeError(2);
    }
    if (!d.sameSize) {
      std::cout << "the pictures differ in size: " << a.width << "x" << a.height << " and " << b.width << "x" << b.height << "\n";
      throw CLI::RuntimeError(1);
    }
    std::cout << d.differing << " pixels differ by more than " << o->tolerance << " (largest difference " << d.largest << ")\n";
    if (!d.within(o->maxPixels)) throw CLI::RuntimeError(1);
  });
}
