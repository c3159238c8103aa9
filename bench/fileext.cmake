# Lock manager: acquire and release beside open + fcntl(F_SETLK) + close.
zyn_bench(fileext_locks SOURCES lock_manager_bench.cpp LIBS zyn_lkmgr ${CMAKE_DL_LIBS})
target_compile_definitions(bench_fileext_locks PRIVATE ZYN_ROOT="${ZYN_ROOT_DIR}")
add_dependencies(bench_fileext_locks qkrn lxloc qelvarin)
# Kernel-text buffer formatter beside swprintf and std::to_chars.
zyn_bench(fileext_kformat SOURCES ${CMAKE_CURRENT_LIST_DIR}/kernel_text_format_bench.cpp LIBS zyn_kformat)
# Open-file records: buffered variable reads beside fgets, getline and
# getline + iconv; buffered variable writes beside fputs.
zyn_bench(fileext_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_records_bench.cpp LIBS zyn_fxfil ${CMAKE_DL_LIBS})
target_compile_definitions(bench_fileext_records PRIVATE ZYN_ROOT="${ZYN_ROOT_DIR}")
add_dependencies(bench_fileext_records qkrn lxloc qelvarin sumvelk lkmgr wardex pylnet)
