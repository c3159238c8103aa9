# Library I/O benchmarks: the page tree of a member file's buffers.
zyn_bench(libio_page_tree SOURCES page_tree_bench.cpp LIBS zyn_libio)
