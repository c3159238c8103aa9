// The item registry's index on its own: many names added and removed in a
// shuffled order, every name looked up again and again, so that the hash
// table grows several times and its deletions move back runs that wrap
// past the table's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "item_index.h"

namespace {

struct Items {
  RegistryItem head{};
  std::vector<std::unique_ptr<char[]>> storage;
  Items() { head.next = head.previous = &head; }
  RegistryItem *make(const char *name) {
    const size_t n = strlen(name);
    storage.emplace_back(new char[kItemHeaderBytes + n + 1 + 8]());
    auto *it = reinterpret_cast<RegistryItem *>(storage.back().get());
    it->name_length = static_cast<int32_t>(n);
    memcpy(it->name, name, n + 1);
    return it;
  }
  void link(RegistryItem *it) {
    it->previous = &head;
    it->next = head.next;
    head.next->previous = it;
    head.next = it;
  }
  static void unlink(RegistryItem *it) {
    it->previous->next = it->next;
    it->next->previous = it->previous;
  }
};

TEST(ItemIndexTable, NamesComeAndGoInAShuffledOrder) {
  constexpr int kNames = 20000;
  Items items;
  zyn::tasks::ItemIndex index;
  index.follow(&items.head);
  std::vector<RegistryItem *> all;
  char name[32];
  for (int k = 0; k < kNames; ++k) {
    snprintf(name, sizeof name, "N%06d", k);
    all.push_back(items.make(name));
  }
  std::mt19937 rng(7);
  std::vector<bool> live(kNames, false);
  auto check_all = [&](const char *when) {
    for (int k = 0; k < kNames; ++k) {
      const std::string_view text(all[static_cast<size_t>(k)]->name);
      ASSERT_EQ(live[static_cast<size_t>(k)] ? all[static_cast<size_t>(k)] : nullptr, index.newest_beginning_with(text))
          << when << ": " << text;
    }
  };
  for (int round = 0; round < 2; ++round) {
    std::vector<int> order(kNames);
    for (int k = 0; k < kNames; ++k) order[static_cast<size_t>(k)] = k;
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i = 0; i < order.size(); ++i) {
      RegistryItem *it = all[static_cast<size_t>(order[i])];
      items.link(it);
      index.add(it);
      live[static_cast<size_t>(order[i])] = true;
      if (i % 2500 == 0) {
        ASSERT_NO_FATAL_FAILURE(check_all("adding"));
      }
    }
    ASSERT_NO_FATAL_FAILURE(check_all("all added"));
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t i = 0; i < order.size(); ++i) {
      RegistryItem *it = all[static_cast<size_t>(order[i])];
      index.remove(it);
      Items::unlink(it);
      live[static_cast<size_t>(order[i])] = false;
      if (i % 500 == 0) {
        ASSERT_NO_FATAL_FAILURE(check_all("removing"));
      }
    }
    ASSERT_NO_FATAL_FAILURE(check_all("all removed"));
  }
  // A name that begins others answers the newest of them.
  RegistryItem *shorter = items.make("N00001");
  RegistryItem *longer = items.make("N000017");
  for (RegistryItem *it : {shorter, longer}) {
    items.link(it);
    index.add(it);
  }
  for (int k = 0; k < 40; ++k) {  // past the small registry's array
    snprintf(name, sizeof name, "Z%d", k);
    RegistryItem *it = items.make(name);
    items.link(it);
    index.add(it);
  }
  EXPECT_EQ(longer, index.newest_beginning_with("N00001"));
  EXPECT_EQ(longer, index.newest_beginning_with("N000017"));
  index.remove(longer);
  Items::unlink(longer);
  EXPECT_EQ(shorter, index.newest_beginning_with("N00001"));
  EXPECT_EQ(nullptr, index.newest_beginning_with("N000017"));
}

// A table of 64 slots kept about half full (20 to 32 names, past the
// small registry's 16) while names are replaced at random: runs of slots
// often wrap past the table's end, and a deletion must move back a slot
// whose home lies before the hole across that end.
TEST(ItemIndexTable, AHalfFullTableWhoseRunsWrap) {
  constexpr int kPool = 200;
  Items items;
  zyn::tasks::ItemIndex index;
  index.follow(&items.head);
  std::vector<RegistryItem *> all;
  char name[32];
  for (int k = 0; k < kPool; ++k) {
    snprintf(name, sizeof name, "w%07d", k * 7919);
    all.push_back(items.make(name));
  }
  std::vector<bool> live(kPool, false);
  std::vector<int> in;
  std::mt19937 rng(11);
  auto put = [&](int k) {
    items.link(all[static_cast<size_t>(k)]);
    index.add(all[static_cast<size_t>(k)]);
    live[static_cast<size_t>(k)] = true;
    in.push_back(k);
  };
  for (int k = 0; k < 26; ++k) put(k);
  for (int step = 0; step < 20000; ++step) {
    const bool grow = in.size() < 20 || (in.size() < 32 && rng() % 2);
    if (grow) {
      int k;
      do k = static_cast<int>(rng() % kPool);
      while (live[static_cast<size_t>(k)]);
      put(k);
    } else {
      const size_t at = rng() % in.size();
      RegistryItem *it = all[static_cast<size_t>(in[at])];
      index.remove(it);
      Items::unlink(it);
      live[static_cast<size_t>(in[at])] = false;
      in.erase(in.begin() + static_cast<std::ptrdiff_t>(at));
    }
    for (int k = 0; k < kPool; ++k)
      ASSERT_EQ(live[static_cast<size_t>(k)] ? all[static_cast<size_t>(k)] : nullptr,
                index.newest_beginning_with(all[static_cast<size_t>(k)]->name))
          << "step " << step << ": " << all[static_cast<size_t>(k)]->name;
  }
}

}  // namespace
