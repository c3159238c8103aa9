# Kernel helper routines beside the alternatives a user would pick: ICU's
# class tests and case mapping, and std::atomic's fetch_add.
find_package(ICU COMPONENTS uc)
find_package(Threads REQUIRED)
if(ICU_FOUND)
  zyn_bench(kernelhelp_unicode SOURCES kernelhelp_unicode.cpp LIBS zyn_kernelhelp ICU::uc)
endif()
zyn_bench(kernelhelp_atomics SOURCES kernelhelp_atomics.cpp LIBS zyn_kernelhelp Threads::Threads)
