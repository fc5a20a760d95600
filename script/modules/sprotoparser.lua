-- sprotoparser: compiles sproto schema text into the binary schema sproto.core.newproto reads.
--
--   local bin = require("sprotoparser").parse([[
--   .Person { name 0 : string  age 1 : integer  phones 2 : *Phone(number) }
--   .Phone { number 0 : string  kind 1 : integer }
--   login 1 { request { user 0 : string } response { ok 0 : boolean } }
--   ]], "schema.sproto")
--
-- Types are `.Name { ... }` (nested types are named Outer.Inner), fields `name tag : [*]type`, with
-- `(key)` for an array kept by a field of its elements, `()` for a map of a two-field type and `(N)`
-- for an integer with N decimals; protocols are `name tag { request X response Y }`, where X and Y
-- are type names or inline `{ ... }` bodies (`response nil` for a reply without content).
local lpeg = require "lpeg"

local P, S, R, C, Ct, Cc, Cp, Cmt, V = lpeg.P, lpeg.S, lpeg.R, lpeg.C, lpeg.Ct, lpeg.Cc, lpeg.Cp, lpeg.Cmt, lpeg.V
local floor, format, char, concat, sort = math.floor, string.format, string.char, table.concat, table.sort
local ipairs, pairs, tonumber, error, type = ipairs, pairs, tonumber, error, type

---------------------------------------------------------------- grammar

-- The furthest point the grammar reached: where a syntax error is reported.
local furthest = 1
local mark = Cmt(P(true), function(_, pos)
  if pos > furthest then furthest = pos end
  return true
end)

local comment = P"#" * (1 - P"\n") ^ 0
local blank = (S" \t\r\n" + comment) ^ 0
local function token(p) return blank * mark * p end

local alpha = R("az", "AZ", "__")
local alnum = R("az", "AZ", "09", "__")
local NAME = alpha * alnum ^ 0
local TYPENAME = NAME * (P"." * NAME) ^ 0
local DIGITS = R"09" ^ 1
local function keyword(w) return P(w) * -alnum end

local NIL = {}  -- `response nil`

-- {"field", pos, name, tag, "*" or "", typename, "key" | "digits" | "" | false}
local field = Ct(Cc"field" * Cp() * token(C(NAME)) * token(C(DIGITS) / tonumber) * token(P":") *
  token(C(P"*" ^ -1)) * token(C(TYPENAME)) *
  (token(P"(") * token(C(NAME + DIGITS) + Cc"") * token(P")") + Cc(false)))

-- {"type", pos, name, {items}}
local typedef = P{
  "T",
  T = Ct(Cc"type" * Cp() * token(P".") * C(NAME) * token(P"{") * Ct((V"T" + field) ^ 0) * token(P"}")),
}

local body = token(P"{") * Ct((typedef + field) ^ 0) * token(P"}")
-- {pos, "request" | "response", typename | NIL | {items}}
local part = Ct(Cp() * token(C(keyword"request" + keyword"response")) *
  (token(keyword"nil") * Cc(NIL) + token(C(TYPENAME)) + body))
-- {"protocol", pos, name, tag, {parts}}
local protocol = Ct(Cc"protocol" * Cp() * token(C(NAME)) * token(C(DIGITS) / tonumber) * token(P"{") *
  Ct(part ^ 0) * token(P"}"))

local schema = Ct((typedef + protocol) ^ 0) * blank * mark * -1

---------------------------------------------------------------- meaning

local builtin = { integer = 0, boolean = 1, string = 2, binary = 2, double = 3 }

local function fail(text, ...) error(format(text, ...), 0) end

local function collect(ast)
  local types, protocols = {}, {}

  local function addType(node, prefix)
    local full = prefix and (prefix .. "." .. node[3]) or node[3]
    if types[full] then fail("redefine type %s", full) end
    local t = { name = full, fields = {} }
    types[full] = t
    local names, tags = {}, {}
    for _, item in ipairs(node[4]) do
      if item[1] == "type" then
        addType(item, full)
      else
        local name, tag = item[3], item[4]
        if names[name] then fail("redefine %s in type %s", name, full) end
        if tags[tag] then fail("redefine tag %d in type %s", tag, full) end
        names[name], tags[tag] = true, true
        t.fields[#t.fields + 1] = { name = name, tag = tag, array = item[5] == "*", typename = item[6], extra = item[7] }
      end
    end
  end

  local protocolNames, protocolTags = {}, {}
  for _, node in ipairs(ast) do
    if node[1] == "type" then
      addType(node)
    else
      local name, tag = node[3], node[4]
      if protocolTags[tag] then fail("redefined protocol tag %d at %s", tag, name) end
      if protocolNames[name] then fail("redefine protocol name %s", name) end
      protocolTags[tag], protocolNames[name] = true, true
      local p = { name = name, tag = tag }
      for _, part in ipairs(node[5]) do
        local kind, value = part[2], part[3]
        if p[kind] ~= nil or (kind == "response" and p.confirm) then fail("redefine %s in protocol %s", kind, name) end
        if value == NIL then
          if kind ~= "response" then fail("Undefined type nil in protocol %s", name) end
          p.confirm = true
        elseif type(value) == "string" then
          p[kind] = value
        else
          addType({ "type", part[1], kind, value }, name)
          p[kind] = name .. "." .. kind
        end
      end
      protocols[#protocols + 1] = p
    end
  end
  return types, protocols
end

-- A type name used inside `scope`: looked up from the innermost scope outwards.
local function resolve(types, scope, name)
  while scope do
    local full = scope .. "." .. name
    if types[full] then return full end
    scope = scope:match("^(.*)%.[^.]*$")
  end
  return types[name] and name or nil
end

local function check(types, protocols)
  for tname, t in pairs(types) do
    sort(t.fields, function(a, b) return a.tag < b.tag end)
    for _, f in ipairs(t.fields) do
      local b = builtin[f.typename]
      if b then
        f.builtin = b
        if f.typename == "binary" then f.extra_type = 1 end
        if f.extra then
          if f.typename ~= "integer" or not f.extra:match("^%d+$") then
            fail("Invalid decimal %s in type %s", f.extra, tname)
          end
          f.extra_type = tonumber(f.extra)
        end
      else
        local full = resolve(types, tname, f.typename)
        if not full then fail("Undefined type %s in type %s", f.typename, tname) end
        f.struct = full
        local target = types[full]
        if f.extra == "" then
          if not f.array or #target.fields ~= 2 then
            fail("Invalid map definition: %s in type %s, %s needs to be an array of a type with two fields", f.name, tname, full)
          end
          f.map = true
          local a, b = target.fields[1], target.fields[2]
          f.key = (a.tag < b.tag) and a.tag or b.tag
        elseif f.extra then
          if not f.array then fail("Invalid key %s in type %s: %s is not an array", f.extra, tname, f.name) end
          for _, k in ipairs(target.fields) do
            if k.name == f.extra then
              if k.array or not (k.typename == "integer" or k.typename == "string") then
                fail("Invalid key %s in type %s: the key is an integer or a string", f.extra, tname)
              end
              f.key = k.tag
            end
          end
          if not f.key then fail("Invalid key %s in type %s: %s has no field %s", f.extra, tname, full, f.extra) end
        end
      end
    end
  end
  for _, p in ipairs(protocols) do
    for _, kind in ipairs { "request", "response" } do
      if p[kind] and not types[p[kind]] then fail("Undefined type %s in protocol %s", p[kind], p.name) end
    end
  end
end

---------------------------------------------------------------- the binary form

local function u16(n) return char(n % 256, floor(n / 256) % 256) end
local function u32(n)
  if n < 0 then n = n + 4294967296 end
  return char(n % 256, floor(n / 256) % 256, floor(n / 65536) % 256, floor(n / 16777216) % 256)
end

-- A struct from {tag, value} pairs in tag order; values are integers, booleans or data strings.
local function struct(entries)
  local header, data = {}, {}
  local last = -1
  for _, e in ipairs(entries) do
    local tag, v = e[1], e[2]
    if v ~= nil then
      local gap = tag - last - 1
      while gap > 0 do
        local g = gap > 32768 and 32768 or gap
        header[#header + 1] = u16((g - 1) * 2 + 1)
        gap = gap - g
      end
      if type(v) == "boolean" then
        header[#header + 1] = u16(v and 4 or 2)
      elseif type(v) == "number" then
        if v >= 0 and v < 0x7fff then
          header[#header + 1] = u16((v + 1) * 2)
        else
          header[#header + 1] = u16(0)
          data[#data + 1] = u32(4) .. u32(v)
        end
      else
        header[#header + 1] = u16(0)
        data[#data + 1] = u32(#v) .. v
      end
      last = tag
    end
  end
  return u16(#header) .. concat(header) .. concat(data)
end

local function array(items)
  if #items == 0 then return nil end
  local parts = {}
  for i, s in ipairs(items) do parts[i] = u32(#s) .. s end
  return concat(parts)
end

local function encode(types, protocols)
  local names = {}
  for name in pairs(types) do names[#names + 1] = name end
  sort(names)
  local index = {}
  for i, name in ipairs(names) do index[name] = i - 1 end

  local encodedTypes = {}
  for i, name in ipairs(names) do
    local fields = {}
    for j, f in ipairs(types[name].fields) do
      fields[j] = struct {
        { 0, f.name },
        { 1, f.builtin },
        { 2, f.struct and index[f.struct] or f.extra_type },
        { 3, f.tag },
        { 4, f.array or nil },
        { 5, f.key },
        { 6, f.map or nil },
      }
    end
    encodedTypes[i] = struct { { 0, name }, { 1, array(fields) } }
  end

  sort(protocols, function(a, b) return a.tag < b.tag end)
  local encodedProtocols = {}
  for i, p in ipairs(protocols) do
    encodedProtocols[i] = struct {
      { 0, p.name },
      { 1, p.tag },
      { 2, p.request and index[p.request] },
      { 3, p.response and index[p.response] },
      { 4, p.confirm or nil },
    }
  end
  return struct { { 0, array(encodedTypes) }, { 1, array(encodedProtocols) } }
end

---------------------------------------------------------------- the module

local M = {}

function M.parse(text, name)
  name = name or "=text"
  furthest = 1
  local ast = schema:match(text)
  if not ast then
    local line = 1
    for _ in text:sub(1, furthest - 1):gmatch("\n") do line = line + 1 end
    fail("syntax error at [%s] line (%d)", name, line)
  end
  local types, protocols = collect(ast)
  check(types, protocols)
  return encode(types, protocols)
end

return M
