// Member open (`wcopen`): the file block an open shares or makes, output
// staged in a ".lck" file beside the member while readers keep the old one,
// the header read or made, and the open block handed back. Semaphores are
// always taken in the order pdi_sem, open_lock, file_lock, hdr_sem.
#include <cctype>
#include <cstring>

#include "base_pool_calls.h"
#include "host/disk_internal.h"
#include "kernelhelp_paths.h"
#include "libio_buffers.h"
#include "libio_headers.h"
#include "libio_host.h"
#include "libio_internal.h"
#include "libio_services.h"
#include "member_files.h"
#include "memory_services.h"
#include "options_services.h"
#include "rc_libio.h"
#include "rc_util.h"
#include "system_storage.h"
#include "tasks_identity.h"
#include "tasks_sem.h"

using namespace zyn::libio;

namespace {

constexpr uint32_t kOpenFlagSequential = 0x80;
constexpr int32_t kBlksizeMessageSet = 7, kBlksizeMessage = 12;
constexpr int32_t kDefaultPageSize = 8192;
// Both limits are accepted values. run() applies them to a version-7 output before a file is made,
// and header_v7 applies them again to the header it reads.
constexpr int32_t kSmallestPage = 1024, kLargestPage = 0x7FFFE000;

// The length is tested before the compare, so memcmp reads at most the 32 bytes of a name, and a
// block with a length out of range matches nothing.
bool same_member(const MemberRef &a, const MemberRef &b) {
  return a.name_len == b.name_len && a.name_len >= 0 && a.name_len <= 32 &&
         memcmp(a.name, b.name, static_cast<size_t>(a.name_len)) == 0 && memcmp(a.type, b.type, 8) == 0;
}

// Path helpers answer 12, 22, 4100 or 89.
int32_t path_code(int32_t rc) {
  if (rc == 12) return RC_NOMEM;
  if (rc == 22 || rc == 4100) return RC_LIB_BAD_NAME;
  if (rc == 89) return RC_LIB_NAME_TOO_LONG;
  // A helper code outside the four known ones is also reported as a bad name, so a nonzero code
  // cannot turn into success.
  return rc ? RC_LIB_BAD_NAME : 0;
}

// Output and update both ask for mode 2, so an update open needs the same authority as an output.
int32_t auth_mode(uint32_t mode) { return mode == MEMBER_OPEN_INPUT ? 1 : 2; }

// Serves one wcopen call. The members record what has been taken or made so far, and fail() undoes
// just that, so a new step that takes something must set its mark as soon as it holds it.
class Opener {
 public:
  Opener(WCLF **out, MemberOpenRequest *rq) : out_(out), rq_(rq) {}
  int32_t run();

 private:
  WCLF **out_;
  MemberOpenRequest *rq_;
  VC_PDI *pdi_ = nullptr;
  HcDeviceRow *row_ = nullptr;
  uint32_t mode_ = 0;
  uint32_t asked_flags_ = 0;  // the open flags before 0x80 is cleared
  int64_t blksize_ = 0;
  PasswordEntry no_passwords_[3] = {};
  PasswordEntry *passwords_ = nullptr;
  WCPF *block_ = nullptr, *reader_ = nullptr, *writer_ = nullptr;
  WCLF *wclf_ = nullptr;
  // `made_` tells a block this open created from one it shares: on failure the first is unlinked
  // and freed, the second only gets its counts back. The `_held_` marks follow the semaphores one
  // by one for release_semaphores.
  bool made_ = false, pdi_held_ = false, open_held_ = false, file_held_ = false, hdr_held_ = false;
  bool counted_ = false, note_ = false, created_output_ = false;
  // Owned by the Opener until complete_block moves it into the block and clears it here; fail()
  // frees it only while it is still set.
  char *temp_path_ = nullptr;
  int32_t temp_len_ = 0;
  char *reserved_ = nullptr;  // the file a generated name made, until the output open holds it
  int32_t reserved_len_ = 0;

  const vc_libopts *options() const;
  int32_t choose_block();
  int32_t make_block();
  int32_t file_name(std::string *name, const char **extension, int32_t *extension_length) const;
  int32_t output_paths();
  int32_t complete_block();
  int32_t open_device();
  int32_t open_output();
  int32_t test_shared_block();
  int32_t header();
  int32_t header_v6();
  int32_t header_v7();
  void count_open();
  int32_t hand_out();
  int32_t fail(int32_t rc);
  void release_semaphores();
  // Forgets the generated name's file, removing it when asked.
  void release_reserved(bool remove);
};

// The first entry with the same owner and the same 8-byte library name wins; null means the
// library has no options, and callers must test for it.
const vc_libopts *Opener::options() const {
  for (const vc_libopts *o = pdi_->libopts_list; o; o = o->next)
    if (o->owner == rq_->member->entry.owner && memcmp(o->lib_name, rq_->member->entry.lib_name, 8) == 0) return o;
  return nullptr;
}

int32_t Opener::run() {
  *out_ = nullptr;
  MemberRef *m = rq_->member;
  pdi_ = m ? m->entry.pdi : nullptr;
  if (!pdi_) return RC_LIB_NOT_ASSIGNED;
  row_ = pdi_->device_vector;
  if (!row_ || !row_->open) return RC_LIB_HOST_FAILURE;
  asked_flags_ = rq_->open_flags;
  mode_ = rq_->open_flags & MEMBER_OPEN_MODES;
  if (mode_ != MEMBER_OPEN_INPUT && mode_ != MEMBER_OPEN_OUTPUT && mode_ != MEMBER_OPEN_UPDATE)
    return RC_INVALID_VALUE;
  // Step 1: the block size asked for and the passwords.
  const vc_libopts *o = options();
  const VC_GCB *g = vc_gcb();
  // The member's own option goes before the library's, and that before the global one. A zero
  // means "not given" and falls through to the next; if all are zero, count_open does no block
  // size work.
  if (rq_->memopts && rq_->memopts->blksize) blksize_ = rq_->memopts->blksize;
  else if (o && o->blksize) blksize_ = o->blksize;
  else if (g) blksize_ = g->blksize;
  // The array is read for a new header and later overwritten by count_open with the header's
  // codes, so a caller who passes one gets the codes back in it. The local array stands in when
  // none is passed.
  passwords_ = rq_->passwords ? rq_->passwords : no_passwords_;
  // A version-7 member of a page size its input opens refuse could be
  // written but never read: refused before any file is made.
  if (mode_ == MEMBER_OPEN_OUTPUT && header_type_of(pdi_) == kHeaderTypeV7 && rq_->page_size > 0 &&
      (rq_->page_size < kSmallestPage || rq_->page_size > kLargestPage))
    return RC_INVALID_VALUE;
  // Step 2.
  if (m->name_len == 0 && mode_ != MEMBER_OPEN_OUTPUT) return RC_LIB_MEMBER_MISSING;
  if (m->name_len < 0 || m->name_len > 32) return RC_LIB_BAD_NAME;
  // Step 3.
  vtsgt(&pdi_->pdi_sem, SEM_EXCLUSIVE);
  pdi_held_ = true;
  // From here on a semaphore is held, so errors must leave through fail(); the plain returns above
  // are right only because nothing has been taken yet.
  if (int32_t rc = choose_block()) return fail(rc);
  // Step 6.
  vtsgt(&block_->file_lock, SEM_EXCLUSIVE);
  file_held_ = true;
  if (made_) {
    if (mode_ == MEMBER_OPEN_OUTPUT)
      if (int32_t rc = output_paths()) return fail(rc);
    if (int32_t rc = complete_block()) return fail(rc);
    // A writer of this member that died left its output file behind.
    if (mode_ != MEMBER_OPEN_OUTPUT && !writer_) hc_remove_stale_output(pdi_, block_->path, block_->path_len);
    if (int32_t rc = open_device()) return fail(rc);
  } else if (int32_t rc = test_shared_block()) {
    return fail(rc);
  }
  // A shared block normally has its header already, and reading it again would overwrite changes
  // not yet written back.
  if (!block_->header)
    if (int32_t rc = header()) return fail(rc);
  count_open();
  return hand_out();
}

// Step 4: the block of the member this open shares, or none.
int32_t Opener::choose_block() {
  MemberRef *m = rq_->member;
  WCPF *named = nullptr;
  int32_t rc;
  if (m->name_len > 0) {
    // The scan stops once both a writer and a reader block are found. An update block counts as a
    // reader here, because only MEMBER_OPEN_OUTPUT sets `writer_`.
    for (WCPF *f = pdi_->wcpf_list; f && !(reader_ && writer_); f = f->next) {
      if (!same_member(f->member_ref, *m)) continue;
      if (f->omode == MEMBER_OPEN_OUTPUT) writer_ = f;
      else reader_ = f;
    }
    rc = hc_allow_open(reader_, writer_, &named, pdi_, rq_);
  } else {
    rc = hc_allow_open(nullptr, nullptr, &named, pdi_, rq_);
  }
  if (rc_same(rc, RC_LIB_DEVICE_REFUSED) || rc_same(rc, RC_LIB_DEVICE_BUSY)) return RC_LIB_OPEN_REFUSED;
  WCPF *share = nullptr;
  if (rc == 0) {
    share = named;
  } else if (m->name_len > 0 && (reader_ || writer_)) {
    // hc_allow_open did not allow the open, so the mode decides. Input shares the reader block, or
    // gets a new block if only a writer exists. Update is refused beside a writer. Output is
    // refused beside a writer or an update, but may stand beside plain input.
    switch (mode_) {
      case MEMBER_OPEN_INPUT: share = reader_; break;
      case MEMBER_OPEN_UPDATE:
        if (writer_) return RC_LIB_OPEN_REFUSED;
        share = reader_;
        break;
      default:
        if (writer_ || (reader_ && reader_->omode == MEMBER_OPEN_UPDATE)) return RC_LIB_OUTPUT_OPEN;
        break;
    }
  }
  if (!share) return make_block();
  // Step 5: waits for an open of the block still in progress.
  block_ = share;
  vtsgt(&share->open_lock, SEM_EXCLUSIVE);
  vtsfr(&share->open_lock);
  // The open waited for may have ended in failure, so the status is tested only after the wait.
  // `made_` is still false, so fail() leaves the shared block in place.
  if (share->status & WCPF_STATUS_FAILED) return RC_LIB_FILE_FAILED;
  return 0;
}

int32_t Opener::make_block() {
  VC_GCB *g = vc_gcb();
  void *cell = g ? allocate_from(g->wcpf_pool, sizeof(WCPF), WM_ZERO) : nullptr;
  if (!cell || cell == WM_EMPTY_BLOCK) return RC_NOMEM;
  WCPF *f = static_cast<WCPF *>(cell);
  memset(f, 0, sizeof *f);
  wtsini(&f->open_lock);
  wtsini(&f->file_lock);
  f->member_ref = *rq_->member;
  // The new block goes to the head of the library's list, which is why pdi_sem must be held. It is
  // visible in the list before its file is open, and open_lock, taken below, is what later sharers
  // wait on.
  f->next = pdi_->wcpf_list;
  if (f->next) f->next->prev = f;
  pdi_->wcpf_list = f;
  f->omode = mode_;
  block_ = f;
  made_ = true;
  vtsgt(&f->open_lock, SEM_EXCLUSIVE);
  open_held_ = true;
  return 0;
}

// The member file's name: the member name in lower case (unless the
// library name keeps case) and the extension of the engine and type.
int32_t Opener::file_name(std::string *name, const char **extension, int32_t *extension_length) const {
  const MemberRef &m = block_->member_ref;
  const int32_t type = vc_memtype_to_idx(m.type);
  // A negative index must be turned away before the extension table is read. The extension handed
  // back points into that table and is not the caller's to free.
  if (type < 0) return RC_LIB_BAD_NAME;
  *extension = hc_extensions[engine_of(pdi_)][type];
  *extension_length = static_cast<int32_t>(strlen(*extension));
  name->assign(m.name, static_cast<size_t>(m.name_len));
  if (!(m.entry.flags & LNE_KEEP_CASE))
    for (char &c : *name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return 0;
}

// Step 7: where an output writes.
int32_t Opener::output_paths() {
  MemberRef &m = block_->member_ref;
  const char *ext = nullptr;
  int32_t ext_len = 0;
  if (m.name_len == 0) {
    // A generated member name: the file is new, written where it stays.
    const int32_t type = vc_memtype_to_idx(m.type);
    if (type < 0) return RC_LIB_BAD_NAME;
    ext = hc_extensions[engine_of(pdi_)][type];
    ext_len = static_cast<int32_t>(strlen(ext));
    char name[9] = {};
    int32_t name_len = 0;
    char *path = nullptr;
    int32_t path_len = 0;
    if (int32_t rc = hc_make_tmp_mname(pdi_, name, &name_len, ext, ext_len, &path, &path_len))
      return temporary_name_failure(rc, pdi_->path, pdi_->path_len);
    // The name's empty file is this open's own now: it goes again when the
    // open fails before the output file is open.
    reserved_ = path;
    reserved_len_ = path_len;
    // The name is put in upper case for the member reference; file_name lowers it again when
    // complete_block builds the path. Both steps depend on the same LNE_KEEP_CASE flag and must
    // stay in agreement.
    if (!(m.entry.flags & LNE_KEEP_CASE))
      for (int32_t i = 0; i < name_len; ++i) name[i] = static_cast<char>(toupper(static_cast<unsigned char>(name[i])));
    memset(m.name, ' ', sizeof m.name);
    memcpy(m.name, name, static_cast<size_t>(name_len));
    m.name_len = static_cast<int16_t>(name_len);
    // The caller learns the generated name through its own member reference, which is changed here
    // even if a later step fails.
    rq_->member->name_len = m.name_len;
    memcpy(rq_->member->name, m.name, sizeof m.name);
    block_->flags |= WCPF_IN_PLACE | WCPF_NEW_MEMBER;
    return 0;  // temp_path becomes the member path (complete_block)
  }
  std::string name;
  if (int32_t rc = file_name(&name, &ext, &ext_len)) return rc;
  // Staged output gets a separate temporary path and leaves WCPF_IN_PLACE off, which sends
  // open_output through its handling of the old member. Otherwise the path built below is the
  // member's own and that handling is skipped.
  if (hc_write_tempfile(pdi_)) {
    const std::string file = name + "." + ext;
    return path_code(hc_make_tmp_output(pdi_, file.data(), static_cast<int32_t>(file.size()), ext, ext_len,
                                        &temp_path_, &temp_len_));
  }
  block_->flags |= WCPF_IN_PLACE;
  return path_code(hc_build_path(pdi_->path, pdi_->path_len, name.data(), static_cast<int32_t>(name.size()), ext,
                                 ext_len, &temp_path_, &temp_len_, nullptr, &block_->member_ref));
}

// Step 8, first half: the new block's fields and path, and the authority
// check.
int32_t Opener::complete_block() {
  WCPF *f = block_;
  wtsini(&f->page_lock);
  wtsini(&f->hdr_sem);
  // -1 marks that there is no known position in the file yet, as 0 would be a real one.
  f->file_position = -1;
  memcpy(f->eye_catcher, "WCPF", 4);
  f->access = pdi_->access;
  f->pdi = pdi_;
  f->memopts = rq_->memopts;
  std::string name;
  const char *ext = nullptr;
  int32_t ext_len = 0;
  if (int32_t rc = file_name(&name, &ext, &ext_len)) return rc;
  if (int32_t rc = path_code(hc_build_path(pdi_->path, pdi_->path_len, name.data(), static_cast<int32_t>(name.size()),
                                           ext, ext_len, &f->path, &f->path_len, nullptr, &f->member_ref)))
    return rc;
  // With a generated name there is no temporary path, so temp_path and path become the same
  // pointer. Code that frees the two must compare them first, or the one string is freed twice.
  if (mode_ == MEMBER_OPEN_OUTPUT && !temp_path_) {
    f->temp_path = f->path;  // written in place: shares the path
    f->temp_len = f->path_len;
  } else {
    f->temp_path = temp_path_;
    f->temp_len = temp_len_;
    temp_path_ = nullptr;
  }
  // The check comes before open_device, so a refused user does not get the member file opened. An
  // empty file made for a generated name exists by now, and fail() removes it.
  if (!(f->member_ref.entry.flags & LNE_NO_AUTH_CHECK) &&
      htchauth(f->path, f->path_len, auth_mode(mode_), owner_reb(rq_->owner)) != 0)
    return RC_LIB_NO_AUTHORITY;
  return 0;
}

// Step 8, second half: the device file by mode.
int32_t Opener::open_device() {
  WCPF *f = block_;
  HC_FCB *fcb = nullptr;
  if (mode_ == MEMBER_OPEN_INPUT) {
    if (writer_ && writer_->partner_handle) {
      // The old member is held open for update by the output; read it there.
      fcb = static_cast<HC_FCB *>(writer_->partner_handle);
      // The handle now serves both blocks, with this one as its owner. If the open fails later,
      // fail() sees that it is the writer's handle and gives the ownership back instead of closing
      // it.
      if (row_->change_owner) row_->change_owner(fcb, f);
      f->webdav_file = writer_->webdav_file;
    } else if (int32_t rc = row_->open(&fcb, f, rq_->owner, f->path, f->path_len, kOpenInputWord, nullptr)) {
      return rc;
    }
    f->file_handle = fcb;
    f->dev_mode = f->omode = MEMBER_OPEN_INPUT;
    // Reader and writer point at each other, so either side can find the other; fail() clears the
    // far pointer before it frees a block.
    if (writer_) {
      writer_->partner = f;
      f->partner = writer_;
    }
    return 0;
  }
  if (mode_ == MEMBER_OPEN_UPDATE) {
    if (int32_t rc = row_->open(&fcb, f, rq_->owner, f->path, f->path_len, kOpenUpdateWord, nullptr)) return rc;
    f->file_handle = fcb;
    f->dev_mode = f->omode = MEMBER_OPEN_UPDATE;
    return 0;
  }
  return open_output();
}

int32_t Opener::open_output() {
  WCPF *f = block_;
  if (!(f->flags & WCPF_IN_PLACE)) {
    if (reader_) {
      // The readers' file is reopened for update and held by this output
      // until its last close renames the staged file over it.
      HC_FCB *held = nullptr;
      if (row_->preopen)
        if (int32_t rc = row_->preopen(&held, reader_, rq_->owner, reader_->path, reader_->path_len,
                                       kOpenUpdateWord, nullptr))
          return rc;
      // The reader's lock is held from the close to the reopen, because its file_handle is null in
      // between. Every way out of this stretch has to release it.
      vtsgt(&reader_->file_lock, SEM_EXCLUSIVE);
      if (row_->close) row_->close(static_cast<HC_FCB *>(reader_->file_handle), kCloseReaderForOutput);
      reader_->file_handle = nullptr;
      const int32_t rc =
          row_->open(&held, reader_, rq_->owner, reader_->path, reader_->path_len, kReopenOldWord, nullptr);
      if (rc != 0) {
        f->status |= WCPF_STATUS_FAILED;
        HC_FCB *again = nullptr;
        // The reader should not suffer from a failed output, so its file is opened again for input
        // under its own owner. If that fails too, the reader's block is marked failed and its
        // handle stays null.
        if (row_->open(&again, reader_, reader_->member_ref.entry.owner, reader_->path, reader_->path_len,
                       kOpenInputWord, nullptr) != 0)
          reader_->status |= WCPF_STATUS_FAILED;
        reader_->file_handle = again;
        vtsfr(&reader_->file_lock);
        return rc;
      }
      reader_->file_handle = held;
      vtsfr(&reader_->file_lock);
      // The reader and this output now hold the same handle. fail() compares the two pointers for
      // this reason and does not close a handle the reader still needs.
      f->partner_handle = held;
      f->webdav_file = reader_->webdav_file;
    } else {
      HC_FCB *old = nullptr;
      const int32_t rc = row_->open(&old, f, rq_->owner, f->path, f->path_len, kHoldOldWord, nullptr);
      // A missing old member is the normal case of a new one and not an error. Any other refusal
      // ends the open, since the old file could not be held.
      if (rc_same(rc, RC_LIB_MEMBER_MISSING)) {
        f->flags |= WCPF_NEW_MEMBER;
        const bool utility = memcmp(f->member_ref.type, "UTILITY ", 8) == 0 ||
                             memcmp(f->member_ref.type, "PUTILITY", 8) == 0;
        // A new member of these two types is written straight to its final path: the staged path
        // is freed and replaced by the member's own pointer, and the in-place flag is set to
        // match.
        if (utility) {
          hc_free_path(f->temp_path, f->temp_len);
          f->temp_path = f->path;
          f->temp_len = f->path_len;
          f->flags |= WCPF_IN_PLACE;
        }
      } else if (rc != 0) {
        return rc;
      } else {
        f->partner_handle = old;
      }
    }
  }
  HC_FCB *out = nullptr;
  if (int32_t rc = row_->open(&out, f, rq_->owner, f->temp_path, f->temp_len, kOpenOutputWord, nullptr)) return rc;
  f->file_handle = out;
  // Once this is set, a failure closes the output with kCloseDiscard. The reserved name is let go
  // without removing its file, because the open output has now taken over that file.
  created_output_ = true;
  release_reserved(false);
  f->dev_mode = f->omode = MEMBER_OPEN_OUTPUT;
  f->flags |= kOutputInProgress;
  if (reader_) {
    reader_->partner = f;
    f->partner = reader_;
  }
  return 0;
}

// Step 8 for a block already open.
int32_t Opener::test_shared_block() {
  WCPF *f = block_;
  if (!(rq_->member->entry.flags & LNE_NO_AUTH_CHECK) &&
      htchauth(f->path, f->path_len, auth_mode(mode_), owner_reb(rq_->owner)) != 0)
    return RC_LIB_NO_AUTHORITY;
  // Only an input block asked for update changes its mode; an input open on an update block simply
  // shares it. The handle is passed by address, so the device can replace it.
  if (f->omode == MEMBER_OPEN_INPUT && mode_ == MEMBER_OPEN_UPDATE) {
    if (!row_->change_omode) return RC_LIB_HOST_FAILURE;
    auto *fcb = reinterpret_cast<HC_FCB **>(&f->file_handle);
    const int32_t rc = row_->change_omode(fcb, rq_->owner, MEMBER_OPEN_INPUT, MEMBER_OPEN_UPDATE);
    if (rc == 0) {
      f->omode = MEMBER_OPEN_UPDATE;
      f->dev_mode = MEMBER_OPEN_UPDATE;
    } else if (rc_same(rc, RC_LIB_FILE_FAILED)) {
      // This result means the shared file itself is lost, so the block is marked for its other
      // users as well. Other refusals leave the block as it was.
      f->status |= WCPF_STATUS_FAILED;
      return RC_LIB_FILE_FAILED;
    } else {
      return rc;
    }
  }
  return 0;
}

// Step 9: the header read or made.
int32_t Opener::header() {
  VC_GCB *g = vc_gcb();
  void *cell = g ? allocate_from(g->header_pool, kWcuhbBytes, WM_ZERO) : nullptr;
  if (!cell || cell == WM_EMPTY_BLOCK) return RC_NOMEM;
  block_->header = static_cast<wcuhb *>(cell);
  memset(block_->header, 0, kWcuhbBytes);
  int32_t rc = header_type_of(pdi_) == kHeaderTypeV6 ? header_v6() : header_v7();
  if (rc) return rc;
  wcuhb *h = block_->header;
  if (mode_ != MEMBER_OPEN_OUTPUT && row_->validate_member) {
    rc = row_->validate_member(block_, h);
    // A short member is a remark and not a failure: the open goes on, and hand_out returns this
    // code together with a valid open block. An update also marks the header for writing.
    if (rc_same(rc, RC_LIB_MEMBER_SHORT)) {
      note_ = true;
      if (mode_ == MEMBER_OPEN_UPDATE) block_->flags |= WCPF_HEADER_DIRTY;
    } else if (rc) {
      return rc;
    }
  }
  block_->page_size = h->page_size;
  // A negative count from the header is taken as 0, so the block starts with a count that is not
  // below zero.
  block_->page_count = h->page_count < 0 ? 0 : h->page_count;
  return 0;
}

HeaderRequest header_request(const WCPF *f, const MemberOpenRequest *rq, const PasswordEntry *passwords,
                             int32_t engine, const vc_libopts *o) {
  HeaderRequest r{};
  memcpy(r.data_rep, rq->data_rep, sizeof r.data_rep);
  memcpy(r.name, f->member_ref.name, sizeof r.name);
  r.name_length = f->member_ref.name_len;
  memcpy(r.type, f->member_ref.type, sizeof r.type);
  r.engine = engine;
  r.page_size = rq->page_size;
  r.offset = o ? o->offset : 0;
  r.attr_word1 = static_cast<int32_t>(rq->attr_word1);
  r.attr_word2 = static_cast<int32_t>(rq->attr_word2);
  r.attr_word3 = static_cast<int32_t>(rq->attr_word3);
  r.attr_word4 = rq->attr_word4;
  memcpy(r.marker, rq->enc_marker, sizeof r.marker);
  for (int i = 0; i < 3; ++i) r.passwords[i] = passwords[i];
  return r;
}

int32_t Opener::header_v6() {
  auto *v6 = static_cast<vcuhb *>(zyn::extio::system_alloc(kVcuhbBytes));
  if (!v6) return RC_NOMEM;
  // The block takes the allocation before anything can fail, so an error below needs no free of
  // its own here.
  block_->v6_header = v6;
  HC_FCB *fcb = static_cast<HC_FCB *>(block_->file_handle);
  if (mode_ == MEMBER_OPEN_OUTPUT) {
    HeaderRequest r = header_request(block_, rq_, passwords_, engine_of(pdi_), options());
    // A page size of zero or less becomes 8192, and the value used is put back into the request
    // for the caller.
    if (r.page_size <= 0) r.page_size = kDefaultPageSize;
    rq_->page_size = r.page_size;
    hc_create_v6_header(v6, &r);
    if (int32_t rc = vc_write_uhb(pdi_, fcb, v6, kVcuhbBytes, kHeaderTypeV6)) return rc;
    block_->flags &= ~WCPF_HEADER_DIRTY;
  } else if (int32_t rc = vc_read_uhb(pdi_, fcb, v6, kVcuhbBytes, kHeaderTypeV6)) {
    return rc;
  }
  // Both read and new version-6 headers are converted, so the later steps work with one header
  // form whatever the library's format. The version-6 original stays with the block.
  if (int32_t rc = hc_vcuhb_to_wcuhb(v6, block_->header)) return rc;
  if (marks_enciphered(block_->header->enc_marker)) memcpy(rq_->enc_marker, kEncipheredMarker, 8);
  return 0;
}

int32_t Opener::header_v7() {
  wcuhb *h = block_->header;
  memcpy(h->data_rep, rq_->data_rep, sizeof h->data_rep);
  HC_FCB *fcb = static_cast<HC_FCB *>(block_->file_handle);
  if (mode_ == MEMBER_OPEN_OUTPUT) {
    HeaderRequest r = header_request(block_, rq_, passwords_, engine_of(pdi_), options());
    if (int32_t rc = vc_create_uhb(h, &r)) return rc;
    // Taken from `r` after the call, as vc_create_uhb gets it by address and may settle the page
    // size there.
    rq_->page_size = r.page_size;
    if (int32_t rc = vc_write_uhb(pdi_, fcb, h, kWcuhbBytes, kHeaderTypeV7)) return rc;
    block_->flags &= ~WCPF_HEADER_DIRTY;
    return 0;
  }
  if (int32_t rc = vc_read_uhb(pdi_, fcb, h, kWcuhbBytes, kHeaderTypeV7)) return rc;
  // The magic is tested first, so the sizes below are judged only in a file that claims to be a
  // member.
  if (memcmp(h->magic, "ZYN FILE", 8) != 0) return RC_LIB_HEADER_SHORT;
  if (h->page_size > kLargestPage) return RC_NOMEM;
  // A header that cannot place its pages is no member header either.
  if (h->page_size < kSmallestPage || h->header_length < kWcuhbBytes) return RC_LIB_HEADER_SHORT;
  rq_->page_size = h->page_size;
  memcpy(rq_->enc_marker, h->enc_marker, sizeof rq_->enc_marker);
  return 0;
}

// Steps 10 and 11.
void Opener::count_open() {
  WCPF *f = block_;
  // Output opens have no counter of their own and show only in open_count. fail() takes back
  // exactly these steps for a shared block, so the two places must change together.
  if (mode_ == MEMBER_OPEN_INPUT) ++f->input_opens;
  else if (mode_ == MEMBER_OPEN_UPDATE) ++f->update_opens;
  if (made_) {
    // The block is complete now, so opens waiting in choose_block may go on. A shared block's
    // open_lock was already released there.
    vtsfr(&f->open_lock);
    open_held_ = false;
  }
  vtsgt(&f->hdr_sem, SEM_EXCLUSIVE);
  hdr_held_ = true;
  counted_ = true;
  wcuhb *h = f->header;
  for (int i = 0; i < 3; ++i) {
    const uint32_t code = vc_uhb_password(h, i);
    passwords_[i].code = code;
    passwords_[i].kind = code ? 2 : 0;
  }
  rq_->page_count = f->page_count;
  rq_->attr_word1 = static_cast<uint32_t>(h->attr_word1);
  rq_->attr_word2 = static_cast<uint32_t>(h->attr_word2);
  memcpy(rq_->data_rep, h->data_rep, sizeof rq_->data_rep);
  ++f->open_count;
  if (blksize_ > 0 && f->page_size > 0) {
    // Rounds up to whole pages, with at least one page: with 4096-byte pages, 10000 becomes 12288
    // and 1000 becomes 4096. Where rounding up would overflow, it rounds down instead.
    int64_t rounded = blksize_ < f->page_size ? f->page_size : blksize_;
    if (rounded % f->page_size) {
      const int64_t up = f->page_size - rounded % f->page_size;
      rounded = rounded > INT64_MAX - up ? rounded - rounded % f->page_size : rounded + up;
    }
    if (!f->blksize) {
      // The first open with a size fixes it for the block. A later open that rounds to another
      // size only gets a message in the log, and the block's size stays.
      f->blksize = rounded;
    } else if (f->blksize != rounded) {
      MemberRef m{};
      edit_member(f, &m);
      const std::string member = member_text(m);
      const std::string format = message_format(kBlksizeMessageSet, kBlksizeMessage);
      if (!format.empty())
        task_log(format.c_str(), member.c_str(), "BLKSIZE ", static_cast<long>(rounded));
    }
  }
  // The request comes back without this bit; asked_flags_ still has it for the open block made in
  // hand_out.
  rq_->open_flags &= ~kOpenFlagSequential;
  if (marks_enciphered(h->enc_marker)) f->flags |= WCPF_ENCIPHERED;
}

// Steps 12 and 13.
int32_t Opener::hand_out() {
  WCPF *f = block_;
  VC_GCB *g = vc_gcb();
  void *cell = g ? allocate_from(g->wclf_pool, sizeof(WCLF), WM_ZERO) : nullptr;
  if (!cell || cell == WM_EMPTY_BLOCK) return fail(RC_NOMEM);
  WCLF *l = static_cast<WCLF *>(cell);
  memset(l, 0, sizeof *l);
  memcpy(l->eye_catcher, "WCLF", 4);
  l->wcpf = f;
  l->next = f->wclf_list;
  if (l->next) l->next->prev = l;
  f->wclf_list = l;
  l->pdi = pdi_;
  // The sequential bit chooses the scheme below; the open keeps it.
  l->open_flags = asked_flags_;
  l->owner = rq_->owner;
  if (mode_ == MEMBER_OPEN_OUTPUT) l->lflags = 8;
  // Set as soon as the open block is linked, so that fail() can unlink and free it if the buffer
  // scheme is refused.
  wclf_ = l;
  rq_->page_size = f->header->page_size;
  rq_->attr_word3 = static_cast<uint32_t>(f->header->attr_word3);
  rq_->attr_word4 = f->header->attr_word4;
  vtsfr(&f->hdr_sem);
  hdr_held_ = false;
  if (rq_->scheme_req & 1) f->flags |= kFileScheme0;
  if (int32_t rc = hc_buffer_scheme(l, rq_->scheme_req)) return fail(rc);
  vtsfr(&f->file_lock);
  file_held_ = false;
  *out_ = l;
  if (note_) member_value(f);
  vtsfr(&pdi_->pdi_sem);
  pdi_held_ = false;
  // A nonzero answer does not by itself mean a failed open: for a short member the caller still
  // owns the block in its out pointer and has to close it.
  return note_ ? static_cast<int32_t>(RC_LIB_MEMBER_SHORT) : 0;
}

void Opener::release_semaphores() {
  // The reverse of the order in which they are taken. The marks are cleared at the end, so a
  // second call does nothing.
  if (hdr_held_) vtsfr(&block_->hdr_sem);
  if (file_held_) vtsfr(&block_->file_lock);
  if (open_held_) vtsfr(&block_->open_lock);
  if (pdi_held_) vtsfr(&pdi_->pdi_sem);
  hdr_held_ = file_held_ = open_held_ = pdi_held_ = false;
}

// The failure path: the code and its values, and nothing of this open
// left behind. A shared block gets its counts back.
void Opener::release_reserved(bool remove) {
  if (!reserved_) return;
  if (remove) {
    zyn::kernelhelp::PathWalk walk;
    zyn::kernelhelp::path_remove(reserved_, false, &walk);
  }
  hc_free_path(reserved_, reserved_len_);
  reserved_ = nullptr;
}

int32_t Opener::fail(int32_t rc) {
  WCPF *f = block_;
  if (rc_same(rc, RC_LIB_NO_AUTHORITY)) {
    void *listing = nullptr;
    // A refusal for the member is reported as the library's when the library cannot be opened
    // either, or when the device has no way to try. A listing opened for this test is closed at
    // once.
    if (!row_->open_library || row_->open_library(&rq_->member->entry, &listing) != 0)
      rc = RC_LIB_NOT_ACCESSIBLE;
    else if (row_->close_library)
      row_->close_library(listing, 0);
    if (f) member_zero_values(f);
  } else if (rc_same(rc, RC_LIB_DEVICE_MEMBER) || rc_same(rc, RC_LIB_FILE_FAILED)) {
    if (f) member_value(f);
  } else if (rc == static_cast<int32_t>(RC_NO_SUBSTITUTION)) {
    rc = RC_LIB_END_OF_DATA;
  }
  if (temp_path_) hc_free_path(temp_path_, temp_len_);
  temp_path_ = nullptr;
  release_reserved(true);
  if (wclf_) {
    if (wclf_->prev) wclf_->prev->next = wclf_->next;
    else f->wclf_list = wclf_->next;
    if (wclf_->next) wclf_->next->prev = wclf_->prev;
    free_open_block(wclf_);
    wclf_ = nullptr;
  }
  // `counted_` matters because a failure before count_open must not lower counts that were never
  // raised. A block made here needs no correction, as it is freed whole.
  if (f && counted_ && !made_) {
    if (mode_ == MEMBER_OPEN_INPUT) --f->input_opens;
    else if (mode_ == MEMBER_OPEN_UPDATE) --f->update_opens;
    --f->open_count;
  }
  if (f && made_) {
    // The block leaves the list while pdi_sem is still held, so no other open can find it half
    // torn down.
    if (f->prev) f->prev->next = f->next;
    else pdi_->wcpf_list = f->next;
    if (f->next) f->next->prev = f->prev;
    if (f->partner) f->partner->partner = nullptr;
    const bool readers_handle = reader_ && f->partner_handle == reader_->file_handle;
    if (f->partner_handle && !readers_handle && row_->close)
      row_->close(static_cast<HC_FCB *>(f->partner_handle), kCloseFromOpen);
    const bool writers_handle = writer_ && f->file_handle == writer_->partner_handle;
    if (f->file_handle && !writers_handle && row_->close)
      row_->close(static_cast<HC_FCB *>(f->file_handle), kCloseFromOpen | (created_output_ ? kCloseDiscard : 0));
    else if (writers_handle && row_->change_owner)
      row_->change_owner(static_cast<HC_FCB *>(f->file_handle), writer_);
    // The semaphores are part of the block, so they must be released before its storage goes.
    release_semaphores();
    free_file_block(f);
  } else {
    release_semaphores();
  }
  *out_ = nullptr;
  return rc;
}

}  // namespace

// The out pointer is cleared before the request is tested, so a refused call leaves null in it and
// not an old value.
extern "C" int32_t wcopen(WCLF **out, MemberOpenRequest *request) {
  if (!out) return RC_INVALID_VALUE;
  *out = nullptr;
  if (!request) return RC_INVALID_VALUE;
  return Opener(out, request).run();
}
