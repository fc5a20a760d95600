/*
 * Turns JSON into detached GameObject trees, hands them to the world once they are complete, and
 * also clones live trees. Text goes through buildAll, where a Builder makes the objects
 * recursively, sets plain fields at once and queues references, which resolve fills in when every
 * object exists. The queue points into the parsed document and the new objects, so both must live
 * until resolve returns. Scenes and templates share this path and differ in their top level and in
 * what becomes of the result. Instantiate also works in two steps: copies first, then field
 * values, translated from old ids to new ones.
 */
#include "engine/content/scene_loader.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace engine {

using nlohmann::json;

namespace {

// Reads the whole file as raw bytes; `shown` is only the name put in the error. An empty file
// gives an empty string, which is left to the parser.
std::string readFile(const std::filesystem::path& path, const std::string& shown) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ContentError(fmt::format("{}: cannot read the file", shown));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file of a scene or template by name; a name that would leave `folder` is bad content.
std::filesystem::path contentFile(const std::filesystem::path& root, const char* folder, const std::string& name) {
  // The bare name is checked before a path is formed from it: "ui/menu" passes and ends in
  // "ui/menu.json", while "../menu" throws before any file is opened.
  if (const std::string problem = contentNameProblem(name); !problem.empty())
    throw ContentError(fmt::format("{}/{}: {}", (root / folder).string(), name, problem));
  return root / folder / (name + ".json");
}

// A reference to another object of the same file, resolved once the whole hierarchy exists.
struct PendingRef {
  Object* target;  // the object whose field refers
  const FieldInfo* field;
  std::string path;
  std::string component;  // empty: the object itself
  std::string where;
  const json* list = nullptr;  // a list field whose elements may be references
};

bool isRef(const json& j) { return j.is_object() && j.contains("ref"); }

// Holds the state for one file: its name for messages and the references still to be filled in.
// Call object() for every root first and resolve() once afterwards; until then the queued fields
// are unset.
class Builder {
 public:
  Builder(std::string file) : file_(std::move(file)) {}

  // Hierarchies deeper than this are refused: the engine walks them recursively.
  static constexpr int kMaxDepth = 256;

  // Makes one object and, by recursion, its subtree. Everything stays detached and held by
  // unique_ptr, so a failure at any depth frees what was built while the exception unwinds.
  // `parentPath` is empty for a root; `index` only serves the message about an entry that is not
  // an object and so has no name.
  std::unique_ptr<GameObject> object(const json& j, const std::string& parentPath, std::size_t index, int depth = 0) {
    // Roots have depth 0, so depths 0 to 255 are accepted and a 257th level fails before anything
    // is made for it.
    if (depth >= kMaxDepth) fail(parentPath, fmt::format("objects are nested deeper than {} levels", kMaxDepth));
    if (!j.is_object()) fail(fmt::format("{}[{}]", parentPath.empty() ? "objects" : parentPath + "/children", index), "an object description must be a JSON object");
    std::string name = "GameObject";
    if (auto it = j.find("name"); it != j.end()) {
      if (!it->is_string()) fail(parentPath + "/?", "\"name\" must be a string");
      name = it->get<std::string>();
    }
    // A root "Canvas" has the path "/Canvas" and its child "Button" has "/Canvas/Button". These
    // texts serve error messages only; references are looked up by walking the objects.
    const std::string path = parentPath + "/" + name;
    auto go = GameObject::createDetached(name);
    // Whatever is left after the four structural keys counts as a field of the GameObject itself,
    // so a misspelt key fails in setField instead of being ignored. The loop follows the sorted
    // keys of the JSON object, not their order in the file.
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& key = it.key();
      if (key == "name" || key == "components" || key == "children" || key == "transform") continue;
      setField(go.get(), *go->type(), key, it.value(), path);
    }
    if (auto it = j.find("transform"); it != j.end()) {
      if (!it->is_object()) fail(path, "\"transform\" must be an object");
      for (auto f = it->begin(); f != it->end(); ++f)
        setField(go->transform(), *go->transform()->type(), f.key(), f.value(), path + "/transform");
    }
    if (auto it = j.find("components"); it != j.end()) {
      if (!it->is_array()) fail(path, "\"components\" must be an array");
      for (std::size_t i = 0; i < it->size(); ++i) component(go.get(), (*it)[i], fmt::format("{}/components[{}]", path, i));
    }
    if (auto it = j.find("children"); it != j.end()) {
      if (!it->is_array()) fail(path, "\"children\" must be an array");
      for (std::size_t i = 0; i < it->size(); ++i) {
        GameObject::place(object((*it)[i], path, i, depth + 1), go.get());
      }
    }
    return go;
  }

  // Resolves references; `roots` are the file's top-level objects.
  void resolve(const std::vector<GameObject*>& roots) {
    // All roots exist by now, so a reference may point forwards, backwards or into another root's
    // tree.
    for (const PendingRef& r : refs_) {
      if (r.list) {
        // The list is rebuilt as a whole. Elements that are not references are converted without
        // regard to an element type, and a reference without "component" yields the object itself,
        // as the inference further down applies to single fields only.
        ValueList values;
        for (std::size_t i = 0; i < r.list->size(); ++i) {
          const json& e = (*r.list)[i];
          const std::string where = fmt::format("{}[{}]", r.where, i);
          values.push_back(isRef(e) ? Value(lookup(roots, refPath(e, where), refComponent(e, where), where)->id()) : jsonToGenericValue(e));
        }
        if (!r.field->set(r.target, Value(std::move(values))))
          fail(r.where, fmt::format("field \"{}\" cannot take this list", r.field->name));
        continue;
      }
      std::string component = r.component;
      // A field that wants a component takes that component of the named object, as references to a
      // transform usually mean.
      if (component.empty() && r.field->type.objectType != typeid(void))
        if (const TypeInfo* want = registry().find(r.field->type.objectType); want && want->isComponent) component = want->name;
      Object* value = lookup(roots, r.path, component, r.where);
      // The field receives the object's id, not a pointer. A false result from the setter is how a
      // target of the wrong type shows up.
      if (!r.field->set(r.target, Value(value->id())))
        fail(r.where, fmt::format("field \"{}\" expects {}, got {}", r.field->name, typeRefName(r.field->type),
                                  value->type() ? value->type()->name : "object"));
    }
  }

  // An empty `where` means the document itself and is printed as "/". Since this never returns,
  // callers can use the checked value straight after the test.
  [[noreturn]] void fail(const std::string& where, const std::string& problem) const {
    throw ContentError(fmt::format("{}: {}: {}", file_, where.empty() ? "/" : where, problem));
  }

 private:
  // Picks a root by the first path segment and lets Transform::Find walk the rest.
  // "/Canvas/Panel/Button" loses its leading slash, `head` becomes "Canvas" and Find gets
  // "Panel/Button"; for plain "Canvas" the root itself is the answer. The result is never null,
  // because each miss fails.
  Object* lookup(const std::vector<GameObject*>& roots, const std::string& fullPath, const std::string& component,
                 const std::string& where) const {
    GameObject* found = nullptr;
    std::string_view path = fullPath;
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    const auto slash = path.find('/');
    const std::string_view head = path.substr(0, slash);
    for (GameObject* root : roots)
      if (root->name() == head) {
        Transform* t = slash == std::string_view::npos ? root->transform() : root->transform()->Find(path.substr(slash + 1));
        if (t) found = t->gameObject();
        // The first root with that name decides, even when the rest of the path is not found below
        // it.
        break;
      }
    if (!found) fail(where, fmt::format("reference \"{}\" names no object of this file", fullPath));
    if (component.empty()) return found;
    const TypeInfo* t = registry().find(component);
    if (!t) fail(where, fmt::format("unknown component type \"{}\"", component));
    Object* c = found->GetComponent(*t);
    if (!c) fail(where, fmt::format("object \"{}\" has no {}", fullPath, component));
    return c;
  }

  // Call this only after isRef: operator[] on a const json needs the key to exist.
  std::string refPath(const json& j, const std::string& where) const {
    const json& ref = j["ref"];
    if (!ref.is_string()) fail(where, "\"ref\" must be a path string");
    return ref.get<std::string>();
  }

  std::string refComponent(const json& j, const std::string& where) const {
    auto c = j.find("component");
    if (c == j.end()) return "";
    if (!c->is_string()) fail(where, "\"component\" must be a type name");
    return c->get<std::string>();
  }

  void component(GameObject* go, const json& j, const std::string& where) {
    if (!j.is_object()) fail(where, "a component must be a JSON object");
    auto typeIt = j.find("type");
    if (typeIt == j.end() || !typeIt->is_string()) fail(where, "a component needs a \"type\" string");
    const std::string typeName = typeIt->get<std::string>();
    const TypeInfo* type = registry().find(typeName);
    if (!type || !type->isComponent) fail(where, fmt::format("unknown component type \"{}\"", typeName));
    if (!type->factory) fail(where, fmt::format("component type \"{}\" cannot be created", typeName));
    // A transform comes with the object and is filled through the "transform" key, so a component
    // entry of that type becomes the null that the next line reports.
    Component* c = type->cppType == typeid(Transform) ? nullptr : go->AddComponent(*type);
    if (!c) fail(where, fmt::format("component type \"{}\" cannot be added", typeName));
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (it.key() == "type") continue;
      if (it.key() != "fields") fail(where, fmt::format("unknown key \"{}\" (a component has \"type\" and \"fields\")", it.key()));
      if (!it->is_object()) fail(where, "\"fields\" must be an object");
      for (auto f = it->begin(); f != it->end(); ++f) setField(c, *type, f.key(), f.value(), where + "/" + typeName);
    }
  }

  // Sets one field now or queues it. Fields that are static, not saved or without a setter are
  // reported just like a name that does not exist.
  void setField(Object* target, const TypeInfo& type, const std::string& name, const json& j, const std::string& where) {
    const FieldInfo* field = type.findField(name);
    if (!field || !(field->flags & Serialized) || field->isStatic || !field->set)
      fail(where, fmt::format("unknown field \"{}\" of {}", name, type.name));
    if (field->type.kind == ValueKind::Object && isRef(j)) {
      const std::string at = where + "." + name;
      // The form of the reference is checked now, but its target is searched for in resolve,
      // because that object may not have been made yet.
      refs_.push_back(PendingRef{target, field, refPath(j, at), refComponent(j, at), at});
      return;
    }
    if (field->type.kind == ValueKind::List && j.is_array() && std::any_of(j.begin(), j.end(), isRef)) {
      // One reference is enough to postpone the whole list. Only the address of the JSON list is
      // kept, so the document must outlive resolve, which also checks the elements.
      refs_.push_back(PendingRef{target, field, "", "", where + "." + name, &j});
      return;
    }
    // A value can be refused in three ways: jsonToValue fills `problem`, the setter throws
    // BindingError, or the setter returns false. The last brings no text, so the expected and
    // actual kinds are put together below.
    std::string problem;
    Value v = jsonToValue(j, field->type, problem);
    bool set = false;
    if (problem.empty()) {
      // Setters that read what they are given (names of resources, inline records) say what is wrong.
      try {
        set = field->set(target, v);
      } catch (const BindingError& e) {
        fail(where, fmt::format("field \"{}\": {}", name, e.what()));
      }
    }
    if (!problem.empty() || !set) {
      if (problem.empty()) problem = fmt::format("expects {}, got {}", typeRefName(field->type), jsonKindName(j));
      fail(where, fmt::format("field \"{}\" {}", name, problem));
    }
  }

  std::string file_;
  std::vector<PendingRef> refs_;
};

struct Built {
  std::vector<std::unique_ptr<GameObject>> roots;
};

// Returns the objects still detached, so the caller decides whether to place or drop them. `doc`
// has to live only for this call, as the queue that points into it goes away with the Builder.
Built buildAll(const json& doc, const std::string& file, bool scene) {
  Builder b(file);
  Built out;
  if (scene) {
    if (!doc.is_object()) b.fail("", "a scene must be a JSON object with \"objects\"");
    for (auto it = doc.begin(); it != doc.end(); ++it)
      if (it.key() != "name" && it.key() != "objects") b.fail("", fmt::format("unknown key \"{}\" (a scene has \"name\" and \"objects\")", it.key()));
    auto objects = doc.find("objects");
    if (objects == doc.end() || !objects->is_array()) b.fail("", "a scene needs an \"objects\" array");
    for (std::size_t i = 0; i < objects->size(); ++i) out.roots.push_back(b.object((*objects)[i], "", i));
  } else {
    // A template file is itself one object description, so this branch gives exactly one root.
    out.roots.push_back(b.object(doc, "", 0));
  }
  // References can cross from one root to another, so resolve runs once, after the last root is
  // built. The raw pointers only borrow; `out` keeps ownership.
  std::vector<GameObject*> raw;
  for (auto& r : out.roots) raw.push_back(r.get());
  b.resolve(raw);
  return out;
}

}  // namespace

std::string contentNameProblem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name.front() == '/') return "the name must be relative to its folder, not absolute";
  if (name.find('\0') != std::string_view::npos) return "the name holds a NUL character";
  // The `<=` makes the text after a final slash count as a part. For "a/", of size 2, the first
  // part is "a", start becomes 2 and the second part is empty, so the name is refused. For "a",
  // start becomes 2, past the size of 1, and the loop ends.
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t slash = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return "the name must stay inside its folder (no \"..\", \".\" or empty part)";
    start = slash + 1;
  }
  return "";
}

SceneLoader::SceneLoader(std::filesystem::path contentFolder) : folder_(std::move(contentFolder)) {}

void SceneLoader::loadScene(const std::string& name) {
  const std::filesystem::path file = contentFile(folder_, "scenes", name);
  loadSceneFromText(name, readFile(file, file.string()), file.string());
}

void SceneLoader::loadSceneDeferred(const std::string& name) {
  // The lambda owns a copy of the name but only a pointer to the loader, so the loader must
  // outlive the request.
  World::current().requestSceneLoad([this, name] {
    try {
      loadScene(name);
    } catch (const ContentError& e) {
      log::error("scene load failed: {}", e.what());
    }
  });
}

void SceneLoader::loadSceneFromText(const std::string& sceneName, std::string_view text, const std::string& file) {
  json doc = parseJsonContent(text, file);
  // Everything is built and checked before the old scene goes.
  Built built = buildAll(doc, file, true);
  World& w = World::current();
  // From here on the old scene is given up. The new roots are moved in afterwards one by one, in
  // file order.
  w.resetActiveScene(sceneName);
  for (auto& root : built.roots) GameObject::place(std::move(root));
}

GameObject* SceneLoader::instantiateTemplate(const std::string& name, GameObject* parent) {
  const std::filesystem::path file = contentFile(folder_, "templates", name);
  return instantiateFromText(readFile(file, file.string()), file.string(), parent);
}

void SceneLoader::validateTemplate(const std::string& name) {
  const std::filesystem::path file = contentFile(folder_, "templates", name);
  // This is the same build as for a real instance, setters included; the result is dropped at the
  // end of the statement and never placed in the world.
  buildAll(parseJsonContent(readFile(file, file.string()), file.string()), file.string(), false);
}

GameObject* SceneLoader::instantiateFromText(std::string_view text, const std::string& file, GameObject* parent) {
  Built built = buildAll(parseJsonContent(text, file), file, false);
  return GameObject::place(std::move(built.roots.front()), parent);
}

// ---- copying live objects ----

namespace {

// A reference into the copied hierarchy becomes one to the copy, also inside lists and dictionaries.
Value remapped(const Value& v, const std::unordered_map<ObjectId, ObjectId>& remap) {
  // Map keys are carried over as they are; only the values are translated. An id without an entry
  // in `remap` stays unchanged: if 10 maps to 50, a field holding 10 gets 50 and one holding 99
  // keeps 99.
  switch (v.kind()) {
    case ValueKind::Object:
      if (auto it = remap.find(v.asObject()); it != remap.end()) return Value(it->second);
      return v;
    case ValueKind::List: {
      ValueList out;
      out.reserve(v.asList().size());
      for (const Value& e : v.asList()) out.push_back(remapped(e, remap));
      return Value(std::move(out));
    }
    case ValueKind::Map: {
      ValueMap out;
      out.reserve(v.asMap().size());
      for (const auto& [k, e] : v.asMap()) out.emplace_back(k, remapped(e, remap));
      return Value(std::move(out));
    }
    default:
      return v;
  }
}

// Walks up the base types as well, so inherited fields are copied too. A field needs both a getter
// and a setter to take part; the cast is there because getters take a non-const object.
void copyFields(const Object* from, Object* to, const TypeInfo& type, const std::unordered_map<ObjectId, ObjectId>& remap) {
  for (const TypeInfo* t = &type; t; t = t->base)
    for (const FieldInfo& f : t->fields) {
      if (!(f.flags & Serialized) || f.isStatic || !f.set || !f.get) continue;
      f.set(to, remapped(f.get(const_cast<Object*>(from)), remap));
    }
}

// The first pass of Instantiate makes objects and components and gives them no field values beyond
// the name. `remap` collects old and new ids for translating references, `pairs` the objects whose
// values are copied afterwards.
std::unique_ptr<GameObject> cloneTree(const GameObject* src, std::unordered_map<ObjectId, ObjectId>& remap,
                                      std::vector<std::pair<const Object*, Object*>>& pairs) {
  auto copy = GameObject::createDetached(src->name());
  remap[src->id()] = copy->id();
  remap[src->transform()->id()] = copy->transform()->id();
  pairs.emplace_back(src, copy.get());
  pairs.emplace_back(src->transform(), copy->transform());
  // Starts at 1 because the transform was paired above. Components waiting to be destroyed or
  // without a factory are left out; having no entry in `remap`, they are still the target of any
  // copied reference to them.
  for (std::size_t i = 1; i < src->components().size(); ++i) {
    const Component* c = src->components()[i].get();
    if (c->destroyRequested() || !c->type() || !c->type()->factory) continue;
    Component* made = copy->AddComponent(*c->type());
    if (!made) continue;
    remap[c->id()] = made->id();
    pairs.emplace_back(c, made);
  }
  const Transform* t = src->transform();
  for (std::size_t i = 0; i < t->childCount(); ++i) {
    auto child = cloneTree(t->GetChild(i)->gameObject(), remap, pairs);
    GameObject::place(std::move(child), copy.get());
  }
  return copy;
}

}  // namespace

GameObject* Instantiate(const GameObject* original, GameObject* parent) {
  if (!original) return nullptr;
  std::unordered_map<ObjectId, ObjectId> remap;
  std::vector<std::pair<const Object*, Object*>> pairs;
  auto copy = cloneTree(original, remap, pairs);
  // Fields after the whole tree exists, so references inside it can point at the copies.
  for (auto& [from, to] : pairs)
    if (from->type()) copyFields(from, to, *from->type(), remap);
  // The copy joins its parent or the scene only now, with its values already set.
  return GameObject::place(std::move(copy), parent);
}

}  // namespace engine
