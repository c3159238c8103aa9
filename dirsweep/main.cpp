// Entry of the program `dirsweep`: reads the command line and sweeps each
// directory it names.
#include <cstdio>
#include <cstring>

#include "sweeper.h"

namespace {

// The cast holds only because main passes a SweepContext as the context.
int sweep_one(const char* directory, void* context) {
  return zyn::dirsweep::sweep_directory(directory, *static_cast<const zyn::dirsweep::SweepContext*>(context));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zyn::dirsweep;
  // Only a lone "--help" counts: "--help /tmp" fails in read_options and exits 42.
  if (argc == 2 && strcmp(argv[1], kHelpOption) == 0) {
    printf(kUsageFormat, kProgramName);
    printf(kUsageDetails, kProgramName);
    return kExitDone;
  }
  SweepOptions options;
  if (!read_options(argc, argv, options)) {
    fprintf(stderr, kUsageFormat, kProgramName);
    fprintf(stderr, kUsageDetails, kProgramName);
    return kExitUsage;
  }
  SweepContext context;
  // context keeps a pointer to options, so options must outlive the sweep.
  prepare_context(options, context);
  int visited = 0;
  const int answer = for_each_directory(argc, argv, sweep_one, &context, &visited);
  // With "-n" alone no visit runs, so answer stays 0 and the exit code is kExitDone.
  if (visited == 0) fprintf(stderr, kNothingNamedFormat, kProgramName);
  return answer;
}
