// Message languages: selecting a REB's message library (the option MSG),
// reading its directory into the set map, opening and closing the message
// files with their indexes, and ending the language. The texts themselves
// are read in message_reading.cpp.
#include <cstring>
#include <string>

#include "base_gcb.h"
#include "config_files.h"
#include "extio_members.h"
#include "host_access.h"
#include "kernelhelp_trust.h"
#include "message_state.h"
#include "neighbours.h"
#include "option_engine.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_extio.h"
#include "rc_messages.h"

using namespace zyn::options;

namespace {

// Copy of the table handed to vk_set_neighbours. It is reached through message_services, which
// yields null until a table has been given.
VkNeighbours g_services;
bool g_have_services;

constexpr uint64_t kBlockPoolInitial = 32768;
constexpr uint64_t kBlockPoolExtension = 8192;
constexpr uint64_t kNodesInitial = 80;
constexpr uint64_t kNodesExtension = 80;
// Record 0 starts with a 12-byte header, so 20 entries of 24 bytes end at byte 492 and a 21st
// would pass 512. Later records have no header and hold 21 entries, 504 bytes. No entry straddles
// two records.
constexpr int kIndexFirstRecord = 20;  // entries in record 0
constexpr int kIndexPerRecord = 21;    // entries in each later record
constexpr int kIndexEntry = 24;

TaskManagerBlock *task_manager() {
  GCB *g = v_global_gcb_anchor;
  return g ? g->task_block : nullptr;
}

TranscodingBlock *transcoding() {
  GCB *g = v_global_gcb_anchor;
  return g ? g->transcoding_block : nullptr;
}

// Null when the transcoder cannot be made. Callers store the result unchecked, so a null field in
// the language block means there is none, and end_language tests each one before releasing it.
Transcoder *make_transcoder(int32_t from, int32_t to) {
  Transcoder *t = nullptr;
  if (wztxtri(nullptr, &t, from, to, nullptr) != 0) return nullptr;
  return t;
}

// Returns a whole cache chain to the language's node pool and leaves the list empty, so a second
// call on the same list does nothing.
void free_nodes(MessageLanguage *b, MessageCacheNode **head, int32_t *count) {
  for (MessageCacheNode *n = *head; n;) {
    // The link is read before the node goes back to the pool, since the node may not be touched
    // afterwards.
    MessageCacheNode *next = n->next;
    b->node_pool->free(b->node_pool, n, sizeof *n, 0);
    n = next;
  }
  *head = nullptr;
  *count = 0;
}

// The number of 512-byte records of an open message file, from its host
// file's size: -1 when the size cannot be had, -2 when the file does not
// hold whole records (it was cut in the middle of one).
int64_t records_of(MemberFile *m, REB *reb) {
  // The member services supply the host path, then the host's disk_exist supplies the size in
  // bytes. A missing service or a failed call counts as an unknown size, and wkopen then goes on
  // without the length checks.
  const VkNeighbours *s = message_services();
  const VyHostServices *h = host_services();
  XioInfo where{};
  if (!s || !h || !h->disk_exist || s->info(m, nullptr, reb, kXinfoPhys, nullptr, &where) != 0 || !where.phys ||
      where.phys_len <= 0)
    return -1;
  int64_t size = -1;
  if (h->disk_exist(where.phys, where.phys_len, &size) != 0 || size < 0) return -1;
  // For example, 10,240 bytes give 20 records, while 10,300 bytes leave a remainder of 60 and give
  // -2.
  return size % kMessageRecord == 0 ? size / kMessageRecord : -2;
}

// A set's index entry that the file can hold: the region starts after the
// index and the offset table lies within the file (`records`, when known).
bool region_fits(int64_t first, int32_t highest, int64_t index_records, int64_t records) {
  if (first < index_records || highest < 0) return false;
  // The table has one four-byte offset for each number from 0 to `highest`, rounded up to whole
  // records: highest 127 needs 512 bytes, one record; highest 128 needs 516 bytes, two. The sum is
  // done in 64 bits so that a damaged, huge `highest` cannot overflow it.
  const int64_t table_records = (4 * (static_cast<int64_t>(highest) + 1) + kMessageRecord - 1) / kMessageRecord;
  return records < 0 || first + table_records <= records;
}

// The last text of the set whose region lies last in the file (the first
// to go when a file is cut at a record boundary) must be there whole: its
// offset table is read for the largest offset, then the record that holds
// that text for its count.
bool last_text_readable(MessageFileEntry *e, const MessageLanguage *b, int self) {
  // Relies on wkopen having already filled `first` and `highest` from the file's index. Sets of
  // this file that the index did not mention still have first 0 and are passed over.
  const MessageSetEntry *last = nullptr;
  for (int set = 0; set < kMessageSets; ++set) {
    const MessageSetEntry &se = b->set_map[set];
    if (se.file == self && se.first > 0 && (!last || se.first > last->first)) last = &se;
  }
  // None of the file's sets has a region, so there is no text to check.
  if (!last) return true;
  const int64_t slots = static_cast<int64_t>(last->highest) + 1;
  int64_t largest = -1;
  // Walks the offset table a record at a time, 128 offsets each. `slot` is the number of the first
  // offset in the record being read.
  for (int64_t slot = 0; slot < slots; slot += kMessageRecord / 4) {
    char *data = nullptr;
    if (wkgblk(e, last->first + slot / (kMessageRecord / 4), &data) != 0) return false;
    // Slot 0 is left out of the search. The second condition stops at the end of the table, which
    // may fall inside its last record.
    for (int64_t i = slot == 0 ? 1 : 0; i < kMessageRecord / 4 && slot + i < slots; ++i)
      if (const int32_t value = be32(data + 4 * i); value > largest) largest = value;
  }
  // No offset of zero or more was found, so the set has no text to check.
  if (largest < 0) return true;
  // Offsets count from the end of the table. With highest 9 the table takes 40 bytes; a largest
  // offset of 500 puts the text at byte 540 of the region, which is byte 28 of its second record.
  const int64_t p = 4 * slots + largest;
  const int32_t at = static_cast<int32_t>(p % kMessageRecord);
  char *data = nullptr;
  // The two-byte count must lie within one record; at byte 511 it would not, and be16 would read
  // past the block.
  if (at + 2 > kMessageRecord || wkgblk(e, last->first + p / kMessageRecord, &data) != 0) return false;
  const int32_t c = be16(data + at);
  // A count may be stored negative, and its magnitude is the length. In the example above, a text
  // at byte 28 may have at most 482 bytes after its count.
  return at + 2 + (c < 0 ? -c : c) <= kMessageRecord;
}

// Message texts are shown as the system's own: a message file (or the
// directory of them) that anyone but the caller and root could have put
// there or changed is not read. False, with a warning naming the file, when
// the member just opened is such a file (it is then closed); what passed
// cannot be changed by anyone else afterwards.
bool trusted_member(MemberFile *m, REB *reb) {
  const VkNeighbours *s = message_services();
  XioInfo where{};
  if (s->info(m, nullptr, reb, kXinfoPhys, nullptr, &where) != 0 || !where.phys || where.phys_len <= 0) return true;
  // The path comes with a length, while trusted_file and the warning take zero-terminated text,
  // hence the copy.
  const std::string path(where.phys, static_cast<size_t>(where.phys_len));
  zyn::kernelhelp::PathWalk walk;
  if (zyn::kernelhelp::trusted_file(path.c_str(), &walk) != 0) return true;
  log_task("%2zMessage file \"%s\" skipped: %s.", word(path.c_str()),
           word(zyn::kernelhelp::untrusted_reason(walk)));
  s->close_member(m);
  return false;
}

// Zero is a real record number, so the zeroed entries from the pool need -1 here to say that no
// record has been read yet.
void reset_marks(MessageFileEntry *e) {
  e->last_offset_record = -1;
  e->last_text_record = -1;
  e->position_mark = -1;
}

// Ends the language of a REB; `end_language` is wkclang's body.
void end_language(REB *reb, MessageLanguage *b) {
  const VkNeighbours *s = message_services();
  if (b->set_map) {
    wkrthf();
    if (b->directory && s) s->close_directory(static_cast<DirectoryBlock *>(b->directory));
    // Eight blanks stand for no library. wkslang puts them back when the library cannot be found
    // or assigned, so that nothing is deassigned here for it.
    if (memcmp(b->library, "        ", 8) != 0 && s) s->deassign(b->library, reb);
    if (b->from25) wztxtrt(b->from25);
    if (b->from28) wztxtrt(b->from28);
    if (b->from_third) wztxtrt(b->from_third);
    if (b->node_pool) wmpoold(b->node_pool);
    // The set map and the file entries are one allocation made in read_directory, so the size must
    // be the same sum as there, and `files` is not freed separately.
    b->pool->free(b->pool, b->set_map,
                  sizeof(MessageSetEntry) * kMessageSets + sizeof(MessageFileEntry) * kMessageFiles, 0);
  } else if (b->node_pool) {
    wmpoold(b->node_pool);
  }
  // The block lies in its own pool, so the pool pointer is saved before the block is freed;
  // reading b->pool afterwards would touch freed storage. Deleting the pool must come last of its
  // uses.
  MemoryPool *pool = b->pool;
  pool->free(pool, b, sizeof *b, 0);
  wmpoold(pool);
  // Clearing the slot makes language_of look on to the parent REB instead of finding the freed
  // block.
  reb->builtin_slots[kRebSlotMessages] = nullptr;
}

// Lets wkslang undo a half-made language and return its code in one statement. `b` is gone when
// this returns.
int32_t fail(REB *reb, MessageLanguage *b, int32_t code) {
  end_language(reb, b);
  return code;
}

// Reads the directory member into the set map and the file entries.
int32_t read_directory(MessageLanguage *b, REB *reb) {
  const VkNeighbours *s = message_services();
  XioOpenRequest request;
  message_member_request(&request);
  MemberFile *m = nullptr;
  // A member refused by trusted_member has been closed there, so this exit must not close it
  // again; the later exits must.
  if (s->open_member(&m, static_cast<DirectoryBlock *>(b->directory), "MSGDIR", 6, "MESSAGE ", &request) != 0 ||
      !trusted_member(m, reb))
    return WK_DIRECTORY_NOT_OPENED;
  const uint64_t map_bytes = sizeof(MessageSetEntry) * kMessageSets + sizeof(MessageFileEntry) * kMessageFiles;
  // Zeroed, so sets and files start with no region, no open member and no refusal. On a later
  // failure the map stays with the block, and end_language frees it.
  b->set_map = static_cast<MessageSetEntry *>(b->pool->allocate(b->pool, map_bytes, WM_ZERO));
  char *work = b->set_map ? static_cast<char *>(b->pool->allocate(b->pool, kMessageDirectoryBytes, 0)) : nullptr;
  if (!work) {
    s->close_member(m);
    return RC_NOMEM;
  }
  b->files = reinterpret_cast<MessageFileEntry *>(b->set_map + kMessageSets);
  int32_t done = 0;
  // Gathers the directory from records of whatever length the reads give. The last piece is
  // clipped to the space left in `work`; a member that ends early leaves `done` short and is
  // refused below.
  while (done < kMessageDirectoryBytes) {
    char *record = nullptr;
    int64_t length = 0;
    if (s->read(m, &record, &length, nullptr) != 0 || !record || length <= 0) break;
    int64_t take = kMessageDirectoryBytes - done < length ? kMessageDirectoryBytes - done : length;
    memcpy(work + done, record, static_cast<size_t>(take));
    done += static_cast<int32_t>(take);
  }
  if (done < kMessageDirectoryBytes) {
    b->pool->free(b->pool, work, kMessageDirectoryBytes, 0);
    s->close_member(m);
    return WK_DIRECTORY_NOT_READ;
  }
  if (s->close_member(m) != 0) {
    b->pool->free(b->pool, work, kMessageDirectoryBytes, 0);
    return WK_DIRECTORY_NOT_CLOSED;
  }
  // The directory starts with a two-byte file number per set, so set 5 is at byte 10. The 12-byte
  // file entries begin at byte 2048: name, flags, version. File 3's entry is at 2084.
  for (int i = 0; i < kMessageSets; ++i) b->set_map[i].file = be16(work + 2 * i);
  for (int f = 0; f < kMessageFiles; ++f) {
    const char *e = work + 2048 + 12 * f;
    MessageFileEntry *fe = &b->files[f];
    memcpy(fe->member_name, e, 8);
    fe->flags = be16(e + 8);
    fe->version = be16(e + 10);
    reset_marks(fe);
  }
  b->pool->free(b->pool, work, kMessageDirectoryBytes, 0);
  return 0;
}

}  // namespace

namespace zyn::options {

// Null both before a table is given and after it has been withdrawn, so callers test the result.
const VkNeighbours *message_services() { return g_have_services ? &g_services : nullptr; }

TCB *running_task() {
  TaskManagerBlock *t = task_manager();
  return t ? t->current_task : nullptr;
}

// Prefers the REB the main task is running now and falls back to the kernel's REB; null without a
// task-manager block.
REB *message_main_reb() {
  TaskManagerBlock *t = task_manager();
  if (!t) return nullptr;
  if (t->main_task && t->main_task->current_reb) return t->main_task->current_reb;
  return t->kernel_reb;
}

REB *message_reading_reb() {
  TCB *task = running_task();
  if (task && task->current_reb) return task->current_reb;
  return message_main_reb();
}

// The nearest language up the parent chain wins, so a REB without its own uses that of an
// ancestor. wkclang, by contrast, looks only at the REB's own slot.
MessageLanguage *language_of(REB *reb) {
  for (REB *r = reb; r; r = r->parent) {
    auto *b = static_cast<MessageLanguage *>(r->builtin_slots[kRebSlotMessages]);
    if (b) return b;
  }
  return nullptr;
}

int32_t load_library(MessageLanguage *b, REB *reb) {
  int32_t rc = read_directory(b, reb);
  if (rc != 0) return rc;
  // Entry 0 describes the directory itself, and its version must match before any other entry is
  // used.
  if (b->files[0].version != kMessageDirectoryVersion) return WK_DIRECTORY_VERSION;

  // Set only around this loop: wkopen picks the third encoding's transcoder only while it is on.
  // Both ways out clear it.
  b->opening_pass = 1;
  // The first and last entries are not message files, and wkopen and wkinfo use the same bounds.
  // Files without the flag are opened later, on first need. One flagged file that fails to open
  // makes the whole selection fail.
  for (int f = 1; f < kMessageFiles - 1; ++f) {
    MessageFileEntry *e = &b->files[f];
    e->offset_head = e->text_head = nullptr;
    e->offset_count = e->text_count = 0;
    if ((e->flags & kMessageFileOpenAtSelection) && wkopen(e, b, reb) != 0) {
      b->opening_pass = 0;
      return WK_PRELOAD_FAILED;
    }
  }
  b->opening_pass = 0;
  return 0;
}

// The directory and the message files are opened with this same request, with records of
// kMessageRecord bytes.
void message_member_request(XioOpenRequest *request) {
  memset(request, 0, sizeof *request);
  request->omode = 0x00001021;
  request->recfm = 0x00000408;
  request->lrecl = kMessageRecord;
}

}  // namespace zyn::options

extern "C" {

// The table is copied, so the caller's need not outlive the call. Null withdraws the services,
// after which wkslang and wkopen refuse to work.
void vk_set_neighbours(const VkNeighbours *services) {
  g_have_services = services != nullptr;
  if (services) g_services = *services;
}

int32_t wkslang(REB *reb) {
  if (!reb) return WK_NO_LANGUAGE;
  // A language already selected is ended first, so if this selection fails the REB is left with no
  // language of its own, not with the old one.
  if (reb->builtin_slots[kRebSlotMessages]) wkclang(reb);
  const VkNeighbours *s = message_services();
  if (!s) return WK_NO_LANGUAGE;

  MemoryPool *pool = nullptr;
  if (wmrpc(&pool, kBlockPoolInitial, kBlockPoolExtension, 0, reb) != 0 || !pool) return RC_NOMEM;
  auto *b = static_cast<MessageLanguage *>(pool->allocate(pool, sizeof(MessageLanguage), WM_ZERO));
  if (!b) {
    wmpoold(pool);
    return RC_NOMEM;
  }
  b->pool = pool;
  memset(b->library, ' ', 8);
  // From here on every failure goes through `fail`, which clears the slot and deletes the pool.
  // Before this point only the bare pool needs deleting.
  reb->builtin_slots[kRebSlotMessages] = b;
  b->cache_limit = kMessageCacheLimit;
  b->open_limit = kMessageOpenLimit;
  if (wmrpcf(&b->node_pool, sizeof(MessageCacheNode), kNodesInitial, kNodesExtension, 0, reb) != 0)
    return fail(reb, b, RC_NOMEM);

  char *value = nullptr;
  int32_t length = 0;
  int32_t rc = wyrcget("MSG", 3, 0, 0, WYR_GET_MEMORY | WYR_EXPAND, &value, &length, reb);
  if (rc != 0) {
    wradle(rc);
    return fail(reb, b, WK_NO_MSG_OPTION);
  }

  TranscodingBlock *tb = transcoding();
  b->session_encoding = tb ? tb->session_encoding : kEncAscii;
  b->encoding28 = kEncAscii;
  b->encoding25 = kEncUcs2Le;
  b->from25 = make_transcoder(kEncUcs2Le, b->session_encoding);
  b->from28 = make_transcoder(kEncAscii, b->session_encoding);

  // A short value names an assigned library; a longer one is its path.
  if (length < 8) {
    // The name is laid over eight blanks, so a six-character value keeps two trailing blanks.
    if (length > 0) memcpy(b->library, value, static_cast<size_t>(length));
    rc = length > 0 ? s->exists(b->library, reb) : WK_LIBRARY_NOT_ASSIGNED;
  } else {
    rc = s->assign(b->library, reb, "MESSAGE ", value, length, nullptr);
    if (rc != 0) memset(b->library, ' ', 8);
  }
  // Freed only now, because both branches above still read the value; this also covers their
  // failures.
  if (value) wyrfree(reb, value);
  if (rc != 0) {
    memset(b->library, ' ', 8);
    return fail(reb, b, WK_LIBRARY_NOT_ASSIGNED);
  }
  DirectoryBlock *dcb = nullptr;
  if (s->open_directory(&dcb, b->library, reb) != 0) return fail(reb, b, WK_LIBRARY_NOT_OPENED);
  b->directory = dcb;

  rc = load_library(b, reb);
  if (rc != 0) return fail(reb, b, rc);

  if (s->semaphore_init) s->semaphore_init(&b->semaphore);
  double msgcase = 0;
  // MSGCASE is optional: when it cannot be read or is zero, the zeroed field stands.
  if (wyrnget("MSGCASE", 7, 0, 0, 0, &msgcase, reb) == 0 && msgcase != 0) b->msgcase = 1;
  return 0;
}

int32_t wkclang(REB *reb) {
  if (!reb) return 0;
  auto *b = static_cast<MessageLanguage *>(reb->builtin_slots[kRebSlotMessages]);
  if (b) end_language(reb, b);
  return 0;
}

int32_t wkopen(MessageFileEntry *entry, MessageLanguage *b, REB *reb) {
  const VkNeighbours *s = message_services();
  // A file once refused by trusted_member is not tried again for the life of this language; a new
  // selection starts with a fresh map.
  if (!s || !entry || !b || !b->files || entry->refused) return WK_FILE_NOT_OPENED;
  // The entry's position is its file number, which is compared with the file numbers in the set
  // map.
  const int self = static_cast<int>(entry - b->files);

  // Room: close the least-used file that may be closed.
  if (b->open_files + 1 > b->open_limit) {
    // Zero means no victim, since entry 0 is not a message file. Files flagged for opening at
    // selection are passed over, as are those with no use count. With counts 5, 2 and 2 for files
    // 3, 7 and 9, file 7 goes. Without a victim the file is opened beyond the limit.
    int victim = 0;
    for (int f = 1; f < kMessageFiles - 1; ++f) {
      const MessageFileEntry &e = b->files[f];
      if (!e.member || (e.flags & kMessageFileOpenAtSelection) || b->use_count[f] <= 0) continue;
      if (victim == 0 || b->use_count[f] < b->use_count[victim]) victim = f;
    }
    if (victim != 0) {
      if (wkclose(&b->files[victim], b) != 0) return WK_FILE_NOT_CLOSED;
      b->use_count[victim] = 0;
    }
  }

  // Names are padded to eight with blanks or zeros. An entry with nothing else has no member, and
  // is answered as not found without a call.
  int32_t name_length = 8;
  while (name_length > 0 && (entry->member_name[name_length - 1] == ' ' || entry->member_name[name_length - 1] == '\0'))
    --name_length;
  XioOpenRequest request;
  message_member_request(&request);
  MemberFile *m = nullptr;
  int32_t rc = name_length > 0 ? s->open_member(&m, static_cast<DirectoryBlock *>(b->directory), entry->member_name,
                                                name_length, "MESSAGE ", &request)
                               : RC_XIO_NOT_FOUND;
  if (rc != 0) {
    wradle(rc);
    return WK_FILE_NOT_OPENED;
  }
  if (!trusted_member(m, reb)) {
    entry->refused = 1;
    return WK_FILE_NOT_OPENED;
  }
  XioInfo info{};
  // The code reported here becomes the size of the note buffer, so it must lie between 1 and 4096.
  if (s->info(m, nullptr, reb, kXinfoHostCode, nullptr, &info) != 0 || info.host_code <= 0 ||
      info.host_code > 4096) {
    s->close_member(m);
    return WK_FILE_NO_INFO;
  }
  entry->note_size = static_cast<int32_t>(info.host_code);
  entry->note_buffer = b->pool->allocate(b->pool, static_cast<uint64_t>(entry->note_size), WM_ZERO);
  if (!entry->note_buffer) {
    s->close_member(m);
    return RC_NOMEM;
  }
  // Set before the file has been checked, because last_text_readable passes wkgblk only the entry.
  // Each failure below must therefore go through fail_read, which takes it back. `open_files` is
  // raised only at the very end, so fail_read leaves it alone.
  entry->member = m;
  // The member is read from its start: record 0, then the index records.
  auto fail_read = [&]() {
    s->close_member(m);
    b->pool->free(b->pool, entry->note_buffer, static_cast<uint64_t>(entry->note_size), 0);
    entry->note_buffer = nullptr;
    entry->member = nullptr;
    return WK_FILE_NOT_READ;
  };
  char *record = nullptr;
  int64_t length = 0;
  if (s->read(m, &record, &length, nullptr) != 0 || !record || length < kMessageRecord) return fail_read();
  if (static_cast<uint32_t>(be32(record)) != kMessageFileMagic) return fail_read();
  // A file cut short or damaged is refused at its open, never read past.
  const int64_t records = records_of(m, reb);
  if (records == -2) return fail_read();
  // Entry count of the index. With 20 or fewer the index is record 0 alone; 41 entries need two
  // records and 42 need three.
  const int32_t count = be32(record + 8);
  const int64_t index_records =
      1 + (count > kIndexFirstRecord ? (static_cast<int64_t>(count) - kIndexFirstRecord + kIndexPerRecord - 1) /
                                           kIndexPerRecord
                                     : 0);
  if (records >= 0 && index_records > records) return fail_read();
  int32_t offset = 12;
  int32_t in_record = 0, per_record = kIndexFirstRecord;
  TranscodingBlock *tb = transcoding();
  for (int32_t i = 0; i < count; ++i) {
    if (in_record == per_record) {
      if (s->read(m, &record, &length, nullptr) != 0 || !record || length < kMessageRecord) return fail_read();
      offset = 0;
      in_record = 0;
      per_record = kIndexPerRecord;
    }
    const char *ie = record + offset;
    offset += kIndexEntry;
    ++in_record;
    const int32_t set = be16(ie);
    // The directory decides which file a set belongs to. An index entry for a set out of range or
    // given to another file is skipped, so this file cannot overwrite that set's region.
    if (set < 0 || set >= kMessageSets || b->set_map[set].file != self) continue;
    // Checked before the set map is changed, so a region that does not fit never reaches it.
    if (!region_fits(be32(ie + 4), be32(ie + 8), index_records, records)) return fail_read();
    MessageSetEntry &se = b->set_map[set];
    se.first = be32(ie + 4);
    se.highest = be32(ie + 8);
    se.encoding = be32(ie + 12);
    // There is room for one extra transcoder. It goes to the first encoding met during selection
    // that has texts, is not served by the two fixed transcoders or by the session itself, and for
    // which wztxsam returns 0.
    if (b->opening_pass && reb && !b->from_third && se.highest > 0 && se.encoding != b->session_encoding &&
        se.encoding != kEncUcs2Le && se.encoding != kEncAscii && tb &&
        wztxsam(se.encoding, b->session_encoding) == 0) {
      b->third_encoding = se.encoding;
      b->from_third = make_transcoder(se.encoding, b->session_encoding);
    }
  }
  reset_marks(entry);
  if (!last_text_readable(entry, b, self)) return fail_read();
  // The check above read records through wkgblk, so the marks are reset again and the first
  // message read starts afresh.
  reset_marks(entry);
  ++b->open_files;
  return 0;
}

int32_t wkclose(MessageFileEntry *entry, MessageLanguage *b) {
  const VkNeighbours *s = message_services();
  // The caches are dropped even when the file is not open, so an entry never keeps nodes after
  // this call. The set map keeps its regions.
  free_nodes(b, &entry->offset_head, &entry->offset_count);
  free_nodes(b, &entry->text_head, &entry->text_count);
  if (!entry->member) return 0;
  // A member whose close failed is released all the same, so the entry
  // must not keep it: the file counts as closed and the failure is told.
  const int32_t rc = s ? s->close_member(static_cast<MemberFile *>(entry->member)) : 0;
  if (entry->note_buffer) b->pool->free(b->pool, entry->note_buffer, static_cast<uint64_t>(entry->note_size), 0);
  entry->note_buffer = nullptr;
  entry->member = nullptr;
  reset_marks(entry);
  // Reached only for a file that was open, which keeps the count in step with wkopen.
  --b->open_files;
  return rc == 0 ? 0 : WK_FILE_NOT_CLOSED;
}

int32_t wkinfo(int32_t set, int32_t *highest) {
  // Set first, so that each error return leaves -1 with the caller.
  if (highest) *highest = -1;
  MessageLanguage *b = language_of(message_reading_reb());
  if (!b || !b->set_map) return WK_NO_LANGUAGE;
  if (set < 1 || set >= kMessageSets) return WK_SET_OUT_OF_RANGE;
  const int file = b->set_map[set].file;
  if (file <= 0 || file >= kMessageFiles - 1) return WK_SET_WITHOUT_FILE;
  // `highest` is filled from the file's index by wkopen, so the file must have been opened before
  // it is read. A set the index lacks keeps the zero of the fresh map.
  if (!b->files[file].member && wkopen(&b->files[file], b, nullptr) != 0) return WK_SET_FILE_NOT_OPENED;
  if (highest) *highest = b->set_map[set].highest;
  return 0;
}

int32_t wkrthf(void) { return 0; }

int32_t wkterm(void) { return wkclang(message_main_reb()); }

// Any failure of wkslang, whatever its code, becomes 1. The callback's argument is not used; the
// language is always selected for the main REB.
int32_t vkmsg(WYR_CALLBACK *) { return wkslang(message_main_reb()) == 0 ? 0 : 1; }

}  // extern "C"
