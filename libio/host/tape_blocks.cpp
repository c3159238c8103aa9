// Blocks on a tape library's volume: one block per write and per read,
// header blocks in the current and the version-6 forms, tape marks,
// spacing by tape files and records, and rewinding.
#include <cerrno>
#include <cstring>
#include <sys/mtio.h>

#include "libio_headers.h"
#include "libio_services.h"
#include "tape_block.h"

namespace zyn::libio {

namespace {

// The version-6 fields are big-endian on the tape, so the value is built byte by byte; this works
// on a host of either byte order and at unaligned offsets.
uint64_t be64_from(const uint8_t *p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}

uint32_t be32_from(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

// Fills from the last byte backwards while the value shifts down: 0x0102 puts 2 in p[7], 1 in p[6]
// and zeros before them.
void be64_to(uint8_t *p, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

void be32_to(uint8_t *p, uint32_t v) {
  for (int i = 3; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// Falls back to EIO when the call set no errno, as with a block of the wrong size. Callers clear
// errno before the device call, or an old value would be reported.
uint32_t errno_or_io() { return errno ? static_cast<uint32_t>(errno) : EIO; }

// Takes the volume, file number and flags from the header just read, replacing the running counts.
// The block must already be in the current layout and this host's byte order.
void load_position_fields(HC_TPCB *t) {
  t->volume = static_cast<int32_t>(thdr_get64(t->hdr_block, kThdrVolume));
  t->file_no = static_cast<int32_t>(thdr_get64(t->hdr_block, kThdrFile));
  t->tape_flags = thdr_get32(t->hdr_block, kThdrFlags);
}

}  // namespace

// Succeeds only if the device takes the whole block in one write. On failure the position keeps
// its old value, so callers must go by the return code.
int32_t writeblk(HC_TPCB *t, const void *data, uint64_t length) {
  errno = 0;
  const int64_t n = tape_device_write(t->fd, data, length);
  if (n >= 0 && static_cast<uint64_t>(n) == length) {
    t->position = kPosData;
    return 0;
  }
  // A short write counts as 0 here whatever errno holds, and so ends as kTapeEnd, the same as
  // ENOSPC.
  const int e = n < 0 ? errno : 0;
  t->last_errno = static_cast<uint32_t>(e);
  if (e == EACCES || e == EIO || e == EROFS) return kTapeProtected;
  if (e == ENOSPC || e == 0) return kTapeEnd;
  return kTapeFailed;
}

int32_t readblk(HC_TPCB *t, void *buffer, uint64_t length) {
  errno = 0;
  const int64_t n = tape_device_read(t->fd, buffer, length);
  if (n >= 0 && static_cast<uint64_t>(n) == length) {
    t->position = kPosData;
    return 0;
  }
  // A read of no bytes means a tape mark was passed, so the head is now in the next tape file and
  // the count follows it.
  if (n == 0) {
    t->position = kPosMark;
    ++t->file_no;
    return kTapeEnd;
  }
  t->position = kPosError;
  t->last_errno = errno_or_io();
  return kTapeFailed;
}

// Turns a raw version-6 block in hdr_block into a THDR block in place. The original goes to
// member_hdr first, which must have room for hdr_block_size bytes; convert_v6_thdr_out later
// patches that copy.
int32_t convert_v6_thdr_in(HC_TPCB *t) {
  uint8_t *b = t->hdr_block;
  const bool end = memcmp(b, "END", 3) == 0;
  if (memcmp(b, "ZYN ", 4) != 0 && !end) {
    if (memcmp(b, "THDR", 4) == 0) {
      tape_log(100, t->device_path);
      tape_log(101, t->device_path);
    }
    return kTapeFailed;
  }
  uint8_t *m = t->member_hdr;
  memcpy(m, b, t->hdr_block_size);
  if (hc_606_test(m)) {
    // All four old fields are read before any is stored, because the old flags lie at offset 144,
    // where the 64-bit volume number goes.
    const uint32_t flags = static_cast<uint32_t>(be64_from(m + kV6TapeVolume));
    const int64_t volume = static_cast<int32_t>(be32_from(m + kV6OldVolume));
    const int64_t file = static_cast<int32_t>(be32_from(m + kV6OldFile));
    const int64_t pages = static_cast<int32_t>(be32_from(m + kV6OldPages));
    be64_to(m + kV6TapeVolume, static_cast<uint64_t>(volume));
    be64_to(m + kV6TapeFile, static_cast<uint64_t>(file));
    be64_to(m + kV6TapePages, static_cast<uint64_t>(pages));
    be32_to(m + kV6TapeFlags, flags);
  }
  const int64_t pages = static_cast<int64_t>(be64_from(m + kV6TapePages));
  memset(b, 0, t->hdr_block_size);
  memcpy(b, "THDR", 4);
  // A page count other than zero marks a member continued from an earlier volume: 500 pages give
  // COM, 0 gives SOM.
  memcpy(b + kThdrKind, end ? "EOL " : pages != 0 ? "COM " : "SOM ", 4);
  // Written in this host's order, so that normalise_thdr below takes the other numbers as native
  // too.
  thdr_put32(b, kThdrOrder, 1);
  thdr_put32(b, kThdrFlags, be32_from(m + kV6TapeFlags));
  thdr_put64(b, kThdrVolume, static_cast<int64_t>(be64_from(m + kV6TapeVolume)));
  thdr_put64(b, kThdrFile, static_cast<int64_t>(be64_from(m + kV6TapeFile)));
  thdr_put64(b, kThdrPages, pages);
  const vcuhb *v6 = reinterpret_cast<const vcuhb *>(m);
  uint16_t name_len = 8;
  if (end) {
    name_len = 0;
    thdr_put_text(b, kThdrName, kThdrNameBytes, nullptr, 0);
    thdr_put_text(b, kThdrType, 8, nullptr, 0);
  } else {
    // Names are padded with blanks to 8 bytes: "ABC" and five blanks give length 3, and a name
    // without a blank keeps 8.
    const void *blank = memchr(v6->v6_name, ' ', 8);
    if (blank) name_len = static_cast<uint16_t>(static_cast<const char *>(blank) - v6->v6_name);
    thdr_put_text(b, kThdrName, kThdrNameBytes, v6->v6_name, name_len);
    memcpy(b + kThdrType, v6->v6_type, 8);
  }
  memcpy(b + kThdrNameLen, &name_len, 2);
  thdr_put_text(b, kThdrExt, 8, nullptr, 0);
  const int32_t type = member_type_index(b + kThdrType);
  const int32_t engine = t->pdi ? t->pdi->engine : -1;
  if (type >= 0 && engine >= 0 && engine < kLibEngines)
    memcpy(b + kThdrExt, hc_extensions[engine][type], static_cast<size_t>(hc_ext_length[engine]));
  thdr_put_text(b, kThdrHost, kThdrHostBytes, v6->v6_platform, sizeof v6->v6_platform);
  // The tape fields pass the same checks as a header written whole.
  return normalise_thdr(b, t->hdr_block_size) ? 0 : kTapeFailed;
}

// Patches only the tape fields of the header held in member_hdr; the name and type in thdr are not
// carried over. The member header must therefore be in that buffer before writehdr is called.
void convert_v6_thdr_out(HC_TPCB *t, const uint8_t *thdr) {
  uint8_t *m = t->member_hdr;
  be64_to(m + kV6TapeVolume, static_cast<uint64_t>(thdr_get64(thdr, kThdrVolume)));
  be64_to(m + kV6TapeFile, static_cast<uint64_t>(thdr_get64(thdr, kThdrFile)));
  be64_to(m + kV6TapePages, static_cast<uint64_t>(thdr_get64(thdr, kThdrPages)));
  be32_to(m + kV6TapeFlags, thdr_get32(thdr, kThdrFlags));
  if (thdr_kind_is(thdr, "EOL")) memcpy(m, "END", 4);
}

// Reads one header block and leaves it in the current layout. A return of 0 does not prove that a
// header was found: a foreign block also gives 0, with position kPosNoHeader and the volume and
// file counts untouched, so callers must check the position.
int32_t readhdr(HC_TPCB *t) {
  errno = 0;
  const int64_t n = tape_device_read(t->fd, t->hdr_block, t->hdr_block_size);
  if (n == 0) {
    t->position = kPosMark;
    ++t->file_no;
    return kTapeEnd;
  }
  if (n < 0 || static_cast<uint64_t>(n) != t->hdr_block_size) {
    t->position = kPosError;
    t->last_errno = errno_or_io();
    return kTapeFailed;
  }
  const uint8_t *b = t->hdr_block;
  if (tape_is_v6(t)) {
    if (convert_v6_thdr_in(t) != 0) {
      // The read itself worked, so no host error is left to be reported for a bad header.
      t->last_errno = 0;
      t->position = kPosError;
      return kTapeFailed;
    }
  } else if (memcmp(b, "THDR", 4) == 0) {
    // A damaged header is an error, never a header of made-up numbers.
    if (!normalise_thdr(t->hdr_block, t->hdr_block_size)) {
      t->last_errno = 0;
      t->position = kPosError;
      return kTapeFailed;
    }
  } else {
    t->position = kPosNoHeader;
    if (memcmp(b, "ZYN ", 4) == 0 || memcmp(b, "END", 3) == 0) {
      tape_log(100, t->device_path);
      tape_log(102, t->device_path);
    }
    return 0;
  }
  // Serves both forms, since b points into hdr_block, which the version-6 conversion has rewritten
  // as a THDR block.
  t->position = thdr_kind_is(b, "EOL") ? kPosEnd : kPosHeader;
  load_position_fields(t);
  return 0;
}

int32_t writehdr(HC_TPCB *t, const uint8_t *thdr) {
  int32_t rc;
  if (tape_is_v6(t)) {
    convert_v6_thdr_out(t, thdr);
    rc = writeblk(t, t->member_hdr, t->member_hdr_size);
  } else {
    // The caller may pass hdr_block itself, which is then written as it stands. Any other header
    // is copied in and padded with zeros; hdr_block_size must be at least kThdrBytes, as the
    // subtraction is unsigned.
    if (thdr != t->hdr_block) {
      memcpy(t->hdr_block, thdr, kThdrBytes);
      memset(t->hdr_block + kThdrBytes, 0, t->hdr_block_size - kThdrBytes);
    }
    rc = writeblk(t, t->hdr_block, t->hdr_block_size);
  }
  // Replaces the kPosData that writeblk has just set.
  if (rc == 0) t->position = kPosHeader;
  return rc;
}

int32_t writeend(HC_TPCB *t) {
  // Cleared before the write, so that a failed attempt is not repeated by the next movemark or
  // hc_rewind.
  t->lib_flags &= ~kLibEolOwed;
  uint8_t *h = t->thdr;
  memcpy(h, "THDR", 4);
  memcpy(h + kThdrKind, "EOL ", 4);
  thdr_put32(h, kThdrOrder, 1);
  thdr_put32(h, kThdrFlags, t->tape_flags);
  thdr_put64(h, kThdrVolume, t->volume);
  thdr_put64(h, kThdrFile, t->file_no);
  const uint16_t no_name = 0;
  memcpy(h + kThdrNameLen, &no_name, 2);
  thdr_put_text(h, kThdrName, kThdrNameBytes, nullptr, 0);
  thdr_put_text(h, kThdrType, 8, nullptr, 0);
  thdr_put_text(h, kThdrExt, 8, nullptr, 0);
  thdr_put64(h, kThdrPages, 0);
  const int32_t rc = writehdr(t, h);
  // Set even when the write failed; only the return code tells the two apart.
  t->position = kPosEnd;
  return rc;
}

// Returns the number of marks written, not a code. They go out singly so that file_no counts just
// those that succeeded. A count of 2 also closes the device, even if a mark failed.
int32_t writeeof(HC_TPCB *t, int32_t count) {
  errno = 0;
  int32_t written = 0;
  for (; written < count; ++written) {
    if (tape_device_op(t->fd, MTWEOF, 1) != 0) {
      t->last_errno = errno_or_io();
      break;
    }
    ++t->file_no;
  }
  if (count == 2) close_tape_device(t);
  if (written > 0) t->position = kPosMark;
  return written;
}

// Steps over one mark at a time, so that after a failure file_no still reflects the steps that
// worked. A count of 0 moves nothing.
int32_t fwd_or_back_space_file(HC_TPCB *t, int64_t count) {
  int32_t rc = 0;
  const short op = count > 0 ? MTFSF : MTBSF;
  const int64_t steps = count > 0 ? count : -count;
  for (int64_t i = 0; i < steps; ++i) {
    rc = tape_device_op(t->fd, op, 1);
    if (rc != 0) break;
    t->file_no += count > 0 ? 1 : -1;
  }
  return rc;
}

int32_t fwd_space_record(HC_TPCB *t, int32_t count) { return tape_device_op(t->fd, MTFSR, count); }
int32_t back_space_record(HC_TPCB *t, int32_t count) { return tape_device_op(t->fd, MTBSR, count); }

// Moves by tape marks and stops just behind one, at the start of a tape file, or at the beginning
// of the tape if it had to rewind.
int32_t movemark(HC_TPCB *t, int64_t count) {
  if (t->lib_flags & kLibEolOwed) {
    writeend(t);
    // The head is now after the end-of-library header: nothing follows.
    if (count > 0) return kTapeFailed;
    // One more step back makes up for the header just written: a count of 0 becomes -1, which goes
    // back over the preceding mark and forward again, to stand in front of that header.
    --count;
  }
  errno = 0;
  int32_t rc;
  if (count < 0) {
    // Fewer marks lie behind the head than asked for, so the tape is rewound and the position
    // becomes kPosRewound, not kPosMark.
    if (t->file_no < -count) return hc_rewind(t, false, false);
    rc = fwd_or_back_space_file(t, count);
    // Spacing back stops in front of the mark, so one step forward crosses it again. From file 5,
    // a count of -2 goes to 3 and ends at 4.
    if (rc == 0) rc = fwd_or_back_space_file(t, 1);
  } else {
    rc = fwd_or_back_space_file(t, count);
  }
  if (rc != 0) {
    t->position = kPosError;
    t->last_errno = errno_or_io();
    return kTapeFailed;
  }
  t->position = kPosMark;
  return 0;
}

int32_t hc_rewind(HC_TPCB *t, bool unload, bool quiet) {
  // The owed header belongs at the present head position, so it must be written before the tape
  // moves.
  if (t->lib_flags & kLibEolOwed) writeend(t);
  tape_device_fsync(t->fd);
  if (!quiet) tape_log(104, t->device_path);
  errno = 0;
  if (tape_device_op(t->fd, unload ? MTOFFL : MTREW, 1) != 0) {
    // Saved before the message is logged, as logging may change errno.
    t->last_errno = errno_or_io();
    tape_log(106, t->device_path);
    t->position = kPosError;
    return kTapeFailed;
  }
  if (!quiet) tape_log(105, t->device_path);
  t->file_no = 0;
  t->position = kPosRewound;
  return 0;
}

// A mark that fails ends the loop, but the volume is still rewound, unloaded and closed; the error
// code of the rewind is not passed on.
void end_volume(HC_TPCB *t) {
  errno = 0;
  for (int i = 0; i < 2; ++i) {
    if (tape_device_op(t->fd, MTWEOF, 1) != 0) {
      t->last_errno = errno_or_io();
      break;
    }
    ++t->file_no;
    t->position = kPosMark;
  }
  // Unloaded before the close, so that the next open finds the next volume.
  hc_rewind(t, true, false);
  close_tape_device(t);
}

}  // namespace zyn::libio
