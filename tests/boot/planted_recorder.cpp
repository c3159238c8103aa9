// What another user plants where the supervisor might load code from (a
// module, the kernel library, a kernel extension): a shared object whose
// constructor records that it was loaded, and by which effective user, in
// the file ZYN_PLANTED_RECORD names. It has nothing else, so a load that
// got this far fails afterwards; the record is what tells.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void record_the_loading() {
  const char *file = getenv("ZYN_PLANTED_RECORD");
  if (!file) return;
  const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[64];
  const int n = snprintf(line, sizeof line, "loaded by user %u\n", static_cast<unsigned>(geteuid()));
  if (n > 0) (void)!write(fd, line, static_cast<size_t>(n));
  close(fd);
}
