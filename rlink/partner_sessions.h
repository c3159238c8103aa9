// Partner sessions started for a link, on this machine or on a grid: the
// client numbers that name them, the options that tell a local session to
// call back, and the grid job.
#pragma once
#include <cstdint>

#include "records.h"

namespace zyn::rlink {

// The room addsockopts needs at most: both numbers at their longest.
constexpr int32_t kSocketOptionRoom = 99;

// A client number for `element` that no other element holds, drawn from the
// system's random source; 0 when none could be drawn.
int32_t take_client_number(AMCB *amcb, SocketElement *element);
// The options of a local session (null buffer: the room they need); the
// bytes written.
int32_t addsockopts(AMCB *amcb, QLNK *link, char *buffer);
// " -" option, then " " value when the value length is nonzero.
int32_t addopt(char *buffer, const char *option, int32_t option_length, const char *value, int32_t value_length);

// The values of a grid specification: RESOURCE, WORKLOAD and JOBNAME, each
// after its "=" up to the next ";" (taken from `text`, found caselessly).
struct GridSpecification {
  const char *resource = nullptr;
  int32_t resource_length = 0;
  const char *workload = nullptr;
  int32_t workload_length = 0;
  const char *job_name = nullptr;
  int32_t job_name_length = 0;
};
// 0, or RC_RLINK_NO_RESOURCE when RESOURCE, its "=" or its value is missing.
int32_t read_grid_specification(const char *text, int32_t length, GridSpecification *out);
// Gives the grid job and the kernel event of its end back (a link that is
// done with its partner).
void drop_grid_job(AMCB *amcb, QLNK *link);

}  // namespace zyn::rlink
