# Memory-manager benchmarks: one program per peer allocator, because mimalloc
# and jemalloc replace malloc in any program they are linked into.
zyn_bench(memory_glibc SOURCES pool_allocation_bench.cpp LIBS zyn_memory)
# The same against glibc in a process that has started a thread, where
# THRDSAFE pools and glibc's malloc both take their locks.
zyn_bench(memory_glibc_threaded SOURCES pool_allocation_bench.cpp LIBS zyn_memory)
target_compile_definitions(bench_memory_glibc_threaded PRIVATE ZYN_BENCH_THREADED)
zyn_bench(memory_mimalloc SOURCES pool_allocation_bench.cpp LIBS zyn_memory mimalloc)
target_compile_definitions(bench_memory_mimalloc PRIVATE ZYN_BENCH_PEER_MIMALLOC)
zyn_bench(memory_jemalloc SOURCES pool_allocation_bench.cpp LIBS zyn_memory jemalloc)
target_compile_definitions(bench_memory_jemalloc PRIVATE ZYN_BENCH_PEER_JEMALLOC)
