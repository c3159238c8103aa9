// HTTP publishing in a booted supervisor with the stand-in zynwebp of the
// installation root: started as the main image starts it (service-vector
// slot 353), its page is fetched by real HTTP clients over the loopback
// port the module's run state names, and it is stopped; the lines of the
// two failures go to the main task's log.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "boot_communications.h"
#include "boot_images.h"
#include "descriptor_limit.h"
#include "http_standin.h"
#include "log_lines.h"
#include "loopback_peer.h"
#include "options_message_vector.h"
#include "process.h"
#include "rc_image.h"
#include "scoped_env.h"
#include "module_path_guard.h"
#include "supervisor_harness.h"

ZYN_DECLARE_VECTOR_STUB(vtihttp, 0, 353);

namespace httptest {
namespace {

HttpRunState *run_state() {
  return static_cast<HttpRunState *>(v_global_gcb_anchor->extension_block->word[kHttpRunStateWord]);
}

std::string url() { return "http://127.0.0.1:" + std::to_string(run_state()->port) + "/"; }

zyntest::ProcessResult host_tool(const std::string &program, const std::vector<std::string> &args) {
  zyntest::ProcessOptions o;
  o.emulate = false;
  o.limit = std::chrono::seconds(60);
  return zyntest::run_program(program, args, o);
}

// A listening loopback socket on a port the host picks; -1 on failure.
int listener(int *port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

bool accepts_connections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

constexpr char kPageText[] = "zyn HTTP publishing";

class HttpPublishing : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(zyntest::in_supervisor()); }
};

// A supervisor of its own: before any start.
TEST_F(HttpPublishing, StopBeforeAnyStartBindsNothing) {
  if (!zyntest::in_own_supervisor()) return;
  EXPECT_EQ(httpStop(), 0);
  EXPECT_NE(memcmp(v_global_gcb_anchor->dest_names[kHttpDestination], "zynwebp ", 8), 0);
  EXPECT_EQ(vvilkup("zynwebp "), nullptr);
}

TEST_F(HttpPublishing, RealClientsGetThePageUntilItStops) {
  zyntest::LogLineCapture log;
  ASSERT_EQ(ZYN_VECTOR_STUB(vtihttp, 0, 353)(), 0);
  ASSERT_NE(run_state(), nullptr);
  const int port = run_state()->port;
  ASSERT_GT(port, 0);
  // A second start finds it running.
  EXPECT_EQ(httpStart(nullptr), 0);
  EXPECT_EQ(run_state()->port, port);

  zyntest::ProcessResult py = host_tool(
      "python3", {"-c",
                  "import sys, urllib.request\n"
                  "with urllib.request.urlopen(sys.argv[1], timeout=30) as r:\n"
                  "    print(r.status, r.headers['Content-Type'])\n"
                  "    sys.stdout.write(r.read().decode())\n",
                  url()});
  EXPECT_EQ(py.exit_code, 0) << py.err;
  EXPECT_EQ(py.out.rfind("200 text/html\n", 0), 0u) << py.out;
  EXPECT_NE(py.out.find(kPageText), std::string::npos) << py.out;

  if (access("/usr/bin/curl", X_OK) == 0) {
    zyntest::ProcessResult curl = host_tool("/usr/bin/curl", {"-sS", "-0", "-i", "--max-time", "30", url()});
    EXPECT_EQ(curl.exit_code, 0) << curl.err;
    EXPECT_EQ(curl.out.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << curl.out;
    EXPECT_NE(curl.out.find(kPageText), std::string::npos) << curl.out;
    // A request it does not serve is answered, not dropped.
    zyntest::ProcessResult post = host_tool("/usr/bin/curl", {"-sS", "-0", "-o", "/dev/null", "-w", "%{http_code}",
                                                              "--max-time", "30", "-d", "x=1", url()});
    EXPECT_EQ(post.out, "501") << post.err;
  }
  EXPECT_GE(run_state()->served, 1);
  EXPECT_TRUE(zyntest::log_lines().empty());

  EXPECT_EQ(httpStop(), 0);
  EXPECT_EQ(run_state(), nullptr);
  EXPECT_FALSE(accepts_connections(port));
  // Stopped, it can be started again.
  ASSERT_EQ(httpStart(nullptr), 0);
  EXPECT_TRUE(accepts_connections(run_state()->port));
  EXPECT_EQ(httpStop(), 0);
}

TEST_F(HttpPublishing, APortInUseGivesItsLineAndNoServer) {
  int port = 0;
  int busy = listener(&port);
  ASSERT_GE(busy, 0);
  {
    zyntest::LogLineCapture log;
    zyntest::ScopedEnv env(zyntest::ScopedEnv::Vars{{"ZYNWEBP_PORT", std::to_string(port)}});
    EXPECT_NE(httpStart(nullptr), 0);
    EXPECT_EQ(zyntest::log_lines(), std::vector<std::string>{"Could not start HTTP services."});
    EXPECT_EQ(v_global_gcb_anchor->extension_block->word[kHttpRunStateWord], nullptr);
    EXPECT_EQ(httpStop(), 0);
  }
  close(busy);
  // With the port free again the same start succeeds.
  zyntest::ScopedEnv env(zyntest::ScopedEnv::Vars{{"ZYNWEBP_PORT", std::to_string(port)}});
  ASSERT_EQ(httpStart(nullptr), 0);
  EXPECT_EQ(run_state()->port, port);
  EXPECT_EQ(httpStop(), 0);
}

// A supervisor of its own: zynwebp never loaded.
TEST_F(HttpPublishing, AMissingModuleFileGivesTheExportLine) {
  if (!zyntest::in_own_supervisor()) return;
  zyntest::LogLineCapture log;
  zyntest::NoModulePath none;
  EXPECT_EQ(httpStart(nullptr), RC_IMAGE_NOT_FOUND);
  EXPECT_EQ(zyntest::log_lines(), std::vector<std::string>{"Could not export HTTP publishing services."});
  EXPECT_EQ(vvilkup("zynwebp "), nullptr);
}

// A client that sends its request a byte at a time, from a thread of its
// own, one byte whenever 50 ms pass without an answer, and never the blank
// line that ends it. It stops when the server ends the connection (what
// the server sent is kept) or gives up after 20 s.
class SlowClient {
 public:
  explicit SlowClient(int port) : fd_(zyntest::loopback_connect(port)) {
    thread_ = std::thread([this] { run(); });
  }
  ~SlowClient() { finish(); }
  // Waits for the client's end; the server's answer, and whether the
  // client gave up first.
  const std::string &finish() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return received_;
  }
  bool gave_up() const { return gave_up_; }
  int sent() const { return sent_.load(); }

 private:
  void run() {
    const std::string request = "GET / HTTP/1.0\r\nX-Slow: ";
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    gave_up_ = true;
    for (size_t i = 0; fd_ >= 0 && std::chrono::steady_clock::now() < end; i++) {
      char byte = i < request.size() ? request[i] : 'a';
      if (send(fd_, &byte, 1, MSG_NOSIGNAL) == 1) sent_++;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      bool closed = false;
      received_ = zyntest::read_until(fd_, "", 30000, &closed);
      gave_up_ = !closed;
      return;
    }
  }
  int fd_;
  std::thread thread_;
  std::string received_;
  bool gave_up_ = false;
  std::atomic<int> sent_{0};
};

// Starts the server afresh under the environment the test set.
HttpRunState *restart() {
  EXPECT_EQ(httpStop(), 0);
  EXPECT_EQ(httpStart(nullptr), 0);
  return run_state();
}

TEST_F(HttpPublishing, ASlowRequestIsAnsweredAtItsTimeLimit) {
  zyntest::ScopedEnv env(zyntest::ScopedEnv::Vars{{"ZYNWEBP_REQUEST_LIMIT", std::string("500")}});
  HttpRunState *state = restart();
  ASSERT_NE(state, nullptr);
  SlowClient slow(state->port);
  const std::string &answer = slow.finish();
  EXPECT_FALSE(slow.gave_up()) << "the server still reads after " << slow.sent() << " bytes";
  EXPECT_EQ(answer.rfind("HTTP/1.0 408 Request Timeout\r\n", 0), 0u) << answer;
  EXPECT_EQ(httpStop(), 0);
}

TEST_F(HttpPublishing, TheStopWaitsOnNoClient) {
  zyntest::ScopedEnv env(zyntest::ScopedEnv::Vars{{"ZYNWEBP_REQUEST_LIMIT", std::string("600000")},
                                                  {"ZYNWEBP_RECEIVE_LIMIT", std::string("600000")}});
  HttpRunState *state = restart();
  ASSERT_NE(state, nullptr);
  SlowClient slow(state->port);
  // The server reads the slow request when the stop comes.
  ASSERT_TRUE(zyntest::wait_at_task_level([&] { return __atomic_load_n(&state->accepted, __ATOMIC_RELAXED) >= 1; }));
  EXPECT_EQ(httpStop(), 0);
  EXPECT_EQ(slow.finish(), "") << "no answer to a request cut short";
  EXPECT_FALSE(slow.gave_up()) << "the stop waited for the client";
}

TEST_F(HttpPublishing, AnAcceptWithoutDescriptorsRestsTheServer) {
  zyntest::ScopedEnv env(zyntest::ScopedEnv::Vars{{"ZYNWEBP_ACCEPT_REST", std::string("600000")}});
  HttpRunState *state = restart();
  ASSERT_NE(state, nullptr);
  int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(client, 0);
  ASSERT_GE(null, 0);
  {
    zyntest::DescriptorLimit limit;
    ASSERT_TRUE(limit.set_room(64));
    std::vector<int> fillers = zyntest::fill_descriptors(null);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(state->port));
    bool connected = connect(client, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    bool failed = connected && zyntest::wait_at_task_level(
                                   [&] { return __atomic_load_n(&state->accept_failures, __ATOMIC_RELAXED) >= 1; });
    for (int fd : fillers) close(fd);
    ASSERT_TRUE(connected);
    ASSERT_TRUE(failed) << "the accept never failed";
  }
  // The stop ends the rest at once; until then the accept was not tried
  // again.
  EXPECT_EQ(httpStop(), 0);
  EXPECT_EQ(1, state->accept_failures);
  close(client);
  close(null);
}

// The process test of the shutdown runs this one alone with
// ZYN_TEST_LEAVE_RUNNING set: the server is left running, and the
// test looks for the module's note that the shutdown stopped it. Run with
// the other tests of the program, it stops the server again.
TEST_F(HttpPublishing, StaysUpUntilTheShutdown) {
  ASSERT_EQ(ZYN_VECTOR_STUB(vtihttp, 0, 353)(), 0);
  EXPECT_TRUE(accepts_connections(run_state()->port));
  if (!getenv("ZYN_TEST_LEAVE_RUNNING")) { EXPECT_EQ(httpStop(), 0); }
}

}  // namespace
}  // namespace httptest
