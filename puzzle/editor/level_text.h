// Writing and reading the level file's lines. The writer appends only integers it formats itself and
// fixed texts, so nothing a designer types reaches the Lua source the game runs. The reader takes the
// level table the scripts built (script values) and turns its entries back into integers; every
// failure is a LevelReadError that names the entry.
#pragma once

#include <charconv>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/value.h"
#include "puzzle/script_table.h"

namespace lc {

// ---- writing ----

// Appends the decimal text of `v` ("-" for negatives).
inline void appendInt(std::string& out, int v) {
  char buf[12];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// "{a,b}" with the values in order.
void appendList(std::string& out, std::initializer_list<int> values);

// One line of a per-view family: `name`, the view suffix (nothing for view 0), " = {", the elements
// separated by ",", "}". A view without elements writes no line: the line is taken back when it is
// finished with none.
class FamilyLine {
 public:
  FamilyLine(std::string& out, std::string_view name, int view);
  FamilyLine(const FamilyLine&) = delete;
  FamilyLine& operator=(const FamilyLine&) = delete;
  ~FamilyLine() { finish(); }
  // Starts an element (the separator before all but the first); append its text to out() after.
  std::string& element() {
    if (count_++ > 0) out_ += ',';
    return out_;
  }
  void finish();

 private:
  std::string& out_;
  std::size_t start_;
  std::size_t count_ = 0;
  bool done_ = false;
};

// ---- reading ----

class LevelReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using puzzle::entry;
using puzzle::field;
using puzzle::isTable;
// The entries 1, 2, ... of a script table up to the first absent one.
std::vector<const engine::Value*> elements(const engine::Value& table, const std::string& where);
// Every (whole-number key, value) pair of a script table, in key order for lists.
std::vector<std::pair<int, const engine::Value*>> numberedPairs(const engine::Value& table, const std::string& where);
// The text of the script value as a decimal integer: false when it is none.
bool toInt(const engine::Value& v, int& out);
[[noreturn]] void failInteger(const engine::Value* v, const std::string& where);
// The text of the script value as a decimal integer; LevelReadError naming `where` otherwise.
inline int integer(const engine::Value* v, const std::string& where) {
  int out = 0;
  if (!v || !toInt(*v, out)) failInteger(v, where);
  return out;
}
// The same with the place named only on failure: `where()` makes its text.
template <class Where>
  requires std::is_invocable_r_v<std::string, Where>
int integer(const engine::Value* v, Where&& where) {
  int out = 0;
  if (!v || !toInt(*v, out)) failInteger(v, where());
  return out;
}
// The lines of a per-view family present in the table: (view, value) for the key `name` (view 0) and
// `name` followed by a view number, by ascending view. Every line is found, also after a view that
// has none.
std::vector<std::pair<int, const engine::Value*>> family(const engine::Value& table, std::string_view name);
[[noreturn]] void failTable(const engine::Value& v, const std::string& where);
// Entries 1..out.size() of a table element as integers; `where()` names the element in errors.
template <class Where>
  requires std::is_invocable_r_v<std::string, Where>
void integers(const engine::Value& element, std::span<int> out, Where&& where) {
  if (!isTable(element)) failTable(element, where());
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = integer(entry(element, i + 1), [&] { return where() + "[" + std::to_string(i + 1) + "]"; });
}

}  // namespace lc
