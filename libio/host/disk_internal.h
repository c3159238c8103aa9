// What the files of the disk back end share.
#pragma once
#include <cstdint>
#include <fcntl.h>
#include <string>

#include "extio_services.h"
#include "libio_host.h"
#include "libio_records.h"

namespace zyn::libio {

constexpr int32_t kPathCapacity = 1024;   // longest member file path
constexpr int32_t kTraceOpened = kXioTraceOpened, kTraceClosed = kXioTraceClosed, kTraceRenamed = kXioTraceRenamed,
                  kTraceDeleted = kXioTraceDeleted;
constexpr int32_t kLibMessageSet = 17;
constexpr int32_t kMemberShortMessage = 123;   // (17, 123): the member file is shorter than its header says
constexpr int32_t kNoLocksMessage = 188;       // (17, 188): the host has no record locks left
constexpr int32_t kHolderMessageSet = 32, kHolderMessage = 6;  // "process %d"

// The code of a member file's open that failed with errno `e`.
int32_t member_open_code(int32_t e);
// The member reference of a file edited by the name-edit routine (a plain
// copy without one).
void edit_member(const WCPF *wcpf, MemberRef *out);
// The member as messages show it: library.member.type.
std::string member_text(const MemberRef &member);
// A library's path as messages show it: a URL without the user information
// it may carry ("user:password@").
std::string shown_path(const VC_PDI *pdi);
// Writes message (set, number) to the running task's log, its text the
// format of the one value given.
// The text of message (set, number) from the message file, or empty.
std::string message_format(int32_t set, int32_t number);
void log_message(int32_t set, int32_t number, int32_t value);
void log_message_text(int32_t set, int32_t number, const char *value);
void log_message_texts(int32_t set, int32_t number, const char *first, const char *second);
void log_message_numbers(int32_t set, int32_t number, int64_t first, int64_t second);

}  // namespace zyn::libio
