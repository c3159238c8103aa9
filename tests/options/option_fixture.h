// The option engine on a test host table: the shipped host rows plus the
// test options (TESTCHAR, HTESTCHAR, AATESTALIAS, TESTBOOL, HTESTBOOL,
// TESTLONG, HTESTLONG, TESTDBL and a few rows with flags no shipped row
// carries), sorted as the lookup needs, with its own fixed-number map and
// the host callback blocks the start-up configuration would build.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "extio_services.h"
#include "host_scratch.h"
#include "memory_gcb.h"
#include "memory_services.h"
#include "option_engine.h"
#include "output_fixture.h"
#include "rc_options.h"

namespace zyntest {

class OptionFixture : public OutputFixture {
 protected:
  std::vector<OptionRow> host;
  std::vector<uint32_t> host_map;
  std::vector<OptionCallbackBlock *> host_callbacks;
  VM_GCB vm{};  // the memory options' routines record what they are given here

  static OptionRow test_row(const char *name, uint32_t flags) {
    OptionRow r{};
    r.name = name;
    r.name_length = static_cast<int32_t>(strlen(name));
    r.flags = flags;
    r.minimum = INT64_MIN;
    r.maximum = INT64_MAX;
    return r;
  }

  void SetUp() override {
    OutputFixture::SetUp();
    gcb.vm_gcb = &vm;
    vyinitbc();
    vyinitad();
    host.assign(box_opt_table, box_opt_table + kHostRows);
    OptionRow warn = test_row("TESTWARN", OPTF_CHAR | OPTF_WARN);
    OptionRow refuse = test_row("TESTREFUSE", OPTF_CHAR | OPTF_REFUSE);
    OptionRow ignore = test_row("TESTIGNORE", OPTF_INT | OPTF_IGNORE);
    OptionRow alias = test_row("AATESTALIAS", OPTF_CHAR | OPTF_ALIAS);
    OptionRow bounded = test_row("TESTSHORT", OPTF_CHAR);
    bounded.max_text_length = 4;
    for (OptionRow r : {test_row("TESTCHAR", OPTF_CHAR), test_row("HTESTCHAR", OPTF_CHAR), test_row("TESTBOOL", OPTF_BOOL),
                        test_row("HTESTBOOL", OPTF_BOOL), test_row("TESTLONG", OPTF_LONG),
                        test_row("HTESTLONG", OPTF_LONG), test_row("TESTDBL", OPTF_CHAR), warn, refuse, ignore, alias,
                        bounded})
      host.push_back(r);
    std::sort(host.begin(), host.end(), [](const OptionRow &a, const OptionRow &b) {
      return std::string(a.name, a.name_length) < std::string(b.name, b.name_length);
    });
    host_map.assign(kHostMapSize + 16, 0);
    uint32_t next = kHostMapSize;
    for (size_t i = 0; i < host.size(); ++i) {
      OptionRow &r = host[i];
      if (!strcmp(r.name, "AATESTALIAS")) r.alias_target = static_cast<uint32_t>(index_of("TESTCHAR"));
      if (r.fixed_number == 0 && strcmp(r.name, "APPEND") != 0) r.fixed_number = kTagHost | next++;
      host_map[r.fixed_number & kRowMask] = kTagHost | static_cast<uint32_t>(i);
    }
    // The layers above the options: expansion scratch buffers only.
    VyNeighbours up{};
    up.task_scratch = [](void *) { return 0; };
    up.task_block = [](void *) { return &test_scratch().block; };
    vy_set_neighbours(&up);
    // Host callback blocks of the option layer's own routines, as the
    // start-up configuration builds them from the host callback table.
    host_callbacks.assign(host.size(), nullptr);
    std::vector<OptionCallbackRow> rows = {
        {index_of("FSDEVICE"), 0, &vyr_many_args, nullptr, nullptr, nullptr},
        {index_of("WXDEBUG"), 0, &vyr_many_args, nullptr, nullptr, nullptr},
        {index_of("MAXMEMQUERY"), 0, nullptr, nullptr, &zyn::options::adapted_vmo_query, nullptr},
    };
    ob.host_callbacks = host_callbacks.data();
    ob.host_count = static_cast<int32_t>(host.size());
    ASSERT_TRUE(zyn::options::build_callback_blocks(host_callbacks.data(), ob.host_count, rows.data(),
                                                    static_cast<int32_t>(rows.size())));
    vyrinit(host.data(), static_cast<int32_t>(host.size()), host_map.data(), static_cast<int32_t>(host_map.size()));
  }

  void TearDown() override {
    zyn::options::discard_option_store();
    for (OptionCallbackBlock *b : host_callbacks)
      if (b) zyn::options::context_free(nullptr, b, sizeof *b);
    vm_set_option_readers(nullptr);
    vy_set_neighbours(nullptr);
    OutputFixture::TearDown();
  }

  int32_t index_of(const char *name) const {
    for (size_t i = 0; i < host.size(); ++i)
      if (!strcmp(host[i].name, name)) return static_cast<int32_t>(i);
    return -1;
  }

  uint32_t id_of(const char *name) const {
    uint32_t tag = 0;
    int32_t index = vyr_get_option_index(name, static_cast<int32_t>(strlen(name)), &tag);
    return index < 0 ? 0 : tag | static_cast<uint32_t>(index);
  }

  int32_t parse(const std::string &text, uint32_t source = kSourceCommandLine) {
    return vyr_parse_string(text.data(), static_cast<int32_t>(text.size()), source, nullptr);
  }

  // Empties the pass-through list (the shipped defaults leave nodes there).
  void clear_pass_through() {
    zyn::options::free_pass_through_list(ob.sub_block->pass_through_head);
    ob.sub_block->pass_through_head = nullptr;
  }

  // The stored value node of an option, or null.
  const OptionValueNode *stored(const char *name) const { return zyn::options::find_value(id_of(name)); }
  std::string stored_text(const char *name) const {
    const OptionValueNode *n = stored(name);
    const char *t = n ? reinterpret_cast<const char *>(n->value) : nullptr;
    return t ? std::string(t, static_cast<size_t>(n->text_length)) : std::string("<none>");
  }

  std::vector<std::string> pass_through() const {
    std::vector<std::string> out;
    for (PassThroughNode *n = ob.sub_block ? ob.sub_block->pass_through_head : nullptr; n; n = n->next)
      out.push_back(std::string(n->name, n->name_length) + (n->value ? "=" + std::string(n->value, n->value_length) : ""));
    return out;
  }

  // Registers test routines for an option.
  void register_routines(const char *name, OptionRoutine parse, OptionRoutine validate, OptionRoutine notify) {
    OptionRegistration r{};
    strncpy(r.name, name, sizeof r.name);
    r.name_length = static_cast<int32_t>(strlen(name));
    r.parse = parse;
    r.validate = validate;
    r.notify = notify;
    wyrregc(&r);
  }

  std::string get(const char *name, int32_t flags = 0, int32_t *rc_out = nullptr, uint32_t *source = nullptr) {
    char *value = nullptr;
    int32_t length = 0;
    int32_t rc = wyrcgef(name, static_cast<int32_t>(strlen(name)), 0, 0, flags | WYR_GET_MEMORY, &value, &length,
                         source, nullptr);
    if (rc_out) *rc_out = rc;
    std::string s = value ? std::string(value, static_cast<size_t>(length)) : std::string();
    wyrfree(nullptr, value);
    return s;
  }
};

}  // namespace zyntest
