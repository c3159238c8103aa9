// Journals, the formatter, the sink and the format language: formatting
// into a buffer, queued reports and their delivery, tees, the kernel's own
// journal, and status texts.
#include <climits>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "guarded_bytes.h"
#include "kernel_fixture.h"
#include "rc_nls.h"
#include "rc_security.h"

using namespace qkrntest;

namespace {

// Formats through a journal's message-to-buffer word with real arguments.
TKStatus format(TKJournal *j, std::u32string *out, uint64_t cap, const char32_t *fmt, ...) {
  // The buffer gets eight cells more than the capacity, all filled with '#', so that a write just
  // past the end changes a cell the test owns. With a capacity of 0, buf[0] is already the guard
  // cell.
  std::vector<char32_t> buf(cap + 8, U'#');
  uint64_t n = 0;
  va_list ap;
  va_start(ap, fmt);
  // The argument list goes in by address. Words that need no arguments can therefore be handed a
  // null pointer instead, as some tests below do.
  TKStatus rc = j->message_to_buf(j, fmt, std::char_traits<char32_t>::length(fmt), buf.data(), cap, &n, &ap);
  va_end(ap);
  // Only the n characters reported as written are copied. The result does not depend on a
  // terminator, and a wrong count shows up as a wrong text.
  out->assign(buf.data(), n);
  EXPECT_EQ(U'#', buf[cap]) << "nothing written past the capacity";
  return rc;
}

// Packs variadic arguments into the va_list pointer that the journal word takes. The arguments are
// only valid until this call returns, so a journal that queues the report must have used them by
// then.
TKStatus status_to_jnl(TKJournal *j, int32_t level, int32_t status, ...) {
  va_list ap;
  va_start(ap, status);
  TKStatus rc = j->status_to_jnl(j, level, status, &ap);
  va_end(ap);
  return rc;
}

// Does the same for message texts. The length is measured up to the terminator, so tests that need
// an exact length call the journal word directly.
TKStatus message_to_jnl(TKJournal *j, int32_t level, const char32_t *text, ...) {
  va_list ap;
  va_start(ap, text);
  TKStatus rc = j->message_to_jnl(j, level, text, std::char_traits<char32_t>::length(text), &ap);
  va_end(ap);
  return rc;
}

// Adds one formatter to the booted kernel. It is made from h, so it is created after the base
// SetUp and released before the base TearDown destroys the kernel.
class qkrnFormat : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    f = h->create_formatter(h, nullptr, nullptr, "formatter");
    ASSERT_NE(nullptr, f);
  }
  void TearDown() override {
    f->release(f);
    KernelTest::TearDown();
  }
  // Deleted, so that a call on the fixture does not compile. Formatting goes through EXPECT_FORMAT
  // and the free function format instead.
  std::u32string fmt(const char32_t *text, ...) = delete;
  TKFormatter *f = nullptr;
};

// Works only where a formatter named f is in scope. The format text is the first of the variadic
// arguments, and the capacity is fixed at 200, a number the clamping tests below count on. The
// whole argument list is printed when the texts differ.
#define EXPECT_FORMAT(want, ...)                                  \
  do {                                                            \
    std::u32string got;                                           \
    EXPECT_EQ(TK_OK, format(f, &got, 200, __VA_ARGS__));          \
    EXPECT_EQ(std::u32string(want), got) << #__VA_ARGS__;         \
  } while (0)

TEST_F(qkrnFormat, Integers) {
  EXPECT_FORMAT(U"   42", U"%5d", 42);
  EXPECT_FORMAT(U"42   |", U"%-5d|", 42);
  // Zero padding goes between the sign and the digits: one sign, two zeros and two digits make the
  // width of 5.
  EXPECT_FORMAT(U"-0042", U"%05d", -42);
  EXPECT_FORMAT(U"+0", U"%+d", 0);
  EXPECT_FORMAT(U" 7", U"% d", 7);
  // A precision of 0 with the value 0 yields no digits at all.
  EXPECT_FORMAT(U"", U"%.0d", 0);
  EXPECT_FORMAT(U"00042", U"%.5i", 42);
  EXPECT_FORMAT(U"010", U"%#o", 8);
  // The alternate form adds no prefix to zero, while 31 on the next line gets one.
  EXPECT_FORMAT(U"0", U"%#x", 0);
  EXPECT_FORMAT(U"0x1f 0X1F", U"%#x %#X", 31, 31);
  // The zeros go in front of the prefix: "0x1f" has 4 characters, so two zeros fill the width of
  // 6. The C library's printf would give 0x001f, so this must not be checked against it.
  EXPECT_FORMAT(U"000x1f", U"%#06x", 31);
  // The int -1 is read as 32 unsigned bits, which gives 4294967295.
  EXPECT_FORMAT(U"4294967295", U"%u", -1);
  EXPECT_FORMAT(U"-9000000000 18446744073709551615", U"%lld %llu", -9000000000LL, ~0ULL);
  EXPECT_FORMAT(U"-1234567890123", U"%ld", -1234567890123L);
  // The h modifier keeps 16 bits, and 65535 in 16 signed bits is -1.
  EXPECT_FORMAT(U"-1", U"%hd", 65535);
  // The value 10 becomes 000A and 4660 becomes 00001234. The star takes 5 from the arguments, just
  // the length of "hostA", so nothing is padded.
  EXPECT_FORMAT(U"ZYN_util000A00001234_hostA", U"ZYN_util%04X%08X_%*s", 10, 4660, 5, U"hostA");
  EXPECT_FORMAT(U"abcd00FF000001", U"%*s%04X%06X", 4, U"abcd", 255, 1);
  // A flag and a star width combine: 'x' is followed by two blanks to reach 3.
  EXPECT_FORMAT(U"x  |", U"%-*c|", 3, 'x');
  EXPECT_FORMAT(U"0xabc 0XABC", U"%#p %#P", reinterpret_cast<void *>(0xabc), reinterpret_cast<void *>(0xabc));
  EXPECT_FORMAT(U"100%", U"100%%");
}

TEST_F(qkrnFormat, Texts) {
  // Plain %s takes char32_t text and %hs takes narrow bytes. Mixing them up would read the
  // argument with the wrong character size.
  EXPECT_FORMAT(U"[kernel] [bytes]", U"[%s] [%hs]", U"kernel", "bytes");
  // The precision cuts before the width pads: "bytes" becomes "by", then three blanks bring it to
  // 5.
  EXPECT_FORMAT(U"ker|   by|", U"%.3s|%5.2hs|", U"kernel", "bytes");
  EXPECT_FORMAT(U"ab\u00e9", U"%c%C%c", 'a', U'b', 0xE9);
  EXPECT_FORMAT(U"abc", U"%.3S", U"abcdef");
  // The narrow byte 0xE4 comes out as U+00E4, so bytes map straight to code points. The precision
  // of 1 stops before the 'x'.
  EXPECT_FORMAT(U"\u00e4-", U"%.1hS-", "\xE4x");
  // A null text formats as an empty one and is no error.
  EXPECT_FORMAT(U"", U"%s", static_cast<const char32_t *>(nullptr));
}

TEST_F(qkrnFormat, UnsupportedDirectivesTakeNoArgument) {
  // Each unsupported directive is shown as written and the next directive
  // still gets its own argument.
  EXPECT_FORMAT(U"<<%q>> 5", U"%q %d", 5);
  // If %f consumed an argument, the 5 would be gone before %d is reached.
  EXPECT_FORMAT(U"<<%f>> 5", U"%f %d", 5);
  EXPECT_FORMAT(U"<<%10.3e>> 5", U"%10.3e %d", 5);
  // Positional directives are echoed too, and since they take nothing the call passes no
  // arguments.
  EXPECT_FORMAT(U"<<%2$d>> <<%1$d>>", U"%2$d %1$d");
  // %S counts as unsupported only without a precision. With one, as in "%.3S" above, it formats
  // normally.
  EXPECT_FORMAT(U"<<%S>> 5", U"%S %d", 5);
  EXPECT_FORMAT(U"<<%Ld>> 5", U"%Ld %d", 5);
  EXPECT_FORMAT(U"<<%ls>> 5", U"%ls %d", 5);
  // A directive broken off by the end of the text is echoed as far as it goes.
  EXPECT_FORMAT(U"end<<%l>>", U"end%l");
  std::u32string got;
  // These three are refused outright instead of being echoed: position 11, position 0, and a digit
  // straight after a star width.
  EXPECT_EQ(TK_E_NOOBJECT, format(f, &got, 100, U"%11$d", 1));
  EXPECT_EQ(TK_E_NOOBJECT, format(f, &got, 100, U"%0$d", 1));
  EXPECT_EQ(TK_E_NOOBJECT, format(f, &got, 100, U"%*3d", 1));
}

TEST_F(qkrnFormat, OutputIsCutToTheCapacity) {
  std::u32string got;
  // Cutting is not an error. The status stays TK_OK and the count is what was written, 4 here, not
  // the 10 that the full text needs.
  EXPECT_EQ(TK_OK, format(f, &got, 4, U"0123456789"));
  EXPECT_EQ(U"0123", got);
  EXPECT_EQ(TK_OK, format(f, &got, 0, U"%d", 12345));
  EXPECT_EQ(U"", got);
  uint64_t n = 9;
  // The text has no directives, so it is the null buffer with a capacity above 0 that is refused,
  // not the null argument list.
  EXPECT_EQ(TK_E_INVALID, f->message_to_buf(f, U"x", 1, nullptr, 4, &n, nullptr));
  // A text without directives needs no argument list.
  char32_t buf[8];
  EXPECT_EQ(TK_OK, f->message_to_buf(f, U"plain", 5, buf, 8, &n, nullptr));
  EXPECT_EQ(5u, n);
}

// "*" widths and precisions from any int: a negative width left-aligns, and
// every width is clamped, so the output is cut at the capacity rather than
// padded for ever.
TEST_F(qkrnFormat, ExtremeStarAmountsAreClamped) {
  // Two characters of the 200 go to "[5", leaving 198 blanks. The closing bracket falls past the
  // capacity. INT_MIN has no positive counterpart in an int, so plain negation could not give this
  // width.
  const std::u32string blanks(198, U' ');
  EXPECT_FORMAT(U"[5" + blanks, U"[%*d]", INT_MIN, 5);
  // Right-aligned, the blanks come first and use up the 199 places after the bracket, so the 5 is
  // never reached.
  EXPECT_FORMAT(U"[" + std::u32string(199, U' '), U"[%*d]", INT_MAX, 5);
  EXPECT_FORMAT(U"[x" + blanks, U"[%*c]", INT_MIN + 1, 'x');
  EXPECT_FORMAT(U"[abc]", U"[%.*s]", INT_MIN, U"abc");  // a negative precision is none for %s
  // A huge precision pads with zeros in the same way, and the 7 is cut off.
  EXPECT_FORMAT(U"[" + std::u32string(199, U'0'), U"[%.*d]", INT_MAX, 7);
}

// "%S" reads past NULs, bounded only by its precision: a negative "*"
// precision reads nothing (the text here ends at an inaccessible page).
TEST_F(qkrnFormat, NegativePrecisionOfCapitalSReadsNothing) {
  zyntest::GuardedBytes guarded;
  const char32_t abc[] = {U'a', U'b', U'c'};
  const char32_t *text = guarded.place(abc, 3);
  const char narrow[] = {'a', 'b', 'c'};
  // Treating the negative precision as "no limit", as %s does, would run past the third character
  // into the inaccessible page and end the test with a fault.
  EXPECT_FORMAT(U"[]", U"[%.*S]", -1, text);
  // The width still applies when nothing is read, hence four blanks.
  EXPECT_FORMAT(U"[    ]", U"[%4.*S]", INT_MIN, text);
  // Reads right up to the page edge, so even one character of read-ahead would fault.
  EXPECT_FORMAT(U"[abc]", U"[%.*S]", 3, text);
  EXPECT_FORMAT(U"[]", U"[%.*hS]", -7, guarded.place(narrow, 3));
}

TEST_F(qkrnFormat, StatusTexts) {
  char32_t buf[200];
  uint64_t n = 0;
  ASSERT_EQ(TK_OK, f->status_to_buf(f, TK_E_NOTPOSTED, buf, 200, &n, nullptr));
  EXPECT_EQ(U"The event has not been posted.", std::u32string(buf, n));
  // A status without a text of its own gets a general sentence with its value in hex.
  ASSERT_EQ(TK_OK, f->status_to_buf(f, 0x12345678, buf, 200, &n, nullptr));
  EXPECT_EQ(U"Kernel status 0x12345678.", std::u32string(buf, n));
  ASSERT_EQ(TK_OK, f->status_to_buf(f, SEC_E_OPEN_PAREN, buf, 200, &n, nullptr));
  EXPECT_EQ(U"An opening parenthesis has no closing one.", std::u32string(buf, n));
  // Every status the kernel itself answers has a text of its own.
  const TKStatus kernel_statuses[] = {TK_E_NOMEM,    TK_E_INVALID, TK_E_UNSUPPORTED, TK_E_NOTFOUND,
                                      TK_E_TIMEOUT,  TK_E_BUSY,    TK_E_NOOBJECT,    TK_E_REFUSED,
                                      TK_E_NOTOWNER, TK_E_MSGLONG, TK_E_ROOM,        TK_S_MSGREPORT,
                                      TK_E_TSD,      TK_S_LENGTHONLY, TK_E_LOCALEID, TK_E_LOCALENAME};
  for (TKStatus s : kernel_statuses) {
    ASSERT_EQ(TK_OK, f->status_to_buf(f, s, buf, 200, &n, nullptr));
    EXPECT_NE(0u, std::u32string(buf, n).find(U'.'));
    // The general sentence starts with "Kernel status", so finding those words means the status
    // has no text of its own. The value is printed in hex to identify it.
    EXPECT_EQ(std::u32string::npos, std::u32string(buf, n).find(U"Kernel status")) << std::hex << s;
  }
}

// A formatter is passed wherever a TKJournal is expected, but it neither keeps nor delivers
// reports. Flush therefore has nothing to do, has_data stays 0, and the reporting, concat and tee
// words answer TK_E_UNSUPPORTED.
TEST_F(qkrnFormat, FormatterWords) {
  EXPECT_EQ(TK_KIND_FORMATTER, f->kind);
  EXPECT_EQ(TK_OK, f->flush(f));
  EXPECT_EQ(0, f->has_data(f));
  EXPECT_EQ(TK_OK, f->config(f, TK_JOURNAL_CONFIG_LOCALE, nullptr, nullptr));
  EXPECT_EQ(TK_E_UNSUPPORTED, message_to_jnl(f, 4, U"x"));
  EXPECT_EQ(TK_E_UNSUPPORTED, status_to_jnl(f, 4, TK_E_NOMEM));
  EXPECT_EQ(TK_E_UNSUPPORTED, f->concat(f, f));
  EXPECT_EQ(TK_E_UNSUPPORTED, f->tee(f, nullptr, nullptr));
  // The rule is set only now because the fixture has already made its own formatter, which must
  // succeed.
  ASSERT_EQ(TK_OK, library().set_fail("formatter"));
  RecordingJournal j;
  TKFormatterAttr attr{0x40010000u, {}};
  EXPECT_EQ(nullptr, h->create_formatter(h, &attr, j.journal(), nullptr));
  // A failed create returns null, so the reason reaches the caller only through the journal passed
  // in.
  ASSERT_EQ(1u, j.reports.size());
  EXPECT_EQ(TK_E_NOMEM, j.reports[0].status);
}

// ---- Journals ---------------------------------------------------------------

struct TestSink {
  // Must stay the first member: write gets a TKSink pointer and casts it back to the whole
  // TestSink.
  TKSink pub{};
  std::vector<std::pair<int32_t, std::u32string>> lines;
  TKStatus fail_at = 0;  // a non-zero status answered for the report "fail"
  TestSink() {
    pub.tag = TK_TAG;
    pub.kind = TK_KIND_SINK;
    // The lambda captures nothing, which is what lets it convert to the plain function pointer in
    // TKSink.
    pub.write = [](TKSink *s, const char32_t *text, uint64_t len, int32_t level) -> TKStatus {
      TestSink *self = reinterpret_cast<TestSink *>(s);
      std::u32string t(text, len);
      // A refused report is not recorded, so the number of lines is the number of reports
      // accepted.
      if (self->fail_at && t == U"fail") return self->fail_at;
      self->lines.emplace_back(level, t);
      return TK_OK;
    };
  }
};

class qkrnJournals : public KernelTest {
 protected:
  // The caller releases the journal before the test ends, because TearDown destroys the kernel it
  // was made from.
  TKJournal *make(uint64_t capacity, const char *name = "journal") {
    TKJournalAttr attr{};
    attr.capacity = capacity;
    attr.flags = 0x04000000u;
    TKJournal *j = h->create_journal(h, &attr, nullptr, name);
    EXPECT_NE(nullptr, j);
    return j;
  }
};

TEST_F(qkrnJournals, ReportsQueueUntilASinkTakesThem) {
  TKJournal *j = make(16);
  EXPECT_EQ(TK_KIND_JOURNAL, j->kind);
  EXPECT_EQ(0, j->has_data(j));
  // The sink is set long after this call has ended its argument list, so the "n=5" seen later must
  // have been formatted here and not on delivery.
  EXPECT_EQ(TK_OK, message_to_jnl(j, 2, U"n=%d", 5));
  EXPECT_EQ(TK_OK, status_to_jnl(j, 4, TK_E_NOTFOUND));
  EXPECT_EQ(1, j->has_data(j));
  // Longer than capacity + 1: refused, nothing queued.
  std::u32string longer(18, U'x');
  EXPECT_EQ(TK_E_MSGLONG, j->message_to_jnl(j, 1, longer.data(), longer.size(), nullptr));
  // With a capacity of 16, a text of 17 is still accepted but arrives cut to 16. Refusal starts at
  // 18.
  std::u32string fits(17, U'y');
  EXPECT_EQ(TK_OK, j->message_to_jnl(j, 1, fits.data(), fits.size(), nullptr));
  TestSink sink;
  // Setting a sink delivers the queued reports at once, oldest first.
  EXPECT_EQ(TK_OK, j->config(j, TK_JOURNAL_CONFIG_SINK, nullptr, &sink.pub));
  ASSERT_EQ(3u, sink.lines.size());
  EXPECT_EQ(std::make_pair(2, std::u32string(U"n=5")), sink.lines[0]);
  EXPECT_EQ(4, sink.lines[1].first);
  EXPECT_EQ(U"The registry ke", sink.lines[1].second.substr(0, 15));
  EXPECT_EQ(16u, sink.lines[1].second.size()) << "cut to the capacity";
  EXPECT_EQ(std::u32string(16, U'y'), sink.lines[2].second);
  EXPECT_EQ(0, j->has_data(j));
  // With a sink set, reports are delivered at once.
  EXPECT_EQ(TK_OK, message_to_jnl(j, 3, U"now"));
  EXPECT_EQ(4u, sink.lines.size());
  EXPECT_EQ(TK_E_UNSUPPORTED, j->concat(j, j));
  EXPECT_EQ(TK_OK, j->release(j));
}

TEST_F(qkrnJournals, FlushStopsAtTheFirstSinkError) {
  // A capacity of 0 does not cut texts to nothing: "three" arrives whole further down.
  TKJournal *j = make(0);
  message_to_jnl(j, 1, U"one");
  message_to_jnl(j, 1, U"fail");
  message_to_jnl(j, 1, U"three");
  TestSink sink;
  sink.fail_at = 0x5555;
  // The sink's own status comes back through config, yet the sink stays set, as the next flush
  // shows by calling it again.
  EXPECT_EQ(0x5555, j->config(j, TK_JOURNAL_CONFIG_SINK, nullptr, &sink.pub));
  EXPECT_EQ(1u, sink.lines.size());
  // "fail" stays at the head of the queue with "three" behind it, so nothing is lost or reordered
  // by the error.
  EXPECT_EQ(1, j->has_data(j));
  EXPECT_EQ(0x5555, j->flush(j));
  sink.fail_at = 0;
  // Once the sink accepts again, the flush resumes at "fail" and empties the queue, which makes
  // three lines in all.
  EXPECT_EQ(TK_OK, j->flush(j));
  ASSERT_EQ(3u, sink.lines.size());
  EXPECT_EQ(U"three", sink.lines[2].second);
  // Without a sink, flush discards.
  EXPECT_EQ(TK_OK, j->config(j, TK_JOURNAL_CONFIG_SINK, nullptr, nullptr));
  message_to_jnl(j, 1, U"dropped");
  EXPECT_EQ(TK_OK, j->flush(j));
  EXPECT_EQ(0, j->has_data(j));
  j->release(j);
}

TEST_F(qkrnJournals, WithoutASinkOnlyTheNewest256AreKept) {
  TKJournal *j = make(0);
  // Reports 0 to 299 are queued. Keeping 256 drops the oldest 300 - 256 = 44, numbers 0 to 43, so
  // the first one delivered is "44".
  for (int i = 0; i < 300; ++i) message_to_jnl(j, 1, U"%d", i);
  TestSink sink;
  j->config(j, TK_JOURNAL_CONFIG_SINK, nullptr, &sink.pub);
  ASSERT_EQ(256u, sink.lines.size());
  EXPECT_EQ(U"44", sink.lines.front().second);
  EXPECT_EQ(U"299", sink.lines.back().second);
  j->release(j);
}

TEST_F(qkrnJournals, TeeGetsTheSameReports) {
  TKJournal *j = make(0);
  RecordingJournal tee;
  // Starts as a non-null value, so that reading null afterwards proves tee wrote the answer.
  TKJournal *previous = reinterpret_cast<TKJournal *>(1);
  EXPECT_EQ(TK_OK, j->tee(j, tee.journal(), &previous));
  EXPECT_EQ(nullptr, previous);
  message_to_jnl(j, 2, U"hello %s", U"world");
  status_to_jnl(j, 4, NLS_S_ENCODING_MISMATCH, U"latin1", U"en_US");
  ASSERT_EQ(2u, tee.reports.size());
  // The tee is handed the format text unexpanded and RecordingJournal stores it as it comes,
  // whereas the sink below gets the formatted "hello world".
  EXPECT_EQ(U"hello %s", tee.reports[0].text);
  EXPECT_EQ(NLS_S_ENCODING_MISMATCH, tee.reports[1].status);
  TestSink sink;
  j->config(j, TK_JOURNAL_CONFIG_SINK, nullptr, &sink.pub);
  // The tee takes nothing from the journal's own queue: both reports are still waiting for the
  // sink.
  ASSERT_EQ(2u, sink.lines.size());
  EXPECT_EQ(U"hello world", sink.lines[0].second);
  EXPECT_EQ(U"Encoding latin1 may not suit locale en_US.", sink.lines[1].second);
  // A null tee switches it off and hands back the old one. The recorder is a local of this test,
  // and the journal does not own it.
  EXPECT_EQ(TK_OK, j->tee(j, nullptr, &previous));
  EXPECT_EQ(tee.journal(), previous);
  j->release(j);
}

TEST_F(qkrnJournals, CreateFailuresGoToTheParent) {
  // The rule names a kind and an object name, so creating a journal called "other" still succeeds
  // below.
  ASSERT_EQ(TK_OK, library().set_fail("journal:journal"));
  RecordingJournal parent;
  TKJournalAttr attr{};
  EXPECT_EQ(nullptr, h->create_journal(h, &attr, parent.journal(), "journal"));
  ASSERT_EQ(1u, parent.reports.size());
  EXPECT_EQ(TK_E_NOMEM, parent.reports[0].status);
  TKJournal *other = h->create_journal(h, nullptr, nullptr, "other");
  ASSERT_NE(nullptr, other);
  other->release(other);
}

// Uses plain TEST because each step boots its own kernel with different controls, and must destroy
// it before the next boot.
TEST(qkrnKernelJournal, ControlsAndStderr) {
  TKHandle *h = boot({{"QKRN_NO_NLS", "1"}});
  ASSERT_NE(nullptr, h);
  ASSERT_NE(nullptr, h->journal);
  EXPECT_STREQ("qkrn journal", h->journal->name);
  h->destroy(h);
  h = boot({{"QKRN_NO_NLS", "1"}, {"QKRN_NO_JOURNAL", "1"}});
  EXPECT_EQ(nullptr, h->journal);
  h->destroy(h);
  h = boot({{"QKRN_NO_NLS", "1"}, {"QKRN_JOURNAL", "stderr"}});
  // Capture starts after the boot, so only the two lines written below are compared.
  testing::internal::CaptureStderr();
  message_to_jnl(h->journal, 3, U"caf\u00e9 %d", 7);
  h->stderr_sink->write(h->stderr_sink, U"direct", 6, 1);
  std::string err = testing::internal::GetCapturedStderr();
  // The level stands in the brackets, a newline ends each line, and U+00E9 is written as the two
  // UTF-8 bytes C3 A9. The second line went straight to the sink without passing through the
  // journal.
  EXPECT_EQ("qkrn[3]: caf\xC3\xA9 7\nqkrn[1]: direct\n", err);
  EXPECT_EQ(TK_KIND_SINK, h->stderr_sink->kind);
  // Releasing the kernel's own sink answers TK_OK, and the kernel is still destroyed normally
  // afterwards.
  EXPECT_EQ(TK_OK, h->stderr_sink->release(h->stderr_sink));
  h->destroy(h);
}

}  // namespace
