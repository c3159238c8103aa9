// The work-directory sweeper: the pieces of the program `dirsweep`, which
// finds the work directories and utility files that supervisor processes
// left behind when they died, and lists or removes them. The program stands
// alone; the only contract with the other deliverables is the form of the
// names they give those files (see name_forms.cpp).
//
// Choices where the sweeper is stricter than a plain reading of its job:
// - It may run as root in a directory anyone can write, so removal works
//   only relative to opened directories and never follows a link (see
//   removal.cpp).
// - The short "ZYN#work" form's candidates run to the kernel's pid_max.
// - Names ending in another machine's name (via -hostmatch) carry ids that
//   mean nothing here: they are reported, never listed or removed.
// - An id from 0x80000000 on, or a counter or id with a lower-case digit,
//   marks a name that is not ours: it is ignored.
// - A -hostmatch value longer than a host name can be is a usage error.
// - Names and paths are printed escaped (see shown), one line per entry.
// - A work directory whose lock file a session holds is passed by (and
//   said so) whatever its name says; one whose owner is gone is removed
//   while the sweeper holds that lock itself (see work_lock.cpp).
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include <string>

namespace zyn::dirsweep {

// The name printed at the start of every message, whatever name the program
// was started under.
inline constexpr char kProgramName[] = "dirsweep";

// Exit codes of the program.
inline constexpr int kExitDone = 0;        // every named directory was scanned
inline constexpr int kExitUsage = 42;      // the command line is wrong
inline constexpr int kExitCannotOpen = 43; // a directory to scan could not be opened (the rest were scanned)

// Every path the program builds (directory, "/", entry name and the names
// below it) fits in this many bytes with its terminating NUL; longer paths
// are skipped, never cut.
inline constexpr size_t kPathCapacity = 1024;
// A host name takes at most this many characters (plus its NUL).
inline constexpr size_t kHostCapacity = 256;
inline constexpr size_t kHostNameMax = kHostCapacity - 1;
// What the host is called when the system cannot tell its name.
inline constexpr char kUnknownHostName[] = "LocalHost";

// Messages; the first %s is always the program name except in the list line.
inline constexpr char kUsageFormat[] = "usage: %s -n -hostmatch {hostname} {directory}\n";
// What follows the usage line: the optional parts and what they do.
inline constexpr char kUsageDetails[] =
    "  %s [-n] [-hostmatch hostname] directory...\n"
    "  Removes, from each directory, the work directories and utility files of sessions that died.\n"
    "  -n                   only list them on standard output; nothing is removed\n"
    "  -hostmatch hostname  judge the names made on host hostname instead of this one; the owners of\n"
    "                       another host's names cannot be tested here, so those are reported, never removed\n"
    "  Exit codes: 0 done; 42 usage error; 43 a directory could not be opened (the others are still swept).\n";
// The one word that asks for the usage text on standard output (exit 0).
inline constexpr char kHelpOption[] = "--help";
inline constexpr char kNothingNamedFormat[] = "%s: no directory named: nothing swept\n";
inline constexpr char kCannotOpenFormat[] = "%s: cannot open %s: %s\n";
inline constexpr char kTooLongFormat[] = "%s: name is too long to process: %s %s\n";
inline constexpr char kInUseFormat[] = "%s: %s is IN USE by process id %d \n";
// A directory whose lock file a session holds, whatever its name says.
inline constexpr char kLockHeldFormat[] = "%s: %s is IN USE: its lock file %s is held by a running session\n";
inline constexpr char kListFormat[] = "%s\n";
inline constexpr char kFailureFormat[] = "%s: %s: %s\n";
// An entry of another machine: its owner's process id means nothing here,
// so it is never judged dead.
inline constexpr char kOtherHostFormat[] =
    "%s: %s belongs to host %s; its owner cannot be tested here, not removed\n";

// The text as every message and the list print it: backslashes and control
// characters escaped ("\\", "\n", "\t", "\r", "\ooo"), so that one entry is
// always one printed line.
std::string shown(const char* text);

// What the command line asked for (the options; the directories are read by
// the second pass, for_each_directory).
struct SweepOptions {
  bool list_only;                  // "-n": list removable names, remove nothing
  char host_match[kHostCapacity];  // value of "-hostmatch", empty when none
};

// Reads the options of argv[1..argc-1] into options (first pass). False on a
// usage error: no argument at all, an option other than "-n" and
// "-hostmatch", "-hostmatch" without a value or with a value longer than
// kHostNameMax characters.
bool read_options(int argc, char** argv, SweepOptions& options);

// Second pass: calls visit(directory, context) for every argument that is
// neither an option nor the value of "-hostmatch", in order. One directory
// that fails does not keep the others from being swept (a scheduled run
// over several folders still cleans the ones it can): the answer is the
// first nonzero answer of a visit, or 0. *visited counts the directories.
int for_each_directory(int argc, char** argv, int (*visit)(const char* directory, void* context), void* context,
                       int* visited);


// How a name says who owns it.
enum class OwnerForm {
  kNotOurs,  // not a name of ours, malformed or of another host: ignored
  kFullId,   // names the owner's process id
  kLow16,    // names only the low 16 bits of the owner's process id
};

struct Owner {
  OwnerForm form;
  uint32_t id;         // process id (or its low 16 bits); at most INT32_MAX
  bool host_suffixed;  // the name ends in a host name that was matched
};

// True when name begins with one of the three prefixes of the names below.
bool has_sweep_prefix(const char* name);

// Who owns the entry `name` of a swept directory, when it is a name of ours.
// host (host_length characters, at most kHostNameMax) is the host name that
// names with a host suffix must end with.
Owner owner_of(const char* name, const char* host, size_t host_length);

// The name of this machine as the system reports it, cut to kHostNameMax
// characters, or kUnknownHostName when the system cannot tell it. Returns
// its length.
size_t this_host_name(char (&host)[kHostCapacity]);

// Process ids are below this bound on this system (the kernel's pid_max),
// read from the file at path; kPidLimitFallback when it cannot be read.
inline constexpr uint32_t kPidLimitFallback = 4194304;  // the largest pid_max Linux allows
inline constexpr char kPidLimitPath[] = "/proc/sys/kernel/pid_max";
uint32_t read_pid_limit(const char* path);

// True when the process exists, also when the caller may not signal it.
bool process_alive(pid_t pid);

// Tests the ids low16, low16 + 65536, low16 + 131072, ... below limit in that
// order; true with the first alive one in found.
bool first_alive_candidate(uint32_t low16, uint32_t limit, bool (*alive)(pid_t), pid_t& found);

// A path being built: the swept directory, then the names below it.
// Invariant: length < kPathCapacity and text[length] == 0.
struct PathBuffer {
  char text[kPathCapacity];
  size_t length;

  // Sets the text; false (text unchanged) when it does not fit.
  bool assign(const char* s);
  // Appends "/" and name; false (text unchanged) when the result would
  // reach kPathCapacity characters.
  bool append(const char* name);
  void truncate(size_t to) {
    assert(to <= length);
    length = to;
    text[to] = 0;
  }
  // The invariant above, for assertions and tests.
  bool sane() const { return length < kPathCapacity && text[length] == 0; }
};

// The lock file a session holds in its work directory.
inline constexpr char kWorkLockName[] = "zyn.lck";

// The sweeper's hold on a work directory's lock file: `held` when another
// process holds it (the directory is in use), else `fd` is the lock file
// locked by the sweeper (-1 when the entry has none: no directory, no lock
// file, or something else at its name).
struct WorkLock {
  bool held = false;
  int fd = -1;
};
// Looks in the directory `name` of the directory open as dir_fd (opened
// without following a link) for its lock file, opened without following a
// link or waiting, and takes its lock when nobody holds it.
WorkLock take_work_lock(int dir_fd, const char* name);
void release_work_lock(WorkLock& lock);

// Removes the entry `name` of the directory open as parent_fd, whose full
// path is in path, with everything below it. Symbolic links are never
// followed: every step works on an opened directory. Every failure is
// reported on standard error and the walk goes on.
void remove_entry(int parent_fd, const char* name, PathBuffer& path);

// Reports a failed step on path with the system's error text for err.
void report_failure(const char* path, int err);

// What a sweep needs besides the options.
struct SweepContext {
  const SweepOptions* options;
  char host[kHostCapacity];  // the host name that names must end with
  size_t host_length;
  bool other_host;           // host is not this machine: owners cannot be tested
  uint32_t pid_limit;
};

// Fills context for options: the host to match and whether it is this one.
void prepare_context(const SweepOptions& options, SweepContext& context);

// Examines every entry of directory and lists or removes what belongs to dead
// owners. kExitCannotOpen (after its message) when the directory cannot be
// opened, else 0.
int sweep_directory(const char* directory, const SweepContext& context);

}  // namespace zyn::dirsweep
