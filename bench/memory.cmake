# Memory-manager benchmarks: one program per peer allocator, because mimalloc
# and jemalloc replace malloc in any program they are linked into, and per
# peer again in a process that has started a thread, where THRDSAFE pools
# and the peer both take their locks, with rows where ten threads allocate
# and free at once.
zyn_bench(memory_glibc SOURCES pool_allocation_bench.cpp LIBS zyn_memory)
zyn_bench(memory_glibc_threaded SOURCES pool_allocation_bench.cpp LIBS zyn_memory)
target_compile_definitions(bench_memory_glibc_threaded PRIVATE ZYN_BENCH_THREADED)
foreach(peer mimalloc jemalloc)
  string(TOUPPER ${peer} PEER)
  zyn_bench(memory_${peer} SOURCES pool_allocation_bench.cpp LIBS zyn_memory ${peer})
  target_compile_definitions(bench_memory_${peer} PRIVATE ZYN_BENCH_PEER_${PEER})
  zyn_bench(memory_${peer}_threaded SOURCES pool_allocation_bench.cpp LIBS zyn_memory ${peer})
  target_compile_definitions(bench_memory_${peer}_threaded PRIVATE ZYN_BENCH_PEER_${PEER} ZYN_BENCH_THREADED)
endforeach()
