/* A host program for the child-process tests: prints its arguments, one a
   line in brackets, or with "--fds" the descriptors it was started with. It
   is built for the build machine, so that a test running under the
   emulator can execute it. */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
  if (argc > 1 && strcmp(argv[1], "--fds") == 0) {
    DIR *d = opendir("/proc/self/fd");
    if (!d) return 2;
    struct dirent *e;
    while ((e = readdir(d)) != NULL)
      if (e->d_name[0] != '.' && atoi(e->d_name) != dirfd(d)) printf("%s\n", e->d_name);
    closedir(d);
    return 0;
  }
  for (int i = 0; i < argc; ++i) printf("[%s]\n", argv[i]);
  return argc > 1 && strcmp(argv[1], "--exit3") == 0 ? 3 : 0;
}
