// A partner session started as a job on a grid: the grid extension runs
// the user's command, with this machine's name, the session listener's
// port and the client number as its last three words, on a machine that
// offers the resource asked for; the task waits until the job runs, and
// the machine's name becomes the link's remote name.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base_gcb.h"
#include "nls.h"
#include "rc_nls.h"
#include "memory_pool.h"
#include "memory_services.h"
#include "outside_gridjob.h"
#include "partner_sessions.h"
#include "pending_routines.h"
#include "rc_comms.h"
#include "rc_common.h"
#include "trace.h"

namespace zyn::rlink {
namespace {

// Room for what follows the command and the local name: three blanks, up to 10 digits from "%u"
// and up to 11 characters from "%d" make 24, so 26 covers the widest port and client number.
constexpr int32_t kCommandExtra = 26;

struct Keyword {
  const char *name;
  const char **value;
  int32_t *length;
};

// Folds `a` alone, so `b` must already be in upper case; the caller also guarantees that n bytes
// of `a` can be read.
bool same_caseless(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

// The keyword's value: after its "=", up to the next ";" or the end.
// Absent (false) when the keyword or its "=" is missing.
bool keyword_value(const char *text, int32_t length, const char *keyword, const char **value, int32_t *value_length) {
  const auto n = static_cast<int32_t>(strlen(keyword));
  for (int32_t i = 0; i + n <= length; i++) {
    if (!same_caseless(text + i, keyword, static_cast<size_t>(n))) continue;
    // The bound is tested first, because a keyword that ends the text has no byte after it to
    // compare with "=". The first occurrence decides: without its "=" the search ends there.
    if (i + n >= length || text[i + n] != '=') return false;
    // The value stays a slice of the caller's text, neither copied nor terminated. In
    // "RESOURCE=linux;JOBNAME=x" the keyword is found at 0 with n = 8, so from = 9, to stops at
    // the ";" at 14, and the length is 5.
    const int32_t from = i + n + 1;
    int32_t to = from;
    while (to < length && text[to] != ';') to++;
    *value = text + from;
    *value_length = to - from;
    return true;
  }
  return false;
}

// Loads the extension on first use and keeps it in the AMCB. A failed load leaves null there, so
// the next call tries again.
GridjobExtension *grid_extension(AMCB *amcb) {
  if (amcb->grid_extension) return static_cast<GridjobExtension *>(amcb->grid_extension);
  auto *kernel = static_cast<TKHandle *>(amcb->kernel);
  if (!kernel || !kernel->load_extension) return nullptr;
  amcb->grid_extension = kernel->load_extension(kernel, U"gridjob", 7, static_cast<TKJournal *>(amcb->journal));
  return static_cast<GridjobExtension *>(amcb->grid_extension);
}

MemoryPool *pool_of(AMCB *amcb) { return static_cast<MemoryPool *>(amcb->pool); }

// Substituted characters count as success: a text with characters the target cannot express still
// goes through.
bool converted(TKStatus st) { return st == TK_OK || st == NLS_S_CONVERTED || st == NLS_S_SUBSTITUTED; }

// Texts in kernel text through the AMCB's transcoder, appended piece by
// piece to a buffer sized for them.
struct Wide {
  TranscodePipeline *to_kernel = nullptr;
  char32_t *text = nullptr;
  int64_t bytes = 0;
  int64_t length = 0;  // characters
  bool append(const char *piece, int32_t n) {
    if (n <= 0) return true;
    // Counts one 4-byte character for each input byte, before anything is written. A buffer made
    // for 10 characters has 44 bytes, so a piece that would bring the count to 12 is refused.
    if (!to_kernel || (length + n) * 4 > bytes) return false;
    uint64_t written = 0;
    const uint64_t room = static_cast<uint64_t>(bytes - length * 4);
    if (!converted(to_kernel->transcode(to_kernel, piece, static_cast<uint64_t>(n), text + length, room, &written, 0)) ||
        written > room)
      return false;
    length += static_cast<int64_t>(written / 4);
    return true;
  }
  bool append(const char *piece) { return append(piece, static_cast<int32_t>(strlen(piece))); }
};

// Allocates one character more than asked for. The size is kept in `bytes`, which both append's
// bound and free_wide's release depend on, so it must not change afterwards.
bool make_wide(AMCB *amcb, Wide *w, int64_t characters) {
  w->to_kernel = static_cast<TranscodePipeline *>(amcb->to_kernel_text);
  w->bytes = 4 * (characters + 1);
  w->text = static_cast<char32_t *>(vmalloc_handler(pool_of(amcb), static_cast<uint64_t>(w->bytes), WM_ZERO | WM_NOWAIT));
  return w->text != nullptr;
}

// Works on a Wide that was never allocated and may be called twice, since the reset leaves a null
// text; vqtzgs relies on this when one of its three allocations fails.
void free_wide(AMCB *amcb, Wide *w) {
  if (w->text) vmfree_handler(pool_of(amcb), w->text, static_cast<uint64_t>(w->bytes), 0);
  *w = Wide{};
}

// Makes a kernel event whose post reaches an ECB, so that wtgwait can wait for it. The ECB is
// cleared and tied to the record before the record's fields are read into the attributes. Returns
// null when the event cannot be made; otherwise the caller must release it.
TKEvent *event_for(AMCB *amcb, ECB *ecb, ExternalPostRecord *record, const char *name) {
  wtgclr(ecb);
  wtforev(record, ecb);
  ecb->flags |= ECB_EXTERNAL_POST;
  TKEventAttr attr{};
  attr.post_word0 = 0;
  attr.ecb = record->ecb;
  attr.post_routine = reinterpret_cast<TKPostRoutine>(record->post);
  auto *kernel = static_cast<TKHandle *>(amcb->kernel);
  TKEvent *event = kernel && kernel->create_event
                       ? kernel->create_event(kernel, &attr, static_cast<TKJournal *>(amcb->journal), name)
                       : nullptr;
  return event;
}

// The execution host's name, from kernel text into the link's remote name
// (`name`, kHostNameRoom + 1 bytes).
int32_t take_host(AMCB *amcb, QLNK *link, const char32_t *host, int64_t host_length, char *name) {
  auto *from_kernel = static_cast<TranscodePipeline *>(amcb->from_kernel_text);
  // These checks and the conversion come before any store into the link, so a failure leaves its
  // names as they were.
  if (!from_kernel || !host || host_length <= 0 || host_length > kHostNameRoom) return RC_RLINK_NO_NAME;
  uint64_t made = 0;
  if (!converted(from_kernel->transcode(from_kernel, host, static_cast<uint64_t>(4 * host_length), name, kHostNameRoom,
                                        &made, 0)) ||
      made == 0 || made > kHostNameRoom)
    return RC_RLINK_NO_NAME;
  name[made] = '\0';
  memset(link->host_name, 0, sizeof link->host_name);
  memcpy(link->host_name, name, made);
  // A name longer than remote_text is cut there, while host_name receives all of it. The grid
  // specification is read from remote_text too, so this overwrites it: the slices in a
  // GridSpecification must not be used afterwards.
  const size_t kept = made < sizeof link->remote_text ? made : sizeof link->remote_text;
  memset(link->remote_text, ' ', sizeof link->remote_text);
  memcpy(link->remote_text, name, kept);
  link->remote_length = static_cast<int16_t>(kept);
  return 0;
}

}  // namespace

// RESOURCE is required and must not be empty; WORKLOAD and JOBNAME may be missing, which leaves
// their pointers null. The results point into `text`, which must outlive `out`.
int32_t read_grid_specification(const char *text, int32_t length, GridSpecification *out) {
  *out = GridSpecification{};
  if (!text || length <= 0) return RC_RLINK_NO_RESOURCE;
  if (!keyword_value(text, length, "RESOURCE", &out->resource, &out->resource_length) || out->resource_length == 0) {
    *out = GridSpecification{};
    return RC_RLINK_NO_RESOURCE;
  }
  if (!keyword_value(text, length, "WORKLOAD", &out->workload, &out->workload_length)) out->workload = nullptr;
  if (!keyword_value(text, length, "JOBNAME", &out->job_name, &out->job_name_length)) out->job_name = nullptr;
  return 0;
}

// Gives up the job and its end event. The pointers are cleared, so a repeated call does nothing
// more. The job goes before the event, which was handed to the grid at launch.
void drop_grid_job(AMCB *amcb, QLNK *link) {
  auto *grid = static_cast<GridjobExtension *>(amcb ? amcb->grid_extension : nullptr);
  if (link->job && grid) grid->release(grid, link->job, 0);
  link->job = nullptr;
  if (auto *event = static_cast<TKEvent *>(link->grid_end_event)) event->release(event);
  link->grid_end_event = nullptr;
  // Cleared just when it points at this link's own end ECB; another wait stored there is left
  // alone.
  if (link->grid_wait == &link->grid_ended) link->grid_wait = nullptr;
}

}  // namespace zyn::rlink

using namespace zyn::rlink;

// Starts the job and blocks until it runs or ends. On success the link keeps the job and its end
// event until drop_grid_job; failures after the events are made go through `fail`, which gives
// back both.
extern "C" int32_t vqtzgs(AMCB *amcb, QLNK *link) {
  if (!amcb || !link || !link->element) return RC_INVALID_VALUE;
  GridjobExtension *grid = grid_extension(amcb);
  if (!grid) return RC_RLINK_NO_GRID;
  // A job left from an earlier start must go first, because event_for clears and reuses the same
  // ECBs.
  drop_grid_job(amcb, link);
  TKEvent *started = event_for(amcb, &link->grid_started, &link->grid_start_post, "grid job runs");
  TKEvent *ended = event_for(amcb, &link->grid_ended, &link->grid_end_post, "grid job ended");
  // From here drop_grid_job releases the end event, while the start event stays a local that this
  // function must release itself.
  link->grid_end_event = ended;
  // Captures `started` by reference, so setting it to null after its release keeps a later failure
  // from releasing it twice.
  auto fail = [&](int32_t rc) {
    if (started) started->release(started);
    drop_grid_job(amcb, link);
    return rc;
  };
  if (!started || !ended) return fail(RC_RLINK_NO_NAME);
  if (take_client_number(amcb, link->element) == 0) return fail(RC_NOT_AVAILABLE);
  const char *command = static_cast<const char *>(link->spawn_request);
  if (!command) return fail(RC_RLINK_NO_START_COMMAND);
  GridSpecification spec;
  // Brings the length into the range of remote_text; a negative one becomes 0, which
  // read_grid_specification answers with RC_RLINK_NO_RESOURCE.
  const int32_t spec_length = link->remote_length < 0 ? 0
                              : link->remote_length > static_cast<int32_t>(sizeof link->remote_text)
                                  ? static_cast<int32_t>(sizeof link->remote_text)
                                  : link->remote_length;
  if (int32_t rc = read_grid_specification(link->remote_text, spec_length, &spec); rc != 0) return fail(rc);

  const char *local = amcb->local_name ? amcb->local_name : "localhost";
  // 9 is the length of "localhost", the name used when the AMCB has none.
  const auto local_length = static_cast<int32_t>(amcb->local_name ? amcb->local_name_length : 9);
  char port[16], client[16];
  snprintf(port, sizeof port, "%u", amcb->session_port);
  snprintf(client, sizeof client, "%d", link->element->client_number);
  const auto command_length = static_cast<int32_t>(strlen(command));
  Wide line, expression, name;
  // The 4 is the length of " && ". With a command of 20 bytes and a local name of 9, the line gets
  // 20 + 9 + 26 = 55 characters, hence 4 * 56 = 224 bytes.
  bool ok = make_wide(amcb, &line, command_length + local_length + kCommandExtra) &&
            make_wide(amcb, &expression, spec.resource_length + 4 + spec.workload_length) &&
            (!spec.job_name || make_wide(amcb, &name, spec.job_name_length));
  if (!ok) {
    free_wide(amcb, &line), free_wide(amcb, &expression), free_wide(amcb, &name);
    return fail(RC_NOMEM);
  }
  // Command "run" on "localhost" with port 5000 and client 7 gives "run localhost 5000 7";
  // resource "linux" with workload "batch" gives "linux && batch".
  ok = line.append(command, command_length) && line.append(" ") && line.append(local, local_length) &&
       line.append(" ") && line.append(port) && line.append(" ") && line.append(client) &&
       expression.append(spec.resource, spec.resource_length) &&
       (!spec.workload || (expression.append(" && ") && expression.append(spec.workload, spec.workload_length))) &&
       (!spec.job_name || name.append(spec.job_name, spec.job_name_length));
  int32_t rc = ok ? 0 : RC_RLINK_NO_NAME;
  const char32_t *host = nullptr;
  int64_t host_length = 0;
  if (rc == 0) {
    const TKStatus launched =
        grid->launch(grid, line.text, line.length, expression.text, expression.length, spec.job_name ? name.text : nullptr,
                     spec.job_name ? name.length : 0, &host, &host_length, started, ended, &link->job,
                     static_cast<TKJournal *>(amcb->journal));
    // Two refusals keep a reason of their own, no machine and a full grid; other launch failures
    // become RC_RLINK_SERVICE_REFUSED.
    rc = launched == 0                  ? 0
         : launched == RC_GRID_NO_MACHINE ? RC_RLINK_GRID_NO_MACHINE
         : launched == RC_GRID_FULL       ? RC_RLINK_GRID_FULL
                                          : RC_RLINK_SERVICE_REFUSED;
  }
  if (rc == 0) {
    // Waiting for one of two events keeps a job that ends before it runs from blocking the task
    // forever.
    ECB *events[2] = {&link->grid_started, &link->grid_ended};
    int32_t index = 0;
    rc = wtgwait(&index, 1, 2, events);
    // The wait also succeeds when just the end was posted, so the start ECB is tested itself: a
    // job that ended without a start counts as refused.
    if (rc == 0 && !link->grid_started.posted) rc = RC_RLINK_SERVICE_REFUSED;
  }
  started->release(started);
  started = nullptr;
  free_wide(amcb, &line), free_wide(amcb, &expression), free_wide(amcb, &name);
  if (rc != 0) return fail(rc);
  char host_name[kHostNameRoom + 1] = {};
  // The job already runs here, so a host name that cannot be taken makes `fail` release it again.
  if (rc = take_host(amcb, link, host, host_length, host_name); rc != 0) return fail(rc);
  if (amcb->trace_flags) vqtdlog(amcb->trace_record, "TCP-vqtzgs(): host %s.", host_name);
  // Set last, so that a failed start never leaves the link waiting on a job it has dropped.
  link->grid_wait = &link->grid_ended;
  return 0;
}
