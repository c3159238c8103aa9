# Benchmarks of lxloc's pipelines beside ICU and glibc's iconv.
find_package(ICU COMPONENTS uc)
if(ICU_FOUND)
  zyn_bench(nls_transcode SOURCES lxloc_transcoding_bench.cpp LIBS zyn_nls ICU::uc ${CMAKE_DL_LIBS})
  target_compile_definitions(bench_nls_transcode PRIVATE ZYN_ROOT_DIR="${ZYN_ROOT_DIR}")
  add_dependencies(bench_nls_transcode qkrn sumvelk pomtrax qelvarin)
endif()

# Date-times laid out and read by the locale's patterns beside strftime_l
# and strptime_l.
zyn_bench(nls_dates SOURCES locale_dates_bench.cpp LIBS zyn_nls ${CMAKE_DL_LIBS})
target_compile_definitions(bench_nls_dates PRIVATE ZYN_ROOT_DIR="${ZYN_ROOT_DIR}")
add_dependencies(bench_nls_dates qkrn sumvelk pomtrax qelvarin)

# lxloc's number readers and writers beside strtod, snprintf and <charconv>.
zyn_bench(nls_numbers SOURCES locale_numbers_bench.cpp LIBS zyn_nls)
