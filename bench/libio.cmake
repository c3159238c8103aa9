# Library I/O benchmarks: the page tree of a member file's buffers.
# A memory file's lookup of a held spill page goes through the same tree.
zyn_bench(libio_page_tree SOURCES page_tree_bench.cpp LIBS zyn_libio zyn_memfiles)
target_include_directories(bench_libio_page_tree PRIVATE ${PROJECT_SOURCE_DIR}/memory/files)
# Pages of an open member read through the page operations: a program that
# is zyn with the benchmarks beside it, booted as the in-supervisor test
# programs are (tests/CMakeLists.txt).
if(TARGET zyn_supervisor_entry)
  zyn_bench(libio_member_pages SOURCES member_pages_bench.cpp LIBS zyn_supervisor_entry zyn_services)
  target_link_options(bench_libio_member_pages PRIVATE -Wl,--export-dynamic-symbol=zyn_supervisor_tests)
  add_custom_command(TARGET bench_libio_member_pages POST_BUILD
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/patch-install-areas.py
            $<TARGET_FILE:bench_libio_member_pages> $<TARGET_FILE:bench_libio_member_pages>
            --set Install_TKPATH=0${ZYN_ROOT_DIR} --set Install_Directory=0${ZYN_ROOT_DIR}
    VERBATIM)
  add_dependencies(bench_libio_member_pages zyn_root)
endif()
