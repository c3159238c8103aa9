// The entry of a program that is zyn with the benchmarks beside it (made
// by zyn_supervisor_bench in bench/CMakeLists.txt): main boots the
// supervisor, whose stand-in main image, asked for "tests", calls the
// program's zyn_supervisor_tests, which runs the benchmarks in the kernel
// task. Included once, by the program's own source.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdlib>

int zyn_process_main(int argc, char **argv);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  setenv("ZYNCORVA_ACTION", "tests", 0);
  return zyn_process_main(argc, argv);
}
