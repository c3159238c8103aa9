// Pins, the end of uses, unloading under the WIDEBUG and LOADMEMSIZE
// settings, PURGE, the resource thief's hook and bundles, with real test
// modules mapped and unmapped (checked in /proc/self/maps).
#include <cstring>
#include <fstream>
#include <string>

#include "image_fixture.h"
#include "images_internal.h"
#include "modules/module_counters.h"
#include "rc_common.h"
#include "rc_image.h"
#include "rc_options.h"
#include "base_crash.h"
#include "scratch_dir.h"

namespace imagetest {
namespace {

// Loads for task handle 1, the one vitterm is later called with, and turns a failing return code
// into null. Names are eight characters, padded with blanks.
ImageUse *load_image(const char *name) {
  void *out = nullptr;
  return wiloadv(&out, name, 256, 1, 0, reinterpret_cast<void *>(1)) == 0 ? static_cast<ImageUse *>(out) : nullptr;
}


// Tests here start a module, end or pin its uses, and then compare two views of the outcome: the
// loaded list through vvilkup and the process's real mappings through mapped.
class Unloading : public ImageTest {
 protected:
  void SetUp() override {
    // The base must run first, because the path nodes are allocated from a pool of the started
    // image manager.
    ImageTest::SetUp();
    set_module_paths({ZYN_TEST_MODULE_DIR});
  }
  std::string path_of(const char *file) { return std::string(ZYN_TEST_MODULE_DIR) + "/" + file; }
  // Loads and enters a module as the demand loader does for a destination.
  ImageUse *start(const char *name, int32_t destination) {
    // EXPECT is used because ASSERT cannot return from a function that yields a value. Callers
    // must check the result for null.
    EXPECT_EQ(0, wiinstl(destination, name, 0));
    // A byte of 1 means no task is inside the destination, and 0 means one has called in. Starting
    // at 1 lets the module become idle once its uses end.
    gcb()->use_array[destination] = 1;
    ImageUse *use = load_image(name);
    if (!use) return nullptr;
    // Ties the use to the destination: wis2idb finds the use by this number, and ending the use
    // sets that destination's byte back to 1.
    use->destination = destination;
    use->image->entry(nullptr, nullptr);
    return use;
  }
  // Asks the module itself, through slot 2 of the vector now serving the destination. The result
  // points into the module's mapping, so it may be called only while the destination is served and
  // must not be read after an unload.
  ModuleCounters *counters(int32_t destination) {
    auto **slot0 = static_cast<void **>(gcb()->dest_table[destination]);
    return reinterpret_cast<ReadCounters>(slot0[2])();
  }
};

TEST_F(Unloading, TheLastUseEndsTheDestinationsButKeepsTheModuleMapped) {
  ImageUse *use = start("tmgood  ", 470);
  ASSERT_NE(use, nullptr);
  PIDB *image = use->image;
  ModuleCounters *mc = counters(470);
  int32_t count = images()->loaded_count;
  EXPECT_EQ(0, widelet(use, 0));
  // Reading through mc after the last use has ended works only because the default settings leave
  // the module mapped.
  EXPECT_EQ(mc->terminations, 1) << "the vector's termination routine ran";
  EXPECT_TRUE(zyn::boot::destination_unserved(470));
  EXPECT_EQ(reinterpret_cast<PIDB **>(gcb()->pidb_table)[470], nullptr);
  EXPECT_EQ(vvilkup("tmgood  "), image) << "kept on the loaded list";
  EXPECT_TRUE(mapped(path_of("tmgood")));
  EXPECT_EQ(widelet(use, 0), RC_IMAGE_NO_USE) << "an ended use is not ended again";

  // The next start finds it without a new dlopen and runs the entry again.
  ImageUse *again = start("tmgood  ", 470);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->image, image);
  EXPECT_EQ(images()->loaded_count, count);
  EXPECT_EQ(counters(470), mc) << "the same mapping";
  // One entry from each start. The count survives because the module's data was never unmapped; a
  // new mapping would show 1.
  EXPECT_EQ(mc->entries, 2);
}

TEST_F(Unloading, ImgunloadClosesAnIdleModuleAndTheNextLoadMapsItAgain) {
  // The second argument is the length of the keyword text, 9 for IMGUNLOAD.
  ASSERT_EQ(0, vi_set_widebug("IMGUNLOAD", 9));
  ImageUse *use = start("tmgood  ", 470);
  ASSERT_NE(use, nullptr);
  int32_t count = images()->loaded_count;
  EXPECT_EQ(0, widelet(use, 0));
  EXPECT_EQ(vvilkup("tmgood  "), nullptr);
  EXPECT_EQ(images()->loaded_count, count - 1);
  EXPECT_FALSE(mapped(path_of("tmgood"))) << "dlclose unmapped it";
  ImageUse *again = start("tmgood  ", 470);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(mapped(path_of("tmgood")));
  EXPECT_EQ(counters(470)->entries, 1) << "a fresh mapping starts its counters anew";
}

// One row of settings, with the outcome expected once the only use has ended: widebug goes to
// vi_set_widebug, loadmemsize to vi_set_loadmemsize, and force to widelet.
struct KeepCase {
  const char *what;
  const char *widebug;
  int64_t loadmemsize;
  // Tested as bits: 1 closes the module, while 2, with bit 0 clear, leaves it mapped.
  int32_t force;
  bool unloaded;
};

TEST_F(Unloading, SettingsDecideWhetherAnIdleModuleIsClosed) {
  const KeepCase cases[] = {
      {"defaults", "", 0, 0, false},
      {"IMGUNLOAD", "IMGUNLOAD", 0, 0, true},
      {"NOIMGUNLOAD beats force", "NOIMGUNLOAD", 0, 1, false},
      {"NOIMGUNLOAD beats LOADMEMSIZE 1", "NOIMGUNLOAD", 1, 0, false},
      {"force bit 0", "", 0, 1, true},
      {"force bit 1 only", "", 0, 2, false},
      {"LOADMEMSIZE 1", "", 1, 0, true},
      {"LOADMEMSIZE 2", "", 2, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared by hand so that no keyword of the previous row carries over into this one.
    images()->widebug = 0;
    ASSERT_EQ(0, vi_set_widebug(c.widebug, static_cast<int32_t>(strlen(c.widebug))));
    ASSERT_EQ(0, vi_set_loadmemsize(c.loadmemsize));
    ImageUse *use = start("tmgood  ", 470);
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(0, widelet(use, c.force));
    EXPECT_EQ(vvilkup("tmgood  ") == nullptr, c.unloaded);
    EXPECT_EQ(mapped(path_of("tmgood")), !c.unloaded);
    // Leave nothing for the next case.
    images()->widebug = 0;
    // Rows that keep the module leave it on the loaded list. The forced unload works only because
    // widebug was cleared first, since NOIMGUNLOAD wins over force.
    if (PIDB *left = vvilkup("tmgood  ")) {
      EXPECT_EQ(0, vviunld(left, 1));
    }
    EXPECT_FALSE(mapped(path_of("tmgood")));
  }
}

TEST_F(Unloading, ASingleOwnerModuleIsClosedWhenIdle) {
  ImageUse *use = load_image("tmsingle");
  ASSERT_NE(use, nullptr);
  // No setting asks for unloading and force is 0, the same conditions under which tmgood stays
  // mapped, so the difference comes from the module itself.
  EXPECT_EQ(0, widelet(use, 0));
  EXPECT_FALSE(mapped(path_of("tmsingle")));
}

TEST_F(Unloading, ACalledDestinationKeepsItsModule) {
  ASSERT_EQ(0, vi_set_widebug("IMGUNLOAD", 9));
  ImageUse *use = start("tmgood  ", 470);
  ASSERT_NE(use, nullptr);
  gcb()->use_array[470] = 0;  // a task called in and has not left
  use->destination = 0;       // so ending the use does not reset the byte
  EXPECT_EQ(0, widelet(use, 0));
  // With a task still inside, the termination routine must not run even though the last use is
  // gone.
  EXPECT_EQ(counters(470)->terminations, 0);
  EXPECT_NE(vvilkup("tmgood  "), nullptr);
  EXPECT_TRUE(mapped(path_of("tmgood")));
  // Even a forced unload is refused while the byte is 0.
  EXPECT_EQ(vviunld(vvilkup("tmgood  "), 1), RC_IMAGE_KEPT);
  gcb()->use_array[470] = 1;
  // With the byte back at 1 and IMGUNLOAD still set, no force is needed, which shows that the byte
  // alone was holding the module.
  EXPECT_EQ(vviunld(vvilkup("tmgood  "), 0), 0);
  EXPECT_FALSE(mapped(path_of("tmgood")));
}

TEST_F(Unloading, TaskPinsAreCountedOncePerTaskAndKeepTheModule) {
  ASSERT_EQ(0, vi_set_widebug("IMGUNLOAD", 9));
  ImageUse *use = start("tmgood  ", 470);
  ASSERT_NE(use, nullptr);
  PIDB *image = use->image;
  // Any address inside the module would do; the entry is one that is known to exist.
  void *routine = reinterpret_cast<void *>(image->entry);
  void *out = nullptr;
  ASSERT_EQ(0, vid2g(routine, &out, reinterpret_cast<void *>(1), image));
  EXPECT_EQ(out, routine);
  // The same task pins the same image a second time. It must succeed without adding another pin,
  // which the count below confirms.
  ASSERT_EQ(0, vid2g(routine, &out, reinterpret_cast<void *>(1), image));
  int pins = 0;
  // The image's chain can hold load uses as well as pins, so the kind is compared and each match
  // adds 1.
  for (ImageUse *u = image->uses; u; u = u->next_of_image) pins += u->kind == USE_TASK_PIN;
  EXPECT_EQ(pins, 1);
  // A null address is handed on without a pin.
  out = &out;
  ASSERT_EQ(0, vid2g(nullptr, &out, reinterpret_cast<void *>(1), image));
  EXPECT_EQ(out, nullptr);
  // A routine of the module, an address outside it and a null: the vector form must hand on all
  // three unchanged, in their places.
  void *source[3] = {routine, &out, nullptr};
  void *target[3] = {};
  ASSERT_EQ(0, vidv2g(source, target, 3, reinterpret_cast<void *>(1), image));
  EXPECT_EQ(0, memcmp(source, target, sizeof source));

  // Under IMGUNLOAD the end of the last load use would normally close the module, so staying
  // mapped here is due to the pin.
  EXPECT_EQ(0, widelet(use, 0));
  EXPECT_TRUE(mapped(path_of("tmgood"))) << "the pin holds it";
  EXPECT_EQ(0, vitterm(reinterpret_cast<void *>(1)));
  EXPECT_FALSE(mapped(path_of("tmgood"))) << "the task's end gave the pin back";
}

TEST_F(Unloading, RebPinsNeedADescriptor) {
  // Primed with a non-null value so that the null seen afterwards proves the failing call cleared
  // it.
  void *out = &out;
  EXPECT_EQ(vir2g(reinterpret_cast<void *>(&load_image), &out, nullptr, nullptr), RC_NOT_AVAILABLE);
  EXPECT_EQ(out, nullptr);
  void *source[1] = {nullptr};
  EXPECT_EQ(virv2g(source, source, 1, nullptr, nullptr), RC_NOT_AVAILABLE);
}

TEST_F(Unloading, Wis2idbGivesTheTaskAUseOfTheServingModuleOnlyAfterACall) {
  void *out = nullptr;
  // The two refusals come before any module is started, so neither number has a use to return.
  EXPECT_EQ(wis2idb(&out, 522), RC_IMAGE_NO_USE);
  EXPECT_EQ(wis2idb(&out, 470), RC_IMAGE_NO_USE) << "nothing serves it";
  ImageUse *use = start("tmgood  ", 470);
  ASSERT_NE(use, nullptr);
  EXPECT_EQ(wis2idb(&out, 470), 0) << "the task's own use with that destination";
  EXPECT_EQ(out, use);
  // Without its destination, the existing use no longer matches, and the lookup has to turn to the
  // module serving 470.
  use->destination = 0;
  // 0x10000 | 470 is 66006, and its low 16 bits are 470 again.
  EXPECT_EQ(wis2idb(&out, 0x10000 | 470), RC_IMAGE_NO_USE) << "no call in: byte still 1";
  gcb()->use_array[470] = 0;
  ASSERT_EQ(wis2idb(&out, 0x10000 | 470), 0) << "the low 16 bits name the destination";
  auto *made = static_cast<ImageUse *>(out);
  EXPECT_NE(made, use);
  EXPECT_EQ(made->destination, 470);
  EXPECT_EQ(made->kind, USE_LOADED);
  void *again = nullptr;
  // The use made by the previous call now carries destination 470, so it is found again instead of
  // a second one being made.
  EXPECT_EQ(wis2idb(&again, 470), 0);
  EXPECT_EQ(again, made);
  // Ending it sets the task's byte back to 1.
  EXPECT_EQ(0, widelet(made, 0));
}

TEST_F(Unloading, WidebugKeywords) {
  // Keywords apply from left to right and a later one overrides its opposite. Those before a bad
  // word stay in effect: "IMGUNLOAD BOGUS" fails yet leaves IMGUNLOAD set. In "NOPE" the NO is
  // taken as a prefix, so the message quotes only "PE".
  struct Case {
    const char *value;
    rc_t rc;
    uint32_t widebug, listing;
    const char *log;
  } cases[] = {
      {"NOIMGUNLOAD IMGUNLOAD", 0, WIDEBUG_IMGUNLOAD, 0, nullptr},
      {"IMGUNLOAD,NOIMGUNLOAD", 0, WIDEBUG_NOIMGUNLOAD, 0, nullptr},
      {"ttermrollout listimages listdates", 0, WIDEBUG_TTERMROLLOUT, 3, nullptr},
      {"TTERMROLLOUT NOTTERMROLLOUT", 0, 0, 0, nullptr},
      {"LISTDATES NOLISTDATES", 0, 0, 0, nullptr},
      {"", 0, 0, 0, nullptr},
      {"NOPE", RC_OPTION_INVALID, 0, 0, "ERROR:  INVALID WIDEBUG OPTION VALUE: PE "},
      {"IMGUNLOAD BOGUS", RC_OPTION_INVALID, WIDEBUG_IMGUNLOAD, 0, "ERROR:  INVALID WIDEBUG OPTION VALUE: BOGUS "},
      {"IMGUNLOA", RC_OPTION_INVALID, 0, 0, "ERROR:  INVALID WIDEBUG OPTION VALUE: IMGUNLOA "},
      {"IMGUNLOADX", 0, WIDEBUG_IMGUNLOAD, 0, nullptr},  // any one byte separates
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    // Both words are zeroed for each row, so the expected values show what this text alone sets.
    images()->widebug = 0;
    images()->listing = 0;
    log.clear();
    EXPECT_EQ(vi_set_widebug(c.value, static_cast<int32_t>(strlen(c.value))), c.rc);
    EXPECT_EQ(images()->widebug, c.widebug);
    EXPECT_EQ(images()->listing, c.listing);
    if (c.log) {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0], c.log);
    } else {
      EXPECT_TRUE(log.empty());
    }
  }
}

TEST_F(Unloading, LoadmemsizeBounds) {
  EXPECT_EQ(vi_set_loadmemsize(-1), RC_OPTION_INVALID);
  // The limit itself is allowed: 2 to the power 53 is accepted below, and one more is refused.
  EXPECT_EQ(vi_set_loadmemsize((int64_t{1} << 53) + 1), RC_OPTION_INVALID);
  EXPECT_EQ(vi_set_loadmemsize(INT64_MIN), RC_OPTION_INVALID);
  // Checked before the accepted value is stored, while the start-up value of 0 is still there to
  // be compared.
  EXPECT_EQ(images()->loadmemsize, 0u) << "refusals change nothing";
  EXPECT_EQ(vi_set_loadmemsize(int64_t{1} << 53), 0);
  EXPECT_EQ(images()->loadmemsize, uint64_t{1} << 53);
}

TEST_F(Unloading, PurgeOfAModuleNotLoadedOnlyWarns) {
  // A missing module is not an error to the caller: the return code is 0 and only the log tells.
  // The name is folded to lower case and padded to eight, hence the two blanks before NOT.
  EXPECT_EQ(0, vi_purge("NOTHERE", 7));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "WARNING:  MODULE nothere  NOT LOADED.");
}

TEST_F(Unloading, PurgeClosesAModuleWithoutItsTerminationRoutines) {
  ImageUse *use = start("tmgood  ", 470);
  ASSERT_NE(use, nullptr);
  // Copied by value because the purge unmaps the module, after which the counters can no longer be
  // read.
  ModuleCounters before = *counters(470);
  // The use from start is still held. Purging does not wait for it, unlike a pin or a call in
  // progress.
  ASSERT_EQ(0, vi_purge("TMGOOD", 6));
  EXPECT_EQ(log.back(), "NOTE:  PURGING MODULE tmgood  ");
  EXPECT_EQ(before.terminations, 0);
  EXPECT_EQ(vvilkup("tmgood  "), nullptr);
  EXPECT_TRUE(zyn::boot::destination_unserved(470));
  EXPECT_EQ(std::string(gcb()->dest_names[470], 8), "tmgood  ") << "the name stays bound";
  EXPECT_FALSE(mapped(path_of("tmgood")));
  EXPECT_TRUE(task_uses().size() == 1) << "only the own image's use is left";
}

TEST_F(Unloading, PurgeRefusesWhileCodeCanStillBeCalled) {
  ImageUse *use = start("tmgood  ", 470);
  ASSERT_NE(use, nullptr);
  void *out = nullptr;
  ASSERT_EQ(0, vid2g(reinterpret_cast<void *>(use->image->entry), &out, reinterpret_cast<void *>(1), use->image));
  // A refusal also returns 0, so the outcome has to be read from the log and the mapping.
  ASSERT_EQ(0, vi_purge("tmgood", 6));
  EXPECT_EQ(log.back(), "WARNING:  MODULE tmgood   IS IN USE AND IS NOT PURGED.");
  EXPECT_TRUE(mapped(path_of("tmgood")));
  EXPECT_FALSE(zyn::boot::destination_unserved(470));
  // The task's end releases the pin, so the second half can test the other reason for refusal on
  // its own.
  ASSERT_EQ(0, vitterm(reinterpret_cast<void *>(1)));

  use = start("tmgood  ", 470);
  // This time there is no pin; a task inside the destination is enough to refuse the purge.
  gcb()->use_array[470] = 0;
  ASSERT_EQ(0, vi_purge("tmgood", 6));
  EXPECT_EQ(log.back(), "WARNING:  MODULE tmgood   IS IN USE AND IS NOT PURGED.");
  EXPECT_TRUE(mapped(path_of("tmgood")));
}

TEST_F(Unloading, TheResourceThiefHookClosesIdleModules) {
  ImageUse *use = start("tmgood  ", 470);
  ASSERT_NE(use, nullptr);
  EXPECT_EQ(virthf(2), 0) << "only module loading is its kind";
  EXPECT_EQ(virthf(1), 0) << "still used";
  // Default settings leave the module idle but mapped, which is the state the hook looks for.
  ASSERT_EQ(0, widelet(use, 0));
  EXPECT_TRUE(mapped(path_of("tmgood")));
  images()->widebug = WIDEBUG_NOIMGUNLOAD;
  EXPECT_EQ(virthf(1), 0);
  images()->widebug = 0;
  // The hook returns 1 when it has closed something. The repeated call returns 0 because nothing
  // idle is left.
  EXPECT_EQ(virthf(1), 1);
  EXPECT_FALSE(mapped(path_of("tmgood")));
  EXPECT_EQ(virthf(1), 0);
}

// Bundles: the configurations of tests/boot/modules/ (tmbundle serves
// tmbunda and tmbundb, tmbundl2 serves tmbunda).
TEST_F(Unloading, ABundleIsMappedOnceForAllItsComponents) {
  zyn::boot::vi_read_bundle("tmbundle", 8, false);
  char bundle[8];
  // Fills exactly eight bytes without a terminator, so the comparisons give the length. A module
  // outside any bundle gets its own name back, as tmgood does below.
  hibundl("tmbundb ", bundle);
  EXPECT_EQ(std::string(bundle, 8), "tmbundle");
  hibundl("tmgood  ", bundle);
  EXPECT_EQ(std::string(bundle, 8), "tmgood  ");

  ImageUse *a = load_image("TMBUNDA ");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::string(a->image->path), path_of("tmbundle"));
  // Taken after the first component is loaded, so loading the second must leave it unchanged.
  int32_t count = images()->loaded_count;
  // tmbundb has not been asked for yet. Loading tmbunda alone already put it on record as a
  // sub-image.
  PIDB *b_image = vvilkup("tmbundb ");
  ASSERT_NE(b_image, nullptr) << "the other component hangs under it";
  EXPECT_EQ(b_image->parent, a->image);
  ImageUse *b = load_image("tmbundb ");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->image, b_image);
  EXPECT_EQ(images()->loaded_count, count) << "no second mapping";
  ComponentEntry entry = nullptr;
  ASSERT_EQ(0, viidb2g(b, &entry));
  // Running the entry is what makes the component serve its destination, checked on the next line.
  ASSERT_EQ(0, entry(nullptr, nullptr));
  EXPECT_FALSE(zyn::boot::destination_unserved(476));

  // Purging names the bundled module too.
  ASSERT_EQ(0, widelet(a, 0));
  ASSERT_EQ(0, widelet(b, 0));
  // Ending both uses may or may not have closed the bundle. If it is still loaded, purging by the
  // second component's name takes down the whole bundle, with the parent reported first. On both
  // paths the file must end up unmapped.
  if (vvilkup("tmbunda ")) {
    log.clear();
    ASSERT_EQ(0, vi_purge("tmbundb", 7));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "NOTE:  PURGING MODULE tmbunda ");
    EXPECT_EQ(log[1], "NOTE:  PURGING BUNDLED MODULE tmbundb ");
  }
  EXPECT_FALSE(mapped(path_of("tmbundle")));
}

TEST_F(Unloading, TheConfigurationReadLastIsSearchedFirst) {
  zyn::boot::vi_read_bundle("tmbundle", 8, false);
  zyn::boot::vi_read_bundle("tmbundl2", 8, true);
  // Only the second call passes true, which asks for the console lines, so nothing about tmbundle
  // appears.
  EXPECT_EQ(console, (std::vector<std::string>{"BUNDLE PATH: " + path_of("tmbundl2") + ".sac", "BUNDLE NAME: tmbundl2",
                                               "BUNDLE COMPONENT: tmbunda "}));
  ImageUse *a = load_image("tmbunda ");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::string(a->image->path), path_of("tmbundl2"));
}

// One bad bundle: value is the name handed to vi_read_bundle, and text is what must appear on
// standard error as the process stops.
struct BundleStop {
  const char *what;
  const char *value;
  const char *config;  // content of the configuration, or null for none
  const char *text;
};

TEST_F(Unloading, BadBundleConfigurationsStopTheProcess) {
  zyntest::ScratchDir dir;
  const BundleStop cases[] = {
      {"nine characters", "tmbundle9", nullptr, "MAXIMUM BUNDLE NAME LENGTH IS 8 CHARACTERS"},
      {"no bundle file", "nothere", nullptr, "BUNDLE NOT FOUND"},
      {"no configuration", "tmgood", nullptr, "BUNDLE CONFIG OPEN FAILED"},
      {"fifteen bytes", "tmgood", "tmgood         ", "INVALID BUNDLE CONFIG SIZE"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string root = dir.mkdir(c.what);
    // The module file is copied for every row, so the rows naming tmgood get past the file search
    // and fail on the configuration instead.
    ASSERT_TRUE(zyntest::copy_file(path_of("tmgood"), root + "/tmgood"));
    if (c.config) dir.write(std::string(c.what) + "/tmgood.sac", c.config);
    set_module_paths({root});
    // The statement runs in a child process, so the stop ends only the child and the loop goes on.
    // The match is made against standard error, which is why the console is echoed there; the
    // switch stays off in the parent.
    EXPECT_EXIT(
        {
          echo_console_to_stderr(true);
          zyn::boot::vi_read_bundle(c.value, static_cast<int32_t>(strlen(c.value)), false);
        },
                ::testing::ExitedWithCode(ZYN_CRASH_EXIT_CODE), c.text);
  }
  // Sixteen bytes (a name and the eight blanks) is a bundle of nothing.
  std::string root = dir.mkdir("sixteen");
  ASSERT_TRUE(zyntest::copy_file(path_of("tmgood"), root + "/tmgood"));
  // Six letters and ten blanks make 16 bytes, the name field plus one blank field, so no component
  // follows and no BUNDLE COMPONENT line is expected. The fifteen-byte row above is one short and
  // stops the process.
  dir.write("sixteen/tmgood.sac", "tmgood          ");
  set_module_paths({root});
  zyn::boot::vi_read_bundle("tmgood", 6, true);
  EXPECT_EQ(console, (std::vector<std::string>{"BUNDLE PATH: " + root + "/tmgood.sac", "BUNDLE NAME: tmgood  "}));
}

}  // namespace
}  // namespace imagetest
