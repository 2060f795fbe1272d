// dos_opl_compare CAPTURE.dro OURS.log: compares DOSBox's raw OPL capture (DRO 2.0) of the DOS
// program with our register log ("time_ns reg value" lines) of the same show.
//
// DOSBox's capture differs from a plain log in known ways, which are applied to our log
// before the comparison: it starts at the first key-on and opens with the registers it holds
// at that moment (compared as a state, not as writes); it never sees the timer registers
// 0x02-0x04 (its chip answers them itself); and it drops every write that repeats the
// register's value. Its held registers include some that the program never wrote, with
// values that were never written at all (DOSBox's register cache is not cleared at power-on),
// and, with an OPL3 behind the port, the second register bank: those are taken as the state
// the comparison continues from, and only the registers the program wrote must agree. The rest must
// be the same writes in the same order. A run that ended one tick later on one side has that tick's
// writes in excess just before the final silencing, so a difference is accepted only in the last
// `--tail` writes (default 0). Prints the counts and the largest time difference after the first
// key-on.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Write {
  double ms;
  uint8_t reg, value;
  uint8_t bank = 0;
};

bool isKeyOn(const Write& w) { return w.reg >= 0xB0 && w.reg <= 0xB8 && (w.value & 0x20); }

bool readDro(const char* path, std::vector<Write>& header, std::vector<Write>& writes) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  if (f.size() < 26 || std::memcmp(f.data(), "DBRAWOPL", 8) != 0 || f[8] != 2 || f[9] != 0) {
    std::fprintf(stderr, "%s: not a DRO 2.0 capture\n", path);
    return false;
  }
  const uint8_t shortDelay = f[23], longDelay = f[24], tableSize = f[25];
  if (26u + tableSize > f.size()) return false;
  const uint8_t* table = &f[26];
  double ms = 0;
  // The capture opens with the held registers, all at time 0, before the first key-on.
  bool opening = true;
  for (size_t i = 26u + tableSize; i + 1 < f.size(); i += 2) {
    const uint8_t code = f[i], value = f[i + 1];
    if (code == shortDelay) {
      ms += value + 1;
    } else if (code == longDelay) {
      ms += (value + 1) * 256.0;
    } else {
      if ((code & 0x7F) >= tableSize) return false;
      const Write w{ms, table[code & 0x7F], value, static_cast<uint8_t>(code >> 7)};
      if (opening && isKeyOn(w)) opening = false;
      (opening ? header : writes).push_back(w);
    }
  }
  return true;
}

bool readLog(const char* path, std::vector<Write>& writes) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string a, b, c;
    if (!(s >> a >> b >> c)) continue;
    writes.push_back({std::strtod(a.c_str(), nullptr) / 1e6,
                      static_cast<uint8_t>(std::strtoul(b.c_str(), nullptr, 16)),
                      static_cast<uint8_t>(std::strtoul(c.c_str(), nullptr, 16))});
  }
  return !writes.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: dos_opl_compare CAPTURE.dro OURS.log [--tail N]\n");
    return 2;
  }
  size_t tail = 0;
  if (argc == 5 && std::strcmp(argv[3], "--tail") == 0) tail = std::strtoul(argv[4], nullptr, 10);
  std::vector<Write> held, dro, ours;
  if (!readDro(argv[1], held, dro) || !readLog(argv[2], ours)) return 1;

  // Our log as DOSBox would capture it.
  uint8_t regs[256] = {};
  bool written[256] = {};
  std::vector<Write> expected;
  bool started = false;
  for (const Write& w : ours) {
    if (w.reg >= 0x02 && w.reg <= 0x04) continue;
    if (!started && isKeyOn(w)) {
      started = true;
      int wrong = 0, first = 0, unwritten = 0;
      for (const Write& h : held) {
        if (h.bank) continue;
        ++first;
        if (!written[h.reg]) {
          unwritten += h.value != 0;
          regs[h.reg] = h.value;
        } else if (regs[h.reg] != h.value) {
          ++wrong;
          std::printf("  held %02x: capture %02x, ours %02x\n", h.reg, h.value, regs[h.reg]);
        }
      }
      std::printf(
          "held registers at the first key-on: %d in the capture, %d differ from ours, "
          "%d never written by the program but not 0\n",
          first, wrong, unwritten);
      if (wrong) return 1;
    }
    written[w.reg] = true;
    if (regs[w.reg] == w.value) continue;
    regs[w.reg] = w.value;
    if (started) expected.push_back(w);
  }
  if (expected.empty() || dro.empty()) {
    std::printf("no key-on on one side (capture %zu writes, ours %zu)\n", dro.size(),
                expected.size());
    return 1;
  }
  const size_t n = dro.size() < expected.size() ? dro.size() : expected.size();
  size_t firstDiff = n;
  double maxLag = 0;
  for (size_t i = 0; i < n; ++i) {
    if (dro[i].bank || dro[i].reg != expected[i].reg || dro[i].value != expected[i].value) {
      firstDiff = i;
      break;
    }
    const double lag = (dro[i].ms - dro[0].ms) - (expected[i].ms - expected[0].ms);
    if (std::fabs(lag) > std::fabs(maxLag)) maxLag = lag;
  }
  std::printf(
      "capture %zu writes after the first key-on, ours %zu (repeats and timer registers dropped)\n",
      dro.size(), expected.size());
  std::printf(
      "equal for the first %zu; largest time difference %.1f ms (DOSBox's capture counts whole "
      "ms)\n",
      firstDiff, maxLag);
  const size_t longer = dro.size() > expected.size() ? dro.size() : expected.size();
  if (firstDiff < n) {
    std::printf("first difference at write %zu: capture %02x %02x, ours %02x %02x\n", firstDiff,
                dro[firstDiff].reg, dro[firstDiff].value, expected[firstDiff].reg,
                expected[firstDiff].value);
    if (firstDiff + tail < longer) return 1;
    std::printf("(within the last %zu writes: accepted)\n", tail);
  }
  if (longer - n > tail) {
    std::printf("%zu writes more on one side than the tail allows\n", longer - n);
    return 1;
  }
  return 0;
}
