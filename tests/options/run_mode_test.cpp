// The run mode from hand-built pass-through lists (newest first), and the
// neutralising of the mode options that lost.
#include <gtest/gtest.h>

#include "option_fixture.h"

namespace zyntest {
namespace {

// Holds the list under test in `head` and frees it in both list() and TearDown(), so one test can
// build several lists in turn. Nodes that wyrmode() inserts hang on the same chain and are freed
// with it.
class RunMode : public OptionFixture {
 protected:
  PassThroughNode *head = nullptr;

  void TearDown() override {
    zyn::options::free_pass_through_list(head);
    OptionFixture::TearDown();
  }

  // Builds the list from names given newest first.
  void list(std::initializer_list<const char *> names) {
    zyn::options::free_pass_through_list(head);
    head = nullptr;
    // `tail` points at the link to fill next, so nodes are appended and the chain keeps the order
    // of `names`. Neither `next` nor the value of a plain name is set here: names() and nth() rely
    // on context_alloc() handing out zeroed memory.
    PassThroughNode **tail = &head;
    for (const char *name : names) {
      auto *n = static_cast<PassThroughNode *>(zyn::options::context_alloc(nullptr, sizeof(PassThroughNode)));
      n->name_length = static_cast<int32_t>(strlen(name));
      n->name = zyn::options::context_copy(nullptr, name, n->name_length);
      if (!strcmp(name, "SYSIN")) {
        n->value = zyn::options::context_copy(nullptr, "prog.zyn", 8);
        n->value_length = 8;
      }
      *tail = n;
      tail = &n->next;
    }
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (PassThroughNode *n = head; n; n = n->next)
      out.push_back(std::string(n->name, n->name_length) + (n->value_length ? "=" + std::string(n->value) : ""));
    return out;
  }
  PassThroughNode *nth(int k) const {
    PassThroughNode *n = head;
    while (k-- && n) n = n->next;
    return n;
  }
};

using Names = std::vector<std::string>;

TEST_F(RunMode, Table) {
  struct Case {
    std::initializer_list<const char *> list;
    int32_t mode;
    int decided;  // position of the deciding node, -1 for none
    Names after;
  };
  // The first row traced: EXPLORER is newest and decides mode 2, the negations of the other modes
  // are inserted behind it, and the DMS that lost shows up as DQUOTE at the end.
  const Case cases[] = {
      {{"EXPLORER", "DMS"}, 2, 0, {"EXPLORER", "NOOBJECTSERVER", "NODMR", "NODMSEXP", "DQUOTE"}},
      {{"NOOBJECTSERVER", "OBJECTSERVER"}, 4, -1, {"NOOBJECTSERVER", "OBJECTSERVER"}},
      {{"OBJECTSERVER", "SYSIN"}, 16, 0, {"OBJECTSERVER", "NODMR", "NODMSEXP", "NOEXPLORER", "DQUOTE"}},
      {{"DMR", "SYSIN"}, 1, 0, {"DMR", "NOOBJECTSERVER", "NODMSEXP", "NOEXPLORER", "DQUOTE"}},
      {{"SYSIN", "INITCMD"}, 8, 0, {"SYSIN=prog.zyn", "NOOBJECTSERVER", "NODMR", "NODMSEXP", "NOEXPLORER", "DQUOTE"}},
      {{"NOSYSIN", "SYSIN"}, 8, -1, {"NOSYSIN", "NOOBJECTSERVER", "NODMR", "NODMSEXP", "NOEXPLORER", "SYSIN=prog.zyn"}},
      {{"NODMS"}, 4, 0, {"NODMS", "NOOBJECTSERVER", "NODMR", "NODMSEXP", "NOEXPLORER"}},
      {{"NOEXPLORER", "DMS"}, 2, 0, {"NOEXPLORER", "NOOBJECTSERVER", "NODMR", "NODMSEXP", "NOEXPLORER", "DQUOTE"}},
      {{"NOTES"}, 4, -1, {"NOTES"}},
      {{"INITCMD", "DMS"}, 2, 0, {"INITCMD", "NOOBJECTSERVER", "NODMR", "NODMSEXP", "NOEXPLORER", "DQUOTE"}},
  };
  for (const Case &c : cases) {
    list(c.list);
    std::string what = names().front();
    int32_t mode = 0;
    // A made-up address, so the rows with -1 prove that wyrmode() stores a null pointer and does
    // not merely leave the variable alone.
    PassThroughNode *decided = reinterpret_cast<PassThroughNode *>(1);
    // Looked up before the call, because the inserted nodes shift the positions counted
    // afterwards.
    PassThroughNode *expected = c.decided < 0 ? nullptr : nth(c.decided);
    EXPECT_EQ(wyrmode(&head, &mode, &decided), 0) << what;
    EXPECT_EQ(mode, c.mode) << what;
    EXPECT_EQ(decided, expected) << what;
    EXPECT_EQ(names(), c.after) << what;
  }
}

TEST_F(RunMode, AskingForTheModeOnlyLeavesTheList) {
  list({"EXPLORER", "DMS"});
  int32_t mode = -1;
  wyrmode(&head, &mode, nullptr);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(names(), (Names{"EXPLORER", "DMS"}));
}

TEST_F(RunMode, DetermineRunMode) {
  clear_pass_through();
  EXPECT_EQ(vyr_determine_runmode(), kRunModeNoOptions);
  parse("-DMR");
  EXPECT_EQ(vyr_determine_runmode(), kRunModeRemote);
  // A main image that answers run-mode questions is asked first.
  mv.slot[kMvRunMode] = reinterpret_cast<void *>(+[](const char *name, int32_t length, int64_t *value, void *) {
    *value = length == 19 && !strncmp(name, "__EXECUTIVE_RUNMODE", 19) ? 8 : 0;
    return 0;
  });
  // With the flag set, the slot's answer of 8 wins over the DMR parsed above. It is cleared again
  // so that later calls do not ask the slot.
  ob.flags |= OPT_MAIN_VECTOR;
  EXPECT_EQ(vyr_determine_runmode(), kRunModeBatch);
  ob.flags &= ~OPT_MAIN_VECTOR;
}

TEST_F(RunMode, StandardInputIsLineMode) {
  int32_t mode = kRunModeBatch;
  EXPECT_EQ(hyrmode(&mode, "__STDIN__", 9), RC_OPTION_REPLACED);
  EXPECT_EQ(mode, kRunModeLine);
  mode = kRunModeBatch;
  // A length of 8 cuts the name short, so it no longer matches and batch mode stays. Windowing
  // mode stays too, even with the full name: of the two modes tried, just batch gives way to line
  // mode.
  EXPECT_EQ(hyrmode(&mode, "__STDIN_", 8), 0);
  EXPECT_EQ(mode, kRunModeBatch);
  mode = kRunModeWindowing;
  EXPECT_EQ(hyrmode(&mode, "__STDIN__", 9), 0);
  EXPECT_EQ(mode, kRunModeWindowing);
}

}  // namespace
}  // namespace zyntest
