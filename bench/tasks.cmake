# Task switches: context mode beside swapcontext and Boost.Context, thread
# mode beside a condition-variable ping-pong. One program per task mode.
find_package(Boost COMPONENTS context)
if(Boost_CONTEXT_FOUND)
  foreach(mode contexts threads)
    zyn_bench(tasks_switch_${mode} SOURCES task_switch_bench.cpp LIBS zyn_tasks Boost::context ${CMAKE_DL_LIBS})
    target_compile_definitions(bench_tasks_switch_${mode} PRIVATE ZYN_ROOT="${ZYN_ROOT_DIR}")
    add_dependencies(bench_tasks_switch_${mode} qkrn)
  endforeach()
  target_compile_definitions(bench_tasks_switch_threads PRIVATE ZYN_BENCH_THREAD_MODE)
endif()
# The item registry's lookup beside std::unordered_map and absl's
# flat_hash_map, 10 to 10^6 items.
find_package(absl REQUIRED)
zyn_bench(tasks_items SOURCES ${CMAKE_CURRENT_LIST_DIR}/item_lookup_bench.cpp LIBS zyn_tasks absl::flat_hash_map
  ${CMAKE_DL_LIBS})
target_compile_definitions(bench_tasks_items PRIVATE ZYN_ROOT="${ZYN_ROOT_DIR}")
add_dependencies(bench_tasks_items qkrn)
