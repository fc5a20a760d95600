// Text in a TrueType font (DejaVu Sans, from Debian's fonts-dejavu-core): glyph images made once per
// font size and kept, lines broken at spaces to fit a box, aligned in it, and the laid-out glyphs of
// each label kept from frame to frame until its text or box changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/value.h"
#include "engine/render/draw_list.h"

struct SDL_Renderer;
struct SDL_Texture;
typedef struct _TTF_Font TTF_Font;

namespace engine {

// The code points of `utf8`, leaving out bytes that are no part of a well-formed sequence.
void decodeUtf8(std::string_view utf8, std::vector<char32_t>& out);

class TextEngine {
 public:
  // One glyph image: drawn with its top-left corner at (pen x + `left`, line top).
  struct Glyph {
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    int left = 0;
    int advance = 0;
  };
  // A glyph placed relative to the box's top-left corner.
  struct Placed {
    const Glyph* glyph;
    float x;
    float y;
  };

  // The font files; throws std::runtime_error naming the file when one cannot be opened.
  TextEngine();
  ~TextEngine();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  // Forgets every glyph image and laid-out label and makes new ones for `renderer`.
  void reset(SDL_Renderer* renderer);

  // The glyphs of `run` laid out in a box of `boxSize` pixels. Kept for the run's owner until the
  // text, its settings or the box change; the answer is good until the next call.
  const std::vector<Placed>& layout(const TextRun& run, glm::vec2 boxSize);

  // Drops labels not laid out since the last sweep.
  void sweep();
  std::size_t labelCount() const { return labels_.size(); }

  // Where the fonts come from: $LUAHOST_FONT_DIR when set, else Debian's DejaVu folder.
  static std::string fontFolder();

 private:
  struct Key {
    std::string text;
    int fontSize = 0, fontStyle = 0, alignment = 0;
    bool wrap = true, truncate = true;
    float lineSpacing = 1;
    glm::vec2 box{0};
    bool matches(const TextRun& run, glm::vec2 boxSize) const;
  };
  struct Label {
    Key key;
    std::vector<Placed> glyphs;
    bool used = true;
  };
  TTF_Font* font(int style, int size);
  const Glyph* glyph(TTF_Font* font, std::uint64_t fontKey, char32_t c);
  void layOut(const TextRun& run, glm::vec2 boxSize, std::vector<Placed>& out);
  void clear();

  SDL_Renderer* renderer_ = nullptr;
  std::string regularFile_, boldFile_;
  std::unordered_map<std::uint64_t, TTF_Font*> fonts_;
  std::unordered_map<std::uint64_t, Glyph> glyphs_;
  std::unordered_map<std::uint64_t, Label> labels_;
  std::vector<Placed> scratch_;
  std::vector<char32_t> codes_;
  struct Line {
    std::size_t begin, end;
  };
  std::vector<Line> lines_;
};

}  // namespace engine
