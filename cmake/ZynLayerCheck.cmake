# The layer rule (docs/ARCHITECTURE.md, "Layers inside zyn"), checked as a
# step of the product build: zyn_root, and so `make run`, fails on an upward
# include or call, naming the file and line or the symbol. The check reruns
# when an archive, the rules or the checker change (an include added to a
# source rebuilds its object and so its archive).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# zyn_layer_arguments(<out>): name=rank=folder=archive of each library of
# ZYN_LAYER_TABLE, the archive empty for a library with no code yet.
function(zyn_layer_arguments out)
  set(args)
  foreach(entry ${ZYN_LAYER_TABLE})
    string(REPLACE "=" ";" pair ${entry})
    list(GET pair 0 name)
    list(GET pair 1 rank)
    get_target_property(folder zyn_${name} SOURCE_DIR)
    get_target_property(type zyn_${name} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND args "${name}=${rank}=${folder}=$<TARGET_FILE:zyn_${name}>")
    else()
      list(APPEND args "${name}=${rank}=${folder}=")
    endif()
  endforeach()
  set(${out} ${args} PARENT_SCOPE)
endfunction()

set(ZYN_LAYER_RULES ${PROJECT_SOURCE_DIR}/tools/layer_rules.txt)
zyn_layer_arguments(_layer_args)
set(_archives)
foreach(entry ${ZYN_LAYER_TABLE})
  string(REGEX REPLACE "=.*" "" name ${entry})
  get_target_property(type zyn_${name} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    list(APPEND _archives zyn_${name})
  endif()
endforeach()
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/layers.checked
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/check_layers.py
          --rules ${ZYN_LAYER_RULES} --include-dir ${ZYN_INCLUDE_DIR} --root ${PROJECT_SOURCE_DIR}
          --nm ${CMAKE_NM} --stubs $<TARGET_FILE:zyn_stubs> ${_layer_args}
  COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_BINARY_DIR}/layers.checked
  DEPENDS ${_archives} zyn_stubs ${ZYN_LAYER_RULES} ${PROJECT_SOURCE_DIR}/tools/check_layers.py
  COMMENT "Checking that the program's libraries include and call only downward"
  VERBATIM)
add_custom_target(zyn_layers DEPENDS ${CMAKE_BINARY_DIR}/layers.checked)
add_dependencies(zyn_root zyn_layers)
