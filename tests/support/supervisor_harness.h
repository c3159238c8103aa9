// In-supervisor tests: suites registered with zyn_supervisor_test (see
// tests/CMakeLists.txt) run inside the stand-in main image's kernel task of
// a booted supervisor, with tasks, memory, messages and the vectors live.
// Their test code calls the services as the supervisor's own code does,
// or as a module does, through a vector-call stub:
//   ZYN_DECLARE_VECTOR_STUB(whsend, 0, 63);
//   ZYN_VECTOR_STUB(whsend, 0, 63)(handle, &descriptor, 0, nullptr);
// calls whsend through the stub of slot 63 of destination 0 (the numbers of
// boot/stubs/vector_slots.txt; a pair no stub has does not link): the stub
// marks the running task's use of the destination and jumps to the routine
// the live vector holds, demand-loading its module when it is not loaded.
#pragma once

namespace zyntest {

// True while the suites run inside the supervisor.
bool in_supervisor();

// For a test that needs a supervisor nothing ran in before it (the tests of
// a program share one): answers true when this process runs the calling
// test alone; otherwise it runs the test in a new process of the program,
// booted for it alone, records that process's failure as the test's, and
// answers false. Use: if (!zyntest::in_own_supervisor()) return;
// `options`, when given, are the options of that supervisor (as
// $ZYNV9_OPTIONS gives them), e.g. "-NOSETJMP" for one in thread mode.
bool in_own_supervisor(const char *options = nullptr);

}  // namespace zyntest

#define ZYN_VECTOR_STUB(routine, destination, slot) routine##_DEST_##destination##_##slot
#define ZYN_DECLARE_VECTOR_STUB(routine, destination, slot) \
  extern "C" decltype(::routine) ZYN_VECTOR_STUB(routine, destination, slot)
