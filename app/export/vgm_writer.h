// VGM 1.51 files of an OPL2 (YM3812) register stream, which VGM players play back on their
// own chip emulation. Writes are collected as they come, each with its virtual time; build()
// then lays them out as YM3812 write commands (0x5A aa dd) between wait commands counted at
// 44,100 samples per second, ends the stream (0x66) and appends a GD3 tag.
//
// Time: VGM sample n lies at virtual time n / 44,100 s from power-on. A write at virtual time
// t falls at sample floor(t * 44,100 / 1e9); waits are the differences of these sample
// numbers, so rounding never adds up over a long song.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/export/register_write.h"
#include "opl2/opl2.h"

namespace exporters {

constexpr uint32_t kVgmSampleRate = 44100;
constexpr uint32_t kYm3812Clock = opl2::kMasterClockHz;
constexpr uint32_t kVgmVersion = 0x151;
constexpr uint32_t kVgmHeaderBytes = 0x80;  // the 1.51 header; the data follow it

// The VGM sample at or before virtual time `timeNs`.
uint64_t vgmSampleAt(uint64_t timeNs);

// The GD3 tag's system name, the same for every file: the machine the stream was made on.
inline constexpr char kGd3SystemName[] = "IBM PC with an OPL2 (YM3812) card";

// The GD3 tag's texts, in UTF-8 (stored as UTF-16). Japanese fields are left empty; the system
// is kGd3SystemName.
struct Gd3Info {
  std::string trackName;
  std::string gameName;
  std::string author;
  std::string releaseDate;
  std::string converter;  // who or what made the file
  std::string notes;
};

class VgmWriter {
 public:
  // Times must not go back; a write earlier than the one before is taken at that one's time.
  void add(uint64_t timeNs, uint8_t reg, uint8_t value);
  void add(const RegisterWrite& w) { add(w.timeNs, w.reg, w.value); }
  const std::vector<RegisterWrite>& writes() const { return writes_; }

  // The whole file. The stream lasts until virtual time `endNs`; writes at or after it are
  // left out. With `loopStartNs`, a player that loops goes back to that time: the loop offset
  // points at the first command at or after it, and the loop covers from there to the end.
  // The loop is kept only where it is seamless (the chip's registers at the loop offset are
  // those at the end, see vgm_loop.h); otherwise the stream has none.
  std::vector<uint8_t> build(uint64_t endNs, std::optional<uint64_t> loopStartNs,
                             const Gd3Info& tag) const;

  // build() written to `path` (an output's temporary file, see hostio/output_set.h). On
  // failure, `error` gives the reason.
  bool save(const std::string& path, uint64_t endNs, std::optional<uint64_t> loopStartNs,
            const Gd3Info& tag, std::string& error) const;

 private:
  std::vector<RegisterWrite> writes_;
};

}  // namespace exporters
