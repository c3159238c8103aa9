// Entry points of the remote link that its tracing and session log build;
// until then they write nothing.
#include "trace.h"

extern "C" {
void *vqtdlog(void *record, const char *, ...) { return record; }
void *vqtdump(void *record, const char *, const char *, const void *, int64_t) { return record; }
int32_t vqtzlog(void *, const char *) { return 0; }
}
