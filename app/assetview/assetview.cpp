// assetview: renders the embedded assets to PNG files, to look at them.
//
//   assetview DIR [SCALE]
//
// Writes picture.png, strip.png, logo.png, font.png (every glyph), pager.png (every pager line
// at full ink on the bottom band), screen.png (the composed show screen with the logo and one
// pager line and a sprinkling of flakes), endscreen.png (the end screen in the 8x16 text font
// and the standard 16 text colours) and textfont.png (all 256 codes of the text font).
// Pictures are scaled up by SCALE (3).
#include <CLI/CLI.hpp>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "hostio/command_line.h"
#include "hostio/diagnostics.h"
#include "intro/assets/assets.h"
#include "intro/assets/text_font.h"
#include "platform/vpc/vga.h"

namespace {

const hostio::Diagnostics kReport("assetview", stderr);

struct Image {
  int width;
  int height;
  std::vector<uint8_t> rgb;
  Image(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {}
  void set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
};

// An indexed picture through the palette.
Image indexed(const uint8_t* pixels, int w, int h) {
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* c = &assets::palette[pixels[y * w + x] * 3];
      img.set(x, y, vpc::dacTo8(c[0]), vpc::dacTo8(c[1]), vpc::dacTo8(c[2]));
    }
  return img;
}

bool writePng(const std::string& path, const Image& src, int scale) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  int w = src.width * scale, h = src.height * scale;
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 3; ++k)
        row[x * 3 + k] =
            src.rgb[((static_cast<size_t>(y / scale) * src.width) + x / scale) * 3 + k];
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

void drawPagerLine(uint8_t* screen, int stride, int top, int line, uint8_t ink) {
  for (int n = 1; n <= 38; ++n) {
    int g = assets::pagerText[line * 38 + n - 1] - 65;
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 8; ++c)
        screen[(top + r) * stride + 8 * n + c] = assets::font[g * 56 + r * 8 + c] == 1 ? ink : 64;
  }
}

// The composed screen of the show, with the logo, a pager line and some flakes at rest.
std::vector<uint8_t> showScreen() {
  std::vector<uint8_t> s(64000, 48);
  for (int i = 59200; i < 64000; ++i) s[i] = 32;
  for (int i = 0; i < 32000; ++i) s[14720 + i] = assets::picture[i];
  for (int i = 0; i < 2240; ++i) s[57280 + i] = assets::strip[i];
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 151; ++c) s[(1 + r) * 320 + 84 + c] = assets::logoBitmap[r * 151 + c];
  drawPagerLine(s.data(), 320, 190, 0, 140);
  // A sprinkling of flakes in the air, where they would be at some moment of the show.
  uint32_t seed = 12345;
  for (int i = 0; i < 79; ++i) {
    seed = seed * 1103515245u + 12345u;
    int y = 9 + static_cast<int>((seed >> 8) % 170), x = 4 * i + 2;
    if (s[y * 320 + x] == 48) s[y * 320 + x] = 47;
  }
  return s;
}

// The 16 standard text colours as a VGA shows them in text mode.
const uint8_t kTextColours[16][3] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},  {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},  {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255}};

Image textScreen(const uint8_t* cells) {
  Image img(80 * 8, 25 * 16);
  for (int row = 0; row < 25; ++row)
    for (int col = 0; col < 80; ++col) {
      uint8_t ch = cells[(row * 80 + col) * 2], attr = cells[(row * 80 + col) * 2 + 1];
      const uint8_t* glyph = assets::textFont8x16(ch);
      const uint8_t* fg = kTextColours[attr & 15];
      const uint8_t* bg = kTextColours[(attr >> 4) & 7];
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
          const uint8_t* c = (glyph[y] & (0x80 >> x)) ? fg : bg;
          img.set(col * 8 + x, row * 16 + y, c[0], c[1], c[2]);
        }
    }
  return img;
}

}  // namespace

int run(int argc, char** argv) {
  CLI::App app{"Renders the intro's assets to PNG pictures, to look at them.", "assetview"};
  std::string dir;
  int scale = 3;
  app.add_option("DIR", dir, "Folder for the pictures (made if it is not there)")
      ->required()
      ->type_name("");
  app.add_option("SCALE", scale, "Each pixel drawn as SCALE by SCALE (the text screens: 2)")
      ->check(CLI::Range(1, 16))
      ->type_name("");
  if (const auto end = hostio::parseCommandLine(app, argc, argv, kReport)) return *end;
  if (dir.empty()) return kReport.usage("DIR: an empty value is not a folder name");
  // The folder as --dump-assets makes its own: with its parents, refused if a file is there.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir))
    return kReport.fault(dir + ": cannot create: " + (ec ? ec.message() : "it is not a folder"));
  bool ok = true;
  ok &= writePng(dir + "/picture.png", indexed(assets::picture, 320, 100), scale);
  ok &= writePng(dir + "/strip.png", indexed(assets::strip, 320, 7), scale);
  ok &= writePng(dir + "/logo.png", indexed(assets::logoBitmap, 151, 7), scale * 2);

  // Every glyph of the pager font, ink on paper, in a row of 40 with a pixel between them.
  std::vector<uint8_t> glyphs(9 * 40 * 9, 32);
  for (int g = 0; g < 40; ++g)
    for (int r = 0; r < 7; ++r)
      for (int c = 0; c < 8; ++c)
        glyphs[(1 + r) * 360 + g * 9 + c] = assets::font[g * 56 + r * 8 + c] ? 140 : 64;
  ok &= writePng(dir + "/font.png", indexed(glyphs.data(), 360, 9), scale * 2);

  std::vector<uint8_t> pager(320 * 26 * 9, 32);
  for (int line = 0; line < 26; ++line) drawPagerLine(pager.data(), 320, line * 9 + 1, line, 140);
  ok &= writePng(dir + "/pager.png", indexed(pager.data(), 320, 26 * 9), scale);

  std::vector<uint8_t> screen = showScreen();
  ok &= writePng(dir + "/screen.png", indexed(screen.data(), 320, 200), scale);
  ok &= writePng(dir + "/endscreen.png", textScreen(assets::endScreen), scale > 1 ? 2 : 1);

  // The whole text font: codes 0-255 in 8 rows of 32, light grey on black, a row between.
  std::vector<uint8_t> cells(4000, 0);
  for (int code = 0; code < 256; ++code) {
    int cell = (code / 32) * 2 * 80 + (code % 32) * 2;
    cells[2 * cell] = static_cast<uint8_t>(code);
    cells[2 * cell + 1] = 7;
  }
  ok &= writePng(dir + "/textfont.png", textScreen(cells.data()), scale > 1 ? 2 : 1);
  if (!ok) return kReport.fault("cannot write the pictures to " + dir);
  return 0;
}

int main(int argc, char** argv) {
  return hostio::runGuarded(kReport, [&] { return run(argc, argv); });
}
