// A partner in a process of its own (hostile_peer.py) that greets a serving
// session properly and then sends what no partner should, case after case
// on a new link each time; the test's own session keeps a conversation on
// a second link to the same server and converses on it after every case.
#include <gtest/gtest.h>

#include <string>

#include "conversation_end.h"
#include "framing.h"
#include "python_partner.h"
#include "rc_comms.h"
#include "send_receive.h"

namespace rlinkhostiletest {
namespace {

using namespace zyn::rlink;

// Starts in one burst by the flood case (hostile_peer.py's FLOOD).
constexpr int kFlood = 300;

class HostilePeer : public rlinktest::PythonPartner {};

TEST_F(HostilePeer, BadRequestsAreRefusedWhileAnotherLinkConverses) {
  rlinktest::SessionChild partner("TwoSessionServer.DISABLED_Serves", {});
  QLNK *link = nullptr;
  QCCB *ccb = kept_conversation(partner, &link);
  ASSERT_NE(nullptr, ccb) << partner.seen();
  bool answered = false;

  ASSERT_TRUE(start_partner("hostile_peer.py"));
  const struct Case {
    const char *name;
    const char *outcome;  // severed 1025: the server's sever frame, then the close
  } cases[] = {
      {"count-4", "severed 1025"},
      {"count-32767", "severed 1025"},
      {"count-minus-1", "severed 1025"},
      {"short-description", "severed 1025"},
      {"four-elements-in-header", "severed 1025"},
      {"negative-length", "severed 1025"},
      {"length-beyond-data", "severed 1025"},
      {"above-maximum", "severed 1025"},
      {"code-13", "goes-on"},
      {"code-99", "goes-on"},
      {"code-0", "goes-on"},
      {"code-1024", "goes-on"},
      {"flood", "answered 300 0"},
  };
  int sent = 0;
  // The conversation's element points at these until its end request
  // below, which reads them too: they outlive the loop.
  std::string message, reply;
  for (const Case &c : cases) {
    EXPECT_EQ(std::string(c.name) + " " + c.outcome, run(c.name)) << partner.seen();
    message = std::string("after ") + c.name;
    reply.assign(message.size() + 2, '.');
    one_element(ccb, message, reply);
    ASSERT_EQ(0, request(ccb, kRlinkMessageSend, kRlinkSend, &answered)) << c.name;
    ASSERT_TRUE(answered) << c.name << partner.seen();
    EXPECT_EQ(kRlinkReply, ccb->request_code) << c.name;
    EXPECT_EQ(message + "..", reply) << c.name;
    sent++;
  }
  EXPECT_TRUE(partner_ended_well());
  // The flooding partner hung up: the server ends each conversation it
  // accepted on that link with its application.
  EXPECT_TRUE(rlinktest::ended_at_least(partner, kFlood)) << partner.seen();

  ccb->request_code = kRlinkEnd;
  EXPECT_EQ(0, amcb_->vector[kRlinkConversationEnd](ccb));
  free_ccb(amcb_, ccb);
  EXPECT_TRUE(rlinktest::ended_at_least(partner, kFlood + 1)) << partner.seen();
  EXPECT_EQ(0, severlink(link, kSeverSendFrame));
  EXPECT_EQ(0, partner.exit_code()) << partner.seen();
  // Only well-formed starts and messages reached the applications: the
  // test's conversation and the flood's starts, and the test's messages;
  // and every one of those conversations ended.
  const std::string served = "SERVED starts=" + std::to_string(1 + kFlood) + " messages=" + std::to_string(sent) +
                             " ends=" + std::to_string(1 + kFlood) + "\n";
  EXPECT_NE(std::string::npos, partner.seen().find(served)) << partner.seen();
}

}  // namespace
}  // namespace rlinkhostiletest
