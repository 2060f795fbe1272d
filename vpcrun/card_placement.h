// Where the emulated sound card sits on a run's bus: at a port (address/status, and data the
// next), or nowhere. Every run on the virtual PC puts its card there this one way.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/pc.h"
#include "platform/vpc/machine.h"
#include "platform/vpc/opl2_card.h"

namespace vpcrun {

struct CardPlacement {
  bool present = true;
  uint16_t port = pc::kDefaultOplPort;
};

// The card on `machine`'s bus as `placement` says; nullptr when it says none.
inline std::unique_ptr<vpc::Opl2Card> placeCard(vpc::Machine& machine,
                                                const CardPlacement& placement) {
  if (!placement.present) return nullptr;
  auto card = std::make_unique<vpc::Opl2Card>(placement.port);
  machine.bus().attach(placement.port, static_cast<uint16_t>(placement.port + 1), card.get());
  return card;
}

}  // namespace vpcrun
