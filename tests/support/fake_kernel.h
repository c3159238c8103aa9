// The one in-process kernel handle for unit tests, configurable per test:
//  - objects made on request: pools on the C heap that keep their blocks
//    and sizes, lists, formatter and registry objects, a registry held in
//    maps, extension loading from create entries the test registers (a
//    stand-in qelvarin is registered), with failures on demand;
//  - handle words that record how they were called (thread block, signal
//    set-up, current thread, waits, child operations, the handle's journal
//    and default pool) and answer what the test set in `answer`.
// Everything the test may look at is public.
#pragma once
#include <qkrn.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "recording_journal.h"

namespace zyntest {

class FakeKernel {
 public:
  FakeKernel();
  ~FakeKernel();
  FakeKernel(const FakeKernel &) = delete;
  FakeKernel &operator=(const FakeKernel &) = delete;

  TKHandle *handle() { return &handle_.pub; }

  // ---- Objects made on request ----------------------------------------------
  // A pool the handle made: its live blocks with their sizes.
  struct Pool {
    struct Object {
      TKPool pub;
      Pool *self;
    } object{};
    FakeKernel *kernel = nullptr;
    std::string name;
    bool live = true;
    bool fail_next = false;  // its allocations fail while set
    std::map<void *, uint64_t> blocks;
  };
  static Pool *pool_of(TKPool *p) { return reinterpret_cast<Pool::Object *>(p)->self; }

  // Failures: a pool or list with this name is not made (no_pool: none is);
  // the n-th allocation (counted from 1 over every made pool) fails; an
  // extension with this name is not loaded; no formatter or registry object.
  std::set<std::string> fail_pool, fail_list, fail_load;
  int fail_allocation = 0;
  int foreign_frees = 0;  // frees of blocks the pool did not hand out (answered TK_E_INVALID)
  bool no_pool = false, no_formatter = false, no_registry = false;

  // Registry contents: type 3 integers and type 4 texts, by key.
  std::map<std::u32string, int64_t> integers;
  std::map<std::u32string, std::u32string> texts;

  // Extensions the loader knows: name -> create entry.
  std::map<std::u32string, std::function<TKInstance *(TKHandle *, TKJournal *)>> extensions;

  // The formatter and registry objects handed out, and what they were made with.
  TKFormatter formatter{};
  TKRegObject registry{};
  uint32_t formatter_flags = 0;
  TKAttr48 registry_attr{};
  uint64_t setup_a = 99, setup_b = 99;
  int formatter_releases = 0, registry_releases = 0;

  // What happened.
  std::vector<std::string> pools_created, lists_created, released;  // names, in order ("pool x", "list y", ...)
  std::vector<std::pair<std::u32string, TKJournal *>> loads;        // name and journal of each load
  std::vector<TKAttr48> list_attributes;
  std::vector<Pool *> pools() const;
  int live_pools() const;
  int live_blocks() const;
  int live_lists() const;
  int live_instances() const;
  int released_pools() const;

  // ---- Handle words that record their calls ----------------------------------
  TKThreadBlock thread_block{};
  TKMemStats stats{};
  TKTracker tracker{};
  TKChildOps child_ops{};
  TKThread current{};       // what current_thread answers when has_current
  TKThread default_wait{};  // the handle's default wait object
  TKJournal journal{};      // the handle's journal: formats and records
  TKPool pool{};            // the handle's default pool: one static block
  bool has_current = false;

  std::vector<std::string> calls;  // "op(args...)" in call order
  TKStatus answer = TK_OK;         // returned by every recording operation
  void *waiter_seen = nullptr;     // first argument of the last wait
  int pool_allocations = 0;
  bool pool_refuses = false;
  unsigned char pool_block[256];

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
  static TKFormatter *create_formatter(TKHandle *h, const TKFormatterAttr *attr, TKJournal *, const char *);
  static TKRegObject *create_registry(TKHandle *h, const TKAttr48 *attr, TKJournal *, const char *);
  static TKInstance *load_extension(TKHandle *h, const char32_t *name, uint64_t len, TKJournal *jnl);
  static TKStatus registry_read(TKHandle *h, const char32_t *key, uint64_t keylen, uint32_t type, void *buf,
                                uint64_t *len);
  friend struct Instance;
  friend struct PoolOps;
  friend struct ObjectOps;
};

}  // namespace zyntest
