// Whole-file reading at the bottom of the platform layer, on paths as the file system takes them
// (UTF-8; the layers above convert the system's own paths first). Only a regular file is read: a
// FIFO, a device or a folder is refused without blocking, and so is a file larger than the
// caller's bound, before anything is allocated for its contents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The whole contents; nothing when the path names no regular file, the file holds more than
// nMaxBytes bytes (also when it grows past them while it is read), or a read fails. Bytes read
// before a failure are wiped, since the file may be a key.
std::optional<std::vector<std::uint8_t>> ReadRegularFile(const std::string& strUtf8Path, std::uint64_t nMaxBytes);
