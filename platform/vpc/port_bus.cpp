/*
 * Keeps one device pointer per 16-bit port, null where nothing is attached.
 */
#include "platform/vpc/port_bus.h"

namespace vpc {

PortBus::PortBus() : map_(new PortDevice*[0x10000]()) {}

void PortBus::attach(uint16_t first, uint16_t last, PortDevice* device) {
  // The counter is 32 bits wide because a 16-bit one would wrap at last = 0xFFFF and never end.
  for (uint32_t p = first; p <= last; ++p) map_[p] = device;
}

}  // namespace vpc
