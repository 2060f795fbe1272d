// The I/O port bus: devices attach at port ranges; an unattached port reads 0xFF and ignores
// writes. The bus itself keeps no time: the machine passes the virtual time of each access.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/vpc/timing.h"

namespace vpc {

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  virtual uint8_t in(uint16_t port, Nanos time) = 0;
  virtual void out(uint16_t port, uint8_t value, Nanos time) = 0;
};

class PortBus {
 public:
  PortBus();
  // Attaches `device` at ports first..last (inclusive), replacing whatever was there; a null
  // device leaves the ports unattached.
  void attach(uint16_t first, uint16_t last, PortDevice* device);
  PortDevice* deviceAt(uint16_t port) const { return map_[port]; }

  uint8_t in(uint16_t port, Nanos time) {
    PortDevice* d = map_[port];
    return d ? d->in(port, time) : 0xFF;
  }
  void out(uint16_t port, uint8_t value, Nanos time) {
    if (PortDevice* d = map_[port]) d->out(port, value, time);
  }

 private:
  std::unique_ptr<PortDevice*[]> map_;
};

// A test and export fixture: records every write with its virtual time; reads give a value
// chosen per port (0xFF unless set).
class RecordingDevice : public PortDevice {
 public:
  struct Write {
    Nanos time;
    uint16_t port;
    uint8_t value;
    bool operator==(const Write&) const = default;
  };
  uint8_t in(uint16_t port, Nanos time) override;
  void out(uint16_t port, uint8_t value, Nanos time) override;
  void setReadValue(uint16_t port, uint8_t value);
  const std::vector<Write>& writes() const { return writes_; }
  uint64_t reads() const { return reads_; }
  void clear() { writes_.clear(); reads_ = 0; }

 private:
  std::vector<Write> writes_;
  std::vector<std::pair<uint16_t, uint8_t>> readValues_;
  uint64_t reads_ = 0;
};

}  // namespace vpc
