/*
 * Turns Moving AI benchmark text into a GridGraph or a list of problems, and stops at the first
 * deviation it finds from the expected format. The read functions load a whole file and pass it to
 * the parse functions, which take lines from Lines, cut them with fields and convert them with
 * number. Format errors go through fail, which throws a MovingAiError. Lines and fields hand out
 * views into the text, so it must outlive the parsing.
 */
#include "engine/path/moving_ai.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace engine::path {

namespace {

// Lines without their ending ("\n" or "\r\n"), numbered from 1.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) {
    // A newline at the very end starts no further line: "a\n" gives one line, "a\n\n" gives two,
    // the second empty.
    if (pos_ >= text_.size()) return false;
    const std::size_t end = text_.find('\n', pos_);
    line = text_.substr(pos_, end == std::string_view::npos ? std::string_view::npos : end - pos_);
    pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Counts only lines handed out, so after next fails the missing line is number() + 1, as
    // sizeLine reports it.
    ++number_;
    return true;
  }
  int number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  int number_ = 0;
};

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

template <class T>
bool number(std::string_view s, T& out) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text has to be used up: "12x" converts 12 but stops at x and is refused, as is a
  // value too large for T.
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

[[noreturn]] void fail(const std::string& name, int line, const std::string& what) {
  throw MovingAiError(name + ":" + std::to_string(line) + ": " + what);
}

std::string readAll(const std::filesystem::path& file) {
  // Binary mode leaves line endings as they are stored; Lines removes the '\r' itself. An empty
  // file yields an empty string, which the parsers refuse.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw MovingAiError(file.string() + ": cannot be read");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// "KEY N" with N a whole number of at least 1.
int sizeLine(Lines& lines, const std::string& name, std::string_view key) {
  std::string_view line;
  if (!lines.next(line)) fail(name, lines.number() + 1, "the file ends before its \"" + std::string(key) + "\" line");
  const auto f = fields(line);
  int n = 0;
  if (f.size() != 2 || f[0] != key || !number(f[1], n) || n < 1)
    fail(name, lines.number(), "expected \"" + std::string(key) + " N\" with N at least 1, found \"" + std::string(line) + "\"");
  return n;
}

}  // namespace

GridGraph parseMovingAiMap(std::string_view text, const std::string& name) {
  Lines lines(text);
  std::string_view line;
  if (!lines.next(line) || fields(line) != std::vector<std::string_view>{"type", "octile"})
    fail(name, lines.number(), "expected \"type octile\"");
  const int height = sizeLine(lines, name, "height");
  const int width = sizeLine(lines, name, "width");
  if (!lines.next(line) || fields(line) != std::vector<std::string_view>{"map"}) fail(name, lines.number(), "expected \"map\"");
  GridGraph grid;
  try {
    grid = GridGraph(width, height, false);
  } catch (const GridSizeError& e) {
    fail(name, 3, e.what());
  }
  for (int y = 0; y < height; ++y) {
    if (!lines.next(line)) fail(name, lines.number() + 1, "the map has " + std::to_string(y) + " of its " + std::to_string(height) + " rows");
    if (line.size() != static_cast<std::size_t>(width))
      fail(name, lines.number(), "a row of " + std::to_string(line.size()) + " characters in a map " + std::to_string(width) + " wide");
    for (int x = 0; x < width; ++x) {
      switch (line[static_cast<std::size_t>(x)]) {
        case '.': case 'G': case 'S': grid.set(x, y, true); break;
        case '@': case 'O': case 'T': case 'W': break;
        default: {
          // Through unsigned char, byte 0xE9 shows as 233 and not as a negative number where char
          // is signed.
          const unsigned char c = static_cast<unsigned char>(line[static_cast<std::size_t>(x)]);
          const std::string shown = c >= 32 && c < 127 ? "'" + std::string(1, static_cast<char>(c)) + "'" : "byte " + std::to_string(c);
          fail(name, lines.number(), "column " + std::to_string(x + 1) + ": " + shown + " is not a map character");
        }
      }
    }
  }
  while (lines.next(line))
    if (!fields(line).empty()) fail(name, lines.number(), "text after the map's last row");
  return grid;
}

GridGraph readMovingAiMap(const std::filesystem::path& file) { return parseMovingAiMap(readAll(file), file.string()); }

std::vector<MovingAiProblem> parseMovingAiScenario(std::string_view text, const std::string& name, int width, int height) {
  Lines lines(text);
  std::string_view line;
  double version = 0;
  if (!lines.next(line)) fail(name, 1, "the file is empty");
  // The version has to be a number, but its value is not used further.
  if (const auto f = fields(line); f.size() != 2 || f[0] != "version" || !number(f[1], version))
    fail(name, lines.number(), "expected \"version N\"");
  std::vector<MovingAiProblem> out;
  while (lines.next(line)) {
    const auto f = fields(line);
    if (f.empty()) continue;
    MovingAiProblem p;
    // Has to come before the conversions, which index f[0] to f[8]. A map name with a space inside
    // splits into two fields and is refused here too.
    if (f.size() != 9) fail(name, lines.number(), "expected 9 fields, found " + std::to_string(f.size()));
    if (!number(f[0], p.bucket) || !number(f[2], p.mapWidth) || !number(f[3], p.mapHeight) || !number(f[4], p.start.x) ||
        !number(f[5], p.start.y) || !number(f[6], p.goal.x) || !number(f[7], p.goal.y) || !number(f[8], p.optimalLength))
      fail(name, lines.number(), "a field is not a number");
    p.map = std::string(f[1]);
    if (p.mapWidth != width || p.mapHeight != height)
      fail(name, lines.number(), "the problem is for a map of " + std::to_string(p.mapWidth) + " x " + std::to_string(p.mapHeight) +
                                     ", the map is " + std::to_string(width) + " x " + std::to_string(height));
    // Checks bounds alone: a start or goal on a blocked node passes, since only the map's size is
    // known here.
    const auto on = [&](GridNode n) { return n.x >= 0 && n.y >= 0 && n.x < width && n.y < height; };
    if (!on(p.start) || !on(p.goal)) fail(name, lines.number(), "a start or goal lies outside the map");
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<MovingAiProblem> readMovingAiScenario(const std::filesystem::path& file, int width, int height) {
  // The loaded text lives until the parser returns; the problems can outlast it because p.map is
  // built as a string of its own.
  return parseMovingAiScenario(readAll(file), file.string(), width, height);
}

}  // namespace engine::path
