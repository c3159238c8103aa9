// What the communications manager (ZYNRIK) and the remote link share about
// conversations: the message description in memory form (`minfo`) that the
// manager fills for an outbound request and the link fills for an inbound
// one, the request codes, the application records the link matches
// conversation starts against, and the positions in a conversation block
// (QCCB) the manager reads and writes. The test driver's requests that add
// applications and serve them are here too.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tasks_ecb.h"
#include "tasks_queues.h"

extern "C" {

// Request codes of a conversation block; the same numbers travel as the
// frame type of a request.
enum RlinkRequestCode : int16_t {
  kRlinkStart = 8,          // a conversation start
  kRlinkAccept = 9,         // the start accepted, with answer data
  kRlinkStartReject = 10,   // the start rejected, with answer data
  kRlinkEnd = 11,           // the conversation ended; no data
  kRlinkSend = 12,          // a message
  kRlinkUnused = 13,        // refused on receipt
  kRlinkReply = 14,         // the reply to a message
  kRlinkMessageReject = 15, // the message rejected, with answer data
};

// One element of a message description: the message half and the answer
// half, each with its data address, length and conversion descriptor (a
// WzxConvertBlock of destination 2, or null). An address of -1 in a
// received element means a buffer is still to be assigned.
struct RlinkMinfoElement {
  void *message;
  int64_t message_length;
  void *message_conversion;
  void *answer;
  int64_t answer_length;
  void *answer_conversion;
};
static_assert(sizeof(RlinkMinfoElement) == 48);

constexpr int32_t kRlinkMinfoElements = 3;    // a conversation carries at most three
constexpr int16_t kRlinkMinfoFixed = 48;      // bytes before the elements
constexpr int32_t kRlinkMinfoArea = 192;      // the fixed part and three elements

// The message description in memory form. param1, param2 and the three
// flag bytes belong to the manager and travel unchanged; the block's
// encoding on the wire is chosen by `blocktype` (0 raw bytes, 1 and 4
// eight 32-bit integers, 2 sixteen signed and 5 sixteen unsigned 16-bit
// integers, anything else not carried).
struct RlinkMessageInfo {
  int16_t count;
  int16_t length;             // 48; a received one with 0 is taken as 48
  int16_t param1;
  int16_t param2;
  uint8_t flag8;
  uint8_t flag9;
  uint8_t flag10;
  uint8_t blocktype;
  uint32_t retcode;
  uint8_t block[32];
  RlinkMinfoElement element[kRlinkMinfoElements];
};
static_assert(offsetof(RlinkMessageInfo, element) == kRlinkMinfoFixed && sizeof(RlinkMessageInfo) == kRlinkMinfoArea);

// Flag bits of an application record.
constexpr uint8_t kRlinkAppStarts = 0x04;     // takes conversation starts
constexpr uint8_t kRlinkAppMessages = 0x10;   // takes messages
constexpr uint8_t kRlinkAppWrapped = 0x80;    // its sequence passed the largest value once

// An application of the connection block: conversation starts whose key it
// shares and whose target names it (by name, by the listen port, by a
// service name of that port) are queued on `starts`, messages on
// `messages`, ended conversations on `ends`, and `gate` is posted for each.
// QCCBs are queued through the queue element at kRlinkCcbQueueOffset.
struct RlinkApplicationRecord {
  TaskQueueElement queue;     // on the connection block's `applications`
  char key[8];
  char name[8];               // blank-padded, upper case
  uint8_t flags;
  uint8_t kind;               // the test driver's: kRlinkServe*
  int16_t param1_limit;       // starts asking more are rejected
  int16_t count_limit;        // starts of more elements are rejected
  int16_t reserved;
  int64_t sequence;           // numbers every request handed to it; never 0
  TaskQueue starts;
  TaskQueue messages;
  TaskQueue ends;
  ECB gate;
};

// Positions in a QCCB the manager reads and writes.
constexpr size_t kRlinkCcbApplicationOffset = 8;     // RlinkApplicationRecord *
constexpr size_t kRlinkCcbLinkOffset = 16;           // the QLNK
constexpr size_t kRlinkCcbOwnerOffset = 24;          // the AMCB
constexpr size_t kRlinkCcbGateOffset = 32;           // ECB the requester waits on
constexpr size_t kRlinkCcbFlagsOffset = 64;          // 8 ended
constexpr size_t kRlinkCcbRoleOffset = 65;           // 2 accepted from the partner
constexpr size_t kRlinkCcbQueueOffset = 72;          // TaskQueueElement
constexpr size_t kRlinkCcbSequenceOffset = 96;       // int64: the application's number of the request
constexpr size_t kRlinkCcbPostedOffset = 104;        // uint8: set when the partner's answer came
constexpr size_t kRlinkCcbKeyOffset = 106;           // 8 bytes: the application key
constexpr size_t kRlinkCcbTargetOffset = 114;        // 8 bytes: the target application's name
constexpr size_t kRlinkCcbRequestCodeOffset = 122;   // int16
constexpr size_t kRlinkCcbMinfoOffset = 128;         // RlinkMessageInfo
constexpr size_t kRlinkCcbReturnCodeOffset = kRlinkCcbMinfoOffset + kRlinkMinfoArea;  // uint32

// The test driver (ZYNRIK stand-in) as the applications' side: a request
// of kRlinkDriverApplication queues the caller's application record on the
// installed access method's connection block (or, with `remove`, takes it
// off); kRlinkDriverServe serves an application's queues once, as its
// `kind` says, and reports what it did.
constexpr int16_t kRlinkDriverApplication = 63;
constexpr int16_t kRlinkDriverServe = 64;

enum RlinkServeKind : uint8_t {
  kRlinkServeNone = 0,     // nothing is served: the test takes its queues itself
  kRlinkServeEcho = 1,     // starts accepted with their data as the answer, messages replied with themselves
  kRlinkServeRecord = 2,   // starts accepted with no answer; messages' data kept, replied empty
};

constexpr int32_t kRlinkRecordRoom = 65536;   // bytes a recording application keeps per message

struct RlinkDriverApplicationRequest {
  int32_t reserved0;
  int16_t code;                            // byte 4
  uint8_t reserved6[7];
  uint8_t flags;                           // byte 13
  uint8_t reserved14[2];
  RlinkApplicationRecord *application;     // queued (or removed); the caller owns it
  int32_t remove;
  int32_t result;                          // written back
  // kRlinkDriverServe, written back:
  int32_t starts;                          // starts taken
  int32_t messages;                        // messages taken
  int32_t ends;                            // ends taken
  int32_t last_code;                       // the last operation's code
  int64_t recorded_length;                 // a recording application: the last message's length
  uint8_t *recorded;                       // ...and a copy of its data (kRlinkRecordRoom bytes at most), the driver's
};
static_assert(offsetof(RlinkDriverApplicationRequest, code) == 4 && offsetof(RlinkDriverApplicationRequest, flags) == 13);

}  // extern "C"
