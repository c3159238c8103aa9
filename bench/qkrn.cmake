# The kernel stand-in's registry read beside std::unordered_map, 10 to 10^4
# keys.
zyn_bench(qkrn_registry SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_lookup_bench.cpp LIBS ${CMAKE_DL_LIBS})
target_compile_definitions(bench_qkrn_registry PRIVATE ZYN_ROOT="${ZYN_ROOT_DIR}")
add_dependencies(bench_qkrn_registry qkrn)
