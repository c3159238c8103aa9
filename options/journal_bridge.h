// The kernel journal bridge's records: the journal object `wrjnlc` makes for
// kernel clients and the node of one queued report.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qkrn.h"
#include "return_codes.h"

namespace zyn::options {

constexpr uint32_t kJournalMark = 0x66666666u;
constexpr uint64_t kNodeCapacity = 1023;  // characters of a report's text, without its zero

// One queued report, 4,128 bytes from the journal's pool. `length` <=
// kNodeCapacity and text[length] is zero.
struct JournalNode {
  JournalNode *next;
  int32_t status;    // the report's kernel status; TK_S_MSGREPORT for a message
  int32_t level;
  uint64_t length;   // characters
  char32_t text[kNodeCapacity + 1];
  uint32_t reserved[2];
};
static_assert(sizeof(JournalNode) == 4128 && offsetof(JournalNode, text) == 24);

// The journal object. Its first fourteen words are the kernel's journal
// interface, so the kernel and the journal forwarders drive it as they
// drive one of the kernel's own. Invariants (journal_sane): tag "oven",
// mark 0x66666666; head and tail both null or both set, tail->next null;
// the queue, sink and tee change only under `lock`.
struct JournalObject {
  TKJournal pub;                  // tag, name, release (wrjnlDestroy), the nine operations, two empty words
  uint32_t mark;                  // kJournalMark
  uint32_t reserved116;
  int32_t (*dump)(TKJournal *object, int32_t *code);  // wrjnlDumpToList
  ReturnCodeService *service;
  TKHandle *kernel;
  TKFormatter *formatter;         // the service's message formatter
  int32_t registration_id;
  uint8_t registered;
  uint8_t reserved157[3];
  TKPool *pool;                   // the object, its name, its nodes and the dump's buffer
  TKMutex *lock;
  JournalNode *head;              // oldest report not yet delivered
  JournalNode *tail;
  TKSink *sink;
  TKJournal *tee;
};
static_assert(offsetof(JournalObject, mark) == 112 && offsetof(JournalObject, dump) == 120 &&
              offsetof(JournalObject, registration_id) == 152 && offsetof(JournalObject, pool) == 160 &&
              offsetof(JournalObject, tee) == 200);

bool journal_sane(const JournalObject *j);

}  // namespace zyn::options
