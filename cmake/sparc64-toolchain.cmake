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
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-sparc64;-L;${ZYN_SPARC64_SYSROOT})
# Every program and shared object binds its symbols at load time (-z now:
# the linkage table is written once, before any of it runs) and keeps the
# table on pages no other data shares (sparc64-plt-page.ld). Under the
# emulator this spares a zyn start about half of its rounds of page
# protection faults and retranslation (those left are the C and C++
# libraries' own tables).
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-Wl,-z,now -Wl,-T,${CMAKE_CURRENT_LIST_DIR}/sparc64-plt-page.ld")
endforeach()
