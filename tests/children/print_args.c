/* A host program for the child-process tests: prints its arguments, one a
   line in brackets, or with "--fds" the descriptors it was started with. With
   "--report FILE" it writes into FILE how it was started: "fds:" and its
   open descriptors, then the lines "SigBlk:" and "SigIgn:" of its status
   (the signals it was started with blocked and ignored). It is built for the
   build machine, so that a test running under the emulator can execute it. */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int print_fds(FILE *out) {
  DIR *d = opendir("/proc/self/fd");
  if (!d) return 2;
  struct dirent *e;
  while ((e = readdir(d)) != NULL)
    if (e->d_name[0] != '.' && atoi(e->d_name) != dirfd(d)) fprintf(out, "%s\n", e->d_name);
  closedir(d);
  return 0;
}

static int report(const char *name) {
  FILE *status = fopen("/proc/self/status", "r");
  if (!status) return 2;
  char line[512];
  char blocked[128] = "", ignored[128] = "";
  while (fgets(line, sizeof line, status)) {
    if (strncmp(line, "SigBlk:", 7) == 0) snprintf(blocked, sizeof blocked, "%s", line);
    if (strncmp(line, "SigIgn:", 7) == 0) snprintf(ignored, sizeof ignored, "%s", line);
  }
  fclose(status);
  /* The descriptors before the report's own file is made. */
  char fds[256] = "";
  size_t used = 0;
  DIR *d = opendir("/proc/self/fd");
  if (!d) return 2;
  struct dirent *e;
  while ((e = readdir(d)) != NULL)
    if (e->d_name[0] != '.' && atoi(e->d_name) != dirfd(d) && used + strlen(e->d_name) + 2 < sizeof fds)
      used += (size_t)snprintf(fds + used, sizeof fds - used, " %s", e->d_name);
  closedir(d);
  FILE *out = fopen(name, "w");
  if (!out) return 2;
  fprintf(out, "fds:%s\n%s%s", fds, blocked, ignored);
  return fclose(out) == 0 ? 0 : 2;
}

int main(int argc, char **argv) {
  if (argc > 1 && strcmp(argv[1], "--fds") == 0) return print_fds(stdout);
  if (argc > 2 && strcmp(argv[1], "--report") == 0) return report(argv[2]);
  for (int i = 0; i < argc; ++i) printf("[%s]\n", argv[i]);
  return argc > 1 && strcmp(argv[1], "--exit3") == 0 ? 3 : 0;
}
