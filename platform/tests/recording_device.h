// A port device for tests: records every write with its virtual time; reads give a value
// chosen per port (0xFF unless set).
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/vpc/port_bus.h"

namespace vpc {

class RecordingDevice : public PortDevice {
 public:
  struct Write {
    Nanos time;
    uint16_t port;
    uint8_t value;
    bool operator==(const Write&) const = default;
  };

  uint8_t in(uint16_t port, Nanos) override {
    ++reads_;
    for (const auto& [p, v] : readValues_)
      if (p == port) return v;
    return 0xFF;
  }
  void out(uint16_t port, uint8_t value, Nanos time) override {
    writes_.push_back({time, port, value});
  }

  void setReadValue(uint16_t port, uint8_t value) {
    auto it = std::find_if(readValues_.begin(), readValues_.end(),
                           [port](const auto& e) { return e.first == port; });
    if (it != readValues_.end()) it->second = value;
    else readValues_.emplace_back(port, value);
  }
  const std::vector<Write>& writes() const { return writes_; }
  uint64_t reads() const { return reads_; }
  void clear() {
    writes_.clear();
    reads_ = 0;
  }

 private:
  std::vector<Write> writes_;
  std::vector<std::pair<uint16_t, uint8_t>> readValues_;
  uint64_t reads_ = 0;
};

}  // namespace vpc
