// The server's log-on checks on worker threads (see logon_checks.h). The
// send/receive task prepares each check (the user and password in kernel
// text, the authentication server's name before an unqualified user, as
// the task manager's host log-on does) and hands out the verdict; the
// workers do nothing but the security extension's check, which makes an
// identity without making it current, and wipe the password. The task
// and the workers meet only under the pool's lock; a worker tells the
// task of a verdict by posting its gate from outside.
#include "logon_checks.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "credentials.h"
#include "host/worker_thread.h"
#include "hello_steps.h"
#include "host_text.h"
#include "logon_notes.h"
#include "outside_wardex.h"
#include "qkrn.h"
#include "rc_security.h"
#include "send_queue.h"
#include "send_receive.h"
#include "start_settings.h"
#include "tasks_services.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

constexpr int32_t kSlots = kLogonWorkers + kWaitingChecks;
constexpr int32_t kUserRoom = 64;  // of the user name kept for the link and the log

enum class Stage : int32_t { free, waiting, checking, done };

struct CheckSlot {
  Stage stage;
  SocketElement *element;  // null: given up
  CheckDone done;
  uint32_t address;
  uint64_t order;          // arrival
  char32_t *text;          // the credential's kernel texts, one after the other
  int64_t text_bytes;
  WardexCredential credential;
  WardexIdentity *identity;
  TKStatus status;
  char user[kUserRoom];    // host text
  int32_t user_length;
};

// When an address last had a check started, for the workers' choice.
struct Served {
  uint32_t address;
  uint64_t at;  // 0: the entry is free
};

// An address whose log-on was refused: its next check waits until then.
struct Hold {
  uint32_t address;
  int64_t until_ms;  // 0: the entry is free
};

struct LogonPool {
  TKPool *memory = nullptr;  // the pool's own kernel pool, which the workers may use
  std::mutex lock;
  std::condition_variable work;
  bool stopping = false;
  WardexExtension *security = nullptr;
  ExternalPostRecord post{};
  ECB *gate = nullptr;
  uint64_t arrivals = 0;
  uint64_t starts = 0;
  int64_t first_pause_ms = 0;  // TCPLOGONDELAY: how long a refused address waits at least
  std::atomic<int32_t> verdicts{0};  // slots done and not handed out yet
  CheckSlot slots[kSlots]{};
  Served served[kSlots]{};
  Hold holds[kSlots]{};
  WorkerThread workers[kLogonWorkers]{};
};

LogonPool *pool_of(AMCB *amcb) { return static_cast<LogonPool *>(amcb->logon_pool); }

TKPool *kernel_pool(AMCB *amcb) { return pool_of(amcb)->memory; }

uint64_t last_served(const LogonPool &p, uint32_t address) {
  for (const Served &s : p.served)
    if (s.at != 0 && s.address == address) return s.at;
  return 0;
}

void mark_served(LogonPool &p, uint32_t address) {
  Served *entry = &p.served[0];
  for (Served &s : p.served) {
    if (s.at != 0 && s.address == address) {
      entry = &s;
      break;
    }
    if (s.at < entry->at) entry = &s;
  }
  *entry = Served{address, ++p.starts};
}

// When the address's checks may start again; 0: now.
int64_t held_until(const LogonPool &p, uint32_t address, int64_t now) {
  for (const Hold &h : p.holds)
    if (h.until_ms > now && h.address == address) return h.until_ms;
  return 0;
}

void hold(LogonPool &p, uint32_t address, int64_t until, int64_t now) {
  Hold *entry = &p.holds[0];
  for (Hold &h : p.holds) {
    if (h.until_ms > now && h.address == address) {
      entry = &h;
      break;
    }
    if (h.until_ms < entry->until_ms) entry = &h;
  }
  *entry = Hold{address, until};
}

// The waiting check a worker takes next (under the lock): of the address
// served longest ago, the oldest; none of an address held back. -1 when
// none can start now; *wake then tells when one can (0: never by itself).
int32_t next_check(const LogonPool &p, int64_t now, int64_t *wake) {
  int32_t best = -1;
  uint64_t best_served = 0;
  *wake = 0;
  for (int32_t i = 0; i < kSlots; i++) {
    const CheckSlot &s = p.slots[i];
    if (s.stage != Stage::waiting) continue;
    if (const int64_t until = held_until(p, s.address, now); until != 0) {
      if (*wake == 0 || until < *wake) *wake = until;
      continue;
    }
    const uint64_t served = last_served(p, s.address);
    if (best < 0 || served < best_served || (served == best_served && s.order < p.slots[best].order)) {
      best = i;
      best_served = served;
    }
  }
  return best;
}

void wipe_text(CheckSlot &s) {
  if (s.text) wipe_credential(s.text, s.text_bytes);
}

void worker(void *argument) {
  auto *p = static_cast<LogonPool *>(argument);
  std::unique_lock<std::mutex> held(p->lock);
  for (;;) {
    if (p->stopping) return;
    int64_t wake = 0;
    const int32_t i = next_check(*p, monotonic_ms(), &wake);
    if (i < 0) {
      if (wake == 0)
        p->work.wait(held);
      else
        p->work.wait_until(held, std::chrono::steady_clock::time_point(std::chrono::milliseconds(wake)));
      continue;
    }
    CheckSlot &s = p->slots[i];
    s.stage = Stage::checking;
    mark_served(*p, s.address);
    held.unlock();
    WardexIdentity *identity = nullptr;
    const TKStatus status = p->security && p->security->create_identity
                                ? p->security->create_identity(p->security, &s.credential, &identity)
                                : SEC_E_BAD_REQUEST;
    wipe_text(s);
    held.lock();
    s.identity = status == TK_OK ? identity : nullptr;
    s.status = status;
    s.stage = Stage::done;
    // Held back at once, before the task hands the verdict out (which
    // lengthens the hold for an address that keeps failing): the other
    // worker must not take its next check meanwhile.
    if (status != TK_OK && p->first_pause_ms > 0) {
      const int64_t now = monotonic_ms();
      hold(*p, s.address, now + p->first_pause_ms, now);
    }
    p->verdicts.fetch_add(1, std::memory_order_release);
    held.unlock();
    if (p->post.post) p->post.post(p->post.zero, p->gate, 0);
    held.lock();
  }
}

void release_identity(WardexIdentity *identity) {
  if (identity && identity->release) identity->release(identity);
}

// Gives the slot back (in the task; its text is no worker's any more).
void free_slot(AMCB *amcb, CheckSlot &s) {
  if (s.text) {
    wipe_text(s);
    kernel_pool(amcb)->free(kernel_pool(amcb), s.text, static_cast<uint64_t>(s.text_bytes));
  }
  s = CheckSlot{};
}

// The pool and its workers, made on the first check; null when they
// cannot be had.
LogonPool *pool_for(AMCB *amcb) {
  if (LogonPool *p = pool_of(amcb)) return p;
  auto *kernel = static_cast<TKHandle *>(amcb->kernel ? amcb->kernel : Exported_TKHandle);
  if (!kernel || !kernel->load_extension || !kernel->create_pool) return nullptr;
  TKPoolAttr attributes{};
  TKPool *memory = kernel->create_pool(kernel, &attributes, nullptr, "zynrlnk log-on checks");
  if (!memory) return nullptr;
  void *room = memory->allocate(memory, sizeof(LogonPool), TK_ALLOC_ZERO);
  if (!room) {
    memory->release(memory);
    return nullptr;
  }
  auto *p = new (room) LogonPool;
  p->memory = memory;
  amcb->logon_pool = p;
  p->security = reinterpret_cast<WardexExtension *>(
      kernel->load_extension(kernel, U"wardex", 6, static_cast<TKJournal *>(amcb->journal)));
  p->gate = &amcb->gate;
  wtforev(&p->post, &amcb->gate);
  int32_t started = 0;
  for (WorkerThread &w : p->workers)
    if (start_worker_thread(&w, worker, p)) started++;
  if (started == 0 || !p->security) {
    end_logon_checks(amcb);
    return nullptr;
  }
  return p;
}

// The kernel text of session text at `out` (room for `room` characters);
// the characters written, or -1.
int64_t kernel_chars(AMCB *amcb, const char *text, int32_t length, char32_t *out, int64_t room) {
  if (length == 0) return 0;
  auto *pipeline = static_cast<TKConverter *>(amcb->to_kernel_text);
  if (!pipeline) {
    if (length > room) return -1;
    for (int32_t i = 0; i < length; i++) out[i] = static_cast<unsigned char>(text[i]);
    return length;
  }
  uint64_t written = 0;
  if (pipeline->transcode(pipeline, text, static_cast<uint64_t>(length), out, static_cast<uint64_t>(room) * 4,
                          &written, 0) != TK_OK ||
      written % 4 != 0 || written / 4 > static_cast<uint64_t>(room))
    return -1;
  return static_cast<int64_t>(written / 4);
}

// Host text into kernel text through the session encoding.
int64_t host_kernel_chars(AMCB *amcb, const char *text, int32_t length, char32_t *out, int64_t room) {
  char session[kCredentialRoom * 2];
  int32_t used = 0;
  if (length > kCredentialRoom || !recode(text, length, session, sizeof session, &used, true)) return -1;
  const int64_t n = kernel_chars(amcb, session, used, out, room);
  wipe_credential(session, sizeof session);
  return n;
}

bool qualified(const char *user, int32_t length) {
  return memchr(user, '\\', static_cast<size_t>(length)) || memchr(user, '/', static_cast<size_t>(length));
}

// The credential of "user.password" in kernel text in the slot, behind the
// authentication server's name when the user names none. False when the
// text names no user and password, or cannot be converted.
bool prepare(AMCB *amcb, CheckSlot &s, const char *text, int32_t length) {
  int32_t user_length = 0, password_length = 0;
  const char *password = nullptr;
  if (!split_credential(text, length, &user_length, &password, &password_length) || user_length > kUserRoom)
    return false;
  memcpy(s.user, text, static_cast<size_t>(user_length));
  s.user_length = user_length;

  char server[kSettingRoom];
  int32_t server_length = 0;
  if (!qualified(text, user_length) && !option_text("AUTHSERVER", server, &server_length)) server_length = 0;
  // Room for a multi-byte session encoding; a session character never
  // becomes more than one kernel character.
  const int64_t room = 2 * (int64_t{server_length} + user_length + password_length) + 2;
  s.text_bytes = room * 4;
  s.text = static_cast<char32_t *>(kernel_pool(amcb)->allocate(kernel_pool(amcb), static_cast<uint64_t>(s.text_bytes),
                                                                TK_ALLOC_ZERO));
  if (!s.text) return false;
  int64_t at = 0;
  if (server_length > 0) {
    const int64_t n = host_kernel_chars(amcb, server, server_length, s.text, room);
    if (n < 0) return false;
    at = n;
    s.text[at++] = U'\\';
  }
  const int64_t user = host_kernel_chars(amcb, text, user_length, s.text + at, room - at);
  if (user <= 0) return false;
  const int64_t pass = host_kernel_chars(amcb, password, password_length, s.text + at + user, room - at - user);
  if (pass <= 0) return false;
  s.credential.user = s.text;
  s.credential.user_length = at + user;
  s.credential.password = s.text + at + user;
  s.credential.password_length = pass;
  return true;
}

// An address whose log-on was refused is held back for its delay: its next
// check starts only then, so that a peer that does not wait for its answers
// gains nothing.
void hold_back(AMCB *amcb, uint32_t address) {
  LogonPool *p = pool_of(amcb);
  const int64_t pause = p ? logon_pause(amcb, address) : 0;
  if (pause <= 0) return;
  const int64_t now = monotonic_ms();
  std::lock_guard<std::mutex> locked(p->lock);
  hold(*p, address, now + pause, now);
}

// The verdict of a finished check, handed to its hello.
void hand_out(AMCB *amcb, SocketElement *e, CheckDone done, Verdict verdict, WardexIdentity *identity,
              const char *user, int32_t user_length) {
  e->logon_check = nullptr;
  if (e->state == kReceiveLogonCheck) e->state = kReceiveHello;
  QLNK *link = e->link;
  if (verdict == Verdict::accepted && link) {
    forget_user(link);
    link->user_flags |= kUserVerified;
    keep_short_name(link, user, user_length);
    link->user_identity = identity;
    identity = nullptr;
  }
  release_identity(identity);
  const uint32_t address = e->peer_address;
  if (verdict != Verdict::accepted) note_failed_logon(amcb, address, user, user_length, verdict == Verdict::unchecked);
  done(amcb, e, verdict);  // a refusal counts against the address there
  if (verdict == Verdict::refused) hold_back(amcb, address);
}

// The verdict of a check whose peer left while it ran: a refusal still
// counts against the address, and is told.
void unseen_verdict(AMCB *amcb, uint32_t address, Verdict verdict, const char *user, int32_t user_length) {
  if (verdict != Verdict::refused) return;
  note_failed_logon(amcb, address, user, user_length, false);
  refusal_delay(amcb, address);
  hold_back(amcb, address);
}

}  // namespace

void check_logon(AMCB *amcb, SocketElement *e, const char *text, int32_t length, CheckDone done) {
  if (amcb->trace_flags & kTraceCalls) vqtdlog(amcb->trace_record, "TCP-vqtzsec().%n");
  LogonPool *p = pool_for(amcb);
  CheckSlot fresh{};
  if (!p || !prepare(amcb, fresh, text, length)) {
    const CheckDone how = done;
    char user[kUserRoom];
    const int32_t user_length = fresh.user_length;
    memcpy(user, fresh.user, static_cast<size_t>(user_length));
    free_slot(amcb, fresh);
    hand_out(amcb, e, how, Verdict::refused, nullptr, user, user_length);
    return;
  }
  fresh.stage = Stage::waiting;
  fresh.element = e;
  fresh.done = done;
  fresh.address = e->peer_address;
  // A slot for it: a free one, else the newest waiting check of the
  // address with most waiting, when that address has more than this one.
  CheckSlot evicted{};
  bool placed = false;
  {
    std::lock_guard<std::mutex> held(p->lock);
    fresh.order = ++p->arrivals;
    p->first_pause_ms = amcb->logon_delay_ms;
    int32_t free_at = -1;
    for (int32_t i = 0; i < kSlots && free_at < 0; i++)
      if (p->slots[i].stage == Stage::free) free_at = i;
    if (free_at < 0) {
      int32_t waiting[kSlots] = {};
      int32_t mine = 0;
      for (int32_t i = 0; i < kSlots; i++) {
        if (p->slots[i].stage != Stage::waiting) continue;
        if (p->slots[i].address == fresh.address) mine++;
        for (int32_t j = 0; j < kSlots; j++)
          if (p->slots[j].stage == Stage::waiting && p->slots[j].address == p->slots[i].address) waiting[i]++;
      }
      int32_t victim = -1;
      for (int32_t i = 0; i < kSlots; i++) {
        if (p->slots[i].stage != Stage::waiting || waiting[i] <= mine + 1) continue;
        if (victim < 0 || waiting[i] > waiting[victim] ||
            (waiting[i] == waiting[victim] && p->slots[i].order > p->slots[victim].order))
          victim = i;
      }
      if (victim >= 0) {
        evicted = p->slots[victim];
        p->slots[victim] = CheckSlot{};
        free_at = victim;
      }
    }
    if (free_at >= 0) {
      p->slots[free_at] = fresh;
      e->logon_check = &p->slots[free_at];
      placed = true;
    }
  }
  if (placed) {
    e->state = kReceiveLogonCheck;
    p->work.notify_one();
  } else {
    evicted = fresh;  // no room: this one goes unchecked
  }
  if (evicted.element) {
    SocketElement *gone = evicted.element;
    const CheckDone how = evicted.done;
    char user[kUserRoom];
    const int32_t user_length = evicted.user_length;
    memcpy(user, evicted.user, static_cast<size_t>(user_length));
    free_slot(amcb, evicted);
    hand_out(amcb, gone, how, Verdict::unchecked, nullptr, user, user_length);
  }
}

void finish_logon_checks(AMCB *amcb) {
  LogonPool *p = pool_of(amcb);
  if (!p || p->verdicts.load(std::memory_order_acquire) == 0) return;
  for (;;) {
    CheckSlot taken{};
    {
      std::lock_guard<std::mutex> held(p->lock);
      for (CheckSlot &s : p->slots) {
        if (s.stage != Stage::done) continue;
        taken = s;
        s = CheckSlot{};
        p->verdicts.fetch_sub(1, std::memory_order_relaxed);
        break;
      }
    }
    if (taken.stage != Stage::done) return;
    SocketElement *e = taken.element;
    WardexIdentity *identity = taken.identity;
    taken.identity = nullptr;
    const CheckDone how = taken.done;
    const Verdict verdict = taken.status == TK_OK && identity ? Verdict::accepted : Verdict::refused;
    char user[kUserRoom];
    const int32_t user_length = taken.user_length;
    memcpy(user, taken.user, static_cast<size_t>(user_length));
    const uint32_t address = taken.address;
    free_slot(amcb, taken);
    if (!e) {
      release_identity(identity);
      unseen_verdict(amcb, address, verdict, user, user_length);
      continue;
    }
    hand_out(amcb, e, how, verdict, identity, user, user_length);
  }
}

void drop_logon_check(SocketElement *e) {
  auto *slot = static_cast<CheckSlot *>(e->logon_check);
  e->logon_check = nullptr;
  AMCB *amcb = e->owner;
  LogonPool *p = amcb ? pool_of(amcb) : nullptr;
  if (!slot || !p) return;
  CheckSlot given_up{};
  {
    std::lock_guard<std::mutex> held(p->lock);
    if (slot->element != e) return;
    if (slot->stage == Stage::waiting) {
      given_up = *slot;
      *slot = CheckSlot{};
    } else {
      slot->element = nullptr;  // its verdict is dropped when it comes
    }
  }
  if (given_up.stage == Stage::waiting) free_slot(amcb, given_up);
}

void end_logon_checks(AMCB *amcb) {
  LogonPool *p = pool_of(amcb);
  if (!p) return;
  {
    std::lock_guard<std::mutex> held(p->lock);
    p->stopping = true;
  }
  p->work.notify_all();
  for (WorkerThread &w : p->workers) join_worker_thread(&w);
  for (CheckSlot &s : p->slots) {
    if (s.element) s.element->logon_check = nullptr;
    release_identity(s.identity);
    free_slot(amcb, s);
  }
  if (p->security) {
    auto *instance = reinterpret_cast<TKInstance *>(p->security);
    if (instance->release) instance->release(instance);
  }
  amcb->logon_pool = nullptr;
  TKPool *memory = p->memory;
  p->~LogonPool();
  memory->free(memory, p, sizeof(LogonPool));
  memory->release(memory);
}

}  // namespace zyn::rlink
