/* INTRO.EXE in the small model: the code in one segment from offset 0, the data (constants,
   initialised data, then the zeroed data and the stack) in a second segment, also from
   offset 0. The two segments overlap in address but not in the file: the MZ writer lays the
   data segment after the code, on a paragraph boundary, and points SS at it; the start-up
   copies SS to DS and ES. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(_start)

STACK_BYTES = 0x400;  /* the program's stack; the tick handler has its own */

SECTIONS
{
  .text 0 : AT(0)
  {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  _code_end = .;

  .data 0 : AT(ALIGN(LOADADDR(.text) + SIZEOF(.text), 16))
  {
    *(.rodata .rodata.*)
    *(.data .data.*)
  }
  _data_end = .;

  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
    . += STACK_BYTES;
    _stack_top = .;
  }

  /* A static constructor would never run: the program has none, and must not get one. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  ASSERT(SIZEOF(.init_array) == 0, "static constructors are not supported in the DOS build")

  /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame*) *(.fini_array*) *(.dtors*) }
}

ASSERT(_code_end <= 0x10000, "the code does not fit its 64 KB segment")
ASSERT(_stack_top <= 0xFFF0, "data, zeroed data and stack do not fit their 64 KB segment")
