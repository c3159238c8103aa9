// Tape devices as both file services use them: calls shaped like the POSIX
// tape driver (open, one block per read or write, fsync, close and the
// struct mtop operations of <sys/mtio.h>), answered either by the driver
// itself or by an emulated volume, an image file that a test maps to a
// device path. Results are those of the system calls they stand for: a
// count, 0, or -1 with errno.
//
// An emulated volume is a file of blocks, each a 4-byte little-endian
// length, that many bytes and the length again; a zero length word is a
// tape mark and the end of the file is the end of the data. A device path
// maps to a list of such volumes; the first is mounted, and MTOFFL makes
// the next open mount the one after it (none left: ENXIO). An emulated
// device behaves like a rewinding drive that one descriptor holds at a
// time: an open starts at the beginning of the volume, a second open is
// refused with EBUSY, and a close after a data write writes a tape mark.
//
// Descriptors of emulated devices are descriptors of their image files, so
// they never collide with those of real devices or other files. Different
// devices may be used by different threads at once.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

extern "C" {

// Flags of zyn_tape_map_device.
constexpr unsigned ZYN_TAPE_READ_ONLY = 0x1;  // write-protected: O_WRONLY/O_RDWR give EROFS, writes EIO
constexpr unsigned ZYN_TAPE_STREAMING = 0x2;  // a streaming drive: MTFSR and MTBSR fail with EIO

// open(2) of a tape device: O_RDONLY, O_WRONLY or O_RDWR (other flags are
// passed to a real device and ignored by an emulated one).
int zyn_tape_open(const char *path, int oflags);
// Reads the next block: its length, 0 at a tape mark (the position moves
// past it) or at the end of data (it stays); ENOMEM when n is smaller than
// the block (the position moves past the block, as the driver's does); EIO
// for a damaged block (a length word cut off or not matching its twin).
ssize_t zyn_tape_read(int td, void *buf, size_t n);
// Asked after a read that answered 0: 1 when that read found the end of the
// recorded data, 0 when it passed a tape mark (or read something); -1 with
// errno when the device cannot say. A real device answers through the
// driver's status (MTIOCGET, GMT_EOD).
int zyn_tape_read_at_end_of_data(int td);
// Writes one block of n bytes (n 0 writes nothing) and ends the data after
// it; ENOSPC when the volume's capacity cannot take it (nothing written);
// EIO on a write-protected volume; EBADF on a descriptor opened for reading.
ssize_t zyn_tape_write(int td, const void *buf, size_t n);
int zyn_tape_fsync(int td);
int zyn_tape_close(int td);
// One struct mtop operation with its count: MTWEOF (count marks, ending
// the data after them), MTFSF / MTBSF (past count marks forward; backward,
// ending before the last mark passed), MTFSR / MTBSR (count blocks; a mark
// met stops the spacing past it with EIO), MTREW, MTOFFL (rewinds; the
// descriptor answers EIO to everything but close after it), MTEOM (to the
// end of data). Running into the end of data or the beginning of the volume
// gives EIO; a negative count or another operation EINVAL.
int zyn_tape_op(int td, short mt_op, int count);
// Whether a path is a mapped emulated device or a real tape drive's
// character device.
bool zyn_tape_is_device(const char *path);

// Test setting: maps a device path to its volume images (first mounted
// first); a missing image of a writable volume is a blank tape, made on
// its first open. Remapping replaces the earlier mapping unless the device
// is open (EBUSY). 0 or -1 with errno (EINVAL for no images).
int zyn_tape_map_device(const char *path, const char *const *images, size_t count, unsigned flags);
// The capacity in bytes (length words included) of each volume of a mapped
// device, for the opens after the call; 0, the default, means no limit.
// 0 or -1 with ENOENT when the path is not mapped.
int zyn_tape_set_capacity(const char *path, uint64_t bytes);
// Forgets every mapping; descriptors still open keep their volumes.
void zyn_tape_unmap_all(void);
}
