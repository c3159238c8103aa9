// What the suites of pipe names share, in a booted supervisor: a PIPE (or
// other) name of the test's REB opened through wxopen, every record read
// with its code, and the directory an output pipe's capture file goes in
// (the work library's, or the WORK option pointed at the test's own folder
// while the work library cannot be asked).
#pragma once
#include <gtest/gtest.h>


#include <string>
#include <utility>
#include <vector>

#include "extio_files.h"
#include "libio_services.h"
#include "name_fixture.h"
#include "options_services.h"
#include "rc_common.h"
#include "rc_extio.h"

namespace xiotest {

using Records = std::vector<std::pair<int32_t, std::string>>;


class PipeNames : public NameTest {
 protected:
  Field name{"PIPEFILE"};
  int32_t assign_pipe(const std::string &command, const char *device = "PIPE    ") {
    return wxasgn(name.bytes, reb, device, command.data(), static_cast<int32_t>(command.size()), nullptr);
  }
  LogicalName *pipe_entry() { return vx_find_lname(name.bytes, reb, kFindOwnReb); }
  FCB *open(uint32_t mode, uint32_t recfm, int64_t lrecl, int32_t *rc, uint32_t extra_mode = 0,
            int32_t encoding = 0) {
    XioOpenRequest request{mode | extra_mode, recfm, lrecl};
    request.alternate_encoding = encoding;
    FCB *f = nullptr;
    *rc = wxopen(&f, name.bytes, reb, &request);
    return f;
  }
  // Every record to the end, with its code (and P's carriage control as a
  // leading digit when `cc`); at most `limit`.
  Records read_all(FCB *f, int64_t wanted = 0, bool cc = false, int limit = 64) {
    Records out;
    for (int i = 0; i < limit; ++i) {
      char *record = nullptr;
      int64_t length = wanted;
      char code = 0;
      const int32_t rc = wxread(f, &record, &length, &code);
      if (rc == RC_XIO_END_OF_FILE) break;
      std::string text = record ? std::string(record, static_cast<size_t>(length)) : "<null>";
      if (cc) text = std::to_string(static_cast<int>(code)) + text;
      out.emplace_back(rc, text);
      if (rc < 0) break;
    }
    return out;
  }
  // The directory output pipes capture into: the session's work library.
  std::string capture_directory() {
    char work[1100];
    const int32_t n = vcgtwrk(work, sizeof work - 1, nullptr);
    EXPECT_GT(n, 0) << "the session has no work library";
    return n > 0 ? std::string(work, static_cast<size_t>(n)) : std::string();
  }
};

}  // namespace xiotest
