// The option engine on the test host table: defaults, the value list and
// the pass-through list, NO forms, booleans, quotes and normalisation,
// controlled sources, callbacks registered at run time and the test
// routines. Parse errors that end the process are tested on the driver.
#include <gtest/gtest.h>

#include "option_fixture.h"

namespace zyntest {
namespace {

using Engine = OptionFixture;

// One line has to hold the whole text; a phrase split over two queued lines is not found. The text
// may start anywhere in the line, so a test can name just the part it checks.
bool logged(const std::vector<std::string> &lines, const std::string &text) {
  for (const std::string &l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// Nothing is parsed in the body: what is checked here was left by the fixture's SetUp, whose last
// engine call is vyrinit.
TEST_F(Engine, ShippedDefaultsAreParsedAtStart) {
  EXPECT_EQ(stored("STIMER")->value, 1);
  // The top byte of a node's key tells the source that set it. The low 24 bits are the option's
  // id, as the sorted-list test below uses them.
  EXPECT_EQ(stored("STIMER")->key & 0xFF000000u, kSourceDefaults);
  EXPECT_EQ(stored("MSGCASE")->value, 0);
  EXPECT_EQ(stored("XCMD")->value, 1);
  // New nodes go in at the head, so the list reads from the newest to the oldest.
  EXPECT_EQ(pass_through(), (std::vector<std::string>{"NODMSBATCH", "NOBOOTSTRAP", "TERMINAL"}));
  EXPECT_EQ(ob.sub_block->constant409, 409);
  EXPECT_EQ(ob.sub_block->constant610, 610);
  EXPECT_EQ(ob.sub_block->core_map_size, 363);
  // The slots start out pointing at the engine's own routines. Once the options are delegated,
  // calls go through these slots to whatever they then hold.
  EXPECT_EQ(mv.slot[kMvWyrcset], reinterpret_cast<void *>(&wyrcset));
  EXPECT_EQ(mv.slot[kMvWyrn6gf], reinterpret_cast<void *>(&wyrn6gf));
}

// The cases share one engine and nothing is cleared between them, so a value lasts until a later
// text replaces it.
TEST_F(Engine, ValuesOfEveryTypeAndTheirSources) {
  struct Case {
    const char *text;
    const char *option;
    int64_t value;  // numbers and booleans
    const char *word;  // character options
  };
  // Suffixes are powers of 1024: 64K is 64 * 1024 = 65536 and 3T is 3 << 40, while a trailing X
  // marks hex, so 0ffffX is 65535. Whether quotes are stripped and letters raised depends on the
  // option: DISPLAY loses its outer quotes, EDITCMD keeps them, and LOCALE loses them and is
  // raised to upper case.
  const Case cases[] = {
      {"-SETJMP OFF", "SETJMP", 0, nullptr},      {"-SETJMP ON", "SETJMP", 1, nullptr},
      {"-SETJMP", "SETJMP", 1, nullptr},          {"-NOSETJMP", "SETJMP", 0, nullptr},
      {"-setjmp off", "SETJMP", 0, nullptr},      {"-MINSTACK MIN", "MINSTACK", 16384, nullptr},
      {"-MINSTACK 64K", "MINSTACK", 65536, nullptr}, {"-MINSTACK=max", "MINSTACK", 2147483647, nullptr},
      {"-PRINTPS -200", "PRINTPS", -200, nullptr}, {"-HELPPORT 0ffffX", "HELPPORT", 65535, nullptr},
      {"-TESTLONG 3T", "TESTLONG", int64_t{3} << 40, nullptr},
      {"-DISPLAY 'host:0'", "DISPLAY", 0, "host:0"}, {"-DISPLAY \"a\"", "DISPLAY", 0, "a"},
      {"-DISPLAY \"'\"", "DISPLAY", 0, "'"},     {"-EDITCMD 'x'", "EDITCMD", 0, "'x'"},
      {"-TAPECLOSE leave", "TAPECLOSE", 0, "LEAVE"}, {"-FILELOCKS = none", "FILELOCKS", 0, "NONE"},
      {"-LOCALE 'en_us'", "LOCALE", 0, "EN_US"},  {"-WORKPERMS 'umask'", "WORKPERMS", 0, "UMASK"},
      {"-$TESTCHAR ab", "TESTCHAR", 0, "ab"},     {"-AATESTALIAS viaalias", "TESTCHAR", 0, "viaalias"},
      {"-TESTSHORT abcd", "TESTSHORT", 0, "abcd"}, {"-", "STDIO", 1, nullptr},
      {"-WXDEBUG noasyncio -STIMER", "WXDEBUG", 0, "NOASYNCIO"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(parse(c.text), 0) << c.text;
    const OptionValueNode *n = stored(c.option);
    // The checks below dereference the node, so a missing one must stop the test here.
    ASSERT_TRUE(n) << c.text;
    EXPECT_EQ(n->key & 0xFF000000u, kSourceCommandLine) << c.text;
    // For a character option the node's value field holds a pointer to the text, so comparing it
    // as a number would mean nothing.
    if (c.word)
      EXPECT_EQ(stored_text(c.option), c.word) << c.text;
    else
      EXPECT_EQ(n->value, c.value) << c.text;
  }
}

TEST_F(Engine, ValueListStaysSortedWithOneNodePerOption) {
  parse("-TESTCHAR one -LRECL 80 -SETJMP -TESTCHAR two -ABORT x -LRECL 90");
  uint32_t previous = 0;
  int count = 0;
  for (OptionValueNode *n = ob.sub_block->value_head; n; n = n->next, ++count) {
    // The source byte is masked off, since it would otherwise outweigh the id in the comparison.
    // The strict less-than below catches a wrong order and also a second node for the same option.
    uint32_t id = n->key & 0xFFFFFF;
    EXPECT_LT(previous, id);
    previous = id;
  }
  EXPECT_EQ(stored_text("TESTCHAR"), "two");
  EXPECT_EQ(stored("LRECL")->value, 90);
  // A lower bound, because the shipped defaults have put nodes of their own in the list.
  EXPECT_GE(count, 7);
}

TEST_F(Engine, PassThroughListKeepsTheNewestNodeOfAnOption) {
  // The exact comparisons below need a list without the nodes left by the shipped defaults.
  clear_pass_through();
  parse("-LOG x -LOG y");
  EXPECT_EQ(pass_through(), (std::vector<std::string>{"LOG=y"}));
  parse("-NOLOG");
  EXPECT_EQ(pass_through(), (std::vector<std::string>{"NOLOG"}));
  EXPECT_EQ(ob.no_autoexec, 0);
  parse("-NOAUTOEXEC -NOTES -COLUMNS=100 -BIDI no");
  EXPECT_EQ(ob.no_autoexec, 1);
  // NOAUTOEXEC sets its flag in the option block and still gets a node. NOLOG from the parse
  // before has moved to the end.
  EXPECT_EQ(pass_through(), (std::vector<std::string>{"BIDI=no", "COLUMNS=100", "NOTES", "NOAUTOEXEC", "NOLOG"}));
  // NONOTES replaces the NOTES node and goes to the head instead of taking the old place; CENTER
  // then goes in front of it, which leaves NONOTES at index 1.
  parse("-NONOTES -CENTRE");
  EXPECT_EQ(pass_through().front(), "CENTER") << "an alias is stored under its real row";
  EXPECT_EQ(pass_through()[1], "NONOTES");
}

TEST_F(Engine, UnknownWordsGoToTheMainImage) {
  clear_pass_through();
  // An equals sign with nothing after it stores the name without a value, just as BAZ is stored.
  parse("-FOO=bar -BAZ -QUX = ");
  EXPECT_EQ(pass_through(), (std::vector<std::string>{"QUX", "BAZ", "FOO=bar"}));
  clear_pass_through();
  parse("program.zyn -SETJMP");
  EXPECT_EQ(pass_through(), (std::vector<std::string>{"SYSIN=program.zyn"}))
      << "a bare word of the command line is the program to run, in the case it was written";
  // The bare word does not end the parse; the option after it is still read.
  EXPECT_EQ(stored("SETJMP")->key & 0xFF000000u, kSourceCommandLine);
}

TEST_F(Engine, PlusFormsAreDashedAndTellTheDisplayLayer) {
  parse("+RV");
  EXPECT_EQ(stored("RV")->value, 1);
  EXPECT_EQ(ob.prefix, '+');
  // The prefix follows the sign used last. This step puts it back to a dash, so the final plus can
  // come only from the lower-case form.
  parse("-RV");
  EXPECT_EQ(ob.prefix, '-');
  parse("+synchronous");
  EXPECT_EQ(stored("SYNCHRONOUS")->value, 1);
  EXPECT_EQ(ob.prefix, '+');
}

TEST_F(Engine, NoFormOfANonBooleanClearsTheOption) {
  parse("-MAPS /maps");
  EXPECT_EQ(stored_text("MAPS"), "/maps");
  parse("-NOMAPS");
  const OptionValueNode *n = stored("MAPS");
  // The NO form keeps a node with a null text and length zero, so a cleared option still differs
  // from one that was never set. vyr_clear_option removes the node itself.
  ASSERT_TRUE(n);
  EXPECT_EQ(n->value, 0);
  EXPECT_EQ(n->text_length, 0);
}

TEST_F(Engine, ControlledSources) {
  // A refused row answers its code and stores nothing, whereas the warned row below answers its
  // code and stores the value all the same.
  int32_t rc = parse("TESTREFUSE x", kSourceRunTime);
  EXPECT_EQ(rc, RC_OPTION_REFUSED);
  EXPECT_EQ(stored("TESTREFUSE"), nullptr);
  EXPECT_EQ(parse("TESTWARN x", kSourceRunTime), RC_OPTION_WARNING_ROW);
  EXPECT_EQ(stored_text("TESTWARN"), "x");
  EXPECT_EQ(parse("TESTWARN y", kSourceCommandLine), 0) << "only controlled sources are warned";
  // An ignored row answers 0 and ends the reading of the text, so the TESTCHAR behind it is lost
  // without an error code.
  EXPECT_EQ(parse("TESTIGNORE 5 TESTCHAR never", kSourceEnvironment), 0);
  EXPECT_EQ(stored("TESTIGNORE"), nullptr);
  EXPECT_EQ(stored("TESTCHAR"), nullptr) << "the rest of the text is not read";
  EXPECT_EQ(parse("TESTCHAR bare", kSourceSystem), 0);
  EXPECT_EQ(stored_text("TESTCHAR"), "bare");
  EXPECT_EQ(stored("TESTCHAR")->key & 0xFF000000u, kSourceSystem);
}

TEST_F(Engine, RegisteredRoutinesSeeTheRecord) {
  register_routines("TESTCHAR", nullptr, &vyr_testvalidate, &vyr_test_notify);
  parse("-TESTCHAR WYWNEWVL");
  // The validate routine's replacement is what gets stored, not the word from the command line.
  EXPECT_EQ(stored_text("TESTCHAR"), "NewValue");
  parse("-TESTCHAR W_OK");
  EXPECT_EQ(stored_text("TESTCHAR"), "W_OK");
  std::vector<std::string> log = queued();
  EXPECT_TRUE(logged(log, "Validate callback returning WYWNEWVL..."));
  EXPECT_TRUE(logged(log, "TESTCHAR = \"W_OK\" (len = 4)"));
  EXPECT_TRUE(logged(log, "  Wyrcget value matches WYR_CALLBACK value."));
  EXPECT_FALSE(logged(log, "  ERROR:"));
  EXPECT_TRUE(logged(log, "  rc = WYEBUFSM"));
}

TEST_F(Engine, ParseRoutinesReadTheRestOfTheOption) {
  register_routines("TESTCHAR", &vyr_testparse, nullptr, nullptr);
  parse("-TESTCHAR = a 'b c' -SETJMP");
  // The quoted part reaches the routine as one token with its quotes on. The routine stops at the
  // next option, so SETJMP is still parsed normally.
  EXPECT_EQ(stored_text("TESTCHAR"), "( a 'b c' )");
  EXPECT_EQ(stored("SETJMP")->value, 1);
  EXPECT_TRUE(logged(queued(), "Wyrgttk returned WYWPCEOV"));
  register_routines("TESTLONG", &vyr_many_args, nullptr, nullptr);
  parse("-TESTLONG 4 K");
  EXPECT_EQ(stored("TESTLONG")->value, 4096) << "the joined words are one value";
}

TEST_F(Engine, BooleanValidateMayReplaceTheValue) {
  register_routines("TESTBOOL", nullptr, [](WYR_CALLBACK *r) {
    r->value.number = 0x100000007;  // only the low 32 bits count
    // This code makes the engine take the value from the record: 0x100000007 cut to 32 bits is 7.
    return static_cast<int32_t>(RC_OPTION_REPLACED);
  }, &vyr_test_notify);
  parse("-TESTBOOL");
  EXPECT_EQ(stored("TESTBOOL")->value, 7);
  EXPECT_TRUE(logged(queued(), "Test a notify callback for a BOOLEAN option."));
  // The stored 7 reads back as ON, so the text answer depends on non-zero and not on exactly 1.
  EXPECT_TRUE(logged(queued(), "  Returned value = \"ON\" (len = 2)"));
}

TEST_F(Engine, NormaliseKeepsQuotedParts) {
  struct Case {
    const char *text;
    const char *expected;
  };
  const Case cases[] = {{"abc", "ABC"}, {"ab'cd'ef", "AB'cd'EF"}, {"\"q\"x'y'z", "\"q\"X'y'Z"}, {"", ""}};
  for (const Case &c : cases) {
    std::string t = c.text;
    // Index -1 names no row, so no row flag can hold the conversion back. It works in place and
    // the length stays the same; quoted parts keep their case and their quotes.
    vyr_normalize(t.data(), static_cast<int32_t>(t.size()), 0, -1);
    EXPECT_EQ(t, c.expected);
  }
  std::string t = "abc";
  vyr_normalize(t.data(), 3, kTagHost, index_of("EDITCMD"));
  EXPECT_EQ(t, "abc") << "a row without the flag is left alone";
}

TEST_F(Engine, ClearOption) {
  parse("-TESTCHAR x");
  vyr_clear_option(kTagHost, index_of("TESTCHAR"));
  EXPECT_EQ(stored("TESTCHAR"), nullptr);
  vyr_clear_option(kTagHost, index_of("TESTCHAR"));  // nothing left: nothing happens
}

TEST_F(Engine, ManyArgsRefusesEmptyAndOverlongValues) {
  std::string text = "-TESTCHAR";
  // Reading starts at the second pointer. Here it equals the end, so there is no word to join and
  // the routine answers that a value is missing.
  TokPosition p{text.data(), text.data() + text.size(), text.data() + text.size(), 0, 0};
  tok_source tok{nullptr, 0, 0, &p};
  WYR_CALLBACK r{};
  r.tok = &tok;
  EXPECT_EQ(vyr_many_args(&r), RC_OPTION_NO_VALUE);
  std::string long_text = "-X";
  for (int k = 0; k < 60; ++k) long_text += " abcdefghi";  // 600 bytes joined
  TokPosition q{long_text.data(), long_text.data() + 2, long_text.data() + long_text.size(), 0, 0};
  tok.position = &q;
  EXPECT_EQ(vyr_many_args(&r), RC_OPTION_INVALID);
  std::string fits = "-X";
  // 51 words of 9 bytes and 50 blanks between them make 459 + 50 = 509.
  for (int k = 0; k < 51; ++k) fits += " abcdefghi";  // 509 bytes joined
  TokPosition f{fits.data(), fits.data() + 2, fits.data() + fits.size(), 0, 0};
  tok.position = &f;
  ASSERT_EQ(vyr_many_args(&r), RC_OPTION_REPLACED);
  EXPECT_EQ(r.value_length, 509);
  // On success the joined text belongs to the caller. The size given back is 510: the 509 bytes
  // and one more for the end.
  zyn::options::context_free(nullptr, r.value.text, 510);
}

TEST_F(Engine, MemoryOptionsReachTheMemoryManagerThroughTheirAdapters) {
  // The fixture puts adapted_vmo_query in this option's callback block, so parsing alone carries
  // the number into vm.
  parse("-MAXMEMQUERY 5M");
  EXPECT_EQ(vm.maxmemquery, 5 * 1024 * 1024);
}

TEST_F(Engine, Rc2Text) {
  EXPECT_STREQ(vyr_rc2text(RC_OPTION_BUFFER_SMALL), "WYEBUFSM");
  EXPECT_STREQ(vyr_rc2text(RC_OPTION_DEFAULT), "WYWDEFVL");
  // Codes without a name, 0 among them, answer a printable text and not null.
  EXPECT_STREQ(vyr_rc2text(0), "???");
  EXPECT_STREQ(vyr_rc2text(0x12345), "???");
  EXPECT_EQ(vyr_dummy(), 0);
}

}  // namespace
}  // namespace zyntest
