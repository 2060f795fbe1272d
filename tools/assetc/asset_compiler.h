// The asset compiler: turns the readable sources of intro/assets/ into the intro's raw blocks.
//
// Every routine checks its source completely and throws AssetError at the first fault, naming
// the file, the line and the column (both counted from 1; column 0 means "the whole line",
// line 0 "the whole file"), so that a bad edit fails the build with a message that points at it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace assetc {

using Bytes = std::vector<uint8_t>;

class AssetError : public std::runtime_error {
 public:
  AssetError(std::string file, int line, int column, const std::string& message);
  const std::string& file() const { return file_; }
  int line() const { return line_; }
  int column() const { return column_; }
  const std::string& message() const { return message_; }

 private:
  std::string file_;
  int line_;
  int column_;
  std::string message_;
};

// Block sizes.
constexpr size_t kPaletteBytes = 768;
constexpr int kPictureWidth = 320, kPictureHeight = 100;
constexpr int kStripWidth = 320, kStripHeight = 7;
constexpr int kLogoWidth = 151, kLogoHeight = 7;
constexpr int kGlyphCount = 40, kGlyphWidth = 8, kGlyphHeight = 7;
constexpr int kPagerLines = 26, kPagerLineLength = 38;
constexpr int kTextColumns = 80, kTextRows = 25, kEndScreenContentRows = 18;
constexpr size_t kSongModuleBytes = 14259;  // the intro's song: 11 patterns
constexpr int kTextGlyphHeight = 16;

// Colour conventions shared with the intro's code.
constexpr uint8_t kBackground = 48;
constexpr uint8_t kInk = 47;
constexpr uint8_t kFirstPassable = 40;
constexpr int kPictureTopRow = 46;  // the picture's row 0 on screen

// "palette.txt": lines of `INDICES DEFINITION`; see the file for the notation.
Bytes compilePalette(const std::string& text, const std::string& file);

// Text-art bitmaps ("picture.txt", "strip.txt", "logo.txt"): `size W H`, `colour CHAR INDEX`
// lines, then `pixels` and H rows of W characters.
struct Bitmap {
  int width = 0;
  int height = 0;
  Bytes pixels;
};
Bitmap compileBitmap(const std::string& text, const std::string& file);

Bytes compilePicture(const std::string& text, const std::string& file);
Bytes compileStrip(const std::string& text, const std::string& file);
Bytes compileLogo(const std::string& text, const std::string& file);

// "font.txt": 40 blocks `glyph N NAME` of 7 rows of 8 characters, '#' ink and '.' paper.
Bytes compileFont(const std::string& text, const std::string& file);

// The pager text: 26 lines of 38 characters of plain text.
uint8_t pagerCode(char c);  // 0 when the character has no code
Bytes compilePagerText(const std::string& text, const std::string& file);

// The end screen: 18 rows of text with colour marks {X}; see "endscreen.txt".
Bytes compileEndScreen(const std::string& text, const std::string& file);

// "textfont.txt": blocks `char CODE NAME` of 16 rows of 8 characters. Result: 256 glyphs of
// 16 row bytes (bit 7 the leftmost pixel); codes without a glyph get a small hollow box.
Bytes compileTextFont(const std::string& text, const std::string& file);

// A silent but valid module: instruments 0-8 a soft sine, order 0 then a jump to 0.
Bytes placeholderSongModule();
void checkSongModule(const Bytes& module, const std::string& file);

// Flake load positions (row, column) as the flakes start out on the composed screen.
struct ScreenPoint {
  int row;
  int column;
};
std::vector<ScreenPoint> flakeLoadPositions();

// Reads a whole file; throws AssetError naming the file when it cannot be read.
std::string readFile(const std::string& path);

// Writes a C++ source defining `const uint8_t NAME[SIZE]` for each block in namespace assets.
struct NamedBlock {
  std::string name;
  const Bytes* bytes;
};
std::string embeddingSource(const std::vector<NamedBlock>& blocks, const std::string& header);

}  // namespace assetc
