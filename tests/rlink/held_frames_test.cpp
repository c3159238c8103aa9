// Frames that a serving session receives together or in odd pieces from a
// partner in a process of its own (held_frames_peer.py): starts and
// messages for the session's echo application behind one another in one
// segment, a message held while the application has not taken the one
// before, starts cut in their header, description or data, and a partner
// that hangs up with part of a frame sent. The test's own session keeps a
// conversation on a second link to the same server and converses on it
// after every case.
#include <gtest/gtest.h>

#include <string>

#include "conversation_end.h"
#include "framing.h"
#include "python_partner.h"
#include "rc_comms.h"
#include "send_receive.h"

namespace rlinkheldframestest {
namespace {

using namespace zyn::rlink;

class HeldFrames : public rlinktest::PythonPartner {};

TEST_F(HeldFrames, FramesInOneSegmentOrInPiecesAreAllAnswered) {
  rlinktest::SessionChild partner("TwoSessionServer.DISABLED_Serves", {});
  QLNK *link = nullptr;
  QCCB *ccb = kept_conversation(partner, &link);
  ASSERT_NE(nullptr, ccb) << partner.seen();

  ASSERT_TRUE(start_partner("held_frames_peer.py"));
  const struct Case {
    const char *name;
    const char *outcome;  // the answers' frame types, sorted
    int starts;           // conversations the case leaves for the server to end
  } cases[] = {
      {"two-starts", "9 9", 2},
      {"start-then-ping", "9 1026", 1},
      {"large-start-then-ping", "9 1026", 1},
      {"messages-behind-untaken", "14 14", 2},
      {"split-starts", "9 1026, 9 1026, 9 1026, 9 1026", 4},
      {"hang-up-held", "sent", 1},
  };
  int ended = 0;
  bool answered = false;
  std::string message, reply;
  for (const Case &c : cases) {
    EXPECT_EQ(std::string(c.name) + " " + c.outcome, run(c.name)) << partner.seen();
    // The partner's connection is gone: the server ends its conversations.
    ended += c.starts;
    EXPECT_TRUE(rlinktest::ended_at_least(partner, ended)) << c.name << partner.seen();
    message = std::string("after ") + c.name;
    reply.assign(message.size() + 2, '.');
    one_element(ccb, message, reply);
    ASSERT_EQ(0, request(ccb, kRlinkMessageSend, kRlinkSend, &answered)) << c.name;
    ASSERT_TRUE(answered) << c.name << partner.seen();
    EXPECT_EQ(message + "..", reply) << c.name;
  }
  EXPECT_TRUE(partner_ended_well());
  ccb->request_code = kRlinkEnd;
  EXPECT_EQ(0, amcb_->vector[kRlinkConversationEnd](ccb));
  free_ccb(amcb_, ccb);
  EXPECT_TRUE(rlinktest::ended_at_least(partner, ended + 1)) << partner.seen();
  EXPECT_EQ(0, severlink(link, kSeverSendFrame));
  EXPECT_EQ(0, partner.exit_code()) << partner.seen();
}

}  // namespace
}  // namespace rlinkheldframestest
