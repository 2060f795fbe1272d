// The I/O port bus: devices attach at port ranges; an unattached port reads 0xFF and ignores
// writes. The bus itself keeps no time: the machine passes the virtual time of each access.
#pragma once

#include <cstdint>
#include <memory>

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

}  // namespace vpc
