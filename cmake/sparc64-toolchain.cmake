# Cross build for sparc64-linux-gnu (big-endian SPARC V9) with Debian's cross
# compilers; programs and tests run under qemu-sparc64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR sparc64)
set(CMAKE_C_COMPILER sparc64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER sparc64-linux-gnu-g++)
set(CMAKE_ASM_COMPILER sparc64-linux-gnu-gcc)
set(ZYN_SPARC64_SYSROOT /usr/sparc64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${ZYN_SPARC64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The emulated C library's allocator keeps up to 65535 freed blocks of each
# small size per thread rather than 7. Its arena lies in the library's
# writable data on the page of the library's own linkage table, so under
# qemu-sparc64 every store to it threw away the translated table: a
# program that allocates in a loop ran up to twenty times slower than with
# the blocks served from the thread's cache.
set(ZYN_SPARC64_TUNABLES glibc.malloc.tcache_count=65535)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-sparc64;-L;${ZYN_SPARC64_SYSROOT};-E;GLIBC_TUNABLES=${ZYN_SPARC64_TUNABLES})
# Every program and shared object binds its symbols at load time (-z now:
# the linkage table is written once, before any of it runs) and keeps the
# table on pages no other data shares (sparc64-plt-page.ld). Under the
# emulator this spares a zyn start about half of its rounds of page
# protection faults and retranslation (those left are the C and C++
# libraries' own tables).
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-Wl,-z,now -Wl,-T,${CMAKE_CURRENT_LIST_DIR}/sparc64-plt-page.ld")
endforeach()
