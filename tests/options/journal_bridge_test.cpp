// The kernel journal bridge on the stand-in kernel and its national-language
// extension: the journal object and its registration, reports queued,
// delivered to a sink and passed to a tee, the dump into the running task's
// current entry and history, failures forced through the kernel's QKRN_FAIL
// rules, and kernel threads reporting while the task dumps.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "journal_bridge.h"
#include "kernel_loader.h"
#include "kernelhelp.h"
#include "memory_services.h"
#include "nls.h"
#include "output_fixture.h"
#include "process.h"
#include "rc_kernel.h"
#include "rc_nls.h"
#include "rc_util.h"
#include "recording_journal.h"
#include "util_services.h"

namespace zyntest {
namespace {

using zyn::options::JournalObject;
using zyn::options::RcEntry;
using zyn::options::ReturnCodeBlock;

constexpr int32_t kJournalBit30 = 0x40000000;

// A sink that records what it is given and fails from its n-th write on.
struct RecordingSink {
  TKSink pub{};
  std::mutex guard;
  std::vector<std::u32string> texts;
  std::vector<int32_t> levels;
  std::atomic<int> writes{0};
  int fail_from = 0;  // 0: never
  RecordingSink() {
    pub.tag = TK_TAG;
    pub.kind = TK_KIND_SINK;
    pub.write = write;
  }
  static TKStatus write(TKSink *s, const char32_t *text, uint64_t len, int32_t level) {
    auto *self = reinterpret_cast<RecordingSink *>(s);
    const int n = ++self->writes;
    std::lock_guard<std::mutex> lock(self->guard);
    self->texts.emplace_back(text, len);
    self->levels.push_back(level);
    return self->fail_from && n >= self->fail_from ? TK_E_INVALID : TK_OK;
  }
};

class JournalBridge : public OutputFixture {
 protected:
  TKHandle *h = nullptr;
  VM_GCB vm{};
  TranscodingBlock tb{};
  TranscodePipeline *to_session = nullptr;
  std::vector<TKJournal *> journals;

  void SetUp() override {
    OutputFixture::SetUp();
    std::string message;
    h = boot_kernel({{"TKPATH", root_dir()}}, &message);
    ASSERT_NE(h, nullptr) << message;
    ASSERT_NE(h->nls, nullptr) << "the installation root's lxloc";
    gcb.tk_handle = h;
    gcb.vm_gcb = &vm;
    vminitbc();
    auto *nls = nls_extension(h);
    to_session = nls->NLSTPCreateFromTKChar(nls, static_cast<int32_t>(nls->session_encoding), 0, nullptr);
    ASSERT_NE(to_session, nullptr);
    tb.kernel_transcoders[kTranscoderKernelToSession] = to_session;
    gcb.transcoding_block = &tb;
    ASSERT_EQ(wrinit(), 0);
  }
  void TearDown() override {
    kernel_set_fail("");
    for (TKJournal *j : journals) j->release(j);
    if (gcb.rc_block) wrterm();
    if (to_session) to_session->release(to_session);
    if (h) h->destroy(h);
    OutputFixture::TearDown();
  }
  TKJournal *make(const char *name = "test journal", TKJournal *parent = nullptr) {
    TKJournal *j = wrjnlc(parent, name);
    if (j) journals.push_back(j);
    return j;
  }
  void destroy(TKJournal *j) {
    std::erase(journals, j);
    EXPECT_EQ(j->release(j), TK_OK);
  }
  zyn::options::ReturnCodeService *service() { return static_cast<zyn::options::ReturnCodeService *>(gcb.rc_block); }
  ReturnCodeBlock *block() { return zyn::options::rc_block_of(nullptr); }
  static JournalObject *object(TKJournal *j) { return reinterpret_cast<JournalObject *>(j); }
  static int queued(TKJournal *j) {
    int n = 0;
    for (auto *node = object(j)->head; node; node = node->next) ++n;
    return n;
  }
  // The kernel's own text of a status, as ASCII.
  std::string status_text(int32_t status) {
    char32_t out[1024];
    uint64_t n = 0;
    TKFormatter *f = service()->formatter;
    EXPECT_EQ(f->status_to_buf(f, status, out, 1023, &n, nullptr), TK_OK);
    return std::string(out, out + n);
  }
  // Value 0 of a view (null: the current entry), without its zero byte.
  static std::string text(void *view) {
    const char *a = nullptr;
    int32_t n = 0;
    if (wrgtsub(view, 0, &a, &n) != 0) return "<none>";
    std::string s(a, static_cast<size_t>(n));
    EXPECT_TRUE(!s.empty() && s.back() == '\0') << "the text is stored with its zero byte";
    if (!s.empty()) s.pop_back();
    return s;
  }
  static TKStatus status(TKJournal *j, int32_t level, int32_t code) { return tklStatusToJnl(j, level, code); }
};

TEST_F(JournalBridge, ObjectIsAKernelJournalAndRegistered) {
  char name[] = "bridge one";
  TKJournal *j = make(name);
  ASSERT_NE(j, nullptr);
  JournalObject *o = object(j);
  EXPECT_EQ(j->tag, TK_TAG);
  ASSERT_NE(j->name, nullptr);
  EXPECT_NE(j->name, name) << "the name is a copy";
  EXPECT_STREQ(j->name, "bridge one");
  name[0] = 'X';
  EXPECT_STREQ(j->name, "bridge one");
  const void *ops[] = {reinterpret_cast<void *>(j->release),  reinterpret_cast<void *>(j->flush),
                       reinterpret_cast<void *>(j->message_to_buf), reinterpret_cast<void *>(j->message_to_jnl),
                       reinterpret_cast<void *>(j->status_to_buf), reinterpret_cast<void *>(j->status_to_jnl),
                       reinterpret_cast<void *>(j->concat), reinterpret_cast<void *>(j->tee),
                       reinterpret_cast<void *>(j->has_data), reinterpret_cast<void *>(j->config)};
  for (const void *op : ops) EXPECT_NE(op, nullptr);
  EXPECT_EQ(j->reserved12, nullptr);
  EXPECT_EQ(j->reserved13, nullptr);
  EXPECT_EQ(o->mark, 0x66666666u);
  EXPECT_EQ(reinterpret_cast<void *>(o->dump), reinterpret_cast<void *>(&wrjnlDumpToList));
  EXPECT_EQ(service()->dump_routine, reinterpret_cast<void *>(&wrjnlDumpToList));
  EXPECT_TRUE(zyn::options::journal_sane(o));
  ASSERT_EQ(o->registered, 1);
  TKRegObject *r = service()->registry;
  TKRegRecord *rec = r->lookup(r, o->registration_id, 0);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->object, o);
  TKJournal *unnamed = make(nullptr);
  ASSERT_NE(unnamed, nullptr) << "a name is not needed";
  EXPECT_EQ(unnamed->name, nullptr);
  const int32_t id = o->registration_id;
  destroy(j);
  EXPECT_EQ(r->lookup(r, id, 0), nullptr) << "destroying unregisters it";
}

TEST_F(JournalBridge, ConcatenationIsNotSupported) {
  TKJournal *j = make();
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->concat(j, nullptr), TK_E_UNSUPPORTED);
  EXPECT_EQ(j->concat(j, j), TK_E_UNSUPPORTED);
}

// Creation failures, forced in the kernel: nothing is left, and a lack of
// storage for the object reaches the parent journal at level 4.
TEST_F(JournalBridge, CreationFailuresLeaveNothing) {
  struct Case {
    const char *rule;
    bool parent_told_nomem;
  } const cases[] = {{"pool:zyn journal", true}, {"alloc:zyn journal@1", true}, {"mutex:zyn journal", true},
                     {"alloc:zyn journal@2", true}};
  for (const Case &c : cases) {
    RecordingJournal parent;
    ASSERT_EQ(kernel_set_fail(c.rule), TK_OK);
    EXPECT_EQ(wrjnlc(parent.journal(), "named"), nullptr) << c.rule;
    kernel_set_fail("");
    ASSERT_FALSE(parent.reports.empty()) << c.rule;
    EXPECT_EQ(parent.reports.back().level, 4) << c.rule;
    EXPECT_EQ(parent.reports.back().status, TK_E_NOMEM) << c.rule;
  }
  // A registry that cannot register: the object is destroyed again.
  TKRegObject fake = *service()->registry;
  TKRegObject *real = service()->registry;
  fake.register_object = [](TKRegObject *, void *) -> TKRegRecord * { return nullptr; };
  service()->registry = &fake;
  RecordingJournal parent;
  EXPECT_EQ(wrjnlc(parent.journal(), "named"), nullptr);
  service()->registry = real;
  ASSERT_EQ(parent.reports.size(), 1u);
  EXPECT_EQ(parent.reports[0].status, TK_E_NOMEM);
  EXPECT_EQ(parent.reports[0].level, 4);
}

TEST_F(JournalBridge, MessageOfAtMost1024CharactersIsQueuedCut) {
  TKJournal *j = make();
  ASSERT_NE(j, nullptr);
  for (uint64_t n : {uint64_t{1025}, uint64_t{5000}, UINT64_MAX}) {
    const std::u32string longer(1025, U'y');
    EXPECT_EQ(j->message_to_jnl(j, 2, longer.c_str(), n, nullptr), TK_E_MSGLONG) << n;
  }
  EXPECT_EQ(j->has_data(j), 0) << "nothing queued";
  EXPECT_EQ(j->message_to_jnl(j, 2, nullptr, 40, nullptr), TK_OK) << "no text: an empty report";
  ASSERT_EQ(queued(j), 1);
  EXPECT_EQ(object(j)->head->length, 0u);
  EXPECT_EQ(j->flush(j), TK_OK);
  std::u32string exact(1024, U'x');
  EXPECT_EQ(tklMessageToJnl(j, 2, exact.c_str(), uint64_t{1024}), TK_OK);
  ASSERT_EQ(queued(j), 1);
  const auto *node = object(j)->head;
  EXPECT_EQ(node->length, 1023u) << "cut to the node's capacity";
  EXPECT_EQ(node->text[1023], U'\0');
  EXPECT_EQ(node->status, TK_S_MSGREPORT);
  EXPECT_EQ(node->level, 2);
  EXPECT_EQ(j->has_data(j), 1);
}

TEST_F(JournalBridge, NoNodeNoReport) {
  TKJournal *j = make();
  ASSERT_NE(j, nullptr);
  ASSERT_EQ(kernel_set_fail("alloc:zyn journal"), TK_OK);
  EXPECT_EQ(status(j, 4, TK_E_INVALID), TK_E_NOMEM);
  EXPECT_EQ(tklMessageToJnl(j, 4, U"text", uint64_t{4}), TK_E_NOMEM);
  kernel_set_fail("");
  EXPECT_EQ(j->has_data(j), 0);
}

// Three reports A, B, C: C's text is the current value, A and B are the
// history (B with bit 30), and C with bit 30 is the code to return.
TEST_F(JournalBridge, DumpLeavesTheLastReportCurrentAndTheOthersInTheHistory) {
  TKJournal *j = make();
  ASSERT_NE(j, nullptr);
  ASSERT_EQ(wrmksub(1, "old", int64_t{3}), 0);
  wradle(77);  // a history from before, which the dump replaces
  const int32_t a = TK_E_INVALID, b = TK_E_NOTFOUND, c = TK_E_NOMEM;
  for (int32_t s : {a, b, c}) ASSERT_EQ(status(j, 4, s), TK_OK);
  int32_t code = 0;
  ASSERT_EQ(wrjnlDumpToList(j, &code), 0);
  EXPECT_EQ(code, c | kJournalBit30);
  EXPECT_EQ(j->has_data(j), 0);
  EXPECT_EQ(text(nullptr), status_text(c));
  void *view = nullptr;
  ASSERT_EQ(wrgtlet(0, &view), 0);
  EXPECT_EQ(text(view), status_text(a));
  EXPECT_EQ(static_cast<zyn::options::RcEntryView *>(view)->code, a);
  ASSERT_EQ(wrgtlet(1, &view), 0);
  EXPECT_EQ(text(view), status_text(b));
  EXPECT_EQ(static_cast<zyn::options::RcEntryView *>(view)->code, b | kJournalBit30);
  EXPECT_EQ(wrgtlet(3, &view), RC_NO_SUBSTITUTION) << "two history entries and the current one";
  // One report: its status unchanged, the history left alone.
  ASSERT_EQ(tklMessageToJnl(j, 3, U"value %d of %hs", uint64_t{15}, 42, "this"), TK_OK);
  ASSERT_EQ(wrjnlDumpToList(j, &code), 0);
  EXPECT_EQ(code, TK_S_MSGREPORT);
  EXPECT_EQ(text(nullptr), "value 42 of this");
  EXPECT_EQ(wrgtlet(2, &view), 0) << "the history is as the first dump left it";
  // An empty queue: 0 and the code left as it was.
  code = 12345;
  EXPECT_EQ(wrjnlDumpToList(j, &code), 0);
  EXPECT_EQ(code, 12345);
  EXPECT_EQ(wrjnlDumpToList(j, nullptr), 0);
}

// The kernel's reports about a failed extension load, into a bridge journal,
// come out as codes of set 2040 whose first value is the report's text.
TEST_F(JournalBridge, FailedExtensionLoadBecomesAKernelReturnCode) {
  TKJournal *j = make("load journal");
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(h->load_extension(h, U"nosuchext", 9, j), nullptr);
  ASSERT_EQ(j->has_data(j), 1);
  int32_t code = 0;
  ASSERT_EQ(wrjnlDumpToList(j, &code), 0);
  // The loader's message, then its status: the status is the code, the
  // message is in the history.
  EXPECT_EQ(code, TK_E_NOTFOUND | kJournalBit30);
  EXPECT_EQ(rc_set(code), 2040u);
  EXPECT_EQ(text(nullptr), status_text(TK_E_NOTFOUND));
  EXPECT_FALSE(text(nullptr).empty());
  void *view = nullptr;
  ASSERT_EQ(wrgtlet(0, &view), 0);
  EXPECT_EQ(text(view), "qkrn: extension nosuchext not found");
  EXPECT_EQ(static_cast<zyn::options::RcEntryView *>(view)->code, TK_S_MSGREPORT);
  EXPECT_EQ(rc_set(TK_S_MSGREPORT), 2040u);
}

// The forwarders drive a bridge journal as a kernel journal; the buffer
// operations format through the service's formatter without queueing.
TEST_F(JournalBridge, ForwardersDriveTheBridge) {
  TKJournal *j = make();
  ASSERT_NE(j, nullptr);
  char32_t out[64];
  uint64_t n = 0;
  ASSERT_EQ(tklMessageToBuf(j, U"%d-%d", 5, out, 64, &n, 7, 8), TK_OK);
  EXPECT_EQ(std::u32string(out, n), U"7-8");
  ASSERT_EQ(tklStatusToBuf(j, TK_E_NOMEM, out, 64, &n), TK_OK);
  EXPECT_EQ(std::string(out, out + n), status_text(TK_E_NOMEM).substr(0, 64));
  EXPECT_EQ(j->has_data(j), 0);
  ASSERT_EQ(tklStatusToJnl(j, 4, TK_E_BUSY), TK_OK);
  ASSERT_EQ(tklMessageToJnl(j, 1, U"n=%d", uint64_t{4}, 9), TK_OK);
  EXPECT_EQ(queued(j), 2);
  EXPECT_EQ(object(j)->head->status, TK_E_BUSY);
  EXPECT_EQ(object(j)->tail->status, TK_S_MSGREPORT);
  EXPECT_EQ(std::u32string(object(j)->tail->text), U"n=9");
}

TEST_F(JournalBridge, SinkReceivesWhatWasQueuedAndWhatFollows) {
  TKJournal *j = make();
  ASSERT_NE(j, nullptr);
  RecordingSink sink;
  ASSERT_EQ(status(j, 3, TK_E_INVALID), TK_OK);
  ASSERT_EQ(tklMessageToJnl(j, 5, U"second", uint64_t{6}), TK_OK);
  EXPECT_EQ(j->config(j, TK_JOURNAL_CONFIG_LOCALE, nullptr, &sink.pub), TK_OK);
  EXPECT_EQ(sink.writes, 0) << "other flags change nothing";
  EXPECT_EQ(queued(j), 2);
  EXPECT_EQ(j->config(j, TK_JOURNAL_CONFIG_SINK, nullptr, &sink.pub), TK_OK);
  ASSERT_EQ(sink.writes, 2);
  EXPECT_EQ(sink.levels, (std::vector<int32_t>{3, 5}));
  EXPECT_EQ(sink.texts[1], U"second");
  EXPECT_EQ(j->has_data(j), 0);
  EXPECT_TRUE(zyn::options::journal_sane(object(j)));
  ASSERT_EQ(tklMessageToJnl(j, 1, U"third", uint64_t{5}), TK_OK);
  EXPECT_EQ(sink.writes, 3) << "with a sink set a report is delivered at once";
  // Removing the sink queues again; flush without a sink discards.
  EXPECT_EQ(j->config(j, TK_JOURNAL_CONFIG_SINK, nullptr, nullptr), TK_OK);
  ASSERT_EQ(tklMessageToJnl(j, 1, U"fourth", uint64_t{6}), TK_OK);
  EXPECT_EQ(sink.writes, 3);
  EXPECT_EQ(j->flush(j), TK_OK);
  EXPECT_EQ(j->has_data(j), 0);
  EXPECT_TRUE(zyn::options::journal_sane(object(j)));
}

// A failing sink: its error comes back, the failed report is gone and the
// later ones stay queued; flush with the sink tries them again.
TEST_F(JournalBridge, FailingSinkStopsTheDelivery) {
  TKJournal *j = make();
  ASSERT_NE(j, nullptr);
  RecordingSink sink;
  sink.fail_from = 2;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(status(j, 4, TK_E_INVALID), TK_OK);
  EXPECT_EQ(j->config(j, TK_JOURNAL_CONFIG_SINK, nullptr, &sink.pub), TK_E_INVALID);
  EXPECT_EQ(sink.writes, 2);
  EXPECT_EQ(queued(j), 2);
  EXPECT_EQ(j->flush(j), TK_E_INVALID);
  EXPECT_EQ(queued(j), 1);
  sink.fail_from = 0;
  EXPECT_EQ(j->flush(j), TK_OK);
  EXPECT_EQ(queued(j), 0);
  EXPECT_TRUE(zyn::options::journal_sane(object(j)));
  sink.fail_from = 1;
  EXPECT_EQ(status(j, 4, TK_E_BUSY), TK_E_INVALID) << "a report through a failing sink answers its error";
}

TEST_F(JournalBridge, TeeGetsEveryReportAndTheOldTeeComesBack) {
  TKJournal *j = make();
  ASSERT_NE(j, nullptr);
  RecordingJournal first, second;
  TKJournal *previous = second.journal();
  EXPECT_EQ(j->tee(j, first.journal(), &previous), TK_OK);
  EXPECT_EQ(previous, nullptr) << "no tee before: null comes back";
  ASSERT_EQ(status(j, 4, TK_E_NOTFOUND), TK_OK);
  ASSERT_EQ(tklMessageToJnl(j, 2, U"m %d", uint64_t{4}, 5), TK_OK);
  ASSERT_EQ(first.reports.size(), 2u);
  EXPECT_EQ(first.reports[0].status, TK_E_NOTFOUND);
  EXPECT_EQ(first.reports[0].level, 4);
  EXPECT_EQ(first.reports[1].text, U"m %d");
  EXPECT_EQ(first.reports[1].value, 5) << "the arguments reach the tee too";
  EXPECT_EQ(j->tee(j, second.journal(), &previous), TK_OK);
  EXPECT_EQ(previous, first.journal());
  EXPECT_EQ(j->tee(j, nullptr, nullptr), TK_OK);
  ASSERT_EQ(status(j, 4, TK_E_NOTFOUND), TK_OK);
  EXPECT_TRUE(second.reports.empty());
  EXPECT_EQ(queued(j), 3);
}

// A tee chain back to the same journal stops there: a journal teed to
// itself, and two teed to each other, each take a report once.
TEST_F(JournalBridge, TeeCycleStopsInsteadOfDeadlocking) {
  TKJournal *a = make("a"), *b = make("b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(a->tee(a, a, nullptr), TK_OK);
  ASSERT_EQ(status(a, 4, TK_E_INVALID), TK_OK);
  EXPECT_EQ(queued(a), 1);
  ASSERT_EQ(a->tee(a, b, nullptr), TK_OK);
  ASSERT_EQ(b->tee(b, a, nullptr), TK_OK);
  ASSERT_EQ(tklMessageToJnl(a, 4, U"ping", uint64_t{4}), TK_OK);
  ASSERT_EQ(status(b, 4, TK_E_BUSY), TK_OK);
  EXPECT_EQ(queued(a), 3);
  EXPECT_EQ(queued(b), 2);
  // The kernel's own journal in the cycle as well.
  TKJournalAttr attr{};
  TKJournal *k = h->create_journal(h, &attr, nullptr, "kernel side");
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(k->tee(k, a, nullptr), TK_OK);
  ASSERT_EQ(a->tee(a, k, nullptr), TK_OK);
  ASSERT_EQ(status(k, 4, TK_E_INVALID), TK_OK);
  EXPECT_EQ(queued(a), 4);
  ASSERT_EQ(a->tee(a, nullptr, nullptr), TK_OK);
  k->release(k);
}

TEST_F(JournalBridge, DumpRefusesAKernelInternalThread) {
  TKJournal *j = make();
  ASSERT_NE(j, nullptr);
  ASSERT_EQ(status(j, 4, TK_E_INVALID), TK_OK);
  static TKThread internal{};
  internal.thread_kind = TK_THREAD_INTERNAL;
  const TKCurrentThreadOp real = h->current_thread;
  h->current_thread = [](TKHandle *) { return &internal; };
  int32_t code = 5;
  const int32_t rc = wrjnlDumpToList(j, &code);
  h->current_thread = real;
  EXPECT_EQ(rc, RC_INTERNAL);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(queued(j), 1) << "the queue is left alone";
}

struct FakeTranscoder {
  static inline TKStatus answer = TK_OK;
  static TKStatus transcode(TranscodePipeline *, const void *, uint64_t, void *, uint64_t, uint64_t *, uint32_t) {
    return answer;
  }
};
// The real transcoder, except that its second call fails.
struct SecondFails {
  static inline int calls = 0;
  static inline TranscodePipeline *real = nullptr;
  static TKStatus transcode(TranscodePipeline *, const void *s, uint64_t n, void *t, uint64_t cap, uint64_t *w,
                            uint32_t o) {
    return ++calls == 2 ? NLS_E_TARGET_FULL : real->transcode(real, s, n, t, cap, w, o);
  }
};

// A conversion that fails: its code mapped, the reports already moved stay
// with the task, the rest and the buffer are freed, the code not written.
TEST_F(JournalBridge, ConversionFailuresAreMappedAndFreeTheRest) {
  TKJournal *j = make();
  ASSERT_NE(j, nullptr);
  const uint64_t blocks = object(j)->pool->blocks_in_use;
  TranscodePipeline fake{};
  fake.transcode = FakeTranscoder::transcode;
  struct Case {
    TKStatus answer;
    int32_t code;
  } const cases[] = {{NLS_E_TARGET_FULL, WZ_TARGET_TOO_SMALL},
                     {NLS_S_SUBSTITUTED, WZ_CHARACTER_SUBSTITUTED},
                     {TK_E_INVALID, WZ_INVALID_CHARACTER}};
  for (const Case &c : cases) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(status(j, 4, TK_E_BUSY), TK_OK);
    service()->session_transcoder = &fake;
    FakeTranscoder::answer = c.answer;
    int32_t code = 99;
    EXPECT_EQ(wrjnlDumpToList(j, &code), c.code);
    service()->session_transcoder = to_session;
    EXPECT_EQ(code, 99);
    EXPECT_EQ(j->has_data(j), 0) << "the nodes are gone";
    EXPECT_EQ(object(j)->pool->blocks_in_use, blocks) << "and so is the buffer";
  }
  // The second report fails: the first one's text is the current value.
  wrmksub(0);
  ASSERT_EQ(tklMessageToJnl(j, 1, U"kept", uint64_t{4}), TK_OK);
  ASSERT_EQ(tklMessageToJnl(j, 1, U"lost", uint64_t{4}), TK_OK);
  ASSERT_EQ(tklMessageToJnl(j, 1, U"also lost", uint64_t{9}), TK_OK);
  SecondFails::real = to_session;
  SecondFails::calls = 0;  // counted afresh on each run of the test
  fake.transcode = SecondFails::transcode;
  service()->session_transcoder = &fake;
  EXPECT_EQ(wrjnlDumpToList(j, nullptr), WZ_TARGET_TOO_SMALL);
  service()->session_transcoder = to_session;
  EXPECT_EQ(text(nullptr), "kept");
  EXPECT_EQ(object(j)->pool->blocks_in_use, blocks);
}

// The conversion buffer grows in steps of 1,024 bytes; when it cannot, the
// dump answers no storage and frees what it holds.
TEST_F(JournalBridge, BufferThatCannotGrowFailsTheDump) {
  TKJournal *j = make();
  ASSERT_NE(j, nullptr);
  const uint64_t blocks = object(j)->pool->blocks_in_use;
  std::u32string big(1024, U'z');
  ASSERT_EQ(tklMessageToJnl(j, 1, U"small", uint64_t{5}), TK_OK);
  ASSERT_EQ(tklMessageToJnl(j, 1, big.c_str(), uint64_t{1024}), TK_OK);
  int32_t code = 0;
  ASSERT_EQ(wrjnlDumpToList(j, &code), 0);
  EXPECT_EQ(text(nullptr), std::string(1023, 'z'));
  EXPECT_EQ(text(nullptr).size(), 1023u);
  EXPECT_EQ(object(j)->pool->blocks_in_use, blocks);
  ASSERT_EQ(tklMessageToJnl(j, 1, U"x", uint64_t{1}), TK_OK);
  ASSERT_EQ(tklMessageToJnl(j, 1, U"y", uint64_t{1}), TK_OK);
  ASSERT_EQ(kernel_set_fail("realloc:zyn journal"), TK_OK);
  code = 7;
  EXPECT_EQ(wrjnlDumpToList(j, &code), RC_NOMEM);
  kernel_set_fail("");
  EXPECT_EQ(code, 7);
  EXPECT_EQ(j->has_data(j), 0);
  EXPECT_EQ(object(j)->pool->blocks_in_use, blocks);
}

// No storage for the values: the walk stops with that code.
TEST_F(JournalBridge, ValuesThatCannotBeStoredStopTheDump) {
  TKJournal *j = make();
  ASSERT_NE(j, nullptr);
  ASSERT_EQ(tklMessageToJnl(j, 1, U"first", uint64_t{5}), TK_OK);
  MemoryPool *values = service()->substitution_pool;
  const vm_allocate_fn real = values->allocate;
  values->allocate = [](MemoryPool *, uint64_t, int32_t) -> void * { return nullptr; };
  EXPECT_EQ(wrjnlDumpToList(j, nullptr), RC_NOMEM);
  values->allocate = real;
  EXPECT_EQ(j->has_data(j), 0);
}

// Eight kernel threads report into one journal while the task dumps it and
// switches a sink on and off: every report arrives exactly once, through
// the sink or through a dump.
struct Reporter {
  TKJournal *journal;
  int reports;
  int failures = 0;
};
void report_many(void *argument) {
  auto *r = static_cast<Reporter *>(argument);
  for (int i = 0; i < r->reports; ++i) {
    const TKStatus rc = i % 3 ? tklStatusToJnl(r->journal, 4, TK_E_INVALID)
                              : tklMessageToJnl(r->journal, 2, U"thread report %d", uint64_t{16}, i);
    if (rc != TK_OK) ++r->failures;
  }
}

TEST_F(JournalBridge, KernelThreadsReportWhileTheTaskDumps) {
  TKJournal *j = make("shared");
  ASSERT_NE(j, nullptr);
  RecordingSink sink;
  constexpr int kThreads = 8, kReports = 300;
  Reporter reporters[kThreads];
  TKStartPair pairs[kThreads];
  TKThread *threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    reporters[i] = {j, kReports};
    pairs[i] = {nullptr, &reporters[i]};
    TKThreadRequest req{};
    req.entry = report_many;
    req.start = &pairs[i];
    req.stack_size = 1 << 20;
    threads[i] = h->create_thread(h, &req, nullptr, "journal reporter");
    ASSERT_NE(threads[i], nullptr);
  }
  int dumped = 0;
  auto dump = [&] {
    int32_t code = 0;
    ASSERT_EQ(wrjnlDumpToList(j, &code), 0);
    if (code == 0) return;
    if (!(static_cast<uint32_t>(code) & kJournalBit30)) {
      ++dumped;
      return;
    }
    int32_t n = 0;
    ASSERT_EQ(wrlstlt(&n), 0);
    dumped += n + 1;  // the history this dump started, and the current entry
  };
  for (int round = 0; round < 200; ++round) {
    dump();
    if (round % 50 == 10) {
      ASSERT_EQ(j->config(j, TK_JOURNAL_CONFIG_SINK, nullptr, &sink.pub), TK_OK);
    }
    if (round % 50 == 30) {
      ASSERT_EQ(j->config(j, TK_JOURNAL_CONFIG_SINK, nullptr, nullptr), TK_OK);
    }
  }
  for (int i = 0; i < kThreads; ++i) {
    void *objects[] = {threads[i]};
    ASSERT_EQ(threads[i]->wait(threads[i], 1, objects, nullptr, 0, 120000), TK_OK);
    threads[i]->release(threads[i]);
    EXPECT_EQ(reporters[i].failures, 0);
  }
  ASSERT_EQ(j->config(j, TK_JOURNAL_CONFIG_SINK, nullptr, nullptr), TK_OK);
  dump();
  EXPECT_EQ(dumped + sink.writes, kThreads * kReports);
  EXPECT_TRUE(zyn::options::journal_sane(object(j)));
}

}  // namespace
}  // namespace zyntest
