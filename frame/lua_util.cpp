/*
 * Turns script values into ints, vectors and rectangles, throwing LuaUtilError when a value
 * doesn't fit. The list readers first check the table's shape through entries, then pass each
 * element to GetIntByLua, so the accepted number forms are the same everywhere. Nothing is clamped
 * or rounded.
 */
#include "frame/lua_util.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace frame {

namespace {

// Entries 1..n of a script table, or the reader's "data == null" error.
const engine::ValueList& entries(const engine::Value& data, std::size_t n, const char* reader) {
  // A longer list passes and its extra entries are ignored; a non-list and a short list give the
  // same error.
  if (data.kind() != engine::ValueKind::List || data.asList().size() < n)
    throw LuaUtilError(std::string("[LuaUtil >> [") + reader + "]] data == null ");
  return data.asList();
}

bool parseInt(std::string_view text, int& out) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // from_chars accepts neither leading spaces nor a plus sign, so both are removed first: " +12 "
  // is parsed as "12".
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be consumed: "12.0" stops at the dot and fails, as do "12abc", blank text
  // and values beyond int.
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int LuaUtil::GetIntByLua(const engine::Value& v) {
  switch (v.kind()) {
    case engine::ValueKind::Nil: throw LuaUtilError("[LuaUtil >> [GetIntByLua]] v == null ");
    case engine::ValueKind::Int: {
      const std::int64_t i = v.asInt();
      if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max()) return static_cast<int>(i);
      break;
    }
    case engine::ValueKind::Number: {
      // A script number prints without a fraction when it is whole, and then parses.
      const double d = v.asNumber();
      // The range is tested before the cast because converting an out-of-range double to int is
      // undefined. 12.0 gives 12, while 12.5, NaN and infinities fall through to the final throw.
      if (std::isfinite(d) && std::trunc(d) == d && d >= std::numeric_limits<int>::min() &&
          d <= std::numeric_limits<int>::max())
        return static_cast<int>(d);
      break;
    }
    case engine::ValueKind::String: {
      int out = 0;
      if (parseInt(v.asString(), out)) return out;
      break;
    }
    default: break;
  }
  throw LuaUtilError("[LuaUtil >> [GetIntByLua]] v != number ");
}

glm::ivec2 LuaUtil::GetVector2ByList(const engine::Value& data) {
  const engine::ValueList& e = entries(data, 2, "GetVector2ByList");
  // Script entry 1 is e[0]. A bad element throws GetIntByLua's message, not this reader's.
  return {GetIntByLua(e[0]), GetIntByLua(e[1])};
}

glm::ivec3 LuaUtil::GetVector3ByList(const engine::Value& data) {
  const engine::ValueList& e = entries(data, 3, "GetVector3ByList");
  return {GetIntByLua(e[0]), GetIntByLua(e[1]), GetIntByLua(e[2])};
}

engine::Rect LuaUtil::GetRectByList(const engine::Value& data) {
  const engine::ValueList& e = entries(data, 4, "GetRectByList");
  // Elements are read as ints before widening, so a fraction such as 1.5 throws; magnitudes above
  // 16777216 may round in a float.
  return {static_cast<float>(GetIntByLua(e[0])), static_cast<float>(GetIntByLua(e[1])),
          static_cast<float>(GetIntByLua(e[2])), static_cast<float>(GetIntByLua(e[3]))};
}

RectInt LuaUtil::GetRectIntByList(const engine::Value& data) {
  // The integer form shares the rectangle's message.
  const engine::ValueList& e = entries(data, 4, "GetRectByList");
  return {GetIntByLua(e[0]), GetIntByLua(e[1]), GetIntByLua(e[2]), GetIntByLua(e[3])};
}

}  // namespace frame
