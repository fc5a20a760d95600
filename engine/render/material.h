// Materials: a shader name and named properties (numbers, colours, vectors, textures) that a drawer
// reads. A material is shared by the renderers that show it; a renderer's own copy is made when a
// script asks for its `material` (renderer.h). Read from ".mat" JSON files (docs/formats.md).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/object.h"
#include "engine/core/type_registry.h"
#include "engine/core/value.h"

namespace engine {

class Sprite;

class Material : public Object, public std::enable_shared_from_this<Material> {
  struct Token {};

 public:
  enum class Kind : std::uint8_t { Float, Color, Vector, Texture };
  struct Property {
    std::string name;
    Kind kind = Kind::Float;
    glm::vec4 value{0};              // a float in x, a colour as r, g, b, a, a vector as is
    std::string texture;             // a texture's name (a built-in resource or package sprite)
    std::shared_ptr<Sprite> sprite;  // or the picture itself, when one was given
  };

  explicit Material(Token) {}
  static std::shared_ptr<Material> create(std::string name = {}, std::string shader = {});
  // A copy with the same shader and properties under another name.
  std::shared_ptr<Material> clone(std::string newName) const;
  // Reads a material from the JSON of a ".mat" file; throws ContentError naming `file` and the place.
  static std::shared_ptr<Material> parse(std::string_view text, const std::string& file, const std::string& defaultName);
  // The same from a content value (a map shaped like the file); `origin` names it in errors.
  static std::shared_ptr<Material> fromValue(const Value& v, const std::string& origin, const std::string& defaultName = {});
  // Makes ".mat" assets (packages and built-in resources) load as materials.
  static void installDecoder();

  std::string name;
  std::string shader;
  // Draw order among materials; -1: the shader's own.
  int renderQueue = -1;

  // Missing properties read as 0, white, the zero vector and no texture.
  bool HasProperty(std::string_view property) const { return find(property) != nullptr; }
  float GetFloat(std::string_view property) const;
  void SetFloat(std::string_view property, float value);
  int GetInt(std::string_view property) const { return static_cast<int>(GetFloat(property)); }
  void SetInt(std::string_view property, int value) { SetFloat(property, static_cast<float>(value)); }
  Color GetColor(std::string_view property) const;
  void SetColor(std::string_view property, Color value);
  glm::vec4 GetVector(std::string_view property) const;
  void SetVector(std::string_view property, glm::vec4 value);
  // The texture's name, empty for none.
  std::string GetTextureName(std::string_view property) const;
  const std::shared_ptr<Sprite>& GetTextureSprite(std::string_view property) const;
  void SetTexture(std::string_view property, std::string textureName);
  void SetTexture(std::string_view property, std::shared_ptr<Sprite> sprite);
  // Takes the other material's shader and properties (not its name); nothing for none.
  void CopyPropertiesFromMaterial(Material* other);

  // "_Color" and "_MainTex", as the common shaders name them.
  Color color() const { return GetColor("_Color"); }
  void setColor(Color c) { SetColor("_Color", c); }
  std::string mainTexture() const { return GetTextureName("_MainTex"); }
  void setMainTexture(std::string textureName) { SetTexture("_MainTex", std::move(textureName)); }
  // What a drawer tints with: `color`, its alpha times "_Transparency" when the material has that.
  Color tint() const;

  const std::vector<Property>& properties() const { return properties_; }
  static void bind(TypeRegistry::Builder<Material>& c);

  // The script forms: vectors as tables {x, y, z, w} (or any vector, colour or list of up to four
  // numbers), textures as a name or a sprite.
  Value vectorValue(std::string_view property) const;
  void setVectorValue(std::string_view property, const Value& v);
  Value textureValue(std::string_view property) const;
  void setTextureValue(std::string_view property, const Value& v);

 private:
  const Property* find(std::string_view property) const;
  Property& slot(std::string_view property, Kind kind);
  std::vector<Property> properties_;
};

}  // namespace engine
