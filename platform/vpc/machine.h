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

  // The clock and the timer as a program's run depends on them, to take the machine back to a
  // moment it has passed, or on to one that another machine running the same program reached
  // (a seek). Not the devices, the vectors or the hooks: the caller brings those to that
  // moment itself. Taken and put back between platform calls, never inside a tick.
  class Clock;
  Clock clock() const;
  void setClock(const Clock& c);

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
    if (lastCall_ != Vga::kInputStatusPort) {
      wait_ = {};
    } else {
      // The program read the status just before and reads it again: a wait loop.
      wait_.saw(lastValue_, value);
      if (((value ^ lastValue_) & wait_.watched()) == 0 && nextEvent_ > now_)
        value = skipWait(value, until);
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
  // What a wait loop on the input status has shown of itself: how often it has seen the
  // display-enable bit change, with the retrace bit steady, and read on all the same.
  class StatusWait {
   public:
    void saw(uint8_t before, uint8_t after) {
      const uint8_t changed = before ^ after;
      if (changed == Vga::kBlankedBit) {
        if (blankedChanges_ < kChangesShown) ++blankedChanges_;
      } else if (changed != 0) {
        blankedChanges_ = 0;  // a wait may have ended here and another begun
      }
    }
    // The bits whose change the loop may be waiting for.
    uint8_t watched() const {
      return blankedChanges_ < kChangesShown ? Vga::kRetraceBit | Vga::kBlankedBit
                                             : Vga::kRetraceBit;
    }

   private:
    // Waits that end on the display-enable bit come one to four in a row (a blanking
    // interval's start is two: blanked, then shown); a wait that has read on past more changes
    // than that is waiting for something else. The retrace bit never changes twice without
    // the display-enable bit changing between, so only the latter is learnt.
    static constexpr uint8_t kChangesShown = 4;
    uint8_t blankedChanges_ = 0;
  };

  uint8_t skipWait(uint8_t value, Nanos until);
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
  StatusWait wait_;
};

class Machine::Clock {
 public:
  Nanos now() const { return now_; }

 private:
  friend class Machine;
  Nanos now_ = 0, nextEvent_ = 0, tickDue_ = 0, checkpointDue_ = kNever;
  uint64_t ticks_ = 0;
  uint32_t lastCall_ = kOtherCall;
  uint8_t lastValue_ = 0;
  StatusWait wait_;
};

}  // namespace vpc
