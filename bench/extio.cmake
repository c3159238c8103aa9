# External I/O records: 64 MiB of 80-byte Latin-1 lines read as buffered V
# records through wxread and through the fast-path vector, and as F records,
# beside getline and fread + memchr.
zyn_bench(extio_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/record_reading_bench.cpp LIBS zyn_extio)
target_include_directories(bench_extio_records PRIVATE ${PROJECT_SOURCE_DIR}/extio)

# Emulated tape blocks written and read through the tape device layer,
# beside write and read of the same bytes on a plain file.
zyn_bench(extio_tape_blocks SOURCES ${CMAKE_CURRENT_LIST_DIR}/tape_blocks_bench.cpp LIBS zyn_extio)
