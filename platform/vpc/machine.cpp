#include "platform/vpc/machine.h"

namespace pc {
struct TickVectorRecord {
  TickHandler handler;
};
}  // namespace pc

namespace vpc {

thread_local Machine* Machine::current_ = nullptr;

namespace {

void platformTickHandler() {}  // the BIOS's own interrupt 0x1C handler: returns at once

}  // namespace

Machine::Machine() {
  bus_.attach(Vga::kAttributePort, Vga::kAttributePort, &vga_);
  bus_.attach(Vga::kInputStatusPort, Vga::kInputStatusPort, &vga_);
  bus_.attach(Keyboard::kDataPort, Keyboard::kDataPort, &keyboard_);
  vector_ = makeTickVector(&platformTickHandler);
  tickDue_ = tickDueNs(1);
  updateNextEvent();
}

Machine::~Machine() {
  for (auto* r : vectors_) delete r;
}

void Machine::addHooks(MachineHooks* hooks, Nanos checkpointPeriod) {
  hooks_.push_back(hooks);
  if (checkpointPeriod < checkpointPeriod_) {
    checkpointPeriod_ = checkpointPeriod;
    checkpointDue_ = now_ + checkpointPeriod;
    updateNextEvent();
  }
}

uint8_t Machine::run(void (*program)()) {
  Machine* outer = current_;
  current_ = this;
  uint8_t code = 0;
  try {
    program();
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  current_ = outer;
  return code;
}

pc::TickVector Machine::makeTickVector(pc::TickHandler handler) {
  for (auto* r : vectors_)
    if (r->handler == handler) return r;
  vectors_.push_back(new pc::TickVectorRecord{handler});
  return vectors_.back();
}

Machine::Clock Machine::clock() const {
  Clock c;
  c.now_ = now_;
  c.nextEvent_ = nextEvent_;
  c.tickDue_ = tickDue_;
  c.checkpointDue_ = checkpointDue_;
  c.ticks_ = ticks_;
  c.lastCall_ = lastCall_;
  c.lastValue_ = lastValue_;
  c.wait_ = wait_;
  return c;
}

void Machine::setClock(const Clock& c) {
  now_ = c.now_;
  nextEvent_ = c.nextEvent_;
  tickDue_ = c.tickDue_;
  checkpointDue_ = c.checkpointDue_;
  ticks_ = c.ticks_;
  lastCall_ = c.lastCall_;
  lastValue_ = c.lastValue_;
  wait_ = c.wait_;
}

void Machine::chainTo(pc::TickVector v) {
  if (v) v->handler();
}

void Machine::advanceTo(Nanos t) {
  if (t > now_) now_ = t;
  if (now_ >= nextEvent_) serviceEvents();
}

uint8_t Machine::skipWait(uint8_t value, Nanos until) {
  // Every read up to the next change of a bit the loop may be waiting for (or the next event)
  // would give the same to the loop and change nothing, so the clock moves straight to the
  // first read on the bus grid at which something can differ. Only this register is polled
  // so; the chip pauses are counted reads of other ports, and each of those costs its bus time.
  const uint8_t watched = wait_.watched();
  if (!(watched & Vga::kBlankedBit)) until = Vga::retraceBitStableUntil(now_);
  const Nanos limit = nextEvent_ <= until ? nextEvent_ : until + 1;
  now_ += (limit - now_ + kBusAccessNs - 1) / kBusAccessNs * kBusAccessNs;
  if (now_ >= nextEvent_) serviceEvents();
  const uint8_t next = vga_.readInputStatus(now_, &until);
  // A tick's handler may have read the status itself: what the loop showed is then unknown.
  if (lastCall_ != Vga::kInputStatusPort) wait_ = {};
  else wait_.saw(value, next);
  return next;
}

void Machine::serviceEvents() {
  while (now_ >= checkpointDue_) {
    checkpointDue_ += checkpointPeriod_;
    updateNextEvent();
    for (MachineHooks* h : hooks_) h->atCheckpoint(*this);
  }
  if (now_ >= tickDue_ && !inTick_) deliverTick();
}

void Machine::deliverTick() {
  ++ticks_;
  tickDue_ = tickDueNs(ticks_ + 1);
  updateNextEvent();
  const Nanos start = now_;
  inTick_ = true;
  lastCall_ = kOtherCall;
  vector_->handler();
  inTick_ = false;
  lastCall_ = kOtherCall;
  for (MachineHooks* h : hooks_) h->afterTick(*this, start);
}

uint8_t Machine::portIn(uint16_t port) {
  if (now_ >= nextEvent_) serviceEvents();
  PortDevice* device = bus_.deviceAt(port);
  if (!device) {
    now_ += kBusAccessNs;
    lastCall_ = kOtherCall;
    return 0xFF;
  }
  if (port == Keyboard::kDataPort)
    for (MachineHooks* h : hooks_) h->beforeKeyTest(*this, keyboard_.keyTests() + 1);
  const uint8_t value = device->in(port, now_);
  now_ += kBusAccessNs;
  lastCall_ = port;
  lastValue_ = value;
  return value;
}

void Machine::portOut(uint16_t port, uint8_t value) {
  if (now_ >= nextEvent_) serviceEvents();
  bus_.out(port, value, now_);
  now_ += kBusAccessNs;
  lastCall_ = kOtherCall;
}

uint8_t Machine::readCharNoEcho() {
  serviceCall();
  while (!keyboard_.hasCharacter()) {
    bool more = false;
    for (MachineHooks* h : hooks_)
      if ((more = h->waitForInput(*this))) break;
    if (!more) return 0x1A;
  }
  // A break request is acted on here. The program installs no break handler, and ours lets
  // the program go on: the Ctrl+C is taken as the character read, so the shutdown runs in
  // order and the music is stopped before the program ends.
  keyboard_.takeBreak();
  return keyboard_.takeCharacter();
}

}  // namespace vpc
