/*
 * Turns integer text into 64 bits, and reads LuaJIT's 64-bit cdata by calling tostring on it and
 * parsing what it prints. cdataInteger strips the LL or ULL suffix and hands the digits to
 * parseInteger, so both share one range check.
 */
#include "script/modules/lua_args.h"

namespace script::modules {

namespace {

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr int kLuaTypeCdata = 10;

}  // namespace

bool parseInteger(const char* s, std::size_t n, std::uint64_t& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < n && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  int base = 10;
  if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= n) return false;
  std::uint64_t v = 0;
  for (; i < n; ++i) {
    const int d = digitValue(s[i]);
    if (d < 0 || d >= base) return false;
    // Tested before multiplying, so v cannot wrap. In base 10, v = 1844674407370955161 may still
    // take the digit 5, which gives 2^64 - 1, but not 6.
    if (v > (UINT64_MAX - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) return false;
    v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  if (negative && v > (std::uint64_t{1} << 63)) return false;
  // ~v + 1 negates modulo 2^64: "-5" becomes 0xFFFFFFFFFFFFFFFB.
  out = negative ? ~v + 1 : v;
  return true;
}

bool cdataInteger(lua_State* L, int idx, int table, int slot, std::uint64_t& out) {
  if (lua_type(L, idx) != kLuaTypeCdata) return false;
  lua_rawgeti(L, table, slot);
  lua_pushvalue(L, idx);
  lua_call(L, 1, 1);
  std::size_t n = 0;
  const char* s = lua_tolstring(L, -1, &n);
  bool ok = false;
  // Other cdata (pointers, structs, numbers of other types) print otherwise.
  if (s && n > 2 && s[n - 1] == 'L' && s[n - 2] == 'L') {
    n -= (n > 3 && s[n - 3] == 'U') ? 3 : 2;
    ok = parseInteger(s, n, out);
  }
  lua_pop(L, 1);
  return ok;
}

}  // namespace script::modules
