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
// Whole contents, or nothing when the file cannot be read.
std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::u16string& path);
bool WriteFileBytes(const std::u16string& path, const std::vector<std::uint8_t>& bytes);
// A name beside `wanted` that no file has: `wanted` itself when free, else with a number added
// before its extension. The file is created empty, readable and writable by its owner only.
std::optional<std::u16string> CreateUniqueFileBeside(const std::u16string& wanted);
