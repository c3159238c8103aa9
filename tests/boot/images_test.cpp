// The image manager's records and life cycle: the supervisor's own
// descriptor, look-ups by name and by address, named sub-images, the uses a
// task holds, and the loading of the supervisor's own sub-images that task
// creation relies on before modules load.
#include <cstring>
#include <string>

#include "image_fixture.h"
#include "rc_common.h"
#include "rc_image.h"

namespace imagetest {
namespace {

using Images = ImageTest;

int32_t entry_a(void *, void *) { return 0; }

TEST_F(Images, TheOwnDescriptorIsTheLoadedListAndUsedByTheMainTask) {
  PIDB *p = own();
  EXPECT_EQ(v_global_pidb_anchor, p);
  EXPECT_EQ(images()->loaded, p);
  EXPECT_EQ(p->newer, nullptr);
  EXPECT_EQ(p->older, nullptr);
  EXPECT_STREQ(p->path, "/opt/zyn/bin/zyn") << "the program's argument 0";
  EXPECT_EQ(p->code_address, 4096u);
  EXPECT_EQ(p->code_size, 0x3FFFEFFFu);
  EXPECT_EQ(p->flags, PIDB_NEVER_UNLOAD);
  EXPECT_EQ(p->entry_symbol, reinterpret_cast<void *>(&mcn_main));
  auto *info = static_cast<const ImageInfoBlock *>(p->info_block);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info, mcn_main(gcb(), p));
  EXPECT_EQ(info->magic, 0xB0BDEBEDu);
  EXPECT_EQ(info->flag_word, 8u);
  ASSERT_NE(info->components, nullptr);
  EXPECT_EQ(info->components[0], nullptr) << "the own component list is empty";
  EXPECT_EQ(std::string(info->eye, 22), "ZYN_Image_Information=");

  auto uses = task_uses();
  ASSERT_EQ(uses.size(), 1u);
  EXPECT_EQ(uses[0]->image, p);
  EXPECT_EQ(uses[0]->kind, USE_LOADED);
  EXPECT_EQ(p->uses, uses[0]);
  EXPECT_TRUE(vi_pidb_sane(p));
  // A PATH option that yields no directory leaves the module path list empty.
  EXPECT_EQ(images()->paths, nullptr);
}

TEST_F(Images, AddressLookupsUseTheRealTextRange) {
  PIDB *p = own();
  int on_stack = 0;
  static int in_data = 0;
  EXPECT_EQ(vipcgtpidb(reinterpret_cast<const void *>(&viinit)), p);
  EXPECT_EQ(vipcgtpidb(reinterpret_cast<const void *>(&hidmand)), p);
  EXPECT_EQ(1, vipcinpidb(p, reinterpret_cast<const void *>(&vvilkup)));
  EXPECT_EQ(0, vipcinpidb(p, &on_stack));
  EXPECT_EQ(0, vipcinpidb(p, &in_data));
  EXPECT_EQ(vipcgtpidb(&on_stack), nullptr);
  // The fixed range the record shows is not where the program lies.
  EXPECT_EQ(vipcgtpidb(reinterpret_cast<const void *>(uintptr_t{4096})), nullptr);
  EXPECT_EQ(vipcgtpidb(reinterpret_cast<const void *>(uintptr_t{p->text_end})), nullptr) << "the range is half open";
  EXPECT_EQ(vipcgtpidb(reinterpret_cast<const void *>(uintptr_t{p->text_start})), p);
  EXPECT_EQ(vipcgtpidb(reinterpret_cast<const void *>(&strlen)), nullptr) << "the C library is not the supervisor";
}

TEST_F(Images, VinameChainsSubImagesNewestFirstAndRefusesKnownNames) {
  static ComponentDescriptor c1{}, c2{};
  ASSERT_EQ(0, viname("SUBONE  ", entry_a, &c1, own()));
  ASSERT_EQ(0, viname("subtwo  ", nullptr, &c2, own()));
  PIDB *two = own()->sub_next;
  ASSERT_NE(two, nullptr);
  PIDB *one = two->sub_next;
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(std::string(two->name, 8), "subtwo  ");
  EXPECT_EQ(std::string(one->name, 8), "subone  ") << "the name is lower-cased";
  EXPECT_EQ(one->sub_prev, two);
  EXPECT_EQ(two->sub_prev, nullptr);
  EXPECT_EQ(one->sub_next, nullptr);
  EXPECT_EQ(one->parent, own());
  EXPECT_EQ(one->flags, PIDB_NAMED_SUB);
  EXPECT_EQ(one->entry, &entry_a);
  EXPECT_EQ(one->component, &c1);
  EXPECT_TRUE(vi_pidb_sane(one));
  EXPECT_EQ(images()->loaded, own()) << "sub-images stay off the loaded list";

  // Known in any case: refused, nothing changes.
  EXPECT_EQ(RC_IMAGE_NAME_TAKEN, viname("SubOne  ", entry_a, &c2, own()));
  EXPECT_EQ(own()->sub_next, two);
  EXPECT_EQ(one->component, &c1);

  // vvilkup compares 8 raw bytes: callers lower-case first.
  EXPECT_EQ(vvilkup("subone  "), one);
  EXPECT_EQ(vvilkup("subtwo  "), two);
  EXPECT_EQ(vvilkup("SUBONE  "), nullptr);
  EXPECT_EQ(vvilkup("subone"), nullptr) << "a shorter name is not padded for the caller";
}

TEST_F(Images, EightByteNamesWithoutBlankAreNames) {
  static ComponentDescriptor c{};
  ASSERT_EQ(0, viname("ABCDEFGH", nullptr, &c, own()));
  char probe[9] = "abcdefgh";
  EXPECT_NE(vvilkup(probe), nullptr);
  probe[7] = 'x';
  EXPECT_EQ(vvilkup(probe), nullptr);
}

TEST_F(Images, SubImagesLoadForATaskAndAnswerTaskCreationsQuestions) {
  static ComponentDescriptor c{};
  c.stack_size = kDefaultSystemStack;
  c.attribute_a = 1024;
  c.attribute_b = 2048;
  c.type = 3;
  c.attribute_c = 0x1234567800000077;
  c.interrupt_wait = 15;
  // Bits 6, 9 and 30 of word 8 become task flags 0, 1 and 15; bit 7 is ignored.
  c.task_flag_source = (1ull << 6) | (1ull << 9) | (1ull << 30) | (1ull << 7);
  ASSERT_EQ(0, viname("WORKTASK", entry_a, &c, own()));

  void *out = nullptr;
  ASSERT_EQ(0, wiloadv(&out, "WORKTASK", 256, 1, 0, reinterpret_cast<void *>(1)));
  auto *use = static_cast<ImageUse *>(out);
  ASSERT_NE(use, nullptr);
  EXPECT_EQ(use->image, vvilkup("worktask"));
  EXPECT_EQ(use->kind, USE_LOADED);
  EXPECT_EQ(task_uses().front(), use);
  EXPECT_EQ(use->image->uses, use);

  TaskAttributes attributes;
  memset(&attributes, 0xAA, sizeof attributes);
  ASSERT_EQ(0, wiinfo(use, &attributes));
  // The fifth name byte ('t') is combined into the flag word.
  EXPECT_EQ(attributes.task_flags, (0x1u | 0x2u | 0x8000u) ^ static_cast<uint32_t>('t'));
  EXPECT_EQ(attributes.component_type, 3u);
  EXPECT_EQ(attributes.attribute_c, 0x77u);
  EXPECT_EQ(attributes.attribute_a, 1024);
  EXPECT_EQ(attributes.attribute_b, 2048);
  EXPECT_EQ(attributes.stack_size, kDefaultSystemStack);
  for (uint8_t b : attributes.build_id) EXPECT_EQ(b, 0);
  ComponentEntry entry = nullptr;
  EXPECT_EQ(0, viidb2g(use, &entry));
  EXPECT_EQ(entry, &entry_a);
  EXPECT_EQ(vigcntlc(use), 15);

  // Anything but a named sub-image of the supervisor is not loadable yet.
  out = nullptr;
  EXPECT_EQ(RC_IMAGE_NOT_FOUND, wiloadv(&out, "ZYNCORVA", 256, 1, 0, reinterpret_cast<void *>(1)));
  EXPECT_EQ(out, nullptr);
}

TEST_F(Images, TaskEndGivesBackEveryUseTheTaskHeld) {
  static ComponentDescriptor c{};
  ASSERT_EQ(0, viname("SUBA    ", nullptr, &c, own()));
  // More uses than the use pool's first cells, so the pool grows under them.
  for (int i = 0; i < 450; ++i) {
    void *out = nullptr;
    ASSERT_EQ(0, wiloadv(&out, "suba    ", 256, 1, 0, reinterpret_cast<void *>(1))) << i;
  }
  PIDB *sub = vvilkup("suba    ");
  EXPECT_EQ(task_uses().size(), 451u);
  EXPECT_TRUE(vi_pidb_sane(sub));
  EXPECT_EQ(0, vitterm(reinterpret_cast<void *>(1)));
  EXPECT_TRUE(task_uses().empty());
  EXPECT_EQ(own()->uses, nullptr);
  // A named sub-image whose last use ended leaves its parent's chain; the
  // supervisor's own image stays.
  EXPECT_EQ(vvilkup("suba    "), nullptr);
  EXPECT_EQ(own()->sub_next, nullptr);
  EXPECT_EQ(images()->loaded, own());
  (void)sub;
  // The cells came back: as many can be taken again.
  ASSERT_EQ(0, viname("SUBA    ", nullptr, &c, own()));
  for (int i = 0; i < 450; ++i) {
    void *out = nullptr;
    ASSERT_EQ(0, wiloadv(&out, "suba    ", 256, 1, 0, reinterpret_cast<void *>(1))) << i;
  }
}

TEST_F(Images, ManySubImagesGrowTheDescriptorPool) {
  static ComponentDescriptor c{};
  char name[9];
  for (int i = 0; i < 200; ++i) {
    snprintf(name, sizeof name, "sub%05u", static_cast<unsigned>(i) % 100000u);
    ASSERT_EQ(0, viname(name, nullptr, &c, own())) << i;
  }
  for (int i = 0; i < 200; ++i) {
    snprintf(name, sizeof name, "sub%05u", static_cast<unsigned>(i) % 100000u);
    PIDB *p = vvilkup(name);
    ASSERT_NE(p, nullptr) << i;
    EXPECT_EQ(std::string(p->name, 8), name);
  }
}

TEST_F(Images, ViitermAndHitermEndQuietly) {
  EXPECT_EQ(0, viterm());
  EXPECT_EQ(0, hiterm());
}

}  // namespace
}  // namespace imagetest
