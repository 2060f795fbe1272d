# Real-mode services of the DOS platform: BIOS and DOS calls, the timer tick and break
# interrupt thunks, and the C library routines that the compiler may call.
#
# The compiled code (clang -m16) uses 32-bit registers and 32-bit offsets, expects DS = ES = SS
# (our data segment), the upper half of ESP clear and the direction flag clear, and calls with
# a 4-byte return address (calll/retl). Everything here keeps to that.
        .code16

        .set    TICK_STACK_BYTES, 512

        .text

# --- Our data segment, kept in the code segment so that the thunks can find it. ---
        .globl  dosDataSegment
dosDataSegment:
        .word   0
# Far pointer (offset, segment) the tick thunk jumps to when the handler chains.
dosChainTarget:
        .word   0, 0

# --- BIOS and DOS calls: void dosIntNN(DosRegs*) ---------------------------------------
# DosRegs: ax 0, bx 2, cx 4, dx 6, si 8, di 10, es 12, ds 14, flags 16. An es or ds of 0 leaves
# ours. BP addresses the record through SS, which is our data segment whatever DS the call has.
.macro  INTCALL name, num
        .globl  \name
\name:
        pushal                          # 32 bytes
        pushw   %es
        pushw   %fs
        pushw   %gs                     # 38 bytes, and the return address: the argument at 42
        movl    42(%esp), %ebp
        pushw   %bp                     # the record, found again after the call
        movw    12(%bp), %ax
        testw   %ax, %ax
        jz      1f
        movw    %ax, %es
1:      movw    14(%bp), %ax
        testw   %ax, %ax
        jz      2f
        movw    %ax, %ds
2:      movw    0(%bp), %ax
        movw    2(%bp), %bx
        movw    4(%bp), %cx
        movw    6(%bp), %dx
        movw    8(%bp), %si
        movw    10(%bp), %di
        int     $\num
        pushf
        pushw   %bp
        movw    %sp, %bp
        movw    4(%bp), %bp             # the record
        movw    %ax, 0(%bp)
        movw    %bx, 2(%bp)
        movw    %cx, 4(%bp)
        movw    %dx, 6(%bp)
        movw    %si, 8(%bp)
        movw    %di, 10(%bp)
        movw    %es, 12(%bp)
        movw    %ds, 14(%bp)
        popw    %ax                     # the BP of the call, not kept
        popw    %ax
        movw    %ax, 16(%bp)            # flags
        popw    %ax                     # the record
        movw    %ss, %ax
        movw    %ax, %ds
        popw    %gs
        popw    %fs
        popw    %es
        popal
        cld
        retl
.endm

        INTCALL dosInt10, 0x10
        INTCALL dosInt1A, 0x1A
        INTCALL dosInt21, 0x21

# --- DOS function 0x08 with a way out for a break: uint8_t dosReadChar() ----------------
# DOS raises interrupt 0x23 when it sees Ctrl+C or Ctrl+Break in a character read, on our
# stack as it was at the call and with its own work done. dosBreakThunk then drops that
# frame, puts back the stack saved here and ends the read as if Ctrl+C (3) had been read, so
# the program goes on to its orderly end (the music is stopped and the tick handler removed)
# rather than being ended by DOS with its tick handler still installed.
.macro  READCALL name, num
        .globl  \name
\name:
        pushal
        pushw   %es
        pushw   %fs
        pushw   %gs
        movl    %esp, dosReadEsp
        movb    $1, dosInRead
        movb    $0x08, %ah
        int     $\num
        jmp     dosReadResume
.endm

        READCALL dosReadChar, 0x21
        READCALL dosReadCharBreakProbe, 0x23

dosReadResume:
        movb    $0, dosInRead
        movb    %al, dosReadValue
        popw    %gs
        popw    %fs
        popw    %es
        popal
        movzbl  dosReadValue, %eax
        retl

        .globl  dosBreakThunk
dosBreakThunk:
        pushw   %ds
        pushw   %ax
        movw    %cs:dosDataSegment, %ax
        movw    %ax, %ds
        cmpb    $0, dosInRead
        jne     1f
        # A break seen by some other DOS call: ignore it (DOS goes on with that call).
        popw    %ax
        popw    %ds
        iret
1:      movw    %ax, %ss
        movl    dosReadEsp, %esp
        movb    $3, %al
        sti
        cld
        jmp     dosReadResume

# --- Timer tick, interrupt 0x1C ----------------------------------------------------------
# Arrives from the BIOS timer interrupt on whatever stack was in use (perhaps inside DOS or
# the BIOS), with interrupts disabled. Saves everything the handler may touch, runs the C++
# handler on a stack of its own in our data segment with our segments loaded, then puts
# everything back and either returns from the interrupt or, when the handler chained, jumps
# on to the chained vector with the interrupt frame untouched.
        .globl  dosTickThunk
dosTickThunk:
        pushw   %ds
        pushl   %eax
        movw    %cs:dosDataSegment, %ax
        movw    %ax, %ds
        movw    %ss, tickSavedSs
        movl    %esp, tickSavedEsp
        movw    %ax, %ss
        movl    $(dosTickStack + TICK_STACK_BYTES), %esp
        pushal
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %ax, %es
        movw    $0xA000, %ax
        movw    %ax, %fs
        movw    $0xB800, %ax
        movw    %ax, %gs
        cld
        movb    $0, dosTickChain
        calll   *dosTickHandler
        popw    %gs
        popw    %fs
        popw    %es
        popal
        movw    tickSavedSs, %ss
        movl    tickSavedEsp, %esp
        cmpb    $0, dosTickChain
        popl    %eax                    # flags untouched from here on
        popw    %ds
        jne     1f
        iret
1:      ljmpw   *%cs:dosChainTarget

# void dosSetChainTarget(uint16_t offset, uint16_t segment)
        .globl  dosSetChainTarget
dosSetChainTarget:
        movl    4(%esp), %eax
        movw    %ax, %cs:dosChainTarget
        movl    8(%esp), %eax
        movw    %ax, %cs:dosChainTarget+2
        retl

        .globl  dosCodeSegment
dosCodeSegment:
        xorl    %eax, %eax
        movw    %cs, %ax
        retl

        .globl  dosLoadVideoSegments
dosLoadVideoSegments:
        movw    $0xA000, %ax
        movw    %ax, %fs
        movw    $0xB800, %ax
        movw    %ax, %gs
        retl

# void dosFarCopy(uint16_t segment, uint16_t offset, void* to, uint16_t count)
        .globl  dosFarCopy
dosFarCopy:
        pushl   %esi
        pushl   %edi
        pushw   %ds
        movl    18(%esp), %esi          # offset
        movl    22(%esp), %edi          # to
        movl    26(%esp), %ecx          # count
        movzwl  %si, %esi
        movzwl  %cx, %ecx
        movl    14(%esp), %eax          # segment
        movw    %ax, %ds
        rep movsb (%esi), %es:(%edi)
        popw    %ds
        popl    %edi
        popl    %esi
        retl

# --- The routines that the compiler may call even in a freestanding build ---------------
        .globl  memcpy
memcpy:
        pushl   %esi
        pushl   %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        movl    %edi, %eax
        rep movsb (%esi), %es:(%edi)
        popl    %edi
        popl    %esi
        retl

        .globl  memmove
memmove:
        pushl   %esi
        pushl   %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        movl    %edi, %eax
        cmpl    %esi, %edi
        jbe     1f
        leal    -1(%esi,%ecx), %esi     # overlapping with the target above: copy downwards
        leal    -1(%edi,%ecx), %edi
        std
        rep movsb (%esi), %es:(%edi)
        cld
        jmp     2f
1:      rep movsb (%esi), %es:(%edi)
2:      popl    %edi
        popl    %esi
        retl

        .globl  memset
memset:
        pushl   %edi
        movl    8(%esp), %edi
        movl    12(%esp), %eax
        movl    16(%esp), %ecx
        pushl   %edi
        rep stosb %al, %es:(%edi)
        popl    %eax
        popl    %edi
        retl

        .globl  memcmp
memcmp:
        pushl   %esi
        pushl   %edi
        movl    12(%esp), %esi
        movl    16(%esp), %edi
        movl    20(%esp), %ecx
        xorl    %eax, %eax
        jecxz   1f
        repe cmpsb %es:(%edi), (%esi)
        je      1f
        movzbl  -1(%esi), %eax
        movzbl  %es:-1(%edi), %ecx
        subl    %ecx, %eax
1:      popl    %edi
        popl    %esi
        retl

# --- Data ----------------------------------------------------------------------------------
        .bss
        .globl  dosTickChain, dosTickHandler, dosPspSegment
dosPspSegment:  .word   0
        .balign 4
dosTickHandler: .long   0
dosTickChain:   .byte   0
dosInRead:      .byte   0
dosReadValue:   .byte   0
        .balign 4
dosReadEsp:     .long   0
tickSavedEsp:   .long   0
tickSavedSs:    .word   0
        .balign 16
        .globl  dosTickStack, dosTickStackEnd
dosTickStack:   .space  TICK_STACK_BYTES
dosTickStackEnd:
