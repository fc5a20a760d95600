/*
 * Converts loosely typed script lists into typed arrays, checking the entries it reads except in
 * CreateList, which copies them as they are. integerAt serves the grid and the integer list;
 * coordinate serves the points through positions, which both point builders share with a flag for
 * the entry kind. An entry of the wrong kind throws, and the message gives its position counted
 * from 1, as Lua tables count.
 */
#include "frame/ctype_factory.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "frame/lua_util.h"

namespace frame {

namespace {

int integerAt(const engine::ValueList& list, std::size_t i, const char* what) {
  const engine::Value& v = list[i];
  if (v.kind() == engine::ValueKind::Int) return static_cast<int>(v.asInt());
  // 3.0 passes as 3, while 3.5 falls through to the throw, and so does NaN, which never equals
  // itself. Text is refused here, unlike in coordinate.
  if (v.kind() == engine::ValueKind::Number && std::nearbyint(v.asNumber()) == v.asNumber())
    return static_cast<int>(v.asNumber());
  throw std::invalid_argument(std::string(what) + ": entry " + std::to_string(i + 1) + " is not an integer (" +
                              v.describe() + ")");
}

// One coordinate of a pair: an integer or a number, or a text holding one.
float coordinate(const engine::Value& v, bool integer, std::size_t pair, const char* what) {
  const std::string where = std::string(what) + ": pair " + std::to_string(pair + 1);
  if (integer) {
    // A std::exception from GetIntByLua is replaced by one that names the pair and the value it
    // holds.
    try {
      return static_cast<float>(LuaUtil::GetIntByLua(v));
    } catch (const std::exception&) {
      throw std::invalid_argument(where + " holds " + v.describe() + ", not an integer");
    }
  }
  if (v.isNumber()) return static_cast<float>(v.asNumber());
  if (v.kind() == engine::ValueKind::String) {
    const std::string& s = v.asString();
    std::size_t used = 0;
    try {
      const float f = std::stof(s, &used);
      // stof stops at the first character it cannot use, so the whole text must be consumed: "1.5"
      // gives 1.5, but "1.5x" uses 3 of 4 characters and reaches the throw at the end. Text that
      // stof rejects outright gets there too, through the empty catch.
      if (used == s.size()) return f;
    } catch (const std::exception&) {
    }
  }
  throw std::invalid_argument(where + " holds " + v.describe() + ", not a number");
}

std::optional<std::vector<glm::vec3>> positions(const std::optional<engine::ValueList>& data, bool integer,
                                                const char* what) {
  if (!data || data->empty()) return std::nullopt;
  std::vector<glm::vec3> out;
  out.reserve(data->size());
  for (std::size_t i = 0; i < data->size(); ++i) {
    const engine::Value& pair = (*data)[i];
    // Entries past the second are ignored. One bad pair throws and discards the points built so
    // far.
    if (pair.kind() != engine::ValueKind::List || pair.asList().size() < 2)
      throw std::invalid_argument(std::string(what) + ": pair " + std::to_string(i + 1) +
                                  " is not a table with entries 1 and 2");
    const engine::ValueList& p = pair.asList();
    // Entry 1 is the row (y), entry 2 the column (x).
    out.emplace_back(coordinate(p[1], integer, i, what), coordinate(p[0], integer, i, what), 0.0f);
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::vector<int>>> CTypeFactory::Create2x2Int(const std::optional<engine::ValueList>& val) {
  if (!val || val->size() < 2) return std::nullopt;
  const int rows = integerAt(*val, 0, "Create2x2Int");
  const int cols = integerAt(*val, 1, "Create2x2Int");
  // The product is taken in long long because 65536 x 65536 would overflow a 32-bit int before the
  // comparison. Negative counts are refused ahead of the casts below, which would turn them into
  // huge sizes.
  if (rows < 0 || cols < 0 || static_cast<long long>(rows) * cols > kMaxGridCells)
    throw std::invalid_argument("Create2x2Int: cannot make a grid of " + std::to_string(rows) + " x " +
                                std::to_string(cols));
  std::vector<std::vector<int>> grid(static_cast<std::size_t>(rows), std::vector<int>(static_cast<std::size_t>(cols), 0));
  // Elements start at index 2, past the two counts. The input {2, 3, 7, 8, 9, 4} gives the rows 7
  // 8 9 and 4 0 0, the last two cells keeping their initial 0. Surplus elements are neither stored
  // nor checked.
  std::size_t next = 2;
  for (auto& row : grid)
    for (int& cell : row) {
      if (next >= val->size()) return grid;
      cell = integerAt(*val, next, "Create2x2Int");
      ++next;
    }
  return grid;
}

std::vector<int> CTypeFactory::CreateIntList(const std::optional<engine::ValueList>& val) {
  std::vector<int> out;
  // A missing list gives an empty vector here, not nullopt as in CreateList.
  if (!val) return out;
  out.reserve(val->size());
  for (std::size_t i = 0; i < val->size(); ++i) out.push_back(integerAt(*val, i, "CreateIntList"));
  return out;
}

engine::ValueList CTypeFactory::CreateList() { return {}; }

std::optional<engine::ValueList> CTypeFactory::CreateList(const std::optional<engine::ValueList>& val) {
  if (!val || val->empty()) return std::nullopt;
  return *val;
}

std::optional<std::vector<glm::vec3>> CTypeFactory::CreatePosition(const std::optional<engine::ValueList>& data) {
  return positions(data, true, "CreatePosition");
}

std::optional<std::vector<glm::vec3>> CTypeFactory::CreatePositionFloat(const std::optional<engine::ValueList>& data) {
  return positions(data, false, "CreatePositionFloat");
}

void CTypeFactory::bind(engine::TypeRegistry::Builder<CTypeFactory>& c) {
  using Values = const std::optional<engine::ValueList>&;
  c.script();
  c.staticMethod("Create2x2Int", &Create2x2Int);
  c.staticMethod("CreateIntList", &CreateIntList);
  // The bare name is ambiguous, so each cast picks one overload; both go under the same script
  // name.
  c.staticMethod("CreateList", static_cast<engine::ValueList (*)()>(&CreateList));
  c.staticMethod("CreateList", static_cast<std::optional<engine::ValueList> (*)(Values)>(&CreateList));
  c.staticMethod("CreatePosition", &CreatePosition);
  c.staticMethod("CreatePositionFloat", &CreatePositionFloat);
}

}  // namespace frame
