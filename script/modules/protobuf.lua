-- protobuf: protobuf messages as Lua tables, over the native protobuf.c. Types are registered from
-- compiled FileDescriptorSets; names have no leading dot ("tutorial.Person").
--
--   local protobuf = require "protobuf"
--   protobuf.register(descriptorSetBytes)
--   local bytes = protobuf.encode("tutorial.Person", { name = "Alice", id = 12345 })
--   local person = protobuf.decode("tutorial.Person", bytes)   -- or false, error text
--
-- Decoded messages read missing fields as their defaults through a metatable, and nested messages
-- are read when first touched; protobuf.extract turns a result into plain tables (LuaJIT's pairs
-- does not see through metatables).
local c = require "protobuf.c"

local setmetatable, getmetatable, rawget, rawset, pairs, ipairs, type, error, tostring, pcall =
  setmetatable, getmetatable, rawget, rawset, pairs, ipairs, type, error, tostring, pcall
local concat = table.concat

local M = {}

local env = c._env_new()
-- Frees the env, and what was made from it, with this module.
local gc = c._gc(env)
M.GC = gc

local REPEATED, MESSAGE, BOOL = 128, 6, 3

---------------------------------------------------------------- registering

function M.register(bytes)
  c._env_register(env, bytes)
end

function M.register_file(path)
  local f = assert(io.open(path, "rb"))
  local bytes = f:read("*a")
  f:close()
  c._env_register(env, bytes)
end

function M.check(typename, field)
  if field == nil then return c._env_type(env, typename) end
  return c._env_type(env, typename, field)
end

function M.lasterror()
  return c._last_error(env)
end

function M.enum_id(enum, name)
  return c._env_enum_id(env, enum, name)
end

---------------------------------------------------------------- encoding

-- The writer of each type code; enums go by name (a number finds no name and fails).
local writers = {
  [1] = c._wmessage_integer,
  [2] = c._wmessage_real,
  [3] = function(w, k, v) c._wmessage_integer(w, k, v and 1 or 0) end,
  [4] = function(w, k, v) c._wmessage_string(w, k, tostring(v)) end,
  [5] = c._wmessage_string,
  [7] = c._wmessage_int64,
  [8] = c._wmessage_int32,
  [9] = c._wmessage_string,
  [10] = c._wmessage_int52,
  [11] = c._wmessage_uint52,
}

local lazy = {}  -- the metatable of nested messages not read yet
local expand

local encodeMessage

local function encodeField(w, typename, key, v)
  local code, sub = c._env_type(env, typename, key)
  if code == 0 then error(key, 0) end
  if code >= REPEATED then
    local base = code - REPEATED
    if base == MESSAGE then
      for _, e in ipairs(v) do encodeMessage(c._wmessage_message(w, key), sub, e) end
    else
      local write = writers[base]
      for _, e in ipairs(v) do write(w, key, e) end
    end
  elseif code == MESSAGE then
    encodeMessage(c._wmessage_message(w, key), sub, v)
  else
    writers[code](w, key, v)
  end
end

function encodeMessage(w, typename, tbl)
  if getmetatable(tbl) == lazy then expand(tbl) end
  for k, v in pairs(tbl) do encodeField(w, typename, k, v) end
end

local function finish(w, ok, ...)
  c._wmessage_delete(w)
  if not ok then error((...), 0) end
  return ...
end

function M.encode(typename, tbl, fn, ...)
  local w = c._wmessage_new(env, typename)
  if not w then error("protobuf.encode: unknown type " .. tostring(typename), 2) end
  local ok, err = pcall(encodeMessage, w, typename, tbl)
  if not ok then
    c._wmessage_delete(w)
    error(err, 0)
  end
  if fn then
    local ptr, len = c._wmessage_buffer(w)
    return finish(w, pcall(fn, ptr, len, ...))
  end
  local s = c._wmessage_buffer_string(w)
  c._wmessage_delete(w)
  return s
end

---------------------------------------------------------------- decoding

local defaultMeta

local function decodeInto(t, typename, buf, len)
  return c._decode(env, function(sub, bytes) return setmetatable({ sub, bytes }, lazy) end, t, typename, buf, len)
end

function expand(t)
  local typename, bytes = rawget(t, 1), rawget(t, 2)
  rawset(t, 1, nil)
  rawset(t, 2, nil)
  setmetatable(t, nil)
  if not decodeInto(t, typename, bytes) then error(c._last_error(env), 2) end
  setmetatable(t, defaultMeta(typename))
end

lazy.__index = function(t, k)
  expand(t)
  return t[k]
end
lazy.__newindex = function(t, k, v)
  expand(t)
  t[k] = v
end

-- The readers of each type code's default, from a reader of an empty message.
local defaultReaders = {
  [1] = c._rmessage_integer,
  [2] = c._rmessage_real,
  [3] = function(r, k) return c._rmessage_integer(r, k) ~= 0 end,
  [4] = c._rmessage_string,
  [5] = c._rmessage_string,
  [7] = c._rmessage_int64,
  [8] = c._rmessage_int32,
  [9] = c._rmessage_string,
  [10] = c._rmessage_int52,
  [11] = c._rmessage_uint52,
}

local metas, emptyReaders, readOnly = {}, {}, {}

local function emptyReader(typename)
  local r = emptyReaders[typename]
  if not r then
    r = c._rmessage_new(env, typename, "")
    c._add_rmessage(gc, r)
    emptyReaders[typename] = r
  end
  return r
end

-- A message that is not there reads as its defaults and takes no writes.
local function readOnlyDefault(typename)
  local d = readOnly[typename]
  if not d then
    local index = defaultMeta(typename).__index
    d = setmetatable({}, {
      __index = function(_, k)
        local v = index(nil, k)
        return v
      end,
      __newindex = function() error("protobuf: a default message is read-only", 2) end,
    })
    readOnly[typename] = d
  end
  return d
end

function defaultMeta(typename)
  local m = metas[typename]
  if m then return m end
  local scalars = {}
  m = {
    __index = function(t, k)
      local v = scalars[k]
      if v ~= nil then return v end
      local code, sub = c._env_type(env, typename, k)
      if code == 0 then return nil end
      if code >= REPEATED then
        -- A missing repeated field is an empty array of the message's own.
        v = {}
        if t then rawset(t, k, v) end
        return v
      end
      if code == MESSAGE then return readOnlyDefault(sub) end
      v = defaultReaders[code](emptyReader(typename), k)
      scalars[k] = v
      return v
    end,
  }
  metas[typename] = m
  return m
end

function M.decode(typename, buf, len)
  local t = {}
  if not decodeInto(t, typename, buf, len) then return false, c._last_error(env) end
  return setmetatable(t, defaultMeta(typename))
end

-- Missing fields of `tbl` (a new table when nil) read as the defaults of `typename`.
function M.default(typename, tbl)
  return setmetatable(tbl or {}, defaultMeta(typename))
end

-- A decoded message as plain tables: nested messages read, metatables gone.
function M.extract(tbl)
  if getmetatable(tbl) == lazy then expand(tbl) end
  setmetatable(tbl, nil)
  for _, v in pairs(tbl) do
    if type(v) == "table" then M.extract(v) end
  end
  return tbl
end

---------------------------------------------------------------- patterns

-- The pattern letter of each type code (upper case for repeated fields); enums as numbers.
local letters = { "i", "r", "b", "i", "s", "m", "x", "p", "s", "d", "u" }
local patterns = {}

local function compile(pattern)
  local p = patterns[pattern]
  if p then return p end
  local words = {}
  for w in pattern:gmatch("%S+") do words[#words + 1] = w end
  local message = table.remove(words, 1)
  local cfmt, lfmt = {}, {}
  for i, name in ipairs(words) do
    local code = c._env_type(env, message, name)
    if code == 0 then error("protobuf: " .. tostring(message) .. " has no field " .. name, 3) end
    local letter = letters[code % REPEATED]
    if code >= REPEATED then letter = letter:upper() end
    cfmt[i] = name .. " %" .. letter
    lfmt[i] = letter
  end
  local luafmt = concat(lfmt)
  local cobj = c._pattern_new(env, message, "@" .. concat(cfmt, " "))
  c._add_pattern(gc, cobj)
  p = { cobj, luafmt, c._pattern_size(luafmt) }
  patterns[pattern] = p
  return p
end

function M.pack(pattern, ...)
  local p = compile(pattern)
  return c._pattern_pack(p[1], p[2], p[3], ...)
end

function M.unpack(pattern, buf, len)
  local p = compile(pattern)
  return c._pattern_unpack(p[1], p[2], p[3], buf, len)
end

return M
