/*
 * Turns integers into Lua table text and script tables back into integers. For writing, a
 * FamilyLine opens a line, its caller appends elements, and finish() closes the line or takes it
 * back. For reading, elements, numberedPairs and family return pointers into the table they were
 * given, so it must outlive their results; toInt judges one value, and the fail functions throw a
 * LevelReadError.
 */
#include "puzzle/editor/level_text.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "frame/lua_util.h"

namespace lc {

void appendList(std::string& out, std::initializer_list<int> values) {
  out += '{';
  bool first = true;
  for (int v : values) {
    if (!first) out += ',';
    first = false;
    appendInt(out, v);
  }
  out += '}';
}

// start_ marks where the line begins, the point finish() cuts back to. A name x gives "x = {" for
// view 0 and "x2 = {" for view 2.
FamilyLine::FamilyLine(std::string& out, std::string_view name, int view) : out_(out), start_(out.size()) {
  out_ += name;
  if (view > 0) appendInt(out_, view);
  out_ += " = {";
}

// The destructor calls this again after an explicit call; done_ makes that second call do nothing.
void FamilyLine::finish() {
  if (done_) return;
  done_ = true;
  if (count_ == 0) out_.resize(start_);
  else out_ += "}\n";
}


namespace {
[[noreturn]] void fail(const std::string& where, const std::string& what) { throw LevelReadError(where + ": " + what); }
}  // namespace

// Both table forms stop at the first gap: entries 1, 2 and 4 give two elements.
std::vector<const engine::Value*> elements(const engine::Value& table, const std::string& where) {
  if (!isTable(table)) fail(where, "is not a table (" + table.describe() + ")");
  std::vector<const engine::Value*> out;
  if (table.kind() == engine::ValueKind::List) {
    for (const engine::Value& v : table.asList()) {
      if (v.isNil()) break;
      out.push_back(&v);
    }
    return out;
  }
  for (std::size_t i = 1;; ++i) {
    const engine::Value* v = entry(table, i);
    if (!v) break;
    out.push_back(v);
  }
  return out;
}

std::vector<std::pair<int, const engine::Value*>> numberedPairs(const engine::Value& table, const std::string& where) {
  if (!isTable(table)) fail(where, "is not a table (" + table.describe() + ")");
  std::vector<std::pair<int, const engine::Value*>> out;
  if (table.kind() == engine::ValueKind::List) {
    const engine::ValueList& l = table.asList();
    // Position 0 holds Lua's entry 1. Gaps are skipped without renumbering, so entries 1 and 3
    // stay 1 and 3.
    for (std::size_t i = 0; i < l.size(); ++i)
      if (!l[i].isNil()) out.emplace_back(static_cast<int>(i + 1), &l[i]);
    return out;
  }
  for (const auto& [k, v] : table.asMap()) out.emplace_back(integer(&k, where + " key"), &v);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

bool toInt(const engine::Value& v, int& out) {
  // The common case, a whole number, without the text round trip.
  if (v.kind() == engine::ValueKind::Int) {
    const std::int64_t i = v.asInt();
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(i);
    return true;
  }
  try {
    out = frame::LuaUtil::GetIntByLua(v);
    return true;
  } catch (const frame::LuaUtilError&) {
    return false;
  }
}

void failInteger(const engine::Value* v, const std::string& where) {
  if (!v) fail(where, "is missing");
  fail(where, "is not a whole number (" + v->describe() + ")");
}

std::vector<std::pair<int, const engine::Value*>> family(const engine::Value& table, std::string_view name) {
  std::vector<std::pair<int, const engine::Value*>> out;
  if (table.kind() != engine::ValueKind::Map) return out;
  for (const auto& [k, v] : table.asMap()) {
    if (k.kind() != engine::ValueKind::String || v.isNil()) continue;
    std::string_view key = k.asString();
    // For the name door, the keys door and door2 give views 0 and 2, while door0, door02 and
    // doorway are passed over.
    if (!key.starts_with(name)) continue;
    key.remove_prefix(name.size());
    int view = 0;
    if (!key.empty()) {
      // The writer's suffixes only: a view number from 1 without leading zeros.
      if (key.front() < '1' || key.front() > '9') continue;
      // The digits must reach the key's end and fit an int, so door2b is passed over as well.
      const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), view);
      if (ec != std::errc() || end != key.data() + key.size()) continue;
    }
    out.emplace_back(view, &v);
  }
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

void failTable(const engine::Value& v, const std::string& where) { fail(where, "is not a table (" + v.describe() + ")"); }

}  // namespace lc
