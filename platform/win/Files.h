// File helpers. Paths are UTF-16 in the system and reach the file system as UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/ComBase.h"

std::string PathToUtf8(const std::u16string& path);

bool FileExists(const std::u16string& path);
std::optional<std::uint64_t> FileSize(const std::u16string& path);
bool DeleteFile(const std::u16string& path);
// The hidden attribute, kept beside the file (this file system has none of its own).
bool SetFileHidden(const std::u16string& path, bool hidden);
bool IsFileHidden(const std::u16string& path);
// Bounds of the files this system reads whole, one per kind; a larger file is not read at all.
// A model (plain or gzip) of more is none the workbench could show; an enciphered model is 16
// bytes longer. The schematic, assembly and connection files are text files.
constexpr std::uint64_t FILE_LIMIT_MODEL = 64u << 20;
constexpr std::uint64_t FILE_LIMIT_ENCIPHERED_MODEL = FILE_LIMIT_MODEL + 16;
constexpr std::uint64_t FILE_LIMIT_TEXT = 64u << 20;

// Whole contents, or nothing when the path names no regular file (a FIFO or a device is refused
// without blocking), the file is larger than nMaxBytes, or it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::u16string& path,
                                                       std::uint64_t nMaxBytes = FILE_LIMIT_MODEL);
bool WriteFileBytes(const std::u16string& path, const std::vector<std::uint8_t>& bytes);
// A name beside `wanted` that no file has: `wanted` itself when free, else with a number added
// before its extension. The file is created empty, readable and writable by its owner only.
std::optional<std::u16string> CreateUniqueFileBeside(const std::u16string& wanted);
