#include "platform/vpc/port_bus.h"

#include <algorithm>

namespace vpc {

PortBus::PortBus() : map_(new PortDevice*[0x10000]()) {}

void PortBus::attach(uint16_t first, uint16_t last, PortDevice* device) {
  for (uint32_t p = first; p <= last; ++p) map_[p] = device;
}

uint8_t RecordingDevice::in(uint16_t port, Nanos) {
  ++reads_;
  for (const auto& [p, v] : readValues_)
    if (p == port) return v;
  return 0xFF;
}

void RecordingDevice::out(uint16_t port, uint8_t value, Nanos time) {
  writes_.push_back({time, port, value});
}

void RecordingDevice::setReadValue(uint16_t port, uint8_t value) {
  auto it = std::find_if(readValues_.begin(), readValues_.end(),
                         [port](const auto& e) { return e.first == port; });
  if (it != readValues_.end())
    it->second = value;
  else
    readValues_.emplace_back(port, value);
}

}  // namespace vpc
