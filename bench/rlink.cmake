# The remote link between two sessions in two processes on loopback, beside
# a raw TCP echo between the same two processes, and under the TLS cipher
# beside a raw OpenSSL pair: a program that is zyn with
# the benchmarks beside it, booted as the in-supervisor test programs are
# (tests/CMakeLists.txt); it starts itself again as the serving session.
if(TARGET zyn_supervisor_entry)
  zyn_bench(rlink_link SOURCES rlink_link_bench.cpp LIBS zyn_supervisor_entry zyn_services zyn_openssl)
  target_include_directories(bench_rlink_link PRIVATE ${PROJECT_SOURCE_DIR}/rlink ${PROJECT_SOURCE_DIR}/outside/modules)
  target_link_options(bench_rlink_link PRIVATE -Wl,--export-dynamic-symbol=zyn_supervisor_tests)
  add_custom_command(TARGET bench_rlink_link POST_BUILD
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/patch-install-areas.py
            $<TARGET_FILE:bench_rlink_link> $<TARGET_FILE:bench_rlink_link>
            --set Install_TKPATH=0${ZYN_ROOT_DIR} --set Install_Directory=0${ZYN_ROOT_DIR}
    VERBATIM)
  add_dependencies(bench_rlink_link zyn_root zynrlnk zynrik zynkob)
endif()

# The sign-on terminal's 3270 screen decoding a full Write of Program Tabs
# after data, and of plain data, beside a plain loop over the same cells;
# the screen's files compiled in by themselves (the module's library needs
# a supervisor to link).
zyn_bench(rlink_tn3270_orders SOURCES ${CMAKE_CURRENT_LIST_DIR}/tn3270_orders_bench.cpp
  ${PROJECT_SOURCE_DIR}/rlink/tn3270_screen.cpp ${PROJECT_SOURCE_DIR}/rlink/tn3270_write.cpp)
target_include_directories(bench_rlink_tn3270_orders PRIVATE ${PROJECT_SOURCE_DIR}/rlink)
