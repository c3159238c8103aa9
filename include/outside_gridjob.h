// The outside grid extension `gridjob` as the remote link uses it: a job
// runs a command on a machine of the grid that offers the resource asked
// for; the extension posts one event once the job runs (after giving the
// machine's name) and another when it ends.
#pragma once
#include <cstddef>
#include <cstdint>

#include "qkrn.h"

struct GridjobExtension;

#define GRIDJOB_LAUNCH_OP_WORD 12
#define GRIDJOB_RELEASE_OP_WORD 13
// A test switch of the stand-in: "805" or "807" refuses every launch with
// that code, "fail" with another.
#define GRIDJOB_REFUSE_VARIABLE "ZYN_GRIDJOB_REFUSE"

// (instance, command line, its length, resource expression, its length,
// job name or null, its length, &host, &host length, start event, end
// event, &job, journal); texts in kernel text, lengths in characters. The
// host name lives until the job is released.
typedef TKStatus (*GridjobLaunchOp)(GridjobExtension *grid, const char32_t *command, int64_t command_length,
                                    const char32_t *resource, int64_t resource_length, const char32_t *job_name,
                                    int64_t job_name_length, const char32_t **host, int64_t *host_length,
                                    TKEvent *started, TKEvent *ended, void **job, TKJournal *journal);
// (instance, job, 0): the extension forgets the job; its events are not
// posted any more. The job itself runs on.
typedef TKStatus (*GridjobReleaseOp)(GridjobExtension *grid, void *job, int64_t reserved);

struct GridjobExtension {
  TKInstance header;
  void *reserved[GRIDJOB_LAUNCH_OP_WORD - 7];
  GridjobLaunchOp launch;
  GridjobReleaseOp release;
};
static_assert(offsetof(GridjobExtension, launch) == GRIDJOB_LAUNCH_OP_WORD * 8);
static_assert(offsetof(GridjobExtension, release) == GRIDJOB_RELEASE_OP_WORD * 8);
