# The layer rule (docs/ARCHITECTURE.md, "Layers inside zyn"), checked as a
# step of the product build: zyn_root, and so `make run`, fails on an upward
# include or call, naming the file and line or the symbol. The check reruns
# when an archive, the rules or the checker change (an include added to a
# source rebuilds its object and so its archive). The test tree_layers runs
# the same command (ZYN_LAYER_CHECK_COMMAND).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(ZYN_LAYER_RULES ${PROJECT_SOURCE_DIR}/tools/layer_rules.txt)

# name=rank=folder=archive of each library of ZYN_LAYER_TABLE, the archive
# empty for a library with no code yet; the archives are also what the check
# depends on.
set(_layer_args)
set(_layer_archives)
foreach(entry ${ZYN_LAYER_TABLE})
  string(REPLACE "=" ";" pair ${entry})
  list(GET pair 0 name)
  list(GET pair 1 rank)
  get_target_property(folder zyn_${name} SOURCE_DIR)
  get_target_property(type zyn_${name} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    list(APPEND _layer_args "${name}=${rank}=${folder}=$<TARGET_FILE:zyn_${name}>")
    list(APPEND _layer_archives zyn_${name})
  else()
    list(APPEND _layer_args "${name}=${rank}=${folder}=")
  endif()
endforeach()

set(ZYN_LAYER_CHECK_COMMAND
    ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/check_layers.py
    --rules ${ZYN_LAYER_RULES} --include-dir ${ZYN_INCLUDE_DIR} --root ${PROJECT_SOURCE_DIR}
    --nm ${CMAKE_NM} --stubs $<TARGET_FILE:zyn_stubs> ${_layer_args})

add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/layers.checked
  COMMAND ${ZYN_LAYER_CHECK_COMMAND}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/layers.checked
  DEPENDS ${_layer_archives} zyn_stubs ${ZYN_LAYER_RULES} ${PROJECT_SOURCE_DIR}/tools/check_layers.py
  COMMENT "Checking that the program's libraries include and call only downward"
  VERBATIM)
add_custom_target(zyn_layers DEPENDS ${CMAKE_BINARY_DIR}/layers.checked)
add_dependencies(zyn_root zyn_layers)
