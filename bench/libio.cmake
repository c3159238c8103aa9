# Library I/O benchmarks: the page tree of a member file's buffers.
# A memory file's lookup of a held spill page goes through the same tree.
find_package(absl REQUIRED)
zyn_bench(libio_page_tree SOURCES page_tree_bench.cpp LIBS zyn_libio zyn_memfiles absl::flat_hash_map)
target_include_directories(bench_libio_page_tree PRIVATE ${PROJECT_SOURCE_DIR}/memory/files)
# Programs that are zyn with the benchmarks beside them: pages of an open
# member read through the page operations, and whole members of 64 KiB to
# 256 MiB written and read on tmpfs and ext4 beside open/write/close and
# open/read/close of the same bytes.
if(TARGET zyn_supervisor_entry)
  zyn_supervisor_bench(libio_member_pages SOURCES member_pages_bench.cpp)
  zyn_supervisor_bench(libio_member_sizes SOURCES member_sizes_bench.cpp)
endif()
