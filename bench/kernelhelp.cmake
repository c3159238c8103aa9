# Kernel helper routines beside the alternatives a user would pick: ICU's
# class tests and case mapping, and std::atomic's fetch_add.
find_package(ICU COMPONENTS uc)
find_package(Threads REQUIRED)
if(ICU_FOUND)
  zyn_bench(kernelhelp_unicode SOURCES unicode_classes_bench.cpp LIBS zyn_kernelhelp ICU::uc)
  # Each pair's timing loop is its own instantiation; where it falls against
  # a fetch-block boundary moved whole pairs by 10%. Aligned loops put ours
  # and the anchor's on equal footing.
  target_compile_options(bench_kernelhelp_unicode PRIVATE -falign-loops=64)
endif()
zyn_bench(kernelhelp_atomics SOURCES atomics_bench.cpp LIBS zyn_kernelhelp Threads::Threads)
