// Library and member I/O (subsystem 8): the entry points other subsystems call.
#pragma once
#include <cstdint>

extern "C" {

// Library I/O block "VC_GCB". Completed by library I/O.
struct VC_GCB {
  char eye[8];
};
struct HostLibioBlock {
  uint32_t flags;
  int32_t filelocks;  // FILELOCKS mode: 1 NONE, 2 FAIL, 4 CONTINUE; 0 never set
};

int32_t vcinitbc(void);
int32_t vcinit(void);
int32_t vcterm(void);
// Installs the main image's member-name edit routine (null removes it).
int32_t vcsxrtn(void *routine);
// Copies the WORK library's directory path into `buffer` (at most `length`
// bytes) and answers its length; negative when no WORK library is assigned.
int32_t vcgtwrk(char *buffer, int32_t length, void *context);


// Per-task start and end of library I/O.
int32_t vctinit(void *task);
int32_t vctterm(void *task);
int32_t vcrterm(void *reb);

}  // extern "C"
