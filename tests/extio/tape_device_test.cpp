// The tape device layer on emulated volumes: every operation and error as
// a table of scripts run against image files, volume changes, the driver's
// own answers for a file that is no tape, and the Python reader agreeing
// with what the layer writes.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/mtio.h>
#include <thread>
#include <unistd.h>

#include "extio_tape_device.h"
#include "scratch_dir.h"
#include "tape_volume_images.h"

namespace {

using zyntest::kTapeMark;
using zyntest::TapeItems;

// Drives the tape calls against image files mapped to an invented device name, then compares
// return values, errno and the bytes left in the image. Most behaviour is held in a table: each
// Script builds an image, maps and opens it, lets the fixture's run() play its Steps on the
// descriptor, and has the image read back after the close. The close must come first because it
// may still add a tape mark, and because a device that is open cannot be mapped again. The
// remaining tests call the layer directly for damage, volume changes, unmapped paths, threads and
// exchange with Python.
constexpr short kRead = -1, kWrite = -2, kClose = -3, kEnded = -4;

// One call of a script: a read of `size` bytes (expecting `data`), a write
// of `data`, a close, the question whether the last read found the end of
// the data (expecting `count`) or an operation with `count`; `error` is the
// errno expected (0: success).
struct Step {
  // Either one of the negative markers above or an MT operation code from sys/mtio.h. Those codes
  // start at 0, so the two sets cannot collide.
  short what;
  int count;
  std::string data;
  int error;
};
// An empty `expect` stands for a read that returns 0, which happens both at a mark and at the end
// of the data. Only an ended() step after it tells the two apart.
Step rd(size_t size, const std::string &expect) { return {kRead, static_cast<int>(size), expect, 0}; }
Step rd_err(size_t size, int error) { return {kRead, static_cast<int>(size), "", error}; }
// The expected return value is not stored: run() takes it from the length of `data`, so an empty
// write has to return 0.
Step wr(const std::string &data, int error = 0) { return {kWrite, 0, data, error}; }
Step op(short mt_op, int count, int error = 0) { return {mt_op, count, "", error}; }
Step cl() { return {kClose, 0, "", 0}; }
Step ended(int answer) { return {kEnded, answer, "", 0}; }

class TapeDevice : public ::testing::Test {
 protected:
  zyntest::ScratchDir dir;
  const std::string device = "/dev/emulated-tape";
  // Mappings belong to the process, not to the fixture object, so they would carry over into the
  // next test. This runs before `dir` is destroyed.
  void TearDown() override { zyn_tape_unmap_all(); }

  std::string image(const std::string &name, const std::string &bytes) { return dir.write(name, bytes); }
  void map(const std::vector<std::string> &images, unsigned flags = 0) {
    std::vector<const char *> list;
    // The pointers borrow from the strings in `images`, which must stay unchanged until the
    // mapping call returns.
    for (const auto &i : images) list.push_back(i.c_str());
    ASSERT_EQ(0, zyn_tape_map_device(device.c_str(), list.data(), list.size(), flags));
  }
  // Runs a script on an open descriptor; closes it unless the script did.
  void run(int td, const std::vector<Step> &steps, const std::string &label) {
    // Set by a close step, so that the final close below does not hit a descriptor number that is
    // already released.
    bool closed = false;
    for (size_t k = 0; k < steps.size(); ++k) {
      const Step &s = steps[k];
      SCOPED_TRACE(label + ", step " + std::to_string(k));
      // Clears what an earlier step left behind, so a matching errno further down comes from this
      // step.
      errno = 0;
      long rc;
      std::string got;
      if (s.what == kRead) {
        std::string buf(static_cast<size_t>(s.count), '\0');
        rc = zyn_tape_read(td, buf.data(), buf.size());
        // The guard matters: a result of -1 cast to size_t would make substr return the whole
        // zero-filled buffer.
        if (rc >= 0) got = buf.substr(0, static_cast<size_t>(rc));
      } else if (s.what == kWrite) {
        rc = zyn_tape_write(td, s.data.data(), s.data.size());
      } else if (s.what == kClose) {
        rc = zyn_tape_close(td);
        closed = true;
      } else if (s.what == kEnded) {
        // The answer is compared here and the step ends, since `rc` has no value for the checks
        // that follow.
        EXPECT_EQ(s.count, zyn_tape_read_at_end_of_data(td));
        continue;
      } else {
        rc = zyn_tape_op(td, s.what, s.count);
      }
      if (s.error) {
        EXPECT_EQ(-1, rc);
        EXPECT_EQ(s.error, errno);
      } else {
        // Success is any result from 0 up. Reads and writes are then held to an exact result,
        // while operations and closes are not.
        EXPECT_LE(0, rc) << strerror(errno);
        if (s.what == kRead) {
          EXPECT_EQ(s.data, got);
        }
        if (s.what == kWrite) {
          EXPECT_EQ(static_cast<long>(s.data.size()), rc);
        }
      }
    }
    if (!closed) zyn_tape_close(td);
  }
};

// One row of the table. `before` becomes the image, `flags` go to the mapping and `oflags` to the
// open; a `capacity` of 0 sets no limit. `after` is what the image must hold once the descriptor
// is closed, including a mark the close adds.
struct Script {
  const char *label;
  TapeItems before;
  unsigned flags;
  uint64_t capacity;
  int oflags;
  std::vector<Step> steps;
  TapeItems after;
};

TEST_F(TapeDevice, ScriptsOfEveryOperation) {
  // Three blocks of different lengths, so a read shows which one the tape stood at, with two marks
  // between them and none at the end. Spacing forward over three files from the start therefore
  // runs out after the second mark and gives EIO.
  const TapeItems five = {"A", kTapeMark, "BB", kTapeMark, "CCC"};
  // Positions after a failed spacing are checked by the next read. For example, on `five`, MTEOM
  // then MTBSF 1 stops before the second mark, so the reads give "" for the mark and then "CCC".
  // MTBSF 3 from there finds only two marks, answers EIO and leaves the tape at its start, where
  // "A" is read.
  const std::vector<Script> scripts = {
      {"blocks, marks and the end of data", five, 0, 0, O_RDONLY,
       {rd(9, "A"), rd(9, ""), rd(9, "BB"), rd(9, ""), rd(9, "CCC"), rd(9, ""), rd(9, "")}, five},
      {"a read of nothing tells the end of the data from a mark", {"A", kTapeMark, kTapeMark}, 0, 0, O_RDWR,
       {rd(9, "A"), ended(0), rd(9, ""), ended(0), rd(9, ""), ended(0), rd(9, ""), ended(1), rd(9, ""), ended(1),
        op(MTREW, 0), ended(0), op(MTEOM, 0), rd(9, ""), ended(1), wr("B"), ended(0)},
       {"A", kTapeMark, kTapeMark, "B", kTapeMark}},
      {"a read smaller than the block passes over it", {"ABCDEF", "X"}, 0, 0, O_RDONLY,
       {rd_err(5, ENOMEM), rd(6, "X")}, {"ABCDEF", "X"}},
      {"a write ends the data after it; the close writes a mark", five, 0, 0, O_RDWR,
       {rd(9, "A"), wr("ZZ")}, {"A", "ZZ", kTapeMark}},
      {"marks written by the caller end the file without another", {}, 0, 0, O_WRONLY,
       {wr("Q"), op(MTWEOF, 2), cl()}, {"Q", kTapeMark, kTapeMark}},
      {"an empty write writes nothing", {"A"}, 0, 0, O_WRONLY, {wr("")}, {"A"}},
      {"MTFSF over marks, then into the end of data", five, 0, 0, O_RDONLY,
       {op(MTFSF, 2), rd(9, "CCC"), op(MTREW, 0), op(MTFSF, 3, EIO), rd(9, ""), op(MTFSF, 0)}, five},
      {"MTBSF stops before the last mark passed", five, 0, 0, O_RDONLY,
       {op(MTEOM, 0), op(MTBSF, 1), rd(9, ""), rd(9, "CCC"), op(MTBSF, 3, EIO), rd(9, "A")}, five},
      {"MTFSR over blocks; a mark stops it past the mark", {"A", "B", kTapeMark, "C"}, 0, 0, O_RDONLY,
       {op(MTFSR, 1), rd(9, "B"), op(MTREW, 0), op(MTFSR, 3, EIO), rd(9, "C"), op(MTFSR, 1, EIO)},
       {"A", "B", kTapeMark, "C"}},
      {"MTBSR over blocks; a mark stops it before the mark", {"A", kTapeMark, "B", "C"}, 0, 0, O_RDONLY,
       {op(MTEOM, 0), op(MTBSR, 1), rd(9, "C"), op(MTBSR, 2), rd(9, "B"), op(MTEOM, 0), op(MTBSR, 3, EIO),
        rd(9, ""), rd(9, "B"), op(MTREW, 0), op(MTBSR, 1, EIO)},
       {"A", kTapeMark, "B", "C"}},
      {"a streaming drive spaces files, never records", five, ZYN_TAPE_STREAMING, 0, O_RDONLY,
       {op(MTFSR, 1, EIO), op(MTBSR, 1, EIO), op(MTFSF, 1), rd(9, "BB")}, five},
      {"a rewind after a write writes the mark first", {}, 0, 0, O_RDWR,
       {wr("X"), op(MTREW, 0), rd(9, "X"), rd(9, ""), rd(9, "")}, {"X", kTapeMark}},
      {"a write-protected volume answers EIO to writes", five, ZYN_TAPE_READ_ONLY, 0, O_RDONLY,
       {wr("Z", EIO), op(MTWEOF, 1, EIO), rd(9, "A")}, five},
      {"a descriptor opened for reading cannot write", five, 0, 0, O_RDONLY,
       {wr("Z", EBADF), op(MTWEOF, 1, EBADF), rd(9, "A")}, five},
      {"a descriptor opened for writing cannot read", five, 0, 0, O_WRONLY, {rd_err(9, EBADF)}, five},
      {"capacity: a block or mark that does not fit", {}, 0, 20, O_WRONLY,
       {wr("12345678"), wr("9", ENOSPC), op(MTWEOF, 1), op(MTWEOF, 1, ENOSPC)}, {"12345678", kTapeMark}},
      {"capacity already passed by the image", {"0123456789abcdef"}, 0, 8, O_RDWR,
       {op(MTEOM, 0), op(MTWEOF, 1, ENOSPC), wr("x", ENOSPC)}, {"0123456789abcdef"}},
      {"negative counts and unknown operations", five, 0, 0, O_RDWR,
       {op(MTFSF, -1, EINVAL), op(MTWEOF, -2, EINVAL), op(MTRETEN, 1, EINVAL), rd(9, "A")}, five},
      {"after MTOFFL only the close answers", five, 0, 0, O_RDWR,
       {op(MTOFFL, 0), rd_err(9, EIO), wr("Z", EIO), op(MTREW, 0, EIO), cl()}, five},
  };
  for (const Script &s : scripts) {
    // The same file name is rewritten for each script, so no script sees what the one before it
    // left.
    const std::string path = image("vol", zyntest::tape_image(s.before));
    map({path}, s.flags);
    // Comes after map() because a limit can only be set on a mapped device. With 20 bytes,
    // "12345678" takes 8 plus two 4-byte length words, 16 in all. A further "9" would need 9 bytes
    // and fails, one mark takes the last 4, and a second mark fails.
    if (s.capacity) {
      ASSERT_EQ(0, zyn_tape_set_capacity(device.c_str(), s.capacity));
    }
    const int td = zyn_tape_open(device.c_str(), s.oflags);
    ASSERT_LE(0, td) << s.label << ": " << strerror(errno);
    // run() leaves the descriptor closed, which the image check below and the next script's map()
    // both depend on.
    run(td, s.steps, s.label);
    EXPECT_EQ(s.after, zyntest::read_tape_image(path)) << s.label;
  }
}

TEST_F(TapeDevice, DamagedBlocksAnswerEio) {
  // An intact block ahead of the damage, so each case first shows that reading works up to the bad
  // place.
  const std::string a = zyntest::tape_image({"A"});
  const struct {
    const char *label;
    // Bytes appended after the intact block. An intact block "BCD" would be the word 3, the three
    // bytes and the word 3 again.
    std::string tail;
  } cases[] = {
      {"trailing word missing", zyntest::tape_word(3) + "BCD"},
      {"trailing word differs", zyntest::tape_word(3) + "BCD" + zyntest::tape_word(4)},
      {"bytes end before the length", zyntest::tape_word(300) + "BCD"},
      {"length word cut", std::string("\x03\x00", 2)},
      {"length near 2^32", zyntest::tape_word(0xFFFFFFFFu) + "BCD" + zyntest::tape_word(0xFFFFFFFFu)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    map({image("bad", a + c.tail)});
    const int td = zyn_tape_open(device.c_str(), O_RDONLY);
    ASSERT_LE(0, td);
    // Smaller than two of the claimed lengths, 300 and 0xFFFFFFFF. Those cases must still answer
    // EIO for the damage and not ENOMEM for a short buffer.
    char buf[16];
    EXPECT_EQ(1, zyn_tape_read(td, buf, sizeof buf));
    errno = 0;
    EXPECT_EQ(-1, zyn_tape_read(td, buf, sizeof buf));
    EXPECT_EQ(EIO, errno);
    EXPECT_EQ(-1, zyn_tape_op(td, MTFSR, 1));
    EXPECT_EQ(EIO, errno);
    // Going to the end of the data succeeds in spite of the damage, which puts the tape behind it
    // for the backward step.
    EXPECT_EQ(0, zyn_tape_op(td, MTEOM, 0));
    EXPECT_EQ(-1, zyn_tape_op(td, MTBSR, 1));  // walking back into the damage
    EXPECT_EQ(EIO, errno);
    EXPECT_EQ(0, zyn_tape_close(td));
  }
}

TEST_F(TapeDevice, OpensAndVolumeChanges) {
  const std::string first = image("v1", zyntest::tape_image({"one"}));
  const std::string second = image("v2", zyntest::tape_image({"two"}));
  map({first, second});
  char buf[8];
  int td = zyn_tape_open(device.c_str(), O_RDONLY);
  ASSERT_LE(0, td);
  EXPECT_EQ(-1, zyn_tape_open(device.c_str(), O_RDONLY));  // one descriptor at a time
  EXPECT_EQ(EBUSY, errno);
  // Mapping the name again is refused while a descriptor is open, so the volume list cannot change
  // under a running job.
  EXPECT_EQ(-1, zyn_tape_map_device(device.c_str(), std::vector<const char *>{first.c_str()}.data(), 1, 0));
  EXPECT_EQ(EBUSY, errno);
  // Moves the tape off its start, so that reading "one" again after the next open proves the
  // rewind.
  EXPECT_EQ(3, zyn_tape_read(td, buf, sizeof buf));
  EXPECT_EQ(0, zyn_tape_close(td));

  td = zyn_tape_open(device.c_str(), O_RDONLY);  // a close rewinds; the same volume
  EXPECT_EQ(3, zyn_tape_read(td, buf, sizeof buf));
  EXPECT_EQ("one", std::string(buf, 3));
  // This, and not the close, makes the next open take another volume: the plain close above led
  // back to "one", the one after this leads to "two".
  EXPECT_EQ(0, zyn_tape_op(td, MTOFFL, 0));
  EXPECT_EQ(0, zyn_tape_close(td));

  td = zyn_tape_open(device.c_str(), O_RDONLY);  // the next volume
  ASSERT_LE(0, td);
  EXPECT_EQ(3, zyn_tape_read(td, buf, sizeof buf));
  EXPECT_EQ("two", std::string(buf, 3));
  EXPECT_EQ(0, zyn_tape_op(td, MTOFFL, 0));
  EXPECT_EQ(0, zyn_tape_close(td));
  EXPECT_EQ(-1, zyn_tape_open(device.c_str(), O_RDONLY));  // none left
  EXPECT_EQ(ENXIO, errno);
}

TEST_F(TapeDevice, WriteProtectionBlankTapesAndSettings) {
  const std::string path = image("ro", zyntest::tape_image({"A"}));
  map({path}, ZYN_TAPE_READ_ONLY);
  // Both modes that allow writing are refused at the open itself. A read-only open of such a
  // volume works, and its writes then fail one by one in the script table.
  for (int oflags : {O_WRONLY, O_RDWR}) {
    EXPECT_EQ(-1, zyn_tape_open(device.c_str(), oflags));
    EXPECT_EQ(EROFS, errno);
  }
  // Only a path: no file is created here, and the mapping and the open must still succeed.
  const std::string blank = dir / "blank";
  map({blank});
  int td = zyn_tape_open(device.c_str(), O_RDONLY);  // a blank tape: only the end of data
  ASSERT_LE(0, td);
  char c;
  EXPECT_EQ(0, zyn_tape_read(td, &c, 1));
  EXPECT_EQ(0, zyn_tape_op(td, MTEOM, 0));
  EXPECT_EQ(0, zyn_tape_close(td));
  EXPECT_EQ(TapeItems{}, zyntest::read_tape_image(blank));

  // A device needs at least one volume, so an empty list is rejected.
  EXPECT_EQ(-1, zyn_tape_map_device(device.c_str(), nullptr, 0, 0));
  EXPECT_EQ(EINVAL, errno);
  EXPECT_EQ(-1, zyn_tape_set_capacity("/dev/not-mapped", 10));
  EXPECT_EQ(ENOENT, errno);
  EXPECT_TRUE(zyn_tape_is_device(device.c_str()));
  // The name counted as a tape only through its mapping, so the answer turns false once the
  // mapping is gone.
  zyn_tape_unmap_all();
  EXPECT_FALSE(zyn_tape_is_device(device.c_str()));
}

// Without a mapping the calls go to the driver: a regular file or a
// character device that is no tape answers as the system does.
TEST_F(TapeDevice, TheDriverPathAnswersLikeTheSystem) {
  const std::string plain = dir.write("plain", "bytes");
  EXPECT_FALSE(zyn_tape_is_device(plain.c_str()));
  // A character device, so being one is not enough to count as a tape.
  EXPECT_FALSE(zyn_tape_is_device("/dev/null"));
  EXPECT_FALSE(zyn_tape_is_device((dir / "missing").c_str()));
  EXPECT_EQ(-1, zyn_tape_open((dir / "missing").c_str(), O_RDONLY));
  EXPECT_EQ(ENOENT, errno);
  for (const char *path : {plain.c_str(), "/dev/null"}) {
    SCOPED_TRACE(path);
    const int td = zyn_tape_open(path, O_RDONLY);
    ASSERT_LE(0, td);
    EXPECT_EQ(-1, zyn_tape_op(td, MTREW, 0));
    EXPECT_EQ(ENOTTY, errno);
    // No driver status to ask (ENOTTY; an emulator that does not know the
    // request answers ENOSYS).
    EXPECT_EQ(-1, zyn_tape_read_at_end_of_data(td));
    // The descriptor was opened read-only, so the system refuses the write with EBADF whatever the
    // file is.
    EXPECT_EQ(-1, zyn_tape_write(td, "x", 1));
    EXPECT_EQ(EBADF, errno);
    EXPECT_EQ(0, zyn_tape_close(td));
  }
  EXPECT_EQ(-1, zyn_tape_op(-1, MTWEOF, 1));
  EXPECT_EQ(EBADF, errno);
}

// Two devices written at once from two threads: each volume holds its own
// blocks in order.
TEST_F(TapeDevice, DevicesOfDifferentThreads) {
  const std::string images[2] = {dir / "t0", dir / "t1"};
  const std::string devices[2] = {"/dev/emulated-0", "/dev/emulated-1"};
  // Both devices are mapped before a thread starts, so the threads themselves only open, write and
  // close. The fixture's map() does not fit here, as it knows a single device name.
  for (int k = 0; k < 2; ++k) {
    const char *list[] = {images[k].c_str()};
    ASSERT_EQ(0, zyn_tape_map_device(devices[k].c_str(), list, 1, 0));
  }
  auto writer = [&](int k) {
    const int td = zyn_tape_open(devices[k].c_str(), O_WRONLY);
    for (int b = 0; b < 200 && td >= 0; ++b) {
      const std::string block = std::to_string(k) + ":" + std::to_string(b);
      // A failed or short write ends the loop without a report from the thread. It shows up later
      // as missing blocks in the comparison.
      if (zyn_tape_write(td, block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
    }
    zyn_tape_close(td);
  };
  std::thread first(writer, 0), second(writer, 1);
  // Both threads must have finished, and so closed their devices, before the images are read.
  first.join();
  second.join();
  for (int k = 0; k < 2; ++k) {
    TapeItems expected;
    for (int b = 0; b < 200; ++b) expected.push_back(std::to_string(k) + ":" + std::to_string(b));
    // The writers send no mark themselves; this one comes from the close after the last write.
    expected.push_back(kTapeMark);
    EXPECT_EQ(expected, zyntest::read_tape_image(images[k]));
  }
}

// The Python reader and writer agree with the layer both ways.
TEST_F(TapeDevice, PythonImagesAgree) {
  if (!zyntest::python_missing().empty()) GTEST_SKIP() << zyntest::python_missing();
  const std::string fixture = dir / "py";
  bool ok = false;
  // The items are the text "head", a mark, 70000 bytes of 0x5A ('Z') and two marks. A length of
  // 70000 does not fit in 16 bits, so the upper half of the length word is tested too.
  std::string out = zyntest::run_python_file("tests/support/tape_images.py",
                                             {"write", fixture, "T:head", "M", "R:70000:5a", "M", "M"}, &ok);
  ASSERT_TRUE(ok) << out;
  map({fixture});
  int td = zyn_tape_open(device.c_str(), O_RDWR);
  std::string buf(70000, '\0');
  EXPECT_EQ(4, zyn_tape_read(td, buf.data(), buf.size()));
  EXPECT_EQ(0, zyn_tape_read(td, buf.data(), buf.size()));
  EXPECT_EQ(70000, zyn_tape_read(td, buf.data(), buf.size()));
  EXPECT_EQ(std::string(70000, 'Z'), buf);
  // The tape stands behind the large block. One file back stops before the first mark, and one
  // file forward crosses it again, which leaves the tape at the start of the large block.
  EXPECT_EQ(0, zyn_tape_op(td, MTBSF, 1));
  EXPECT_EQ(0, zyn_tape_op(td, MTFSF, 1));
  // Written over the large block, this drops that block and the two marks after it; the close then
  // adds one mark.
  EXPECT_EQ(3, zyn_tape_write(td, "new", 3));
  EXPECT_EQ(0, zyn_tape_close(td));
  out = zyntest::python_tape_check(fixture, &ok);
  ASSERT_TRUE(ok) << out;
  // 68656164 is "head" and 6e6577 is "new" in hexadecimal. The two blocks and two marks left match
  // the closing counts.
  EXPECT_EQ("B 4 68656164\nM\nB 3 6e6577\nM\nEND 2 2\n", out);
  out = zyntest::run_python_file("tests/support/tape_images.py", {"write", fixture, "T:ok", "BAD:0102"}, &ok);
  out = zyntest::python_tape_check(fixture, &ok);
  EXPECT_FALSE(ok);
  // The intact block "ok" takes 4 + 2 + 4 = 10 bytes, so the bad block starts at offset 10. It
  // holds two bytes but ends with the length 3.
  EXPECT_NE(std::string::npos, out.find("ERROR 10 trailing length 3 differs from 2")) << out;
}

}  // namespace
