// A small in-process kernel handle for unit tests of lxloc: pools on the C
// heap that count their blocks, lists, a registry held in a map, extension
// loading from create entries the test registers, a journal that records
// reports, and failures on demand. Only the handle words lxloc uses are set.
#pragma once
#include <nls.h>
#include <qkrn.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace nlstest {

struct Report {
  int32_t level;
  int32_t status;        // 0 for a message report
  std::u32string text;   // message reports: the message text
};

// A journal the test hands to lxloc: records every report.
struct JournalObject {
  TKJournal pub;
  void *self;  // the RecordingJournal
};

struct RecordingJournal {
  JournalObject object{};
  std::vector<Report> reports;
  RecordingJournal();
  RecordingJournal(const RecordingJournal &) = delete;
  RecordingJournal &operator=(const RecordingJournal &) = delete;
  TKJournal *journal() { return &object.pub; }
  bool has_status(int32_t status) const;
  bool has_message(const std::u32string &text) const;
};

class FakeKernel {
 public:
  FakeKernel();
  ~FakeKernel();
  FakeKernel(const FakeKernel &) = delete;
  FakeKernel &operator=(const FakeKernel &) = delete;

  TKHandle *handle() { return &handle_.pub; }

  // Failures: a pool or list with this name is not created; the n-th
  // allocation (counted from 1 over every pool) fails; an extension with
  // this name is not loaded.
  std::set<std::string> fail_pool, fail_list, fail_load;
  int fail_allocation = 0;

  // Registry contents: type 3 integers and type 4 texts, by key.
  std::map<std::u32string, int64_t> integers;
  std::map<std::u32string, std::u32string> texts;

  // Extensions the loader knows: name -> create entry. A stand-in qelvarin
  // is registered by default.
  std::map<std::u32string, std::function<TKInstance *(TKHandle *, TKJournal *)>> extensions;

  // What happened, for the test to check.
  std::vector<std::string> pools_created, lists_created, released;  // names, in order
  std::vector<std::pair<std::u32string, TKJournal *>> loads;        // name and journal of each load
  std::vector<TKAttr48> list_attributes;
  int live_pools() const;
  int live_blocks() const;
  int live_lists() const;
  int live_instances() const;

  struct Pool;
  struct List;
  struct Instance;

 private:
  struct Handle {
    TKHandle pub{};
    FakeKernel *self = nullptr;
  } handle_;
  int allocations_ = 0;
  std::vector<std::unique_ptr<Pool>> pools_;
  std::vector<std::unique_ptr<List>> lists_;
  std::vector<std::unique_ptr<Instance>> instances_;

  static FakeKernel *of(TKHandle *h) { return reinterpret_cast<Handle *>(h)->self; }
  static TKPool *create_pool(TKHandle *h, const TKPoolAttr *, TKJournal *, const char *name);
  static TKList *create_list(TKHandle *h, const TKAttr48 *attr, TKJournal *, const char *name);
  static TKInstance *load_extension(TKHandle *h, const char32_t *name, uint64_t len, TKJournal *jnl);
  static TKStatus registry_read(TKHandle *h, const char32_t *key, uint64_t keylen, uint32_t type, void *buf,
                                uint64_t *len);
  friend struct Pool;
  friend struct List;
  friend struct Instance;
};

// Kernel text from ASCII.
inline std::u32string K(const std::string &s) { return std::u32string(s.begin(), s.end()); }

}  // namespace nlstest
