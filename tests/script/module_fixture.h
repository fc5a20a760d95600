// A VM for the protocol modules' tests, with Lua helpers: readSet(name) gives the bytes of a
// descriptor set protoc made from tests/script/proto (or descriptor.proto), same(a, b) compares tables
// deeply, hex(s) is pb.tohex and failure(f, ...) is the message f raises.
#pragma once

#include <fstream>
#include <memory>
#include <string>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>

#include "tests/script/script_fixture.h"

namespace scripttest {

class ModuleTest : public ScriptTest {
 protected:
  ModuleTest() { installHelpers(); }

  void installHelpers() {
    run(std::string("SETS = '") + PROTO_SET_DIR + "/'\n" + R"lua(
      pb = require "pb"
      function readSet(name)
        local f = assert(io.open(SETS .. name .. ".pb", "rb"))
        local data = f:read("*a")
        f:close()
        return data
      end
      function loadSet(name) assert(pb.load(readSet(name)), name) end
      hex = pb.tohex
      function same(a, b)
        if type(a) ~= "table" or type(b) ~= "table" then return a == b end
        for k, v in pairs(a) do if not same(v, b[k]) then return false end end
        for k in pairs(b) do if a[k] == nil then return false end end
        return true
      end
      function show(v, seen)
        if type(v) ~= "table" then return type(v) == "string" and string.format("%q", v) or tostring(v) end
        local keys = {}
        for k in pairs(v) do keys[#keys + 1] = k end
        table.sort(keys, function(x, y) return tostring(x) < tostring(y) end)
        local out = {}
        for _, k in ipairs(keys) do out[#out + 1] = tostring(k) .. "=" .. show(v[k]) end
        return "{" .. table.concat(out, ",") .. "}"
      end
      function failure(f, ...)
        local ok, err = pcall(f, ...)
        assert(not ok, "no error")
        return tostring(err)
      end
    )lua");
  }

  // A descriptor set protoc made for the tests, as libprotobuf's pool, to check bytes against.
  struct Pool {
    google::protobuf::DescriptorPool pool;
    google::protobuf::DynamicMessageFactory factory{&pool};
  };
  static void loadPool(Pool& p, const std::string& set) {
    google::protobuf::FileDescriptorSet fds;
    std::ifstream in(std::string(PROTO_SET_DIR) + "/" + set + ".pb", std::ios::binary);
    ASSERT_TRUE(fds.ParseFromIstream(&in)) << set;
    for (const auto& file : fds.file()) ASSERT_NE(p.pool.BuildFile(file), nullptr) << file.name();
  }
  // libprotobuf's reading of `bytes` as `type`, in its one-line text form ("" when it does not parse).
  static std::string readBack(Pool& p, const std::string& type, const std::string& bytes) {
    const google::protobuf::Descriptor* d = p.pool.FindMessageTypeByName(type);
    if (!d) return "no type " + type;
    std::unique_ptr<google::protobuf::Message> m(p.factory.GetPrototype(d)->New());
    if (!m->ParsePartialFromString(bytes)) return "";
    return m->ShortDebugString();
  }

  std::string text(const std::string& expr) { return eval(expr).asString(); }
};

}  // namespace scripttest
