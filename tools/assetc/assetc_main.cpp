// assetc: compiles the intro's asset sources and writes the C++ sources that embed them.
//
//   assetc --src DIR --out DIR [--song FILE]
//
// Without --song a silent placeholder module is embedded. Besides the generated sources the
// raw blocks are written to the output folder as *.bin, for looking at and for comparisons.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "hostio/diagnostics.h"
#include "tools/assetc/asset_compiler.h"

namespace {

// Throws AssetError with line and column 0, as the fault concerns the whole file; main turns it
// into a message and the fault exit code.
void writeFile(const std::string& path, const std::string& data) {
  // Write beside and rename, so that an interrupted run never leaves half a file.
  std::string temp = path + ".tmp";
  {
    // Binary mode keeps the raw blocks byte for byte on systems that translate line ends. A failed
    // open also sets the stream's failure state, so the test after the write reports that too.
    std::ofstream out(temp, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw assetc::AssetError(temp, 0, 0, "cannot be written");
  }
  // The inner block has ended by now, so the stream is closed and its buffer handed over before
  // the file takes its final name.
  if (std::rename(temp.c_str(), path.c_str()) != 0)
    throw assetc::AssetError(path, 0, 0, "cannot be written");
}

const hostio::Diagnostics kReport("assetc", stderr);

int usage() { return kReport.usage("usage: assetc --src DIR --out DIR [--song FILE]"); }

}  // namespace

int main(int argc, char** argv) {
  std::string src, out, song;
  // Options come as name and value pairs, the value being consumed by ++i. The check that a word
  // follows comes first, so argv[++i] stays within the arguments: `--src a --out` ends in the
  // usage message. A repeated option keeps its last value.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return usage();
    if (a == "--src") src = argv[++i];
    else if (a == "--out") out = argv[++i];
    else if (a == "--song") song = argv[++i];
    else return usage();
  }
  if (src.empty() || out.empty()) return usage();

  using namespace assetc;
  // Every source is compiled before the first file is written, so a fault in one of them leaves
  // the output folder's files as they were.
  try {
    auto source = [&](const char* name) { return src + "/" + name; };
    // The path that is opened is also the name handed to the compiler, so a fault names the file
    // by the path it was read from.
    auto compile = [&](const char* name, Bytes (*f)(const std::string&, const std::string&)) {
      std::string path = source(name);
      return f(readFile(path), path);
    };
    Bytes palette = compile("palette.txt", compilePalette);
    Bytes picture = compile("picture.txt", compilePicture);
    Bytes strip = compile("strip.txt", compileStrip);
    Bytes logo = compile("logo.txt", compileLogo);
    Bytes font = compile("font.txt", compileFont);
    Bytes pager = compile("pager.txt", compilePagerText);
    Bytes endScreen = compile("endscreen.txt", compileEndScreen);
    Bytes textFont = compile("textfont.txt", compileTextFont);
    Bytes module;
    if (song.empty()) {
      module = placeholderSongModule();
    } else {
      std::string data = readFile(song);
      module.assign(data.begin(), data.end());
      checkSongModule(module, song);
    }

    // The blocks are passed by pointer, so the vectors must stay alive and unchanged until
    // embeddingSource returns.
    writeFile(out + "/assets_data.cpp", embeddingSource({{"palette", &palette},
                                                         {"picture", &picture},
                                                         {"strip", &strip},
                                                         {"logoBitmap", &logo},
                                                         {"font", &font},
                                                         {"pagerText", &pager},
                                                         {"endScreen", &endScreen},
                                                         {"songModule", &module}},
                                                        "intro/assets/assets.h"));
    writeFile(out + "/text_font_data.cpp",
              embeddingSource({{"textFontGlyphs", &textFont}}, "intro/assets/text_font.h"));
    const std::pair<const char*, const Bytes*> bins[] = {
        {"palette.bin", &palette},     {"picture.bin", &picture}, {"strip.bin", &strip},
        {"logo.bin", &logo},           {"font.bin", &font},       {"pagertext.bin", &pager},
        {"endscreen.bin", &endScreen}, {"song.bin", &module}};
    for (const auto& [name, bytes] : bins)
      writeFile(out + "/" + name, std::string(bytes->begin(), bytes->end()));
  } catch (const AssetError& e) {
    kReport.located(e.what());
    return hostio::kExitFault;
  }
  return 0;
}
