// The supervisor's small host services that the portable services and the
// modules call: the background switch, the command pipe, the test whether
// standard output is discarded, and the host's answers for facilities this
// host does not have (the image server, the profilers).
#pragma once
#include <cstdint>

struct WYR_CALLBACK;

extern "C" {

// Rows of the return-code table vv_rc_codes.
constexpr int32_t kReturnCodeTableRows = 221;

// Notify routine of the option ZYNINFG: on (foreground) clears the
// background bit of the supervisor block and sends console lines to the
// terminal; off sets the bit and sends them to the log. Returns 0.
int32_t haignbg(WYR_CALLBACK *record);

// Starts `command` through the shell ($SHELL, a bare name looked up along
// PATH; else /bin/sh) as "shell -c command" with a pipe to its standard
// input; returns the pipe's write end (close-on-exec), or -1 when no pipe or
// no shell could be had. The child check reaps the command once it ends.
int32_t hapopen(const char *command);

// Hooks of the resource trace at its start (returns 0) and its end.
int32_t hartrcs(void);
void hartrcf(void);

int32_t sizeof_vv_rc_codes(void);

// Image-server file access: not available on this host.
int32_t hvopen(const char *path, int32_t flags, int32_t mode);
int32_t hvstat(const char *path, void *status);
int32_t hvaccess(const char *path, int32_t mode);
int32_t hv_init_image_server(void);
void hv_term_image_server(void);
int32_t hv_imgsrv_file_request(void *request);

// The host-specific value of the supervisor's long-size query: none.
int32_t vvgtlsp(void);

// 0 when standard output is the null device, else 1.
int32_t hvinter(void);

// Notify routine of the file-name builder's debug switch: keeps the
// option's value address in GCB word 63. Returns 0.
int32_t vachday(WYR_CALLBACK *record);

// Profiler hooks: no profiler runs under this host; both return 0.
int32_t va_quantify_cb(void);
int32_t va_purify_cb(void);

}  // extern "C"
