// Compares a screenshot of the window with the headless frames of a few passes: each of the
// 320x200 pixels is looked up at its centre in the shot (the picture fills the shot, as a
// window at its first size does). Prints the mismatches per frame; succeeds when the best
// frame matches but for `allowed` pixels.
//
//   intro_live_compare SHOT.ppm ALLOWED FRAME.ppm...     (binary PPM, P6, 8 bits)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Image {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
};

bool readPpm(const char* path, Image* img) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> img->w >> img->h >> maxval;
  if (!in || magic != "P6" || maxval != 255 || img->w <= 0 || img->h <= 0) return false;
  in.get();
  img->rgb.resize(static_cast<size_t>(img->w) * img->h * 3);
  in.read(reinterpret_cast<char*>(img->rgb.data()), static_cast<std::streamsize>(img->rgb.size()));
  return static_cast<bool>(in);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: intro_live_compare SHOT.ppm ALLOWED FRAME.ppm...\n";
    return 2;
  }
  Image shot;
  if (!readPpm(argv[1], &shot)) {
    std::cerr << argv[1] << ": not a binary PPM\n";
    return 2;
  }
  const long allowed = std::strtol(argv[2], nullptr, 10);
  long best = -1;
  for (int i = 3; i < argc; ++i) {
    Image frame;
    if (!readPpm(argv[i], &frame)) {
      std::cerr << argv[i] << ": not a binary PPM\n";
      return 2;
    }
    long mismatches = 0;
    for (int y = 0; y < frame.h; ++y)
      for (int x = 0; x < frame.w; ++x) {
        const int sx = static_cast<int>((x + 0.5) * shot.w / frame.w);
        const int sy = static_cast<int>((y + 0.5) * shot.h / frame.h);
        const unsigned char* a = &shot.rgb[3 * (static_cast<size_t>(sy) * shot.w + sx)];
        const unsigned char* b = &frame.rgb[3 * (static_cast<size_t>(y) * frame.w + x)];
        for (int c = 0; c < 3; ++c)
          if (std::abs(a[c] - b[c]) > 6) {
            ++mismatches;
            break;
          }
      }
    std::cout << argv[i] << ": " << mismatches << " of " << frame.w * frame.h << " pixels differ\n";
    if (best < 0 || mismatches < best) best = mismatches;
  }
  return best >= 0 && best <= allowed ? 0 : 1;
}
