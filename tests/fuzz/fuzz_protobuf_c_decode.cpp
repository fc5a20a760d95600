// Feeds arbitrary bytes to protobuf.c's decoders: the callback decoder behind protobuf.decode (with
// every nested message read), the field readers and the pattern reader. They must read, or refuse,
// never crash or allocate without bound.
#include "tests/fuzz/script_fuzz.h"

const char* const fuzzing::kSetup = R"lua(
    local c = require "protobuf.c"
    local protobuf = require "protobuf"
    local f = assert(io.open(SETS .. "addressbook.pb", "rb"))
    local set = f:read("*a")
    f:close()
    protobuf.register(set)
    local env = c._env_new()
    keepEnv = c._gc(env)
    c._env_register(env, set)
    local pattern = c._pattern_new(env, "tutorial.Kinds", "@i32 %d s %s who %m many %D f64 %x f32 %p names %S")
    local types = { "tutorial.AddressBook", "tutorial.Kinds", "tutorial.Person" }
    function fuzz(bytes)
      if #bytes == 0 then return end
      local selector = bytes:byte(1)
      local body = bytes:sub(2)
      local typename = types[selector % #types + 1]
      if selector >= 128 then
        local r = c._rmessage_new(env, typename, body)
        if r then
          c._rmessage_size(r, "person")
          c._rmessage_integer(r, "i32")
          c._rmessage_string(r, "kind")
          local who = c._rmessage_message(r, "who")
          if who then c._rmessage_string(who, "name") end
          c._rmessage_delete(r)
        end
        c._pattern_unpack(pattern, "ismDxpS", 7, body)
      else
        local t = protobuf.decode(typename, body)
        if t then pcall(protobuf.extract, t) end
      end
    end
  )lua";
