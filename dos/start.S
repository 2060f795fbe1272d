# Start-up of the DOS program (small-model MZ .EXE, no relocations).
#
# DOS enters here with CS:IP from the header, SS:SP at the top of our data segment and DS = ES =
# the PSP. The compiled code addresses memory with 32-bit offsets and takes DS = ES = SS, with
# the upper halves of ESP clear and the direction flag clear.
        .code16
        .section .text.start, "ax"
        .globl  _start
_start:
        cli
        movw    %ss, %ax
        movw    %es, %bx                # the PSP, for the command tail
        movw    %ax, %ds
        movw    %ax, %es
        movl    $_stack_top, %esp
        sti
        cld
        movw    %ax, %cs:dosDataSegment # the interrupt thunks load DS from here
        # Zero the .bss (not the stack above it): DOS does not.
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorl    %eax, %eax
        rep stosb %al, %es:(%edi)
        movw    %bx, dosPspSegment
        calll   dosStart                # never returns
1:      hlt
        jmp     1b
