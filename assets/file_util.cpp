#include "assets/file_util.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/content/builtin_resources.h"
#include "engine/core/log.h"
#include "frame/script_bridge.h"
#include "frame/util.h"

namespace assets {

namespace fs = std::filesystem;

namespace {

// The one process-wide lookup, made on first use. While it holds an empty function, load() goes
// through scriptLookup instead.
FileUtil::TemplateLookup& lookup() {
  static FileUtil::TemplateLookup l;
  return l;
}

// Passes path, nil, nil and true to the script function; a call that returns no values counts as
// nil, so r.front() is not reached on an empty list.
engine::Value scriptLookup(const std::string& path) {
  const engine::Value args[] = {engine::Value(path), engine::Value(), engine::Value(), engine::Value(true)};
  engine::ValueList r = frame::ScriptBridge::call("ViewFactory", "load", args);
  return r.empty() ? engine::Value() : r.front();
}

// A bare file name such as "a.txt" has an empty parent and needs no folder. Folders that exist
// already are no error for create_directories, so this can run before each write.
void makeParent(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  if (parent.empty()) return;
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) throw std::runtime_error(fmt::format("cannot create the folder {}: {}", parent.string(), ec.message()));
}

// Binary mode keeps the bytes as given, without newline translation, and an existing file is
// replaced rather than appended to. The stream is checked after opening and again after writing,
// since either step can fail.
void writeFile(const std::string& path, std::string_view bytes) {
  makeParent(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(fmt::format("cannot write {}", path));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error(fmt::format("cannot write {}", path));
}

// Folders and other non-regular paths count as missing. An empty file is different: it gives an
// empty string, not an empty optional.
std::optional<std::string> readFile(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A host callable for a script callback; the callback gets the object or nil.
FileUtil::Done toDone(engine::CallablePtr func) {
  // The returned function is non-empty even when the script passed no callback, so the null test
  // has to be made here, at call time. The script receives the object's id, not a pointer.
  return [func = std::move(func)](engine::Object* o) {
    if (!func) return;
    const engine::Value arg = o ? engine::Value(o->id()) : engine::Value();
    func->call(std::span<const engine::Value>(&arg, 1));
  };
}

}  // namespace

// A missing file is sorted out before hashing. The error text stays in this method and does not
// reach the caller.
std::optional<std::string> FileUtil::GetMD5Hash(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::string error;
  return frame::Util::md5file(path, error);
}

std::optional<std::string> FileUtil::GetMD5HashOfBytes(const std::string& bytes) {
  if (bytes.empty()) return std::nullopt;
  return frame::Util::md5(bytes);
}

// With pathIsFile set, "a/b/c.txt" creates "a/b"; without it the whole path is taken as a folder.
// A failure is logged and not thrown, unlike the folder creation inside the write methods.
void FileUtil::MakeDirs(const std::string& path, bool pathIsFile) {
  const fs::path dir = pathIsFile ? fs::path(path).parent_path() : fs::path(path);
  if (dir.empty()) return;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) engine::log::warn("FileUtil.MakeDirs {}: {}", dir.string(), ec.message());
}

std::optional<std::string> FileUtil::ReadBytes(const std::string& path) { return readFile(path); }

std::optional<std::string> FileUtil::ReadString(const std::string& path) {
  auto text = readFile(path);
  // Text is UTF-8 without a byte-order mark; one written by another tool is dropped on reading.
  if (text && text->starts_with("\xEF\xBB\xBF")) text->erase(0, 3);
  // The mark is removed only here; ReadBytes returns the same file with those three bytes still in
  // front.
  return text;
}

void FileUtil::WriteBytes(const std::string& path, const std::string& bytes) { writeFile(path, bytes); }

// Replaces each occurrence of NewLine with a single "\n". With NewLine set to "\r\n", the text
// "a\r\nb\n" is written as "a\nb\n", and a lone "\r" is copied unchanged.
void FileUtil::WriteString(const std::string& path, const std::string& text) {
  std::string out;
  // The empty case must not reach the loop: an empty separator matches at every position and
  // advances i by 0, so the loop would not end.
  if (NewLine.empty() || NewLine == "\n") {
    out = text;
  } else {
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
      if (text.compare(i, NewLine.size(), NewLine) == 0) {
        out += '\n';
        i += NewLine.size();
      } else {
        out += text[i++];
      }
    }
  }
  writeFile(path, out);
}

// The last line gets a separator too: the lines "a" and "b" become "a\nb\n" with the default
// NewLine. An empty list writes an empty file.
void FileUtil::WriteAllLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + NewLine;
  writeFile(path, out);
}

// Both refusals come before makeParent, so a rejected copy leaves no new folders behind.
void FileUtil::CopyFile(const std::string& from, const std::string& to, bool overwrite) {
  std::error_code ec;
  if (!fs::is_regular_file(from, ec)) throw std::runtime_error(fmt::format("CopyFile: the source {} does not exist", from));
  if (!overwrite && fs::exists(to, ec))
    throw std::runtime_error(fmt::format("CopyFile: the target {} exists and overwrite is false", to));
  makeParent(to);
  // Without overwrite, the option none makes copy_file itself report an error if the target has
  // appeared since the check above.
  fs::copy_file(from, to, overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none, ec);
  if (ec) throw std::runtime_error(fmt::format("CopyFile {} -> {}: {}", from, to, ec.message()));
}

// Accepts both separators, whichever comes last: "a/b\\c.txt" gives "c.txt". A path that ends in a
// separator gives an empty name.
std::string FileUtil::GetFileName(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Works on the last segment, so a dot in a folder name does not count: "v1.2/readme" gives "".
// "x.tar.gz" gives ".gz", "name." gives "", and ".cfg" gives the whole ".cfg".
std::string FileUtil::GetExtension(const std::string& path) {
  const std::string name = GetFileName(path);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return "";
  return name.substr(dot);
}

// False for a folder, and also when the path cannot be examined, because the error code is taken
// instead of an exception.
bool FileUtil::Exists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string FileUtil::ReadAllBytes(const std::string& path) {
  auto bytes = readFile(path);
  if (!bytes) throw std::runtime_error(fmt::format("ReadAllBytes: cannot read {}", path));
  return *bytes;
}

// The path is captured by value because the callback outlives this call and needs it for the
// second, direct load. That load runs inside the callback, just before done is called.
void FileUtil::LoadAsync(const std::string& path, Done done) {
  engine::BuiltinResources::LoadAsync(path, nullptr, [path, done = std::move(done)](engine::Object* o) {
    if (!o) o = engine::BuiltinResources::Load(path);
    if (done) done(o);
  });
}

// Without a package, done runs before this method returns, so a caller must have its own state
// ready before calling.
bool FileUtil::LoadAssetAsync(engine::AssetPackage* package, const std::string& assetName, Done done) {
  if (!package) {
    if (done) done(nullptr);
    return false;
  }
  engine::AssetPackage::LoadAssetAsync(package, assetName, nullptr, std::move(done));
  return true;
}

// Empty input is answered at once with null and false. True means that the load was started, not
// that it will succeed.
bool FileUtil::LoadFromMemoryAsync(const std::string& bytes, Done done) {
  if (bytes.empty()) {
    if (done) done(nullptr);
    return false;
  }
  // The text stands where a file load would have a path. The lambda converts the package pointer
  // to the Object pointer that Done takes and tolerates an empty done.
  engine::AssetPackage::LoadFromMemoryAsync(bytes, "(bytes in memory)",
                                            [done = std::move(done)](engine::AssetPackage* p) { if (done) done(p); });
  return true;
}

bool FileUtil::LoadFromFileAsync(const std::string& path, Done done) {
  if (path.empty()) {
    if (done) done(nullptr);
    return false;
  }
  engine::AssetPackage::LoadFromFileAsync(path, [done = std::move(done)](engine::AssetPackage* p) { if (done) done(p); });
  return true;
}

engine::AssetPackage* FileUtil::GetLoadedAssetBundles(const std::string& name) {
  return engine::AssetPackage::findLoaded(name);
}

void FileUtil::setTemplateLookup(TemplateLookup l) { lookup() = std::move(l); }

// A nil result, a value that is not an object, an id no longer in the object table and an object
// of another class all lead to the built-in resource.
engine::GameObject* FileUtil::load(const std::string& path) {
  const engine::Value first = lookup() ? lookup()(path) : scriptLookup(path);
  if (first.kind() == engine::ValueKind::Object)
    if (auto* go = dynamic_cast<engine::GameObject*>(engine::ObjectTable::find(first.asObject()))) return go;
  return engine::BuiltinResources::Load<engine::GameObject>(path);
}

void FileUtil::bind(engine::TypeRegistry::Builder<FileUtil>& c) {
  c.script();
  // A text names a file; a table of byte values is bytes (scripts hold both as Lua values).
  c.staticMethod("GetMD5Hash", +[](const engine::Value& v) -> std::optional<std::string> {
    // A string is taken as a path here, so a script that holds raw bytes in a string must call
    // GetMD5HashOfBytes.
    if (v.kind() == engine::ValueKind::String) return GetMD5Hash(v.asString());
    if (v.kind() == engine::ValueKind::List) {
      std::string bytes;
      // Each number is reduced to its low eight bits: 256 becomes 0 and -1 becomes 255. An empty
      // list ends up as no digest.
      for (const engine::Value& b : v.asList()) bytes += static_cast<char>(static_cast<unsigned char>(b.asInt()));
      return GetMD5HashOfBytes(bytes);
    }
    return std::nullopt;
  });
  c.staticMethod("GetMD5HashOfBytes", &GetMD5HashOfBytes);
  c.staticMethod("MakeDirs", &MakeDirs);
  c.staticMethod("ReadBytes", &ReadBytes);
  c.staticMethod("ReadString", &ReadString);
  c.staticMethod("WriteBytes", &WriteBytes);
  c.staticMethod("WriteString", &WriteString);
  c.staticMethod("WriteAllLines", &WriteAllLines);
  c.staticMethod("CopyFile", &CopyFile);
  c.staticMethod("GetFileName", &GetFileName);
  c.staticMethod("GetExtension", &GetExtension);
  c.staticMethod("Exists", &Exists);
  c.staticMethod("ReadAllBytes", &ReadAllBytes);
  // Scripts pass a callable where the host functions take a Done, so the load functions are bound
  // through small adapters instead of directly.
  c.staticMethod("LoadAsync", +[](std::string path, engine::CallablePtr f) { LoadAsync(path, toDone(std::move(f))); });
  c.staticMethod("LoadAssetAsync", +[](engine::AssetPackage* p, std::string name, engine::CallablePtr f) {
    return LoadAssetAsync(p, name, toDone(std::move(f)));
  });
  c.staticMethod("LoadFromMemoryAsync", +[](std::string bytes, engine::CallablePtr f) {
    return LoadFromMemoryAsync(bytes, toDone(std::move(f)));
  });
  c.staticMethod("LoadFromFileAsync", +[](std::string path, engine::CallablePtr f) {
    return LoadFromFileAsync(path, toDone(std::move(f)));
  });
  c.staticMethod("GetLoadedAssetBundles", &GetLoadedAssetBundles);
  c.staticMethod("load", &load);
}

engine::Object* ResourcesUtil::Load(const std::string& path) { return engine::BuiltinResources::Load(path); }

engine::Object* ResourcesUtil::Load(const std::string& path, const engine::TypeInfo& type) {
  return engine::BuiltinResources::Load(path, type);
}

// Unlike FileUtil::LoadAsync, this makes no second, direct attempt when the background load finds
// nothing.
void ResourcesUtil::LoadAsync(const std::string& path, FileUtil::Done done) {
  engine::BuiltinResources::LoadAsync(path, nullptr, std::move(done));
}

void ResourcesUtil::bind(engine::TypeRegistry::Builder<ResourcesUtil>& c) {
  c.script();
  // Load(path) or Load(path, class): the class as a class table or its name.
  c.rawMethod("Load", +[](engine::Object*, std::span<const engine::Value> args) -> engine::ValueList {
    if (args.empty() || args[0].kind() != engine::ValueKind::String) throw engine::BindingError("ResourcesUtil.Load: the path must be a text");
    engine::Object* o = nullptr;
    // An explicit nil as the second argument is treated like a missing one, so a script can pass
    // on an optional class unchecked.
    if (args.size() > 1 && !args[1].isNil()) {
      const engine::TypeInfo* t = engine::registry().find(args[1].asString());
      if (!t) throw engine::BindingError("ResourcesUtil.Load: unknown class " + args[1].describe());
      o = Load(args[0].asString(), *t);
    } else {
      o = Load(args[0].asString());
    }
    return {o ? engine::Value(o->id()) : engine::Value()};
  }, true);
  c.staticMethod("LoadAsync", +[](std::string path, engine::CallablePtr f) { LoadAsync(path, toDone(std::move(f))); });
}

}  // namespace assets
