// Fixture of the usage-accounting tests: the task manager in context mode
// with a message vector whose slot 26 records every line, a stand-in for
// the message reader that answers the task manager's set with texts that
// show each message's number and arguments, and switches for the STIMER
// options, the hundredth-second clock and the break reaction, which the
// test binary wraps at link time.
#pragma once
#include <string>
#include <vector>

#include "options_message_vector.h"
#include "task_fixture.h"

namespace usagetest {

// What the wrapped routines answer; reset by the fixture.
struct Doubles {
  int32_t stimer = 0;             // ht_stimer_value
  int64_t hundredths = -1;        // vtuths: -1 reads the real clock
  void (*clock_read)() = nullptr;  // called at every vtuths read, on the reading thread
  bool messages_readable = true;  // wkrread
  std::string second_label = "second";
  std::string seconds_label = "seconds";
  int breaks = 0;                 // vtbreak calls
  std::vector<std::vector<int64_t>> signals;  // wtsignl: signal, record words
};
Doubles &doubles();

class Usage : public tasktest::TaskTest {
 protected:
  explicit Usage(bool thread_mode = false) : TaskTest(thread_mode) {}
  void SetUp() override;
  void TearDown() override;
  // The lines written to the log since the last call.
  std::vector<std::string> take_lines();
  MessageVector vector_{};
  TKHandle *saved_handle_ = nullptr;
};

}  // namespace usagetest
