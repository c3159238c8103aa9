// Test entry shared by every suite that runs as a plain program (the
// in-supervisor suites have their own, supervisor_harness.cpp).
#include <gtest/gtest.h>

#include "test_environment.h"

int main(int argc, char** argv) {
  zyntest::publish_test_environment();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
