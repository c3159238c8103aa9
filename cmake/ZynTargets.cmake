# Helpers shared by every folder's CMakeLists.txt.

set(ZYN_INCLUDE_DIR ${PROJECT_SOURCE_DIR}/include)

# Product code never throws: return codes cross every routine boundary.
set(ZYN_PRODUCT_FLAGS -fno-exceptions)

# zyn_library(<subsystem> <sources>...): the static library zyn_<subsystem>.
# With no sources it is an interface library until the subsystem has code.
function(zyn_library subsystem)
  set(target zyn_${subsystem})
  if(ARGN)
    add_library(${target} STATIC ${ARGN})
    # The generated vector files declare every routine they name as an
    # untyped C function (for its address, or to answer RC_NOT_AVAILABLE
    # whatever it is passed): those declarations cannot meet the routines'
    # real ones in one unit, so these files are compiled alone.
    foreach(source ${ARGN})
      if(source MATCHES "generated/(pending_vector_routines|routine_vectors)\\.cpp$")
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    target_include_directories(${target} PUBLIC ${ZYN_INCLUDE_DIR} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${ZYN_PRODUCT_FLAGS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${ZYN_INCLUDE_DIR})
  endif()
endfunction()

# zyn_shared_object(<target> <file name> <sources>...): a loadable module or
# kernel extension placed in the installation root under its file name.
# Those the product's folders make are members of the root: the target
# zyn_root builds them all (see the top CMakeLists.txt).
function(zyn_shared_object target filename)
  add_library(${target} MODULE ${ARGN})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${filename}
    LIBRARY_OUTPUT_DIRECTORY ${ZYN_ROOT_DIR})
  set_property(GLOBAL APPEND PROPERTY ZYN_ROOT_MEMBERS ${target})
  target_include_directories(${target} PRIVATE ${ZYN_INCLUDE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${ZYN_PRODUCT_FLAGS})
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  # Under the fuzz preset the sanitizer runtime lives in the fuzz target that
  # loads the object, so its symbols are undefined until then.
  if(NOT ZYN_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# zyn_program(<target> <sources>...): a program placed in the installation root.
function(zyn_program target)
  add_executable(${target} ${ARGN})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZYN_ROOT_DIR})
  set_property(GLOBAL APPEND PROPERTY ZYN_ROOT_MEMBERS ${target})
  target_include_directories(${target} PRIVATE ${ZYN_INCLUDE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${ZYN_PRODUCT_FLAGS})
endfunction()

# zyn_kernel_extension_entry(<target>): a kernel extension takes its
# tkextent (and its own Exported_TKHandle) from the kernel helpers; the
# kernel finds tkextent by name, so it is pulled in even when nothing in the
# extension refers to it.
function(zyn_kernel_extension_entry target)
  target_link_libraries(${target} PRIVATE zyn_kernelhelp)
  target_link_options(${target} PRIVATE -Wl,--undefined=tkextent)
endfunction()

# zyn_module(<target>): a loadable module takes mcn_main (and, unless it
# defines its own, the image information block vi_mcn) from the module entry
# library and calls the supervisor through the stub library; the image
# manager finds mcn_main by name, so it is pulled in even when nothing in the
# module refers to it.
function(zyn_module target)
  target_link_libraries(${target} PRIVATE zyn_module_entry zyn_stubs)
  target_link_options(${target} PRIVATE -Wl,--undefined=mcn_main)
endfunction()

# The program's layers, bottom (0) to top, as docs/ARCHITECTURE.md lists
# them. A library calls only libraries of its own layer or below; calls
# upward go through hook tables. The tree_layers test reads this table.
set(ZYN_LAYER_TABLE
  base=0 kernelhelp=1 util=2 passwords=2 peers=2 memory=3 options=4 bagopt=4 tasks=5 extio=6 libio=6 memfiles=6 sort=6 programs=6 children=6 codegen=6 boot=7)

# zyn_fast_link(<target>): test and fuzz programs, which link the whole
# product with its debug information, are linked by lld natively (about half
# the linker's CPU time of the default one); the product itself keeps the
# default linker. sparc64 keeps the default linker too: lld does not take the
# cross compiler's options (-relax), and programs linked by gold crash there
# (a task switch in thread mode, the supervisor suites at their end). Where
# lld is missing, the default linker is used.
include(CheckLinkerFlag)
if(NOT CMAKE_CROSSCOMPILING)
  check_linker_flag(CXX -fuse-ld=lld ZYN_HAVE_LLD)
endif()
function(zyn_fast_link target)
  if(ZYN_HAVE_LLD AND NOT CMAKE_CROSSCOMPILING)
    target_link_options(${target} PRIVATE -fuse-ld=lld)
  endif()
endfunction()
