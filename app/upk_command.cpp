// `luahost upk pack|unpack|list`: the content tools' side of UPK archives. A bad archive exits with 2
// and one line naming what is wrong; an I/O failure exits with 1.
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "app/commands.h"
#include "app/progress_bar.h"
#include "delivery/upk_folder_change.h"
#include "engine/core/input.h"
#include "engine/core/log.h"

namespace {

struct UpkOptions {
  std::string source;
  std::string archive;
  std::string folder;
  bool keep = false;
  bool quiet = false;
  std::string logLevel;
};

using app::ProgressBar;

// A stored path as one printable field: archives are outside input, and a path holding a newline, a
// tab or a terminal escape must not forge lines or columns of the listing or drive the terminal.
// Backslash, control characters (C0, DEL, C1) and bytes that are not UTF-8 are written as escapes.
std::string printable(const std::string& path) {
  std::string out;
  const auto hex = [&](unsigned char b) { out += fmt::format("\\x{:02x}", b); };
  for (std::size_t i = 0; i < path.size();) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      hex(c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // One UTF-8 sequence, kept whole when it is well formed and no C1 control (U+0080..U+009F).
      const std::size_t n = (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 1;
      const std::string_view sequence = std::string_view(path).substr(i, n);
      const bool c1 = c == 0xc2 && sequence.size() == 2 && static_cast<unsigned char>(sequence[1]) < 0xa0;
      if (sequence.size() != n || n == 1 || c1 || !engine::isValidUtf8(sequence)) {
        hex(c);
        ++i;
        continue;
      }
      out.append(path, i, n);
      i += n;
      continue;
    }
    ++i;
  }
  return out;
}

// The archive code logs each file; the tools keep that off unless a level is asked for.
void setLog(const UpkOptions& o) {
  if (o.logLevel.empty()) {
    engine::log::setEnabled(false);
  } else if (!engine::log::forceLevel(o.logLevel)) {
    std::cerr << "luahost upk: unknown log level: " << o.logLevel << "\n";
    throw CLI::RuntimeError(2);
  }
}

template <class F>
void runReported(F&& work) {
  try {
    work();
  } catch (const delivery::UpkError& e) {
    std::cerr << "luahost upk: " << e.what() << "\n";
    throw CLI::RuntimeError(e.kind() == delivery::UpkError::Kind::BadArchive ? 2 : 1);
  }
}

void addCommon(CLI::App* cmd, UpkOptions& o) {
  cmd->add_flag("--quiet", o.quiet, "no progress bar");
  cmd->add_option("--log-level", o.logLevel, "show the archive log at this level (info lists every file)");
}

}  // namespace

void addUpkCommand(CLI::App& app) {
  auto o = std::make_shared<UpkOptions>();
  CLI::App* upk = app.add_subcommand("upk", "Pack, unpack and list UPK archives (scene hotfix packages).");
  upk->require_subcommand(1);

  CLI::App* pack = upk->add_subcommand("pack", "Pack the folder SRC into the archive OUT.");
  pack->add_option("SRC", o->source, "the folder to pack")->required()->check(CLI::ExistingDirectory);
  pack->add_option("OUT", o->archive, "the archive to write (replaced when complete)")->required();
  addCommon(pack, *o);
  pack->callback([o] {
    setLog(*o);
    ProgressBar bar("packing", !o->quiet);
    runReported([&] { delivery::UPKFolderChange::PackFolder(o->source, o->archive, bar.delegate()); });
  });

  CLI::App* unpack = upk->add_subcommand(
      "unpack", "Unpack ARCHIVE into DEST (one folder level less than stored), then delete ARCHIVE.");
  unpack->add_option("ARCHIVE", o->archive, "the archive to unpack")->required()->check(CLI::ExistingFile);
  unpack->add_option("DEST", o->folder, "the output folder")->required();
  unpack->add_flag("--keep", o->keep, "keep the archive after unpacking");
  addCommon(unpack, *o);
  unpack->callback([o] {
    setLog(*o);
    ProgressBar bar("unpacking", !o->quiet);
    runReported([&] { delivery::UPKFolderChange::Unpack(o->archive, o->folder, bar.delegate(), !o->keep); });
  });

  CLI::App* list = upk->add_subcommand("list", "Print the entry table of ARCHIVE.");
  list->add_option("ARCHIVE", o->archive, "the archive to read")->required()->check(CLI::ExistingFile);
  list->callback([o] {
    engine::log::setEnabled(false);
    runReported([&] {
      const auto table = delivery::UPKFolderChange::ReadTable(o->archive);
      std::int64_t total = 0;
      std::cout << "id\tstartPos\tsize\tpath\tunpacked as\n";
      for (const auto& e : table) {
        std::cout << e.id << "\t" << e.startPos << "\t" << e.size << "\t" << printable(e.path) << "\t"
                  << printable(delivery::UPKFolderChange::UnpackedPath(e.path)) << "\n";
        total += e.size;
      }
      std::cout << table.size() << " entries, " << total << " bytes\n";
    });
  });
}
