#pragma once
// The loops around the system's read and write calls that every file of the platform uses:
// whole reads and writes through interruptions, and opening that never waits.

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <string>
#include <vector>

namespace veldrin {

/// read() until `size` bytes or the end of the file; returns the bytes read.
std::size_t readFully(int fd, unsigned char* into, std::size_t size);

/// The most one write() or writev() hands the file at once.
extern const std::size_t kLargestWrite;

/// write() until every byte is written, at most kLargestWrite bytes a call; false on a
/// failure.
bool writeFully(int fd, const unsigned char* from, std::size_t size);

/// writev() until every piece is written, at most kLargestWrite bytes a call; false on a
/// failure. Moves along `pieces`.
bool writeFully(int fd, std::vector<iovec>& pieces);

/// Appends bytes to a list of pieces, joined to the last piece where they follow it.
void appendPiece(std::vector<iovec>& pieces, const unsigned char* from, std::size_t count);

/// open() that never waits for the other end of a FIFO; once open, the descriptor blocks
/// again like any file's. Close-on-exec.
int openWithoutWaiting(const std::string& path, int flags, mode_t mode = 0);

}  // namespace veldrin
