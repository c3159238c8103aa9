// Configuration files read once whatever name reaches them, the CONFIG
// option, and the quoting of words for a shell and for the option syntax.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "config_fixture.h"
#include "process.h"
#include "text_matcher.h"
#include "scratch_dir.h"
#include "startup_config.h"

namespace zyntest {
namespace {

using ConfigFiles = ConfigFixture;

// Exercises the path from a configuration file to stored options, then the quoting that turns
// words back into text. The file tests read through read_config or the parser and compare the
// process's linked list of files already read, copied here into strings; their exact comparisons
// need that list to be empty when a test begins. Failures that end the process are run as death
// tests, so the test program survives them. The quoting tests check fixed tables and also round
// trips, through a real shell and through the option tokenizer.
std::vector<std::string> names_read() {
  std::vector<std::string> out;
  for (auto *n = zyn::options::config_files(); n; n = n->next) out.emplace_back(n->name, n->name_length);
  return out;
}

TEST_F(ConfigFiles, ReadWholeOnceByIdentity) {
  ScratchDir dir;
  std::string file = dir.write("a.cfg", "-EDITCMD one\n");
  // A hard link has a path of its own that resolves to nothing else, so comparing resolved names
  // would miss it; the file's identity has to be compared.
  ASSERT_EQ(link(file.c_str(), (dir / "hard.cfg").c_str()), 0);
  ASSERT_EQ(symlink("a.cfg", (dir / "soft.cfg").c_str()), 0);
  char *text = nullptr;
  int32_t length = 0;
  ASSERT_EQ(read_config(file.data(), static_cast<int32_t>(file.size()), &text, &length), 0);
  EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "-EDITCMD one\n");
  // The buffer is one byte longer than the reported length, and the release must name the full
  // size: 14 for these 13 characters.
  zyn::options::context_free(nullptr, text, static_cast<size_t>(length) + 1);
  for (std::string other : {dir / "hard.cfg", dir / "soft.cfg", dir.path() + "/./a.cfg"}) {
    // Zero means the file has already been read. The question is put before the read, so it is
    // answered from the first read alone.
    EXPECT_EQ(config_not_been_read(other.data(), static_cast<int32_t>(other.size())), 0) << other;
    EXPECT_EQ(read_config(other.data(), static_cast<int32_t>(other.size()), &text, &length), -1) << other;
    // The pointer still held the released buffer from above, so null here proves that the refused
    // read resets it.
    EXPECT_EQ(text, nullptr);
  }
  // Refused reads add nothing to the list, which keeps the name of the first successful one.
  EXPECT_EQ(names_read(), std::vector<std::string>{file});
}

TEST_F(ConfigFiles, EmptyFileIsReadAndListed) {
  ScratchDir dir;
  std::string file = dir.write("empty.cfg", "");
  char *text = nullptr;
  // Starts at -1 so that the zero checked below must have been written by the call.
  int32_t length = -1;
  ASSERT_EQ(read_config(file.data(), static_cast<int32_t>(file.size()), &text, &length), 0);
  EXPECT_EQ(length, 0);
  // An empty file still yields a buffer, of one byte, that the caller has to release; null is kept
  // for a file that was not read.
  ASSERT_NE(text, nullptr);
  zyn::options::context_free(nullptr, text, 1);
  EXPECT_EQ(names_read().size(), 1u);
}

TEST_F(ConfigFiles, FailuresEndTheProcessWithTheirMessage) {
  ScratchDir dir;
  std::string missing = dir / "missing.cfg";
  std::string folder = dir.mkdir("folder.cfg");
  std::string big = dir / "big.cfg";
  {
    FILE *f = fopen(big.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Extends the file to 2147483658 bytes without writing them, just above the 2147483647 that an
    // int32_t length can hold.
    ASSERT_EQ(ftruncate(fileno(f), (int64_t{1} << 31) + 10), 0);
    fclose(f);
  }
  // A FIFO or a device would hold the open or the read for ever.
  std::string fifo = dir / "fifo.cfg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string device = "/dev/zero";
  std::string linked = dir / "linked.cfg";
  // The kind of file must be judged on the link's target, while the message still gives the name
  // the caller used.
  ASSERT_EQ(symlink(fifo.c_str(), linked.c_str()), 0);
  struct Case {
    std::string path, message;
  } cases[] = {
      {missing, "ERROR: Cannot open \"" + missing + "\": No such file or directory"},
      {folder, "ERROR: Config file \"" + folder + "\" is a directory."},
      {big, "ERROR: \"" + big + "\" is too large"},
      {fifo, "ERROR: Cannot open \"" + fifo + "\": not a regular file"},
      {linked, "ERROR: Cannot open \"" + linked + "\": not a regular file"},
      {device, "ERROR: Cannot open \"" + device + "\": not a regular file"},
  };
  for (const Case &c : cases) {
    char *text = nullptr;
    int32_t length = 0;
    // The call runs in a child process, so its exit does not stop the loop, and text and length
    // stay unchanged here.
    EXPECT_EXIT(read_config(c.path.data(), static_cast<int32_t>(c.path.size()), &text, &length),
                testing::ExitedWithCode(17), zyntest::contains_text(c.message))
        << c.path;
  }
  // Root may open a file whatever its permission bits, so the refusal cannot be provoked when
  // running as root.
  if (geteuid() != 0) {
    std::string secret = dir.write("secret.cfg", "-X", 0);
    char *text = nullptr;
    int32_t length = 0;
    EXPECT_EXIT(read_config(secret.data(), static_cast<int32_t>(secret.size()), &text, &length),
                testing::ExitedWithCode(17), zyntest::contains_text("Permission denied"));
  }
}

TEST_F(ConfigFiles, ConfigOptionReadsTheFileWhereItStands) {
  ScratchDir dir;
  // The two files name each other. Reading each file once is what ends the cycle: the reference
  // back to the outer file is passed over and the options after it still count.
  dir.write("inner.cfg", "-CONFIG outer.cfg\n-PRINTCMD inner\n-PATH /inner\n");
  std::string outer = dir.write("outer.cfg",
                                "# a comment line\n-EDITCMD \"two\nlines\" -CONFIG inner.cfg -SORTNAME a#b\n");
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // The options give relative names, which resolve against the working directory. That directory
  // belongs to the whole process, so it is restored right after the parse, before any check can
  // leave the test.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  parse("-PRINTCMD before -CONFIG outer.cfg");
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(stored_text("EDITCMD"), "\"two\nlines\"") << "a quoted value may span lines";
  EXPECT_EQ(stored_text("SORTNAME"), "a#b") << "# inside a line is part of a word";
  EXPECT_EQ(stored_text("PRINTCMD"), "inner");
  // The top eight bits of the key hold the source of the value; the mask drops the rest before the
  // comparison.
  EXPECT_EQ(stored("PRINTCMD")->key & 0xFF000000u, kSourceConfigFile) << "whatever the CONFIG option's source";
  EXPECT_EQ(names_read(), (std::vector<std::string>{outer, dir / "inner.cfg"})) << "each file once";
  ASSERT_EQ(ob.path_count, 1) << "the PATH of a CONFIG file is collected";
  EXPECT_EQ(std::string(ob.path_texts[0]), "/inner");
  // PATH is gathered in its own list and never becomes a stored option, so looking it up finds
  // nothing.
  EXPECT_EQ(stored("PATH"), nullptr);
  // The list form the start-up stores is left alone.
  parse("-CONFIG (/no/such/file)");
  // Reading the missing file would have ended the process, so reaching this line with the count
  // still at two shows that it was not tried.
  EXPECT_EQ(names_read().size(), 2u);
}

TEST_F(ConfigFiles, ConfigNamingAFolderEndsTheProcess) {
  ScratchDir dir;
  std::string folder = dir.mkdir("d");
  EXPECT_EXIT(parse("-CONFIG " + folder), testing::ExitedWithCode(17),
              zyntest::contains_text("ERROR: Config file \"" + folder + "\" is a directory."));
}

// Returns what was produced even when quoting fails, so a test can see where the output stopped.
// The room must not exceed the 512 bytes of the local buffer.
std::string quoted(const std::string &word, int32_t room = 256, int32_t *result = nullptr) {
  char out[512];
  int32_t consumed = -1, produced = -1;
  int32_t rc = quote(word.data(), static_cast<int32_t>(word.size()), &consumed, out, room, &produced);
  if (result) *result = rc;
  return std::string(out, static_cast<size_t>(produced));
}

TEST(Quote, ShellQuotingTable) {
  // An empty word becomes a pair of quotes, since otherwise it would vanish from the command line.
  // Bytes above ASCII pass through unescaped.
  struct Case {
    std::string word, expected;
  } cases[] = {
      {"a b", "a\\ b"},   {"", "''"},          {"x|y", "x\\|y"},      {"plain", "plain"},
      {"$HOME", "\\$HOME"}, {"`id`", "\\`id\\`"}, {"!x", "\\!x"},        {"~u", "\\~u"},
      {"{a,b}", "\\{a,b\\}"}, {"#c", "\\#c"},    {"a\tb\nc", "a\\\tb\\\nc"}, {"\xe9t\xe9", "\xe9t\xe9"},
      {"it's", "it\\'s"},  {"a\\b", "a\\\\b"},    {"[x]*?", "\\[x]\\*\\?"},
  };
  for (const Case &c : cases) EXPECT_EQ(quoted(c.word), c.expected) << c.word;
}

TEST(Quote, RoomRunsOut) {
  int32_t rc = 0;
  EXPECT_EQ(quoted("abc", 4, &rc), "abc");
  EXPECT_EQ(rc, 0);
  quoted("abcd", 4, &rc);
  EXPECT_EQ(rc, -1) << "the position must stay below the end";
  // The word needs four bytes, a, b, backslash and bar, which would bring the position to the end
  // of the room; the output stops before the backslash.
  EXPECT_EQ(quoted("ab|", 4, &rc), "ab") << "an escape pair is never split";
  EXPECT_EQ(rc, -1);
  // The pair of quotes for an empty word would fill both bytes, so this falls under the same
  // limit.
  quoted("", 2, &rc);
  EXPECT_EQ(rc, -1);
  char out[64];
  const char *words[] = {"a b", "", "c"};
  int32_t produced = 0;
  EXPECT_EQ(quotev(3, const_cast<char **>(words), out, sizeof out, &produced), 0);
  EXPECT_EQ(std::string(out, static_cast<size_t>(produced)), "a\\ b '' c");
  // The joined text takes nine bytes, so it cannot fit in six.
  EXPECT_EQ(quotev(3, const_cast<char **>(words), out, 6, &produced), -1);
}

TEST(Quote, StripQuotes) {
  // The count follows the opening marks, not the characters removed: a quoted x loses two
  // characters and counts 1, three marks before a bare x count 3. A lone mark is left alone.
  struct Case {
    std::string in, out;
    int32_t count;
  } cases[] = {{"\"x\"", "x", 1}, {"'\"x\"'", "x", 2}, {"x", "x", 0}, {"\"", "\"", 0}, {"\"\"\"x", "x", 3}};
  for (const Case &c : cases) {
    // Pointer and length form a view into the string; stripping narrows the view and copies
    // nothing.
    const char *t = c.in.data();
    int32_t n = static_cast<int32_t>(c.in.size());
    EXPECT_EQ(hyrStripQuotes(&t, &n), c.count) << c.in;
    EXPECT_EQ(std::string(t, static_cast<size_t>(n)), c.out) << c.in;
  }
}

// The quoted command line, read back by a shell, gives the original words:
// nothing in it is expanded, globbed or split.
TEST(Quote, CommandLineSplitsBackIntoTheWords) {
  std::vector<std::string> words = {"zyn", "a b",    "$HOME", "`id`",   "it's", "x|y", "*",     "~",   "!1",
                                    "{a,b}", "#no", "",     "a\"b'c", "-SET", "=",   "semi;", "(x)", "tab\there"};
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  char out[2000];
  int32_t length = 0;
  ASSERT_EQ(zyn::options::quote_command_line(static_cast<int32_t>(argv.size()), argv.data(), out, sizeof out, &length),
            0);
  std::string line(out, static_cast<size_t>(length));
  ProcessOptions host;
  host.emulate = false;
  // The outer shell undoes the quoting and hands the words to an inner one, which prints one per
  // line. The extra "sh" after the script becomes $0; without it the first word would be taken for
  // that and go missing from the output.
  ProcessResult r =
      run_program("sh", {"-c", "sh -c 'for a; do printf \"%s\\n\" \"$a\"; done' sh " + line}, host);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string expected;
  for (const std::string &w : words) expected += w + "\n";
  EXPECT_EQ(r.out, expected);
}

TEST(Quote, PasswordValuesAreMaskedInTheCommandLine) {
  // Covers a value in the next word, after an equals sign in the same word, and after an equals
  // sign standing alone, with the name in either case. The mask is eight characters whether the
  // value has two or nine, so it does not give away the length.
  std::vector<std::string> words = {"zyn", "-SSLPVTKEYPASS", "hunter2", "-sslpvtkeypass=topsecret", "-ssl",
                                    "-$SSLPVTKEYPASS", "=", "s3", "-EDITCMD", "visible"};
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  std::vector<std::string> store;
  std::vector<const char *> shown = zyn::options::masked_words(static_cast<int32_t>(argv.size()), argv.data(), store);
  std::vector<std::string> got(shown.begin(), shown.end());
  EXPECT_EQ(got, (std::vector<std::string>{"zyn", "-SSLPVTKEYPASS", "xxxxxxxx", "-sslpvtkeypass=xxxxxxxx", "-ssl",
                                           "-$SSLPVTKEYPASS", "=", "xxxxxxxx", "-EDITCMD", "visible"}));
}

// A word for the option syntax comes back from the tokenizer as one token
// whose value, read the way the syntax reads a quoted string, is the word.
TEST(OptionWord, QuotedWordsAreOneTokenWithTheirValue) {
  struct Case {
    // Double quotes are the usual choice, single quotes serve when a double one comes first in the
    // word, and the chosen mark is doubled inside: a"b'c becomes 'a"b''c'.
    std::string word, expected;
  } cases[] = {
      {"plain", "plain"},         {"a b", "\"a b\""},        {"k=v", "\"k=v\""},    {"x;y", "\"x;y\""},
      {"it's", "\"it's\""},       {"say \"hi\"", "'say \"hi\"'"}, {"a\"b'c", "'a\"b''c'"}, {"a'b\"c", "\"a'b\"\"c\""},
      {"\"already\"", "\"already\""}, {"=", "="},             {"", ""},
  };
  for (const Case &c : cases) {
    char out[256];
    int32_t n = zyn::options::option_word(c.word.c_str(), out, sizeof out);
    std::string text(out, static_cast<size_t>(n));
    EXPECT_EQ(text, c.expected) << c.word;
    if (text == c.word || text.size() < 2) continue;  // taken as it is
    // More text follows the word, so the tokenizer must stop at the closing mark and not merely at
    // the end of the input.
    std::string work = text + " next";
    // Holds raw pointers into the work string, which must stay alive and unchanged until the token
    // has been compared.
    TokPosition position{work.data(), work.data(), work.data() + work.size(), RC_OPTION_NO_TOKEN_YET, 0};
    tok_source tok{nullptr, 0, 0, &position};
    ASSERT_EQ(wyrgttk(&tok), 0);
    ASSERT_EQ(std::string(tok.token, static_cast<size_t>(tok.token_length)), text) << "one token";
    const char q = text[0];
    std::string value;
    // Runs between the outer marks. For 'a"b''c' it takes a, ", b and one ', skips the second ',
    // then takes c.
    for (size_t i = 1; i + 1 < text.size(); ++i) {
      value += text[i];
      if (text[i] == q) ++i;  // a doubled mark is one
    }
    EXPECT_EQ(value, c.word);
  }
}

}  // namespace
}  // namespace zyntest
