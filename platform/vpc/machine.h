// Our virtual PC: one clock in virtual time, the port bus with the VGA and the keyboard on it,
// the timer tick, and the DOS services. The program runs on the caller's thread inside run();
// every platform call advances or reads the clock, delivers a due tick and lets the host look
// in at its checkpoints.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pc.h"
#include "platform/vpc/keyboard.h"
#include "platform/vpc/port_bus.h"
#include "platform/vpc/timing.h"
#include "platform/vpc/vga.h"

namespace vpc {

class Machine;

// What the host side (front ends, tests) is told. All calls come on the program's thread.
class MachineHooks {
 public:
  virtual ~MachineHooks() = default;
  // Every checkpoint period of virtual time (see addHooks), and while DOS waits for a key.
  virtual void atCheckpoint(Machine&) {}
  // Just before read number `keyTest` (from 1) of the keyboard data port: the intro has ended
  // the drawing of that pass.
  virtual void beforeKeyTest(Machine&, uint32_t /*keyTest*/) {}
  // DOS is waiting for a character and the queue is empty. Return false when no input can
  // come any more (the read then gives end of input, 0x1A); the first hook that returns true
  // has let time pass or brought input.
  virtual bool waitForInput(Machine&) { return false; }
  // A timer tick's handler (and whatever it chained to) has returned; it began at `start`.
  virtual void afterTick(Machine&, Nanos /*start*/) {}
};

// terminateProgram unwinds to run() with this.
struct ProgramExit {
  uint8_t code;
};

class Machine {
 public:
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  PortBus& bus() { return bus_; }
  Vga& vga() { return vga_; }
  Keyboard& keyboard() { return keyboard_; }
  Nanos now() const { return now_; }
  // Lets time pass without a platform call (used while DOS waits for input).
  void advanceTo(Nanos t);

  // Hooks are told in the order they were added. The checkpoint period is the shortest that
  // any hook asks for.
  void addHooks(MachineHooks* hooks, Nanos checkpointPeriod = kNever);

  // Runs `program` until it terminates; returns its return code. Only one machine runs at a
  // time on a thread.
  uint8_t run(void (*program)());
  static Machine& current() { return *current_; }

  uint64_t ticksDelivered() const { return ticks_; }
  Nanos nextTickDue() const { return tickDue_; }

  // Timer tick vectors. The vector found at power-on is the platform's own, which does
  // nothing.
  pc::TickVector makeTickVector(pc::TickHandler handler);
  pc::TickVector tickVector() const { return vector_; }
  void setTickVector(pc::TickVector v) { vector_ = v; }
  void chainTo(pc::TickVector v);

  // The platform calls of the program.
  uint8_t portIn(uint16_t port);
  uint8_t readInputStatus() {
    if (bus_.deviceAt(Vga::kInputStatusPort) != &vga_) return portIn(Vga::kInputStatusPort);
    if (now_ >= nextEvent_) serviceEvents();
    Nanos until;
    uint8_t value = vga_.readInputStatus(now_, &until);
    if (lastCall_ == Vga::kInputStatusPort && value == lastValue_ && nextEvent_ > now_) {
      // The program read the status just before and reads it again: a wait loop. Every read
      // up to the next change (or the next event) would give the same value and change
      // nothing, so the clock moves straight to the first read on the bus grid at which
      // something can differ. Only this register is polled so; the chip pauses are counted
      // reads of other ports, and each of those costs its bus time.
      const Nanos limit = nextEvent_ <= until ? nextEvent_ : until + 1;
      now_ += (limit - now_ + kBusAccessNs - 1) / kBusAccessNs * kBusAccessNs;
      if (now_ >= nextEvent_) serviceEvents();
      value = vga_.readInputStatus(now_, &until);
    }
    now_ += kBusAccessNs;
    lastCall_ = Vga::kInputStatusPort;
    lastValue_ = value;
    return value;
  }
  void portOut(uint16_t port, uint8_t value);
  void serviceCall() {
    if (now_ >= nextEvent_) serviceEvents();
    lastCall_ = kOtherCall;
  }
  uint8_t readCharNoEcho();

 private:
  void serviceEvents();
  void deliverTick();
  void updateNextEvent() { nextEvent_ = tickDue_ < checkpointDue_ ? tickDue_ : checkpointDue_; }

  static constexpr uint32_t kOtherCall = 0x10000;
  static thread_local Machine* current_;

  PortBus bus_;
  Vga vga_;
  Keyboard keyboard_;
  Nanos now_ = 0;
  Nanos nextEvent_ = 0;
  Nanos tickDue_ = 0;
  Nanos checkpointDue_ = kNever;
  Nanos checkpointPeriod_ = kNever;
  uint64_t ticks_ = 0;
  bool inTick_ = false;
  std::vector<MachineHooks*> hooks_;
  pc::TickVector vector_ = nullptr;
  std::vector<pc::TickVectorRecord*> vectors_;
  // The previous platform call, to see a program polling the input status in a wait loop.
  uint32_t lastCall_ = kOtherCall;
  uint8_t lastValue_ = 0;
};

}  // namespace vpc
