// Opening a tape library's device and changing its volumes: the
// operator is asked through the reply prompt to mount a volume, and
// answers with the first choice (go on) or the second (stop).
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "extio_task_log.h"
#include "options_display.h"
#include "options_message_vector.h"
#include "options_services.h"
#include "tape_block.h"

namespace zyn::libio {

namespace {

// Fetches numbered texts from message set 17, puts them to the operator, and repeats until a
// volume with an acceptable header is on the device. mountwrite and mountread work on the same
// control block: each closes the device before asking for a volume, then opens it again, rewinds,
// and writes or reads the header there. The outcome stays behind in kLibStopped, which a stop at a
// mount prompt sets and a successful mount clears.
constexpr int32_t kTapeMessages = 17;
constexpr size_t kPromptRoom = 200, kChoiceRoom = 50;
constexpr int32_t kChoices = 85;
constexpr int32_t kReplyGoOn = 0, kReplyStop = 1;

// A message that cannot be read leaves the text empty, which tape_log and ask_operator test for.
// The formatter gets room - 1 as its limit, and the last byte is ended by hand when it reports
// failure.
void format_tape_message(char *out, size_t room, int32_t number, va_list args) {
  out[0] = '\0';
  char *text = nullptr;
  int32_t length = 0;
  if (wkrread(kTapeMessages, number, &text, &length, nullptr) != 0 || !text || length <= 0) return;
  if (zyn::vfmt(out, static_cast<int32_t>(room) - 1, text, length, args) < 0) out[room - 1] = '\0';
}

// The prompt with the choices of message 85 after it, the first character
// of which marks each choice; that character is kept out of the prompt.
int32_t ask_operator(const char *prompt) {
  char choices[kChoiceRoom];
  tape_message(choices, sizeof choices, kChoices);
  // Should the choices begin with '/', a prompt naming /dev/nst0 is shown as ?dev?nst0, so that no
  // character of it starts a choice.
  const char marker = choices[0] ? choices[0] : '@';
  char menu[1 + kPromptRoom + kChoiceRoom];
  size_t at = 0;
  menu[at++] = marker;
  // At most 200 prompt characters follow the marker, which leaves room for 49 characters of
  // choices and the end: 1 + 200 + 49 + 1 = 251.
  for (const char *p = prompt; *p && at < 1 + kPromptRoom; ++p) menu[at++] = *p == marker ? '?' : *p;
  for (const char *p = choices; *p && at + 1 < sizeof menu; ++p) menu[at++] = *p;
  menu[at] = '\0';
  char reply[2] = {};
  // Stop is the answer unless a reply says otherwise, so a failed request never lets the mount go
  // on.
  int32_t result = kReplyStop;
  if (vurrqst(0, menu, "", reply, &result, sizeof reply) != 0) return kReplyStop;
  return result;
}

// out must have kPromptRoom bytes. The int64_t parameter widens the callers' 32-bit numbers, since
// variable arguments would not do so.
void volume_prompt(char *out, int32_t number, int64_t first, const char *path) {
  tape_message(out, kPromptRoom, number, first, path);
}

}  // namespace

void tape_message(char *out, size_t room, int32_t number, ...) {
  va_list args;
  va_start(args, number);
  format_tape_message(out, room, number, args);
  va_end(args);
}

void tape_log(int32_t number, ...) {
  char line[kPromptRoom];
  va_list args;
  va_start(args, number);
  format_tape_message(line, sizeof line, number, args);
  va_end(args);
  if (line[0]) zyn::extio::task_log("%s", line);
}

void tape_substitution(int32_t number, ...) {
  char text[kPromptRoom];
  va_list args;
  va_start(args, number);
  format_tape_message(text, sizeof text, number, args);
  va_end(args);
  wrmksub(1, text, static_cast<uint64_t>(strlen(text)));
}

int32_t open_tape_device(VC_PDI *pdi, int32_t *fd, bool read) {
  *fd = -1;
  const char *path = pdi && pdi->path ? pdi->path : "";
  bool read_only = false;
  int32_t d = tape_device_open(path, O_RDWR);
  if (d < 0) {
    d = tape_device_open(path, O_RDONLY);
    read_only = true;
  }
  if (d < 0) {
    // This is the errno of the read-only try, saved before later calls can change it.
    const int e = errno;
    if (e == EBUSY)
      tape_substitution(79, path);
    else
      tape_substitution(78, path, static_cast<int64_t>(e));
    return kTapeDeviceRefused;
  }
  if (read_only && !read) {
    tape_device_close(d);
    return kTapeProtected;
  }
  *fd = d;
  return 0;
}

void close_tape_device(HC_TPCB *t) {
  tape_device_close(t->fd);
  t->fd = -1;
}

// The caller fills t->thdr first, as hc_tape_write does with the next volume's number. t->volume
// keeps the old number until the new header is on the tape.
int32_t mountwrite(HC_TPCB *t) {
  char prompt[kPromptRoom];
  if (t->volume == 0)
    volume_prompt(prompt, 84, 1, t->device_path);
  else
    volume_prompt(prompt, 83, t->volume, t->device_path);
  for (;;) {
    close_tape_device(t);
    if (ask_operator(prompt) == kReplyStop) {
      t->lib_flags |= kLibStopped;
      tape_log(87, t->device_path);
      return kTapeWriteStopped;
    }
    int32_t fd = -1;
    int32_t rc = open_tape_device(t->pdi, &fd, false);
    if (rc == 0) {
      t->fd = fd;
      rc = hc_rewind(t, false, false);
      if (rc == 0) rc = writehdr(t, t->thdr);
      if (rc == 0) break;
    }
    // A failure to open, rewind or write the header is not returned but changes the next prompt,
    // so only a written header or a stop ends the loop.
    tape_message(prompt, sizeof prompt, rc == kTapeProtected ? 97 : 86, t->device_path);
  }
  t->position = kPosHeader;
  t->volume = static_cast<int32_t>(thdr_get64(t->thdr, kThdrVolume));
  t->file_no = static_cast<int32_t>(thdr_get64(t->thdr, kThdrFile));
  t->tape_flags = thdr_get32(t->thdr, kThdrFlags);
  t->lib_flags &= ~kLibStopped;
  t->last_errno = 0;
  return 0;
}

// With no_prompt the first turn tries the volume already on the device; later turns ask. A failed
// open returns at once, while an unsuitable volume leads to another prompt.
int32_t mountread(HC_TPCB *t, int32_t wanted, bool no_prompt) {
  char prompt[kPromptRoom];
  const int32_t first = t->position == kPosNoHeader ? 88 : wanted < 2 ? 90 : 89;
  volume_prompt(prompt, first, wanted, t->device_path);
  for (bool first_turn = true;; first_turn = false) {
    const bool asked = !(no_prompt && first_turn);
    if (asked) {
      close_tape_device(t);
      if (ask_operator(prompt) == kReplyStop) break;
    }
    if (t->fd < 0) {
      int32_t fd = -1;
      const int32_t rc = open_tape_device(t->pdi, &fd, true);
      if (rc != 0) return rc;
      t->fd = fd;
    }
    // The result of readhdr is dropped because the tests below go by t->position.
    if (hc_rewind(t, false, false) == 0) readhdr(t);
    // A volume may hold only the end-of-library header, when the one before
    // had no room left for it.
    const bool header = t->position == kPosHeader || (t->position == kPosEnd && t->volume == wanted);
    if (!header) {
      const int32_t next = t->position == kPosError      ? 91
                           : t->position == kPosNoHeader ? 92
                           : wanted < 2                  ? 90
                                                         : 93;
      volume_prompt(prompt, next, wanted, t->device_path);
      continue;
    }
    if (t->volume == wanted) {
      t->lib_flags &= ~kLibStopped;
      return 0;
    }
    // With volume 3 found and 2 wanted, going on returns 0 and leaves t->volume at 3. A stop here
    // is not final: it leads to the next mount prompt.
    if (asked) {
      const int32_t found = t->volume;
      tape_message(prompt, sizeof prompt, 94, static_cast<int64_t>(found), static_cast<int64_t>(wanted));
      if (ask_operator(prompt) == kReplyGoOn) {
        tape_log(95, static_cast<int64_t>(found), static_cast<int64_t>(wanted));
        t->lib_flags &= ~kLibStopped;
        return 0;
      }
    }
    volume_prompt(prompt, 90, wanted, t->device_path);
  }
  // Only a stop at the mount prompt gets here.
  t->lib_flags |= kLibStopped;
  tape_substitution(96, static_cast<int64_t>(wanted));
  return kTapeDeviceRefused;
}

}  // namespace zyn::libio
