// Library and member I/O (subsystem 8): the entry points other subsystems call.
#pragma once
#include <cstddef>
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


// Members written page by page (the work library's scratch members).
// A member specification names a member: library reference, 32 blanks,
// member name.
struct MemberSpec {
  char library[8];
  char blanks[32];
  char member[8];
};
static_assert(sizeof(MemberSpec) == 48);
// What wcvfout and wcopen are given.
struct MemberOpenParams {
  MemberSpec *spec;
  int32_t mode;          // 2: output
  int32_t pad;
  int64_t page_length;   // wanted
  void *owner;           // the owner REB
};
static_assert(sizeof(MemberOpenParams) == 32 && offsetof(MemberOpenParams, page_length) == 16);
// Page lengths a library allows (wcvfout).
struct MemberPageSizes {
  int32_t smallest;
  int32_t largest;
  int32_t catalog;
  int32_t preferred;  // the default
  int32_t step;
};
static_assert(sizeof(MemberPageSizes) == 20);
// A page buffer of an open member. A caller that pins a buffer sets and
// clears `pinned` and keeps the member's count of pinned buffers.
struct PageBufferBlock {
  char eye[4];
  uint32_t pad;
  char *buffer;
  int64_t page;           // 0: none
  int32_t pinned;
  uint32_t flags;         // PAGE_BUFFER_MODIFIED
  PageBufferBlock *next;
  PageBufferBlock *prev;
};
static_assert(sizeof(PageBufferBlock) == 48 && offsetof(PageBufferBlock, buffer) == 8 &&
              offsetof(PageBufferBlock, pinned) == 24 && offsetof(PageBufferBlock, next) == 32);
constexpr uint32_t PAGE_BUFFER_MODIFIED = 0x2;
// The fields of an open member that its users read.
struct OpenMember {
  PageBufferBlock *first_buffer;  // the buffer chain
  int32_t pinned;                 // buffers pinned by users
  int32_t buffers;                // page buffers of the open file
};
static_assert(sizeof(OpenMember) == 16);
constexpr int32_t MEMBER_REOPEN_UPDATE = 8;
constexpr int32_t MEMBER_READ_FLAGS = 32;
constexpr int32_t MEMBER_CLOSE_WRITE = 1;

int32_t wcvfout(MemberOpenParams *params, MemberPageSizes *out);
int32_t wcopen(OpenMember **out, MemberOpenParams *params);
int32_t wcreopn(OpenMember *member, int32_t mode);
int32_t wccnob(OpenMember *member, int64_t count, int64_t *out);
int32_t wcrsrv(OpenMember *member, PageBufferBlock **out, int32_t reserved);
int32_t wcread(OpenMember *member, PageBufferBlock **block, int64_t page, int32_t flags);
int32_t wcclose(OpenMember *member, int32_t mode);

// Per-task start and end of library I/O.
int32_t vctinit(void *task);
int32_t vctterm(void *task);
int32_t vcrterm(void *reb);

}  // extern "C"
