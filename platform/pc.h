// The PC services the program (intro/ and player/) is written against.
//
// This header is freestanding: fixed-width integers only, no heap, no exceptions, no 64-bit
// arithmetic, so that the same program sources build for our virtual PC and for real-mode DOS.
// Every operation here may deliver a due timer tick to the installed handler before it acts.
#pragma once

#include <stdint.h>

#if defined(PC_TARGET_DOS)
// Real mode: the frame buffer is reached through FS (0xA000), the text screen through GS (0xB800).
#define PC_FRAMEBUFFER_SPACE __attribute__((address_space(257)))
#define PC_TEXTSCREEN_SPACE __attribute__((address_space(256)))
#else
#define PC_FRAMEBUFFER_SPACE
#define PC_TEXTSCREEN_SPACE
#endif

namespace pc {

// 320x200 mode 0x13 screen, one palette index per pixel, offset = row * 320 + column.
using FrameBufferPtr = PC_FRAMEBUFFER_SPACE uint8_t*;
// 80x25 mode 0x03 screen, 2000 cells of (character, attribute).
using TextScreenPtr = PC_TEXTSCREEN_SPACE uint8_t*;

constexpr uint16_t kScreenWidth = 320;
constexpr uint16_t kScreenHeight = 200;
constexpr uint16_t kFrameBufferBytes = kScreenWidth * kScreenHeight;
constexpr uint8_t kTextColumns = 80;
constexpr uint8_t kTextRows = 25;
constexpr uint16_t kTextScreenBytes = kTextColumns * kTextRows * 2;

FrameBufferPtr frameBuffer();
TextScreenPtr textScreen();

// BIOS video.
void setVideoMode(uint8_t mode);  // 0x13 or 0x03; clears the screen memory
void setDacBlock(uint8_t first, uint16_t count, const uint8_t* rgbTriples);  // 6-bit components
void setCursorPosition(uint8_t page, uint8_t row, uint8_t column);

// VGA registers.
constexpr uint8_t kStatusRetrace = 0x08;      // vertical retrace in progress
constexpr uint8_t kStatusBlanked = 0x01;      // display disabled (horizontal or vertical blanking)
uint8_t readInputStatus();                    // port 0x3DA; resets the attribute flip-flop
void writeAttributeController(uint8_t byte);  // port 0x3C0, index and data alternately

// Keyboard controller data port 0x60: the latest scan code, without waiting.
uint8_t readScanCode();
// Esc: the scan code of its press, and the character it puts in the keyboard queue.
constexpr uint8_t kEscScanCode = 0x01;
constexpr uint8_t kEscCharacter = 0x1B;

// DOS services.
uint8_t readCharNoEcho();  // function 0x08: waits for one character; acts on a pending break
[[noreturn]] void terminateProgram(uint8_t returnCode);  // function 0x4C

// Timer tick (interrupt 0x1C). A vector is opaque: a handler installed by the program is a
// plain function that the platform wraps (makeTickVector); the vector found at start is the
// platform's own.
struct TickVectorRecord;
using TickVector = const TickVectorRecord*;
using TickHandler = void (*)();
TickVector makeTickVector(TickHandler handler);
TickVector getTimerTickVector();
void setTimerTickVector(TickVector vector);
// Ends the current tick by passing it on to `vector`, which ends the interrupt itself. Only a
// handler's last act.
void chainTickVector(TickVector vector);

// The sound card's usual address/status port (the data port is the next): where the player
// writes from the start, and where the emulated card sits unless told otherwise.
constexpr uint16_t kDefaultOplPort = 0x388;

// I/O ports. Each access costs the bus time.
uint8_t inPort(uint16_t port);
void outPort(uint16_t port, uint8_t value);

}  // namespace pc
