// Options, configuration, messages and return codes (subsystem 5): the entry
// points other subsystems call.
#pragma once
#include <cstdint>

extern "C" {

// Option block. Completed by the option service.
struct OptionBlock {
  uint32_t flags;  // OPT_*
};
constexpr uint32_t OPT_MAIN_VECTOR = 0x80000000;  // the main image's vector is installed
constexpr uint32_t OPT_MAIN_LOG = 0x02000000;     // the main image's log took over output

struct DisplayBlock {
  uint32_t flags;
};

int32_t vyinitbc(void);
int32_t vyinit(int32_t from_vzinit);
int32_t vyinitad(void);
int32_t vynoterm(void);
int32_t vypsync(void);
int32_t vyterm(void);
int32_t vyrterm(void);
int32_t hyrcfg(int32_t argc, char **argv);
int32_t hyr_verbose(void);
void *vyr_create_core_msg(void);
int32_t wrinit(void);
int32_t wrterm(void);
int32_t wkinit(void);
int32_t wkterm(void);
int32_t wkrread(int32_t set, int32_t number, char **text, int32_t *length, void *reb);
int32_t wurdstr(const char *text);
[[noreturn]] void wynever(int32_t code, const char *module, const char *text);
int32_t wyrcget(const char *name, int32_t namelen, int32_t number, int32_t flags, int32_t capacity, char **value,
                int32_t *valuelen, void *reb);
int32_t wyrfree(int32_t zero, char *value);
int32_t wyrnget(const char *name, int32_t namelen, int32_t a3, int32_t a4, int32_t a5, double *value, void *context);
int32_t vuinit(void);
int32_t vuterm(void);

// wyrcget capacity value that asks for the option's value in fresh memory.
constexpr int32_t kOptionFreshMemory = 256;

}  // extern "C"
