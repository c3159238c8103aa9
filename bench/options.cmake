# The message formatter beside snprintf on the lines the supervisor writes.
zyn_bench(options_formatter SOURCES ${CMAKE_CURRENT_LIST_DIR}/options_formatter.cpp LIBS zyn_options)
