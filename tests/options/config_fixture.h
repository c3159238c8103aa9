// The option engine on the test host table with the configuration routines
// installed for the options that carry them, the external-I/O host layer
// behind the option services, and helpers that read the store.
#pragma once
#include "config_files.h"
#include "extio_host.h"
#include "option_fixture.h"

namespace zyntest {

inline const VyHostServices &host_layer() {
  static const VyHostServices services = {
      hx_expand_path, hx_expand_path_free, hx_build_path, hx_split_path, hx_disk_open,   hx_disk_close,
      hx_disk_read,   hx_disk_write,       hx_disk_fsize, hx_disk_is_dir, hx_disk_exist, hx_disk_unique,
      hx_disk_access, hx_disk_stat,        hx_pipe_open,  hx_pipe_write,  hx_pipe_close, nullptr,
      nullptr,        hx_disk_is_file};
  return services;
}

class ConfigFixture : public OptionFixture {
 protected:
  void SetUp() override {
    // Death tests run in a forked copy of this test, so that its scratch
    // folders are the same.
    GTEST_FLAG_SET(death_test_style, "fast");
    OptionFixture::SetUp();
    VyNeighbours up{};
    up.task_scratch = [](void *) { return 0; };
    up.task_block = [](void *) { return &test_scratch().block; };
    up.host = &host_layer();
    vy_set_neighbours(&up);
    register_routines("PATH", nullptr, &vyr_add_path, nullptr);
    register_routines("BUNDLEV", nullptr, &vyr_add_path, nullptr);
    register_routines("JREOPTIONS", nullptr, &vyr_add_path, nullptr);
    register_routines("INSERT", &vyr_insert, nullptr, nullptr);
    register_routines("APPEND", &vyr_insert, nullptr, nullptr);
    register_routines("INS_MAPS", nullptr, &vyr_handle_ins, nullptr);
    register_routines("SET", &vyr_set_parse, &hyr_store_set, nullptr);
    register_routines("CONFIG", nullptr, nullptr, &hyr_config_notify);
    register_routines("ECHO", nullptr, nullptr, &hyr_echo);
  }
  void TearDown() override {
    zyn::options::free_config_files();
    zyn::options::free_path_collection();
    zyn::options::resume_echo();
    OptionFixture::TearDown();
  }
  bool logged(const std::string &part) const {
    for (const std::string &l : queued())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

}  // namespace zyntest
