// `luahost assets build|manifest|list`: the content tools' side of asset packages. Bad input exits
// with 2 and one line naming the file and the problem; an I/O failure exits with 1.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "app/register_types.h"
#include "engine/content/asset_package.h"
#include "engine/content/content_error.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The optional index file of a source folder: the package name and, per file, a type or a name where
// the extension does not say.
constexpr const char* kIndexFile = "assets.json";

// One instance is shared by the three subcommands, and `source` has two meanings: the folder for
// build, the description file for manifest. Only list reads `package`.
struct AssetsOptions {
  std::string source;
  std::string out;
  std::string name;
  std::string package;
};

// The exception carries the exit status up through CLI11's parse to main, which prints nothing
// more for it. It derives from std::exception, so a handler for that type around a call to fail()
// would catch it.
[[noreturn]] void fail(const std::string& line, int status = 2) {
  std::cerr << "luahost assets: " << line << "\n";
  throw CLI::RuntimeError(status);
}

// An empty file gives an empty string. Copying nothing sets only the fail bit of `s`, which is not
// looked at.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) fail(fmt::format("{}: cannot read the file", p.string()), 1);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Builds each template and manifest once, so a broken one is refused here rather than in the game.
void check(const engine::AssetInput& a, const std::string& shown) {
  // The other kinds go into the package without being decoded.
  if (a.kind != engine::AssetKind::Template && a.kind != engine::AssetKind::Manifest) return;
  engine::AssetSource src{a.name, a.kind, a.bytes, shown};
  // The decoded result is dropped; what counts is whether decoding throws, which build() turns
  // into the failure line.
  engine::AssetDecoders::decode(src);
}

void build(const AssetsOptions& o) {
  engine::log::setEnabled(false);
  app::registerAllTypes();
  // No later line names this variable, but it lives until build() returns, so a world exists
  // during each check().
  engine::World world(std::make_unique<engine::FixedClock>(1.0 / 60.0));
  const fs::path root(o.source);
  // An empty object stands in when there is no index file, so the lookups below work the same
  // either way.
  json index = json::object();
  if (fs::exists(root / kIndexFile)) {
    const std::string shown = (root / kIndexFile).string();
    try {
      // When readAll() fails here, neither handler matches its exception, so an unreadable index
      // still exits with 1.
      index = engine::parseJsonContent(readAll(root / kIndexFile), shown);
    } catch (const engine::ContentError& e) {
      fail(e.what());
    } catch (const nlohmann::json::exception& e) {
      fail(shown + ": malformed JSON: " + e.what());
    }
    // This test comes before the loop and value(), which throw on anything but an object; an array
    // would otherwise end as an internal failure.
    if (!index.is_object()) fail(shown + ": must be an object with \"name\" and \"assets\"");
    // A misspelled key such as "asset" is refused, since ignoring it would silently drop the
    // overrides.
    for (auto it = index.begin(); it != index.end(); ++it)
      if (it.key() != "name" && it.key() != "assets") fail(fmt::format("{}: unknown key \"{}\"", shown, it.key()));
    if (index.contains("name") && !index["name"].is_string()) fail(shown + ": /name must be a text");
    if (index.contains("assets") && !index["assets"].is_object()) fail(shown + ": /assets must map file paths to {type, name}");
  }
  const json overrides = index.value("assets", json::object());
  std::vector<fs::path> files;
  // Only the index at the root is left out; an assets.json in a subfolder is taken as an asset.
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() && e.path() != root / kIndexFile) files.push_back(e.path());
  // Directory order is unspecified. Sorting makes the order of the inputs, and which bad file is
  // reported first, the same on each run.
  std::sort(files.begin(), files.end());

  std::vector<engine::AssetInput> inputs;
  std::vector<std::string> used;
  for (const fs::path& f : files) {
    // The path uses "/" on every platform so that it can match the keys of the index. For the
    // folder "content", the file content/ui/icon.png gives "ui/icon.png" here and the default name
    // "icon".
    const std::string rel = fs::relative(f, root).generic_string();
    engine::AssetInput a;
    a.path = rel;
    a.name = f.stem().string();
    // No kind is not yet an error: the index may still supply one, so the test waits until the
    // override has been applied.
    std::optional<engine::AssetKind> kind = engine::assetKindForExtension(f.extension().string());
    if (auto it = overrides.find(rel); it != overrides.end()) {
      used.push_back(rel);
      const std::string where = fmt::format("{}: /assets/{}", (root / kIndexFile).string(), rel);
      if (!it->is_object()) fail(where + ": must be an object with \"type\" and/or \"name\"");
      // A type given in the index wins even over an extension that is known. An entry with neither
      // key is accepted and changes nothing.
      if (it->contains("type")) {
        if (!(*it)["type"].is_string()) fail(where + ": \"type\" must be a text");
        kind = engine::parseAssetKind((*it)["type"].get<std::string>());
        if (!kind) fail(fmt::format("{}: unknown type \"{}\"", where, (*it)["type"].get<std::string>()));
      }
      if (it->contains("name")) {
        if (!(*it)["name"].is_string() || (*it)["name"].get<std::string>().empty()) fail(where + ": \"name\" must be a non-empty text");
        a.name = (*it)["name"].get<std::string>();
      }
    }
    if (!kind) fail(fmt::format("{}: the extension names no asset type; give one in {}", f.string(), kIndexFile));
    a.kind = *kind;
    // Read outside the try below, whose handler would also catch the exception from fail() and
    // report it again with status 2.
    a.bytes = readAll(f);
    try {
      check(a, f.string());
    } catch (const std::exception& e) {
      fail(e.what());
    }
    inputs.push_back(std::move(a));
  }
  // Each override must have matched a file. Without this a mistyped path, say "ui/Icon.png" for
  // "ui/icon.png", would leave the file with its default type and name.
  for (auto it = overrides.begin(); it != overrides.end(); ++it)
    if (std::find(used.begin(), used.end(), it.key()) == used.end())
      fail(fmt::format("{}: /assets names \"{}\", which is not in the folder", (root / kIndexFile).string(), it.key()));

  // The first non-empty name wins: --name, then the index, then the output's file name with its
  // extension, so out/ui.pkg gives "ui.pkg".
  std::string name = o.name;
  if (name.empty()) name = index.value("name", std::string());
  if (name.empty()) name = fs::path(o.out).filename().string();
  try {
    // The only write, reached after all inputs have been read and checked, so a bad source file
    // leaves the output untouched.
    engine::writeAssetPackage(o.out, name, inputs);
  } catch (const engine::AssetPackageError& e) {
    fail(e.what());
  }
  std::cout << "package \"" << name << "\": " << inputs.size() << " assets -> " << o.out << "\n";
}

void manifest(const AssetsOptions& o) {
  engine::log::setEnabled(false);
  const std::string text = readAll(o.source);
  try {
    // Parsing serves only as a check; the package gets the text exactly as it was read.
    engine::AssetManifest::parse(text, o.source);
  } catch (const engine::ContentError& e) {
    fail(e.what());
  }
  const std::string name = o.name.empty() ? fs::path(o.out).filename().string() : o.name;
  // The entry takes the standard name whatever the description file is called; --name changes only
  // the package's name.
  engine::AssetInput a{std::string(engine::AssetManifest::StandardName), engine::AssetKind::Manifest,
                       std::string(engine::AssetManifest::StandardName) + ".json", text};
  try {
    engine::writeAssetPackage(o.out, name, {a});
  } catch (const engine::AssetPackageError& e) {
    fail(e.what());
  }
  std::cout << "manifest package \"" << name << "\" -> " << o.out << "\n";
}

void list(const AssetsOptions& o) {
  engine::log::setEnabled(false);
  // Declared outside the try so that the handler can unload it. It is still null when loading
  // itself threw.
  engine::AssetPackage* p = nullptr;
  try {
    p = engine::AssetPackage::LoadFromFile(o.package);
    std::cout << "package \"" << p->name() << "\"\n";
    std::cout << "name\ttype\tentry\tbytes\n";
    // The size is that of the bytes readEntry() returns, so listing reads each entry. One that
    // fails to read ends the list after the rows before it were printed.
    for (const auto& e : p->entries())
      std::cout << e.name << "\t" << engine::assetKindName(e.kind) << "\t" << e.path << "\t" << p->readEntry(e).size() << "\n";
    std::cout << p->entries().size() << " assets\n";
  } catch (const engine::AssetPackageError& e) {
    // Unloading comes first because fail() does not return.
    if (p) p->Unload(true);
    fail(e.what());
  }
  p->Unload(true);
}

}  // namespace

void addAssetsCommand(CLI::App& app) {
  // The options are bound to these fields and the callbacks run during parsing, after this
  // function has returned. The copies of the pointer held by the callbacks keep the fields alive
  // until then.
  auto o = std::make_shared<AssetsOptions>();
  CLI::App* assets = app.add_subcommand("assets", "Build, describe and list asset packages.");
  assets->require_subcommand(1);

  CLI::App* b = assets->add_subcommand("build", "Build the package OUT_FILE from the files of SRC_DIR.");
  b->add_option("SRC_DIR", o->source, "the folder of assets (with an optional assets.json)")->required()->check(CLI::ExistingDirectory);
  b->add_option("OUT_FILE", o->out, "the package file to write")->required();
  b->add_option("--name", o->name, "the package's name (default: assets.json's name, else OUT_FILE's file name)");
  b->callback([o] { build(*o); });

  CLI::App* m = assets->add_subcommand("manifest", "Build the manifest package OUT from the description DESC.json.");
  m->add_option("DESC", o->source, "the manifest description (JSON: packages and variants)")->required()->check(CLI::ExistingFile);
  m->add_option("OUT", o->out, "the manifest package file to write")->required();
  m->add_option("--name", o->name, "the package's name (default: OUT's file name)");
  m->callback([o] { manifest(*o); });

  CLI::App* l = assets->add_subcommand("list", "Print the index of PACKAGE.");
  l->add_option("PACKAGE", o->package, "the package file")->required()->check(CLI::ExistingFile);
  l->callback([o] { list(*o); });
}
