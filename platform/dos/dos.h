// The DOS side of the platform, between the C++ implementation of platform/pc.h and the
// assembly that talks to the BIOS, DOS and the interrupt vectors (dos_asm.S, dos/start.S).
#pragma once

#include <stdint.h>

extern "C" {

// Registers in and out of a BIOS or DOS call. An es or ds of 0 means our own data segment.
struct DosRegs {
  uint16_t ax, bx, cx, dx, si, di, es, ds, flags;
};
constexpr uint16_t kCarryFlag = 0x0001;

void dosInt10(DosRegs* r);  // BIOS video
void dosInt1A(DosRegs* r);  // BIOS time of day
void dosInt21(DosRegs* r);  // DOS

// DOS function 0x08. A break that DOS acts on during the read (it raises interrupt 0x23) ends
// the read with the Ctrl+C character 3 instead of ending the program.
uint8_t dosReadChar();
// The same read with the break raised in place of the DOS call, to prove that way out.
uint8_t dosReadCharBreakProbe();

// Interrupt entry points, in our code segment.
void dosTickThunk();   // interrupt 0x1C
void dosBreakThunk();  // interrupt 0x23
uint16_t dosCodeSegment();
void dosLoadVideoSegments();  // FS = 0xA000, GS = 0xB800
// Where the tick thunk jumps when the handler chains (a far pointer in the code segment).
void dosSetChainTarget(uint16_t offset, uint16_t segment);
// Copies `count` bytes from segment:offset to our data segment.
void dosFarCopy(uint16_t segment, uint16_t offset, void* to, uint16_t count);

// Shared with the thunks. The handler and the chain flag are read inside the tick.
extern uint16_t dosPspSegment;
extern void (*volatile dosTickHandler)();
extern volatile uint8_t dosTickChain;

// The stacks (from the linker script and dos_asm.S), for the test build's high-water marks.
extern uint8_t __bss_end[], _stack_top[], dosTickStack[], dosTickStackEnd[];

// Called by the start-up with DS = ES = SS set; sets up the platform and runs the program.
[[noreturn]] void dosStart();
}

// The program's own entry, defined by each DOS program (INTRO.EXE runs the intro).
[[noreturn]] void dosProgram();

// The address of a function or a datum as a 16-bit offset in its segment.
template <typename T>
inline uint16_t nearOffset(T* p) {
  return static_cast<uint16_t>(reinterpret_cast<uint32_t>(p));
}
