/*
 * Turns text runs into positioned glyph textures. layout looks up the label kept for the run's
 * owner and calls layOut only when something in its key has changed; layOut decodes the text,
 * breaks it into lines, aligns them and places glyphs. Fonts and glyphs are opened or drawn on
 * first use and kept until clear, while sweep drops labels that are no longer drawn. Placed glyphs
 * point into glyphs_, so that container must keep its elements' addresses, and labels must go
 * whenever glyphs do. reset has to supply the renderer before glyph textures can be made.
 */
#include "engine/display/text_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include "engine/core/log.h"
#include "engine/ui/ui.h"

namespace engine {

// Invalid bytes are dropped without a replacement character. The euro sign E2 82 AC starts as 2,
// becomes 0x82 and ends as 0x20AC.
void decodeUtf8(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int len = 0;
    // min is the smallest code point that needs this many bytes; C0 80 decodes to 0, below 0x80,
    // and is refused as overlong.
    char32_t c = 0, min = 0;
    if ((b & 0xe0) == 0xc0) len = 2, c = b & 0x1f, min = 0x80;
    else if ((b & 0xf0) == 0xe0) len = 3, c = b & 0x0f, min = 0x800;
    else if ((b & 0xf8) == 0xf0) len = 4, c = b & 0x07, min = 0x10000;
    // A stray continuation byte leaves len at 0, and a sequence cut off by the end of the text is
    // refused before its missing bytes are read.
    bool ok = len > 0 && i + static_cast<std::size_t>(len) <= n;
    for (int k = 1; ok && k < len; ++k) {
      const unsigned char cont = p[i + static_cast<std::size_t>(k)];
      if ((cont & 0xc0) != 0x80) ok = false;
      else c = (c << 6) | (cont & 0x3f);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8 either.
    if (ok && (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))) ok = false;
    if (!ok) {
      ++i;  // the lead byte goes; what follows is read afresh
      continue;
    }
    out.push_back(c);
    i += static_cast<std::size_t>(len);
  }
}

std::string TextEngine::fontFolder() {
  const char* dir = std::getenv("LUAHOST_FONT_DIR");
  // A variable that is set but empty counts as unset.
  return dir && *dir ? dir : "/usr/share/fonts/truetype/dejavu";
}

TextEngine::TextEngine() {
  if (!TTF_WasInit() && TTF_Init() != 0) throw std::runtime_error(std::string("cannot start SDL_ttf: ") + TTF_GetError());
  regularFile_ = fontFolder() + "/DejaVuSans.ttf";
  boldFile_ = fontFolder() + "/DejaVuSans-Bold.ttf";
  // Opened once here, so a missing font is reported when drawing starts rather than mid-frame.
  for (const std::string* file : {&regularFile_, &boldFile_}) {
    TTF_Font* probe = TTF_OpenFont(file->c_str(), 12);
    if (!probe) throw std::runtime_error("cannot open the font " + *file + " (install fonts-dejavu-core): " + TTF_GetError());
    TTF_CloseFont(probe);
  }
}

TextEngine::~TextEngine() { clear(); }

void TextEngine::clear() {
  for (auto& [key, g] : glyphs_)
    if (g.texture) SDL_DestroyTexture(g.texture);
  glyphs_.clear();
  for (auto& [key, f] : fonts_) TTF_CloseFont(f);
  fonts_.clear();
  labels_.clear();
}

void TextEngine::reset(SDL_Renderer* renderer) {
  clear();
  renderer_ = renderer;
}

TTF_Font* TextEngine::font(int style, int size) {
  size = std::clamp(size, 1, 512);
  const bool bold = style == Text::Bold;
  // The size needs at most 10 bits after clamping, so bit 16 is free for bold: bold 24 gives 65536
  // + 24 = 65560.
  const std::uint64_t key = (std::uint64_t{bold} << 16) | static_cast<std::uint64_t>(size);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  TTF_Font* f = TTF_OpenFont((bold ? boldFile_ : regularFile_).c_str(), size);
  if (!f) log::error("cannot open the font at size {}: {}", size, TTF_GetError());
  // A failed open is stored too, so the error is logged once for each style and size until clear
  // instead of at every layout.
  fonts_.emplace(key, f);
  return f;
}

const TextEngine::Glyph* TextEngine::glyph(TTF_Font* f, std::uint64_t fontKey, char32_t c) {
  // The font key sits above the 32 bits of the code point, so one map serves all styles and sizes.
  const std::uint64_t key = (fontKey << 32) | c;
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return &it->second;
  Glyph g;
  int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
  if (TTF_GlyphMetrics32(f, c, &minx, &maxx, &miny, &maxy, &advance) == 0) g.advance = advance;
  // Never positive: a glyph reaching one pixel left of the pen gets -1, one starting 2 pixels to
  // the right gets 0.
  g.left = std::min(minx, 0);
  // Blanks get no texture, only an advance.
  if (c != ' ' && c != '\t') {
    const SDL_Color white{255, 255, 255, 255};
    if (SDL_Surface* s = TTF_RenderGlyph32_Blended(f, c, white)) {
      g.texture = SDL_CreateTextureFromSurface(renderer_, s);
      g.width = s->w;
      g.height = s->h;
      SDL_FreeSurface(s);
      if (g.texture) SDL_SetTextureBlendMode(g.texture, SDL_BLENDMODE_BLEND);
    }
  }
  return &glyphs_.emplace(key, g).first->second;
}

bool TextEngine::Key::matches(const TextRun& run, glm::vec2 boxSize) const {
  return fontSize == run.fontSize && fontStyle == run.fontStyle && alignment == run.alignment && wrap == run.wrap &&
         truncate == run.truncate && lineSpacing == run.lineSpacing && box == boxSize && text == run.text;
}

const std::vector<TextEngine::Placed>& TextEngine::layout(const TextRun& run, glm::vec2 boxSize) {
  // Runs without an owner share one scratch vector, so the result holds only until the next such
  // call.
  if (run.owner == 0) {
    layOut(run, boxSize, scratch_);
    return scratch_;
  }
  Label& label = labels_[run.owner];
  // Set on reuse as well as on a new layout; without it sweep would erase labels that are still
  // drawn.
  label.used = true;
  if (!label.key.matches(run, boxSize)) {
    label.key = Key{std::string(run.text), run.fontSize, run.fontStyle, run.alignment, run.wrap, run.truncate,
                    run.lineSpacing, boxSize};
    layOut(run, boxSize, label.glyphs);
  }
  return label.glyphs;
}

void TextEngine::layOut(const TextRun& run, glm::vec2 box, std::vector<Placed>& out) {
  out.clear();
  TTF_Font* f = font(run.fontStyle, run.fontSize);
  if (!f) return;
  // Must match the key built in font, clamping included, or glyphs of different fonts would share
  // an entry.
  const std::uint64_t fontKey = (std::uint64_t{run.fontStyle == Text::Bold} << 16) |
                                static_cast<std::uint64_t>(std::clamp(run.fontSize, 1, 512));
  decodeUtf8(run.text, codes_);
  const std::size_t n = codes_.size();
  // The advance of one character plus its kerning against the one before, with none after a
  // newline. Tabs count as spaces.
  auto advanceOf = [&](std::size_t i) {
    const char32_t c = codes_[i] == '\t' ? U' ' : codes_[i];
    float a = static_cast<float>(glyph(f, fontKey, c)->advance);
    if (i > 0 && codes_[i - 1] != '\n') a += static_cast<float>(TTF_GetFontKerningSizeGlyphs32(f, codes_[i - 1], c));
    return a;
  };

  // Lines as ranges of code points: a newline ends one, and with wrapping a line that would pass the
  // box's width breaks at its last space (or, for one long word, before the character that does not fit).
  std::vector<Line>& lines = lines_;
  lines.clear();
  std::size_t start = 0;
  std::ptrdiff_t lastSpace = -1;
  float pen = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = codes_[i];
    if (c == '\n') {
      lines.push_back({start, i});
      start = i + 1;
      pen = 0;
      lastSpace = -1;
      continue;
    }
    const float a = advanceOf(i);
    // A space never starts a new line and may hang past the edge. Requiring i > start keeps at
    // least one character on a line, even in a box narrower than that character.
    if (run.wrap && c != ' ' && pen + a > box.x && i > start) {
      if (lastSpace >= 0) {
        // The space itself belongs to neither line. With 10 pixel characters in a 50 pixel box,
        // "aaa bbb" breaks at the second b: the first line is 0 to 3, start becomes 4, and pen is
        // rebuilt as 10 for the b already passed.
        lines.push_back({start, static_cast<std::size_t>(lastSpace)});
        start = static_cast<std::size_t>(lastSpace) + 1;
        pen = 0;
        for (std::size_t k = start; k < i; ++k) pen += advanceOf(k);
      } else {
        lines.push_back({start, i});
        start = i;
        pen = 0;
      }
      lastSpace = -1;
    }
    if (c == ' ') lastSpace = static_cast<std::ptrdiff_t>(i);
    pen += advanceOf(i);
  }
  // The last line is added even when empty, so "a" followed by a newline counts as two lines,
  // which matters for vertical alignment.
  lines.push_back({start, n});

  const float skip = static_cast<float>(TTF_FontLineSkip(f)) * run.lineSpacing;
  const auto height = static_cast<float>(TTF_FontHeight(f));
  std::size_t shown = lines.size();
  // With skip 20, height 18 and a box 50 high, lines end at 18, 38 and 58, so two are shown.
  if (run.truncate) {
    // A line shows only when it fits above the box's bottom.
    shown = 0;
    while (shown < lines.size() && static_cast<float>(shown) * skip + height <= box.y + 0.5f) ++shown;
  }
  if (shown == 0) return;
  const float block = static_cast<float>(shown - 1) * skip + height;
  // The alignment is a 3 by 3 grid counted by rows: 5 gives row 1 and column 2, the middle right.
  const int vertical = std::clamp(run.alignment, 0, 8) / 3, horizontal = std::clamp(run.alignment, 0, 8) % 3;
  // A block taller than its box, when not truncated, gets a negative top if centred: 60 in 40
  // starts at -10 and overhangs both ends equally.
  const float top = std::round(vertical == 0 ? 0.0f : vertical == 1 ? (box.y - block) / 2 : box.y - block);
  for (std::size_t li = 0; li < shown; ++li) {
    const Line& line = lines[li];
    // Trailing blanks are left out so they do not shift centred or right-aligned lines.
    std::size_t end = line.end;
    while (end > line.begin && (codes_[end - 1] == ' ' || codes_[end - 1] == '\t')) --end;
    float width = 0;
    for (std::size_t i = line.begin; i < end; ++i) width += i == line.begin ? static_cast<float>(glyph(f, fontKey, codes_[i])->advance) : advanceOf(i);
    float x = std::round(horizontal == 0 ? 0.0f : horizontal == 1 ? (box.x - width) / 2 : box.x - width);
    const float y = top + static_cast<float>(li) * skip;
    for (std::size_t i = line.begin; i < end; ++i) {
      const char32_t c = codes_[i] == '\t' ? U' ' : codes_[i];
      const Glyph* g = glyph(f, fontKey, c);
      // A line's first character takes no kerning, since whatever preceded it is not on this line.
      if (i > line.begin) x += static_cast<float>(TTF_GetFontKerningSizeGlyphs32(f, codes_[i - 1], c));
      if (g->texture) out.push_back(Placed{g, x + static_cast<float>(g->left), y});
      x += static_cast<float>(g->advance);
    }
  }
}

// Erases labels not used since the last sweep and clears the mark on the others. This ends
// references that layout returned for erased labels, so it belongs after a frame's drawing.
void TextEngine::sweep() {
  for (auto it = labels_.begin(); it != labels_.end();) {
    if (!it->second.used) {
      it = labels_.erase(it);
      continue;
    }
    it->second.used = false;
    ++it;
  }
}

}  // namespace engine
