/* Added to the default linker script of every sparc64 program and shared
   object (cmake/sparc64-toolchain.cmake): what follows the procedure linkage
   table starts on a page of its own. The table is code in the writable data
   segment; under qemu-sparc64 a store to a page holding translated code
   throws that code away, so with .data beside the table every store to a
   global made the emulator translate the table again. */
SECTIONS
{
  .zyn_plt_end : { . = ALIGN(8192); }
}
INSERT AFTER .plt;
