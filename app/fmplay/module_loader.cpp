#include "app/fmplay/module_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fmplay {
namespace {

constexpr size_t kOrderListOffset = 1536;
constexpr size_t kRows = 64;
constexpr size_t kChannels = 9;

std::string hexByte(uint8_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v);
  return buf;
}

constexpr size_t kLargestModule =
    kModuleHeadBytes + (kMaxFileBytes - kModuleHeadBytes) / kPatternBytes * kPatternBytes;

std::string sizeFault(const std::string& size) {
  return "the file has " + size +
         " bytes, which is not the size of a module: a module has 1587 + 1152 * k bytes for k "
         "patterns, k at least 1 (2739, 3891, 5043 and so on, up to " +
         std::to_string(kLargestModule) + ")";
}

bool validNote(uint8_t n) { return n <= 97 || n == 0x7F || n == 0x80; }

// Where play goes after position `pos`: the next position, or the jump's target. Returns
// false if that would leave the order list.
struct Step {
  uint8_t next;
  bool jumped;
  uint8_t jumpEntry;
};
bool stepOrder(const uint8_t* order, uint8_t pos, Step& step) {
  if (pos + 1 >= static_cast<int>(kOrderEntries)) return false;
  const uint8_t v = order[pos + 1];
  if (v < 0x80) {
    step = {static_cast<uint8_t>(pos + 1), false, 0};
  } else {
    uint8_t target = static_cast<uint8_t>(v - 0x80);
    if (target >= 49) target = 0;
    step = {target, true, v};
  }
  return true;
}

}  // namespace

std::optional<std::string> findModuleFault(std::span<const uint8_t> module) {
  const size_t size = module.size();
  if (size > kMaxFileBytes || size < kModuleHeadBytes + kPatternBytes ||
      (size - kModuleHeadBytes) % kPatternBytes != 0)
    return sizeFault(std::to_string(size));
  const size_t patterns = (size - kModuleHeadBytes) / kPatternBytes;
  const uint8_t* order = module.data() + kOrderListOffset;

  if (order[0] >= 0x80)
    return "order position 0: entry " + hexByte(order[0]) +
           " is a jump, but play starts here and takes it as a pattern number";
  bool seen[kOrderEntries] = {};
  uint8_t pos = 0;
  while (!seen[pos]) {
    seen[pos] = true;
    if (order[pos] >= patterns)
      return "order position " + std::to_string(pos) + ": pattern " + std::to_string(order[pos]) +
             " is beyond the module's " + std::to_string(patterns) + " pattern" +
             (patterns == 1 ? " (pattern 0)" : "s (0 to " + std::to_string(patterns - 1) + ")");
    Step step{};
    if (!stepOrder(order, pos, step))
      return "order position 50: play runs past the end of the order list; no jump comes "
             "before it";
    if (step.jumped && order[step.next] >= 0x80)
      return "order position " + std::to_string(pos + 1) + ": jump " + hexByte(step.jumpEntry) +
             " to position " + std::to_string(step.next) + " lands on another jump (" +
             hexByte(order[step.next]) + "), which play would take as a pattern number";
    pos = step.next;
  }

  const uint8_t* data = module.data() + kModuleHeadBytes;
  for (size_t p = 0; p < patterns; ++p)
    for (size_t r = 0; r < kRows; ++r)
      for (size_t c = 0; c < kChannels; ++c) {
        const uint8_t note = data[(p * kRows + r) * kChannels * 2 + c * 2];
        if (!validNote(note))
          return "pattern " + std::to_string(p) + ", row " + std::to_string(r) + ", channel " +
                 std::to_string(c) + ": note byte " + hexByte(note) + " is not valid";
      }
  return std::nullopt;
}

OrderWalk walkOrderList(std::span<const uint8_t> module) {
  const uint8_t* order = module.data() + kOrderListOffset;
  OrderWalk walk;
  bool seen[kOrderEntries] = {};
  uint8_t pos = 0;
  while (!seen[pos]) {
    seen[pos] = true;
    walk.positions.push_back(pos);
    Step step{};
    if (!stepOrder(order, pos, step)) break;  // refused by findModuleFault
    pos = step.next;
  }
  walk.loopTarget = pos;
  return walk;
}

std::optional<LoadedModule> loadModuleFile(const std::string& path, std::string& error) {
  auto fail = [&](const std::string& what) {
    error = path + ": " + what;
    return std::nullopt;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
  // A regular file tells its size; anything else (a pipe, a device) is read up to one byte
  // past the limit, so that an endless source is refused too.
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxFileBytes)
    return fail(sizeFault(std::to_string(st.st_size)));
  LoadedModule m;
  m.bytes.resize(kMaxFileBytes + 1);
  size_t got = 0;
  while (got < m.bytes.size()) {
    const ssize_t n = ::read(fd, m.bytes.data() + got, m.bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > kMaxFileBytes)
    return fail(sizeFault("more than " + std::to_string(kMaxFileBytes)));
  m.bytes.resize(got);
  m.bytes.shrink_to_fit();
  if (auto fault = findModuleFault(m.bytes)) return fail(*fault);
  return m;
}

}  // namespace fmplay
