// An emulated tape volume: the block format of an image file and the moves
// over it. Each routine works on an open image descriptor and a byte
// position and answers 0 or an errno value; the device layer
// (tape_device.cpp) holds the positions and the locks.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace zyn::extio {

// What lies at a position of a volume.
enum class TapeItem { kBlock, kMark, kEndOfData };

// One descriptor holds a volume at a time, so the image's size is kept
// here rather than asked of the file at every move.
struct TapeVolume {
  int fd = -1;
  uint64_t capacity = 0;  // 0: no limit
  uint64_t end = 0;       // size of the image: the end of the data
  // Takes the image's size from the file (at open).
  int load_size();
  int size(uint64_t *bytes) const {
    *bytes = end;
    return 0;
  }
  // The item at `pos` and its data length; EIO when it is damaged.
  int peek(uint64_t pos, TapeItem *item, uint64_t *length) const;
  // The item that ends at `pos` (kEndOfData at the beginning).
  int peek_back(uint64_t pos, TapeItem *item, uint64_t *length) const;
  // Reads the item at `pos` into `buf` when it is a block of at most `room`
  // bytes (its data length in *length either way; a bigger block is not
  // read); EIO when it is damaged.
  int read_item(uint64_t pos, void *buf, uint64_t room, TapeItem *item, uint64_t *length) const;
  // Writes a block (data non-null) or `marks` tape marks at `pos` and ends
  // the data after them; ENOSPC when the capacity cannot take them.
  int write_block(uint64_t pos, const void *data, uint64_t length);
  int write_marks(uint64_t pos, uint64_t marks);

 private:
  int end_data_at(uint64_t pos);
};

// Bytes an item takes in the image.
inline uint64_t tape_item_bytes(TapeItem item, uint64_t length) {
  return item == TapeItem::kBlock ? length + 8 : item == TapeItem::kMark ? 4 : 0;
}

}  // namespace zyn::extio
