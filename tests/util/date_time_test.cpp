// Date-times: the fixed points of the epoch, and the host's zone rules in
// three zones (one with a half-hour summer shift) against Python's datetime.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "scoped_env.h"
#include "utility_fixture.h"

namespace {

using utiltest::UtilityGcb;

double g_now = 0;
double fixed_clock() { return g_now; }

class DateTime : public testing::Test {
 protected:
  void SetUp() override {
    VzNeighbours n{};
    n.time_of_day = fixed_clock;
    vz_set_neighbours(&n);
  }
  void TearDown() override { vz_set_neighbours(nullptr); }
};

TEST_F(DateTime, EpochAndOffsets) {
  UtilityGcb g;
  g_now = 0;
  g.vz.tz_offset = 18000;
  double offset = 1;
  EXPECT_EQ(wzdtgmt(&offset), 315619200.0);
  EXPECT_EQ(offset, -18000.0);
  EXPECT_EQ(wzdtgmt(nullptr), 315619200.0);
  EXPECT_EQ(wzdttme(), 315601200.0);
  EXPECT_EQ(hzut2st(0), 315601200.0);
  g.vz.tz_offset = 0;
  EXPECT_EQ(hzut2st(0), 315619200.0);
  EXPECT_EQ(hzut2st(-315619200), 0.0) << "the origin of the date-time";
  g_now = 1700000000.5;
  EXPECT_EQ(wzdtgmt(&offset), 1700000000.5 + 315619200.0) << "the fraction is kept";
  EXPECT_EQ(offset, 0.0);
}

struct ZoneCase {
  const char *zone;
  int64_t instant;  // Unix seconds of the time-of-day clock
};

// Python's view of a zone: the offset west now, today's date, and the local
// hour, minute and second of each instant.
std::vector<std::string> python_view(const char *zone, const std::vector<int64_t> &instants) {
  std::string script =
      "import sys, datetime, zoneinfo\n"
      "z=zoneinfo.ZoneInfo(sys.argv[1])\n"
      "now=datetime.datetime.now(z)\n"
      "print(-int(now.utcoffset().total_seconds()), now.strftime('%m %d %Y'))\n"
      "for t in sys.argv[2:]:\n"
      "  print(datetime.datetime.fromtimestamp(int(t), z).strftime('%H %M %S'))\n";
  std::vector<std::string> args = {"python3", "-c", script, zone};
  for (int64_t t : instants) args.push_back(std::to_string(t));
  zyntest::ProcessOptions host;
  host.emulate = false;
  zyntest::ProcessResult r = zyntest::run_program("/usr/bin/env", args, host);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(DateTime, ZonesAgreeWithPython) {
  // 2024-01-15 and 2024-07-15 at 12:34:56 UTC: winter and summer in the
  // north, the other way round at Lord Howe (+10:30, +11:00 in summer).
  const std::vector<int64_t> instants = {1705322096, 1721046896};
  for (const char *zone : {"EST5EDT", "Europe/Paris", "Australia/Lord_Howe", "UTC"}) {
    SCOPED_TRACE(zone);
    zyntest::ScopedEnv env({{"TZ", std::string(zone)}});
    std::vector<std::string> want = python_view(zone, instants);
    ASSERT_EQ(want.size(), 1 + instants.size());

    int64_t west = 1;
    hztz(&west);
    int32_t month, day, year;
    wzdate(&month, &day, &year);
    char line[64];
    snprintf(line, sizeof line, "%lld %02d %02d %04d", static_cast<long long>(west), month, day, year);
    EXPECT_EQ(want[0], line) << "offset west and today's date";

    for (size_t i = 0; i < instants.size(); ++i) {
      g_now = static_cast<double>(instants[i]) + 0.25;
      int32_t hour, minute;
      double seconds;
      EXPECT_EQ(wztime(&hour, &minute, &seconds), 0);
      snprintf(line, sizeof line, "%02d %02d %02d", hour, minute, static_cast<int>(seconds));
      EXPECT_EQ(want[1 + i], line);
      EXPECT_DOUBLE_EQ(seconds - static_cast<int>(seconds), 0.25);
    }
  }
}

}  // namespace
