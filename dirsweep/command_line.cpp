// The sweeper's command line, read in two passes: the options first, so that
// "-n" and "-hostmatch" hold for every directory wherever they stand, then
// the directories in the order given.
#include <cstring>

#include "sweeper.h"

namespace zyn::dirsweep {
namespace {

constexpr char kListOnlyOption[] = "-n";
constexpr char kHostMatchOption[] = "-hostmatch";

bool is_option(const char* arg) { return arg[0] == '-'; }

}  // namespace

bool read_options(int argc, char** argv, SweepOptions& options) {
  options.list_only = false;
  memset(options.host_match, 0, sizeof options.host_match);
  if (argc < 2) return false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!is_option(arg)) continue;
    if (arg[1] == 'n') {
      if (strcmp(arg, kListOnlyOption) != 0) return false;
      options.list_only = true;
      continue;
    }
    if (strcmp(arg, kHostMatchOption) != 0 || i + 1 >= argc) return false;
    // A longer value could never be the whole of a host name that a name
    // carries; refusing it beats matching on a silently cut prefix.
    const char* value = argv[++i];
    size_t length = strlen(value);
    if (length > kHostNameMax) return false;
    memcpy(options.host_match, value, length + 1);
  }
  return true;
}

int for_each_directory(int argc, char** argv, int (*visit)(const char* directory, void* context), void* context,
                       int* visited) {
  int first_failure = 0;
  *visited = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (is_option(arg)) {
      if (strcmp(arg, kHostMatchOption) == 0) ++i;
      continue;
    }
    ++*visited;
    const int answer = visit(arg, context);
    if (first_failure == 0) first_failure = answer;
  }
  return first_failure;
}

}  // namespace zyn::dirsweep
