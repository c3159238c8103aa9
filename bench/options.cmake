# The message formatter beside snprintf on the lines the supervisor writes.
zyn_bench(options_formatter SOURCES ${CMAKE_CURRENT_LIST_DIR}/message_formatter_bench.cpp LIBS zyn_options)
# X options appended to the toolkit's argument vector beside std::vector,
# from 10 to 100,000 options.
zyn_bench(options_xoptions SOURCES ${CMAKE_CURRENT_LIST_DIR}/x_options_bench.cpp LIBS zyn_options)
target_include_directories(bench_options_xoptions PRIVATE ${PROJECT_SOURCE_DIR}/options)
