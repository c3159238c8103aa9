// Entry of the program `dirsweep`: reads the command line and sweeps each
// directory it names.
#include <cstdio>

#include "sweeper.h"

namespace {

int sweep_one(const char* directory, void* context) {
  return zyn::dirsweep::sweep_directory(directory, *static_cast<const zyn::dirsweep::SweepContext*>(context));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zyn::dirsweep;
  SweepOptions options;
  if (!read_options(argc, argv, options)) {
    fprintf(stderr, kUsageFormat, kProgramName);
    return kExitUsage;
  }
  SweepContext context;
  prepare_context(options, context);
  return for_each_directory(argc, argv, sweep_one, &context);
}
