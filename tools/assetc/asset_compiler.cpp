#include "tools/assetc/asset_compiler.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "intro/flake_table.h"
#include "player/module.h"
#include "songmodule/check.h"

namespace assetc {

AssetError::AssetError(std::string file, int line, int column, const std::string& message)
    : std::runtime_error([&] {
        std::string where = file;
        if (line > 0) where += ":" + std::to_string(line);
        if (line > 0 && column > 0) where += ":" + std::to_string(column);
        return where + ": " + message;
      }()),
      file_(std::move(file)),
      line_(line),
      column_(column),
      message_(message) {}

namespace {

// A source split into lines, numbered from 1, without line ends (LF or CRLF).
struct Line {
  int number;
  std::string text;
};

std::vector<Line> splitLines(const std::string& text) {
  std::vector<Line> lines;
  size_t start = 0;
  int number = 1;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back({number++, line});
    start = end + 1;
  }
  return lines;
}

// Comments run from ';' to the end of a line in the formats that have a header.
std::string stripComment(const std::string& s) {
  size_t semi = s.find(';');
  return semi == std::string::npos ? s : s.substr(0, semi);
}

struct Token {
  std::string text;
  int column;  // from 1
};

std::vector<Token> tokens(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    out.push_back({s.substr(start, i - start), static_cast<int>(start) + 1});
  }
  return out;
}

// Where a line of the wrong length goes wrong: the first character too many, or the place
// where the missing ones should start.
int lengthFaultColumn(const std::string& line, int expected) {
  return static_cast<int>(line.size()) > expected ? expected + 1
                                                  : static_cast<int>(line.size()) + 1;
}

bool parseInt(const std::string& s, int* value) {
  if (s.empty() || s.size() > 6) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

int expectInt(const std::string& file, int line, const Token& t, int lo, int hi, const char* what) {
  int v = 0;
  if (!parseInt(t.text, &v))
    throw AssetError(file, line, t.column,
                     std::string("expected ") + what + ", found '" + t.text + "'");
  if (v < lo || v > hi)
    throw AssetError(file, line, t.column,
                     std::string(what) + " " + std::to_string(v) + " is outside " +
                         std::to_string(lo) + "-" + std::to_string(hi));
  return v;
}

// "A" or "A-B" (A <= B), each within 0..hi.
void parseRange(const std::string& file, int line, const Token& t, int hi, int* first, int* last,
                bool backwardsAllowed = false) {
  size_t dash = t.text.find('-');
  Token a{t.text.substr(0, dash), t.column};
  *first = expectInt(file, line, a, 0, hi, "index");
  if (dash == std::string::npos) {
    *last = *first;
    return;
  }
  Token b{t.text.substr(dash + 1), t.column + static_cast<int>(dash) + 1};
  *last = expectInt(file, line, b, 0, hi, "index");
  if (*last < *first && !backwardsAllowed)
    throw AssetError(file, line, t.column, "range runs backwards");
}

// The nearest integer to a + (b - a) * k / n, halves rounded away from the start colour,
// so that a ramp and its reverse are mirror images.
int rampComponent(int a, int b, int k, int n) {
  if (n == 0) return a;
  int d = (b - a) * k;
  int magnitude = (2 * (d < 0 ? -d : d) + n) / (2 * n);
  return a + (d < 0 ? -magnitude : magnitude);
}

using Rgb = std::array<int, 3>;

std::string rgbText(const Rgb& c) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) +
         ")";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Palette
//
//   INDEX or FIRST-LAST, then one of:
//     R G B                    every entry that colour
//     R G B .. R G B           a linear ramp from the first colour at FIRST to the second at LAST
//     = I                      every entry a copy of entry I
//     = J-K                    entries copied from J, J-1 ... or J, J+1 ... towards K, one each
//   An entry may be defined twice only with the same colour (where two ramps meet).

Bytes compilePalette(const std::string& text, const std::string& file) {
  std::array<Rgb, 256> colour{};
  std::array<int, 256> definedAt{};  // line number, 0 = not yet
  auto define = [&](int line, int column, int index, const Rgb& c) {
    for (int v : c)
      if (v < 0 || v > 63)
        throw AssetError(file, line, column, "component " + std::to_string(v) + " outside 0-63");
    if (definedAt[index] && colour[index] != c)
      throw AssetError(file, line, column,
                       "entry " + std::to_string(index) + " is " + rgbText(c) + " here but " +
                           rgbText(colour[index]) + " on line " + std::to_string(definedAt[index]));
    colour[index] = c;
    definedAt[index] = line;
  };

  for (const Line& l : splitLines(text)) {
    std::vector<Token> t = tokens(stripComment(l.text));
    if (t.empty()) continue;
    int first = 0, last = 0;
    parseRange(file, l.number, t[0], 255, &first, &last);
    if (t.size() >= 2 && t[1].text == "=") {
      if (t.size() != 3)
        throw AssetError(file, l.number, t[1].column, "expected '= INDEX' or '= FROM-TO'");
      int from = 0, to = 0;
      parseRange(file, l.number, t[2], 255, &from, &to, true);
      int count = (to >= from ? to - from : from - to) + 1;
      int step = to >= from ? 1 : -1;
      if (from != to && count != last - first + 1)
        throw AssetError(file, l.number, t[2].column,
                         "copies " + std::to_string(count) + " entries into " +
                             std::to_string(last - first + 1));
      for (int i = first; i <= last; ++i) {
        int source = from == to ? from : from + step * (i - first);
        if (!definedAt[source])
          throw AssetError(file, l.number, t[2].column,
                           "entry " + std::to_string(source) + " is copied before it is defined");
        define(l.number, t[0].column, i, colour[source]);
      }
      continue;
    }
    if (t.size() != 4 && t.size() != 8)
      throw AssetError(file, l.number, t.size() > 1 ? t[1].column : 0,
                       "expected 'R G B', 'R G B .. R G B' or '= INDEX'");
    Rgb a{}, b{};
    for (int k = 0; k < 3; ++k) a[k] = expectInt(file, l.number, t[1 + k], 0, 63, "component");
    if (t.size() == 8) {
      if (t[4].text != "..")
        throw AssetError(file, l.number, t[4].column, "expected '..' between the ramp's ends");
      for (int k = 0; k < 3; ++k) b[k] = expectInt(file, l.number, t[5 + k], 0, 63, "component");
    } else {
      b = a;
    }
    for (int i = first; i <= last; ++i) {
      Rgb c{};
      for (int k = 0; k < 3; ++k) c[k] = rampComponent(a[k], b[k], i - first, last - first);
      define(l.number, t[0].column, i, c);
    }
  }
  for (int i = 0; i < 256; ++i)
    if (!definedAt[i])
      throw AssetError(file, 0, 0, "entry " + std::to_string(i) + " is not defined");

  // What the intro's code relies on, whatever the colours are.
  auto require = [&](bool ok, const std::string& what) {
    if (!ok) throw AssetError(file, 0, 0, what);
  };
  for (int i = 49; i <= 63; ++i)
    require(colour[i] == colour[48], "entries 48-63 must all be the background colour");
  require(colour[31] == colour[30], "entry 31 must equal entry 30");
  for (int i = 64; i <= 223; ++i)
    require(colour[i] == colour[287 - i],
            "entry " + std::to_string(i) + " must mirror entry " + std::to_string(287 - i));
  for (int i = 111; i <= 177; ++i)
    require(colour[i] == colour[110], "entries 110-177 must all be the full ink colour");
  for (int i = 224; i <= 254; ++i)
    require(colour[i] == colour[64], "entries 224-254 must equal the pager paper (64)");

  Bytes out;
  for (const Rgb& c : colour)
    for (int v : c) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Bitmaps

Bitmap compileBitmap(const std::string& text, const std::string& file) {
  Bitmap bm;
  std::map<char, int> legend;
  std::map<char, int> legendLine;
  std::vector<Line> lines = splitLines(text);
  size_t i = 0;
  bool pixels = false;
  for (; i < lines.size() && !pixels; ++i) {
    const Line& l = lines[i];
    std::vector<Token> t = tokens(stripComment(l.text));
    if (t.empty()) continue;
    if (t[0].text == "size") {
      if (t.size() != 3)
        throw AssetError(file, l.number, t[0].column, "expected 'size WIDTH HEIGHT'");
      bm.width = expectInt(file, l.number, t[1], 1, 4096, "width");
      bm.height = expectInt(file, l.number, t[2], 1, 4096, "height");
    } else if (t[0].text == "colour") {
      // The key is the character after "colour " itself, so ';' cannot be a key.
      if (t.size() != 3 || t[1].text.size() != 1)
        throw AssetError(file, l.number, t[0].column, "expected 'colour CHARACTER INDEX'");
      char key = t[1].text[0];
      if (legend.count(key))
        throw AssetError(file, l.number, t[1].column,
                         std::string("character '") + key + "' already stands for colour " +
                             std::to_string(legend[key]) + " (line " +
                             std::to_string(legendLine[key]) + ")");
      legend[key] = expectInt(file, l.number, t[2], 0, 255, "colour");
      legendLine[key] = l.number;
    } else if (t[0].text == "pixels") {
      if (t.size() != 1)
        throw AssetError(file, l.number, t[1].column, "nothing may follow 'pixels'");
      pixels = true;
    } else {
      throw AssetError(file, l.number, t[0].column, "unknown keyword '" + t[0].text + "'");
    }
  }
  if (!pixels) throw AssetError(file, 0, 0, "no 'pixels' section");
  if (bm.width == 0) throw AssetError(file, 0, 0, "no 'size' line before 'pixels'");
  int rows = 0;
  for (; i < lines.size(); ++i) {
    const Line& l = lines[i];
    if (rows == bm.height) {
      if (l.text.find_first_not_of(" \t") == std::string::npos) continue;  // trailing blank lines
      throw AssetError(file, l.number, 1, "more than " + std::to_string(bm.height) + " pixel rows");
    }
    if (static_cast<int>(l.text.size()) != bm.width)
      throw AssetError(file, l.number, lengthFaultColumn(l.text, bm.width),
                       "pixel row has " + std::to_string(l.text.size()) + " characters, not " +
                           std::to_string(bm.width));
    for (int x = 0; x < bm.width; ++x) {
      auto it = legend.find(l.text[x]);
      if (it == legend.end())
        throw AssetError(file, l.number, x + 1,
                         std::string("character '") + l.text[x] + "' has no colour");
      bm.pixels.push_back(static_cast<uint8_t>(it->second));
    }
    ++rows;
  }
  if (rows != bm.height)
    throw AssetError(file, 0, 0,
                     std::to_string(rows) + " pixel rows, not " + std::to_string(bm.height));
  return bm;
}

namespace {

// The source line and column of pixel (x, y): pixel row y is the y-th line after `pixels`.
struct PixelPlace {
  int line;
  int column;
};

PixelPlace pixelPlace(const std::string& text, int x, int y) {
  std::vector<Line> lines = splitLines(text);
  int pixelsLine = 0;
  for (const Line& l : lines) {
    std::vector<Token> t = tokens(stripComment(l.text));
    if (!t.empty() && t[0].text == "pixels" && t.size() == 1) {
      pixelsLine = l.number;
      break;
    }
  }
  return {pixelsLine + 1 + y, x + 1};
}

Bitmap bitmapOfSize(const std::string& text, const std::string& file, int w, int h) {
  Bitmap bm = compileBitmap(text, file);
  if (bm.width != w || bm.height != h)
    throw AssetError(file, 0, 0,
                     "is " + std::to_string(bm.width) + "x" + std::to_string(bm.height) +
                         " pixels, not " + std::to_string(w) + "x" + std::to_string(h));
  return bm;
}

template <typename Allowed>
void checkColours(const std::string& text, const std::string& file, const Bitmap& bm,
                  Allowed allowed, const char* rule) {
  for (int y = 0; y < bm.height; ++y)
    for (int x = 0; x < bm.width; ++x) {
      int c = bm.pixels[y * bm.width + x];
      if (!allowed(c)) {
        PixelPlace p = pixelPlace(text, x, y);
        throw AssetError(file, p.line, p.column,
                         "colour " + std::to_string(c) + " at pixel (" + std::to_string(x) + ", " +
                             std::to_string(y) + "); " + rule);
      }
    }
}

}  // namespace

std::vector<ScreenPoint> flakeLoadPositions() {
  // The show's own table, so that the check and the show cannot drift apart.
  static const int columns[] = SNOW_FLAKE_X_AT_LOAD;
  static const int rows[] = SNOW_FLAKE_Y_AT_LOAD;
  static_assert(std::size(columns) == std::size(rows));
  std::vector<ScreenPoint> out;
  for (size_t i = 0; i < std::size(rows); ++i) out.push_back({rows[i], columns[i]});
  return out;
}

Bytes compilePicture(const std::string& text, const std::string& file) {
  Bitmap bm = bitmapOfSize(text, file, kPictureWidth, kPictureHeight);
  checkColours(
      text, file, bm, [](int c) { return c >= 1 && c <= 48; },
      "the picture draws with colours 1-47 on background 48");
  // A flake must start on background, or its first erase would cut a hole into the picture.
  for (const ScreenPoint& p : flakeLoadPositions()) {
    int y = p.row - kPictureTopRow;
    if (y < 0 || y >= kPictureHeight) continue;
    if (bm.pixels[y * kPictureWidth + p.column] != kBackground) {
      PixelPlace place = pixelPlace(text, p.column, y);
      throw AssetError(file, place.line, place.column,
                       "pixel (" + std::to_string(p.column) + ", " + std::to_string(y) +
                           ") is a flake's starting place and must stay background (48)");
    }
  }
  return bm.pixels;
}

Bytes compileStrip(const std::string& text, const std::string& file) {
  Bitmap bm = bitmapOfSize(text, file, kStripWidth, kStripHeight);
  checkColours(
      text, file, bm, [](int c) { return c == 48 || (c >= 32 && c <= 39); },
      "the strip uses colours 32-39 and background 48");
  return bm.pixels;
}

Bytes compileLogo(const std::string& text, const std::string& file) {
  Bitmap bm = bitmapOfSize(text, file, kLogoWidth, kLogoHeight);
  checkColours(
      text, file, bm, [](int c) { return c == kInk || c == kBackground; },
      "the logo is ink 47 on paper 48");
  // Its border columns are what wipes the column the swinging logo has just left.
  for (int y = 0; y < kLogoHeight; ++y)
    for (int x : {0, kLogoWidth - 1})
      if (bm.pixels[y * kLogoWidth + x] != kBackground) {
        PixelPlace p = pixelPlace(text, x, y);
        throw AssetError(file, p.line, p.column,
                         "the logo's first and last columns must be paper (48)");
      }
  return bm.pixels;
}

// ---------------------------------------------------------------------------------------------
// Glyph blocks, shared by the pager font and the text-mode font.

namespace {

struct GlyphBlock {
  int code;
  int line;  // of the header
  std::vector<std::string> rows;
  std::vector<int> rowLines;
};

std::vector<GlyphBlock> glyphBlocks(const std::string& text, const std::string& file,
                                    const std::string& keyword, int width, int height,
                                    int maxCode) {
  std::vector<GlyphBlock> blocks;
  for (const Line& l : splitLines(text)) {
    bool inRows = !blocks.empty() && static_cast<int>(blocks.back().rows.size()) < height;
    if (inRows) {
      if (static_cast<int>(l.text.size()) != width)
        throw AssetError(file, l.number, lengthFaultColumn(l.text, width),
                         "glyph row has " + std::to_string(l.text.size()) + " characters, not " +
                             std::to_string(width));
      for (int x = 0; x < width; ++x)
        if (l.text[x] != '#' && l.text[x] != '.')
          throw AssetError(
              file, l.number, x + 1,
              std::string("'") + l.text[x] + "' in a glyph row; use '#' for ink and '.' for paper");
      blocks.back().rows.push_back(l.text);
      blocks.back().rowLines.push_back(l.number);
      continue;
    }
    std::vector<Token> t = tokens(stripComment(l.text));
    if (t.empty()) continue;
    if (t[0].text != keyword || t.size() < 2)
      throw AssetError(file, l.number, t[0].column, "expected '" + keyword + " CODE NAME'");
    GlyphBlock b;
    b.code = expectInt(file, l.number, t[1], 0, maxCode, "code");
    b.line = l.number;
    blocks.push_back(b);
  }
  if (!blocks.empty() && static_cast<int>(blocks.back().rows.size()) < height)
    throw AssetError(file, blocks.back().line, 0,
                     "glyph has " + std::to_string(blocks.back().rows.size()) + " rows, not " +
                         std::to_string(height));
  return blocks;
}

}  // namespace

Bytes compileFont(const std::string& text, const std::string& file) {
  std::vector<GlyphBlock> blocks = glyphBlocks(text, file, "glyph", kGlyphWidth, kGlyphHeight, 255);
  Bytes out;
  for (size_t g = 0; g < blocks.size(); ++g) {
    if (blocks[g].code != static_cast<int>(g))
      throw AssetError(file, blocks[g].line, 0,
                       "glyph " + std::to_string(blocks[g].code) + " where glyph " +
                           std::to_string(g) + " comes next");
    for (const std::string& row : blocks[g].rows)
      for (char c : row) out.push_back(c == '#' ? 1 : 0);
  }
  if (blocks.size() != kGlyphCount)
    throw AssetError(file, 0, 0,
                     std::to_string(blocks.size()) + " glyphs, not " + std::to_string(kGlyphCount));

  // The pager's text relies on these: code 75 is its space, and the spare codes repeat shapes.
  auto glyph = [&](int g) { return Bytes(out.begin() + 56 * g, out.begin() + 56 * g + 56); };
  auto blank = [&](int g) {
    for (uint8_t b : glyph(g))
      if (b) return false;
    return true;
  };
  if (!blank(10))
    throw AssetError(file, blocks[10].line, 0, "glyph 10 (code 75) is the space and must be blank");
  if (!blank(28))
    throw AssetError(file, blocks[28].line, 0, "glyph 28 (code 93) must be blank like glyph 10");
  if (glyph(29) != glyph(31))
    throw AssetError(file, blocks[31].line, 0,
                     "glyph 31 (code 96) must show the same digit 2 as glyph 29");
  for (int g = 0; g < kGlyphCount; ++g)
    if (g != 10 && g != 28 && blank(g))
      throw AssetError(file, blocks[g].line, 0,
                       "glyph " + std::to_string(g) + " is blank but must show a shape");
  return out;
}

// ---------------------------------------------------------------------------------------------
// Pager text

uint8_t pagerCode(char c) {
  if (c >= 'A' && c <= 'Z') return (c == 'K' || c == 'Q') ? 0 : static_cast<uint8_t>(c);
  switch (c) {
    case ' ': return 75;
    case '!': return 81;
    case '*': return 91;
    case '+': return 92;
    case ':': return 101;
    case '0': return 104;
    case '1': return 95;
    case '2': return 94;
    case '3': return 97;
    case '4': return 98;
    case '5': return 99;
    case '6': return 100;
    case '8': return 102;
    case '9': return 103;
    default: return 0;
  }
}

Bytes compilePagerText(const std::string& text, const std::string& file) {
  std::vector<Line> lines = splitLines(text);
  while (!lines.empty() && lines.back().text.empty() && lines.back().number > kPagerLines)
    lines.pop_back();
  Bytes out;
  for (const Line& l : lines) {
    if (l.number > kPagerLines)
      throw AssetError(
          file, l.number, 0,
          "the pager shows " + std::to_string(kPagerLines) + " lines, this is one more");
    if (static_cast<int>(l.text.size()) != kPagerLineLength)
      throw AssetError(file, l.number, lengthFaultColumn(l.text, kPagerLineLength),
                       "line has " + std::to_string(l.text.size()) + " characters, not " +
                           std::to_string(kPagerLineLength));
    for (int x = 0; x < kPagerLineLength; ++x) {
      char c = l.text[x];
      uint8_t code = pagerCode(c);
      if (code == 0) {
        std::string why = (c == 'K' || c == 'Q' || c == '7')
                              ? std::string("the pager font has no '") + c + "'"
                              : std::string("'") + c +
                                    "' is not in the pager font (capitals, digits, space ! * + :)";
        throw AssetError(file, l.number, x + 1, why);
      }
      out.push_back(code);
    }
  }
  if (lines.size() != kPagerLines)
    throw AssetError(file, 0, 0,
                     std::to_string(lines.size()) + " lines, not " + std::to_string(kPagerLines));
  return out;
}

// ---------------------------------------------------------------------------------------------
// End screen
//
// Each source line is one screen row. "{X}" with X a hex digit sets the foreground colour for
// the rest of the row (each row starts in colour 7); "{{" is a literal '{'. Rows shorter than 80
// cells are filled with spaces in the current colour.

namespace {

// The single-line box characters of code page 437 that the end screen may use.
struct BoxChar {
  uint32_t unicode;
  uint8_t code;
};
constexpr BoxChar kBoxChars[] = {
    {0x2502, 179}, {0x2524, 180}, {0x2510, 191}, {0x2514, 192}, {0x251C, 195},
    {0x2500, 196}, {0x253C, 197}, {0x2518, 217}, {0x250C, 218},
};

bool endScreenColour(int c) {
  switch (c) {
    case 2:
    case 3:
    case 6:
    case 7:
    case 8:
    case 10:
    case 11:
    case 13:
    case 14:
    case 15: return true;
    default: return false;
  }
}

}  // namespace

Bytes compileEndScreen(const std::string& text, const std::string& file) {
  std::vector<Line> lines = splitLines(text);
  while (!lines.empty() && lines.back().text.empty() && lines.back().number > kEndScreenContentRows)
    lines.pop_back();
  if (lines.size() != kEndScreenContentRows)
    throw AssetError(file, 0, 0,
                     std::to_string(lines.size()) + " rows, not " +
                         std::to_string(kEndScreenContentRows) +
                         " (rows 18-24 are left blank for the prompt)");
  Bytes out;
  for (const Line& l : lines) {
    const std::string& s = l.text;
    int colour = 7;
    int cells = 0;
    size_t i = 0;
    int column = 1;  // in characters, for messages
    auto put = [&](uint8_t code) {
      if (cells == kTextColumns)
        throw AssetError(file, l.number, column,
                         "row is wider than " + std::to_string(kTextColumns) + " cells");
      out.push_back(code);
      out.push_back(static_cast<uint8_t>(colour));
      ++cells;
    };
    while (i < s.size()) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == '{') {
        if (i + 1 < s.size() && s[i + 1] == '{') {
          put('{');
          i += 2;
          column += 2;
          continue;
        }
        if (i + 2 >= s.size() || s[i + 2] != '}' ||
            !std::isxdigit(static_cast<unsigned char>(s[i + 1])))
          throw AssetError(file, l.number, column,
                           "a colour mark is '{X}' with X a hex digit; '{{' is a '{'");
        int value = std::stoi(s.substr(i + 1, 1), nullptr, 16);
        if (!endScreenColour(value))
          throw AssetError(
              file, l.number, column,
              "colour " + std::to_string(value) + " is not one of 2 3 6 7 8 A B D E F");
        colour = value;
        i += 3;
        column += 3;
        continue;
      }
      if (c >= 32 && c <= 126) {
        put(c);
        ++i;
        ++column;
        continue;
      }
      // UTF-8 of a box character: three bytes E2 94 xx.
      uint32_t cp = 0;
      int length = 0;
      if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
        cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
        length = 3;
      }
      uint8_t code = 0;
      for (const BoxChar& b : kBoxChars)
        if (length == 3 && b.unicode == cp) code = b.code;
      if (code == 0)
        throw AssetError(
            file, l.number, column,
            "only printable ASCII and the single-line box characters are allowed here");
      put(code);
      i += length;
      ++column;
    }
    while (cells < kTextColumns) put(' ');
  }
  for (int r = kEndScreenContentRows; r < kTextRows; ++r)
    for (int c = 0; c < kTextColumns; ++c) {
      out.push_back(' ');
      out.push_back(15);
    }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Text-mode font

Bytes compileTextFont(const std::string& text, const std::string& file) {
  std::vector<GlyphBlock> blocks = glyphBlocks(text, file, "char", 8, kTextGlyphHeight, 255);
  // Codes without a glyph of their own show a small hollow box.
  static const uint8_t box[16] = {0,    0,    0,    0x7E, 0x42, 0x42, 0x42, 0x42,
                                  0x42, 0x42, 0x42, 0x42, 0x7E, 0,    0,    0};
  Bytes out(256 * kTextGlyphHeight);
  std::array<int, 256> definedAt{};
  for (int code = 0; code < 256; ++code)
    for (int r = 0; r < kTextGlyphHeight; ++r) out[code * kTextGlyphHeight + r] = box[r];
  for (const GlyphBlock& b : blocks) {
    if (definedAt[b.code])
      throw AssetError(file, b.line, 0,
                       "code " + std::to_string(b.code) + " already has a glyph (line " +
                           std::to_string(definedAt[b.code]) + ")");
    definedAt[b.code] = b.line;
    for (int r = 0; r < kTextGlyphHeight; ++r) {
      uint8_t bits = 0;
      for (int x = 0; x < 8; ++x)
        if (b.rows[r][x] == '#') bits |= static_cast<uint8_t>(0x80 >> x);
      out[b.code * kTextGlyphHeight + r] = bits;
    }
  }
  // The end screen's characters must all have real glyphs.
  for (int code = 32; code <= 126; ++code)
    if (!definedAt[code]) throw AssetError(file, 0, 0, "no glyph for code " + std::to_string(code));
  for (const BoxChar& b : kBoxChars)
    if (!definedAt[b.code])
      throw AssetError(file, 0, 0, "no glyph for box character " + std::to_string(b.code));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Song module

Bytes placeholderSongModule() {
  Bytes m(kSongModuleBytes, 0);
  // A soft sine: the modulator fully attenuated, the carrier a plain sine with a gentle
  // attack and a slow release.
  static const uint8_t softSine[12] = {
      0x21, 0x21,  // sustain on, multiplier 1
      0x12, 0x3F,  // carrier a little quieter than full, modulator silent
      0xA3, 0xF0,  // attack 10 decay 3; modulator fast
      0x35, 0x0F,  // sustain level 3 release 5
      0x00,        // no feedback, modulator drives the carrier
      0x00, 0x00,  // sine waves
      0x00,        // no fine tune
  };
  for (int n = 0; n <= 8; ++n)
    for (int b = 0; b < player::kInstrumentRecordBytes; ++b)
      m[n * player::kInstrumentRecordBytes + b] = softSine[b];
  // Order list: pattern 0, then back to position 0, for ever.
  m[player::kOrderListOffset] = 0;
  for (int p = 1; p < player::kOrderEntries; ++p) m[player::kOrderListOffset + p] = 0xFF;
  return m;
}

void checkSongModule(const Bytes& module, const std::string& file) {
  if (module.size() != kSongModuleBytes)
    throw AssetError(file, 0, 0,
                     "song module has " + std::to_string(module.size()) + " bytes, not " +
                         std::to_string(kSongModuleBytes));
  // The player trusts its module: the one check every front end makes.
  if (const auto fault = songmodule::firstFault(module))
    throw AssetError(file, 0, 0, fault->text());
}

// ---------------------------------------------------------------------------------------------

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw AssetError(path, 0, 0, "cannot be read");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string embeddingSource(const std::vector<NamedBlock>& blocks, const std::string& header) {
  std::string out;
  out += "// Generated by assetc from the sources in intro/assets/. Do not edit.\n";
  out += "#include \"" + header + "\"\n\nnamespace assets {\n";
  char buf[8];
  for (const NamedBlock& b : blocks) {
    out += "\nconst uint8_t " + b.name + "[" + std::to_string(b.bytes->size()) + "] = {";
    for (size_t i = 0; i < b.bytes->size(); ++i) {
      if (i % 24 == 0) out += "\n ";
      std::snprintf(buf, sizeof buf, " %u,", static_cast<unsigned>((*b.bytes)[i]));
      out += buf;
    }
    out += "\n};\n";
  }
  out += "\n}  // namespace assets\n";
  return out;
}

}  // namespace assetc
