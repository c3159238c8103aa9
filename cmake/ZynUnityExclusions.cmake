# Files kept out of the product's unity batches, found from the build itself
# so that the list cannot go stale (called at the end of the top
# CMakeLists.txt, once every target exists):
# - a file that defines a routine some program wraps at link time
#   (-Wl,--wrap=<name> among its link options): a call from another file of
#   the same batch would be a call inside one object, which the linker never
#   sends to the wrapper;
# - every pending.cpp: tree_pending_list reads what each one defines from
#   its own object.
# A definition is a line that starts at the margin, names the routine before
# its opening parenthesis and does not end with a semicolon (the product's
# own style); keeping out a file that only looks like one costs nothing but
# its batch.

# The folders below <dir> (with <dir> itself when INCLUDE_SELF is given),
# skipping every folder whose path from the source root matches <skip> (a
# regular expression; empty skips none) and what lies below it.
function(_zyn_folders dir skip out)
  set(result)
  if(ARGN STREQUAL "INCLUDE_SELF")
    set(result ${dir})
  endif()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${sub})
    if(skip AND relative MATCHES "${skip}")
      continue()
    endif()
    _zyn_folders(${sub} "${skip}" below INCLUDE_SELF)
    list(APPEND result ${below})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(zyn_keep_seams_out_of_unity_batches)
  # Every routine name wrapped by any program of the build.
  _zyn_folders(${PROJECT_SOURCE_DIR} "" all_dirs INCLUDE_SELF)
  set(wrapped)
  foreach(dir ${all_dirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "INTERFACE_LIBRARY")
        continue()
      endif()
      get_target_property(options ${target} LINK_OPTIONS)
      if(NOT options)
        continue()
      endif()
      string(REGEX MATCHALL "--wrap[=,][A-Za-z_][A-Za-z0-9_]*" found "${options}")
      foreach(item ${found})
        string(SUBSTRING "${item}" 7 -1 name)
        set(_zyn_wrapped_${name} 1)
        list(APPEND wrapped ${name})
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES wrapped)

  # The folders of the product, whose targets' files are batched.
  _zyn_folders(${PROJECT_SOURCE_DIR} "^(tests|bench|fuzz)(/|$)" product_dirs)
  set(kept_out)
  set(archives)
  foreach(dir ${product_dirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(unity ${target} UNITY_BUILD)
      if(NOT unity)
        continue()
      endif()
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        list(APPEND archives $<TARGET_FILE:${target}>)
      endif()
      get_target_property(sources ${target} SOURCES)
      foreach(source ${sources})
        if(source MATCHES "^\\$<" OR NOT source MATCHES "\\.(cpp|c)$")
          continue()
        endif()
        if(IS_ABSOLUTE ${source})
          set(path ${source})
        else()
          set(path ${dir}/${source})
        endif()
        set(keep_out FALSE)
        get_filename_component(file_name ${path} NAME)
        if(file_name STREQUAL "pending.cpp")
          set(keep_out TRUE)
        elseif(wrapped AND EXISTS ${path})
          file(STRINGS ${path} lines REGEX "^[A-Za-z_].*[A-Za-z0-9_] *\\(")
          foreach(line IN LISTS lines)
            if(line MATCHES ";[ \t]*$")
              continue()
            endif()
            string(REGEX MATCH "^([^(]*[^A-Za-z0-9_(])?([A-Za-z_][A-Za-z0-9_]*) *\\(" head "${line}")
            if(head AND DEFINED _zyn_wrapped_${CMAKE_MATCH_2})
              set(keep_out TRUE)
              break()
            endif()
          endforeach()
        endif()
        if(keep_out)
          set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
          list(APPEND kept_out ${path})
        endif()
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES kept_out)
  # The list, for whoever wonders why a file compiles alone.
  list(JOIN kept_out "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/unity-kept-out.txt "wrapped: ${wrapped}\n${text}\n")
  # The test that no wrapped routine ended up in a batch after all (a
  # definition this scan does not recognise), read from the archives.
  if(ZYN_TESTS AND wrapped)
    list(JOIN wrapped "\n" names)
    file(WRITE ${CMAKE_BINARY_DIR}/unity-wrapped-routines.txt "${names}\n")
    add_test(NAME tree_unity_seams
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/check_unity_seams.py
              ${CMAKE_NM} ${CMAKE_BINARY_DIR}/unity-wrapped-routines.txt ${archives})
  endif()
endfunction()
