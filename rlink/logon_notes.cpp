// Rate-limited notes of refused partners (see logon_notes.h).
#include "logon_notes.h"

#include <cstdio>
#include <initializer_list>

#include "send_queue.h"
#include "send_receive.h"
#include "session_services.h"

namespace zyn::rlink {
namespace {

// Longest part of a user name shown; ShownUser adds 4 bytes for "..." and the terminating NUL.
constexpr int32_t kShownUser = 32;

struct Dotted {
  char text[16];
};

Dotted dotted(uint32_t address) {
  Dotted d{};
  snprintf(d.text, sizeof d.text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xff, (address >> 8) & 0xff,
           address & 0xff);
  return d;
}

// A user name as the log may show it: printable characters, cut.
struct ShownUser {
  char text[kShownUser + 4];
};

ShownUser shown_user(const char *user, int32_t length) {
  // Zeroed, so a name that fits is already terminated when the loop ends.
  ShownUser u{};
  if (length <= 0) {
    snprintf(u.text, sizeof u.text, "%s", "(none)");
    return u;
  }
  int32_t n = 0;
  for (int32_t i = 0; i < length && n < kShownUser; i++) {
    const auto c = static_cast<unsigned char>(user[i]);
    // Blanks, control characters and bytes from 0x7f up become '?', so a name with a line break in
    // it cannot split the log line.
    u.text[n++] = c > 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  }
  if (length > kShownUser) snprintf(u.text + n, sizeof u.text - static_cast<size_t>(n), "%s", "...");
  return u;
}

// True when a note may be written now; else it is counted as held back,
// and the clock is asked to come back at the interval's end.
bool may_note(AMCB *amcb, AMCB::NoteBudget &budget, int64_t now) {
  if (now >= budget.next_ms) {
    budget.next_ms = now + kNoteIntervalMs;
    return true;
  }
  // Only the first note held back asks for the deadline: next_ms stays put while notes are held,
  // so later ones would ask for the same time. The callers set held back to 0, after they have
  // used the count.
  if (budget.held++ == 0) note_deadline(amcb, budget.next_ms);
  return false;
}

void logon_line(AMCB *amcb, const AMCB::LastRefusal &last, int32_t more) {
  const Dotted from = dotted(last.address);
  const char *how = last.unchecked ? "refused unchecked, no check being free," : "refused";
  if (more > 0)
    vqtzlog(amcb, "vqtcp: log-on of user %s from %s %s; %d more log-ons refused since the last note.", last.user,
            from.text, how, more);
  else
    vqtzlog(amcb, "vqtcp: log-on of user %s from %s %s.", last.user, from.text, how);
}

void startup_line(AMCB *amcb, const AMCB::LastRefusal &last, int32_t more) {
  const Dotted from = dotted(last.address);
  if (more > 0)
    vqtzlog(amcb,
            "vqtcp: connection from %s refused: %d of its connections and %d in all have not logged on; %d more "
            "connections refused since the last note.",
            from.text, last.from_address, last.total, more);
  else
    vqtzlog(amcb, "vqtcp: connection from %s refused: %d of its connections and %d in all have not logged on.",
            from.text, last.from_address, last.total);
}

}  // namespace

void note_failed_logon(AMCB *amcb, uint32_t address, const char *user, int32_t user_length, bool unchecked) {
  // Recorded before the budget is asked, since a note held back is later written from here by
  // flush_notes; each refusal overwrites the one before.
  AMCB::LastRefusal &last = amcb->last_logon_refusal;
  last.address = address;
  last.unchecked = unchecked;
  snprintf(last.user, sizeof last.user, "%s", shown_user(user, user_length).text);
  if (!may_note(amcb, amcb->logon_notes, monotonic_ms())) return;
  // This refusal is not in held, so the count is passed whole. With refusals at 0, 3000, 7000 and
  // 10000 ms after a quiet spell, the first is written, two are held, and the fourth reports 2
  // more.
  logon_line(amcb, last, amcb->logon_notes.held);
  amcb->logon_notes.held = 0;
}

void note_startup_refusal(AMCB *amcb, uint32_t address, int32_t from_address, int32_t total) {
  AMCB::LastRefusal &last = amcb->last_startup_refusal;
  last.address = address;
  last.from_address = from_address;
  // Both counts are kept as they stood at this refusal, so a line written later still shows them.
  last.total = total;
  if (!may_note(amcb, amcb->startup_notes, monotonic_ms())) return;
  startup_line(amcb, last, amcb->startup_notes.held);
  amcb->startup_notes.held = 0;
}

// The earlier end of the two intervals, counting only a kind that has notes held back.
int64_t notes_deadline(const AMCB *amcb) {
  int64_t at = 0;
  for (const AMCB::NoteBudget *b : {&amcb->logon_notes, &amcb->startup_notes})
    if (b->held > 0 && (at == 0 || b->next_ms < at)) at = b->next_ms;
  return at;
}

void flush_notes(AMCB *amcb, int64_t now) {
  // The last note held back stands for the others.
  if (amcb->logon_notes.held > 0 && now >= amcb->logon_notes.next_ms) {
    // One of those held is the refusal the line itself names: with 2 held, it reports 1 more.
    const int32_t more = amcb->logon_notes.held - 1;
    amcb->logon_notes.held = 0;
    // The line written here opens a new interval, just as one written at once does.
    amcb->logon_notes.next_ms = now + kNoteIntervalMs;
    logon_line(amcb, amcb->last_logon_refusal, more);
  }
  // Each kind has its own budget, so a run of failed log-ons does not delay notes of refused
  // connections.
  if (amcb->startup_notes.held > 0 && now >= amcb->startup_notes.next_ms) {
    const int32_t more = amcb->startup_notes.held - 1;
    amcb->startup_notes.held = 0;
    amcb->startup_notes.next_ms = now + kNoteIntervalMs;
    startup_line(amcb, amcb->last_startup_refusal, more);
  }
}

}  // namespace zyn::rlink
