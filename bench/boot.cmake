# A call through a vector-call stub beside a direct call and a call through
# a function pointer (the cost the stubs aim at).
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  zyn_bench(boot_vector_calls SOURCES vector_call_bench.cpp vector_call_bench_stubs.S)
  target_include_directories(bench_boot_vector_calls PRIVATE ${PROJECT_SOURCE_DIR}/boot/stubs)
endif()

# The pattern matcher beside the C library's basic regular expressions and
# std::regex's basic grammar.
zyn_bench(boot_regex SOURCES pattern_matcher_bench.cpp LIBS zyn_services)
