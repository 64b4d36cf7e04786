/*
 * Offers file checks, reading, writing, deletion and a hidden mark on top of POSIX calls, for
 * paths given in UTF-16. Paths pass through PathToUtf8 before they reach the system. The hidden
 * mark is an extended attribute; where that is refused, it goes into a process-wide set of
 * canonical paths guarded by a mutex. Setting, querying and deleting share that set and must keep
 * it in step with the disk.
 */
#include "platform/win/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>

#include "platform/com/RegularFile.h"
#include "platform/win/WinDetail.h"

namespace {

constexpr const char* HIDDEN_ATTRIBUTE = "user.wirebay.hidden";

// Where extended attributes are not supported, the hidden mark lives here for the process.
struct CHiddenSideRecord {
    std::mutex mtx;
    std::set<std::string> setPaths;  // canonical paths
};

// Created on the first call, which C++ makes thread-safe, and not destroyed, so it can still be
// used while other statics are torn down at exit.
CHiddenSideRecord& SideRecord() {
    static CHiddenSideRecord* pRecord = new CHiddenSideRecord;
    return *pRecord;
}

std::string CanonicalPath(const std::string& path) {
    char buf[PATH_MAX];
    // realpath resolves links and "..", so different spellings of a path share one entry. It needs
    // the file to exist; otherwise the path comes back unchanged.
    if (realpath(path.c_str(), buf)) return buf;
    return path;
}

bool XattrUnsupported(int err) { return err == ENOTSUP || err == EOPNOTSUPP || err == EPERM; }

bool IsRegularFile(const std::string& path, struct stat* pst = nullptr) {
    struct stat st;
    // stat follows links, so a link to a regular file passes. *pst is filled whenever stat
    // succeeds, even if the answer is false.
    if (stat(path.c_str(), &st) != 0) return false;
    if (pst) *pst = st;
    return S_ISREG(st.st_mode);
}

bool WriteAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        // write may take only part of the data: if 4 of 10 bytes go out, the next turn sends the
        // other 6. A call interrupted by a signal is repeated.
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

// Backslashes are folder separators, as in the paths the system builds.
std::string PathToUtf8(const std::u16string& path) {
    std::u16string p = path;
    for (auto& ch : p)
        if (ch == u'\\') ch = u'/';
    return wbwin_detail::Utf16ToUtf8(p);
}

bool FileExists(const std::u16string& path) {
    struct stat st;
    // Folders count as existing here, whereas FileSize and DeleteFile accept regular files only.
    return !path.empty() && stat(PathToUtf8(path).c_str(), &st) == 0;
}

std::optional<std::uint64_t> FileSize(const std::u16string& path) {
    struct stat st;
    if (!IsRegularFile(PathToUtf8(path), &st)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool DeleteFile(const std::u16string& path) {
    std::string p = PathToUtf8(path);
    if (!IsRegularFile(p)) return false;
    // Must come before unlink, since realpath cannot resolve a file that is gone. A leftover entry
    // would make a new file at the same path look hidden.
    std::string canonical = CanonicalPath(p);
    if (::unlink(p.c_str()) != 0) return false;
    CHiddenSideRecord& r = SideRecord();
    std::lock_guard<std::mutex> lock(r.mtx);
    r.setPaths.erase(canonical);
    return true;
}

bool SetFileHidden(const std::u16string& path, bool hidden) {
    std::string p = PathToUtf8(path);
    if (!IsRegularFile(p)) return false;
    int rc = hidden ? ::setxattr(p.c_str(), HIDDEN_ATTRIBUTE, "1", 1, 0) : ::removexattr(p.c_str(), HIDDEN_ATTRIBUTE);
    // Removing a mark that is not there counts as success. The side entry is dropped too, so an
    // old one cannot contradict the attribute.
    if (rc == 0 || (!hidden && errno == ENODATA)) {
        CHiddenSideRecord& r = SideRecord();
        std::lock_guard<std::mutex> lock(r.mtx);
        r.setPaths.erase(CanonicalPath(p));
        return true;
    }
    if (!XattrUnsupported(errno)) return false;
    CHiddenSideRecord& r = SideRecord();
    std::lock_guard<std::mutex> lock(r.mtx);
    if (hidden)
        r.setPaths.insert(CanonicalPath(p));
    else
        r.setPaths.erase(CanonicalPath(p));
    return true;
}

bool IsFileHidden(const std::u16string& path) {
    std::string p = PathToUtf8(path);
    if (!IsRegularFile(p)) return false;
    char value[4];
    // Only the presence of a non-empty value matters, not its content. In other cases the side
    // record decides.
    if (::getxattr(p.c_str(), HIDDEN_ATTRIBUTE, value, sizeof(value)) > 0) return true;
    CHiddenSideRecord& r = SideRecord();
    std::lock_guard<std::mutex> lock(r.mtx);
    return r.setPaths.count(CanonicalPath(p)) != 0;
}

std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::u16string& path, std::uint64_t nMaxBytes) {
    return ReadRegularFile(PathToUtf8(path), nMaxBytes);
}

bool WriteFileBytes(const std::u16string& path, const std::vector<std::uint8_t>& bytes) {
    // Old content is lost as soon as the file opens, even if writing then fails.
    int fd = ::open(PathToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    // Some file systems report a failed write only at close, so its result counts.
    if (::close(fd) != 0) ok = false;
    return ok;
}

std::optional<std::u16string> CreateUniqueFileBeside(const std::u16string& wanted) {
    if (wanted.empty()) return std::nullopt;
    // The number goes before the extension of the last path component.
    std::size_t slash = wanted.find_last_of(u"/\\");
    std::size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
    std::size_t dot = wanted.rfind(u'.');
    // A dot in a folder name or at the start of the file name begins no extension: "v1.2/readme"
    // gives "v1.2/readme_1", and ".profile" gives ".profile_1".
    if (dot == std::u16string::npos || dot <= nameStart) dot = wanted.size();
    std::u16string stem = wanted.substr(0, dot);
    std::u16string ext = wanted.substr(dot);
    // Tries the wanted name first, then _1 to _9999, so "a.txt" is followed by "a_1.txt".
    for (int n = 0; n < 10000; ++n) {
        std::u16string candidate = wanted;
        if (n > 0) {
            std::string digits = std::to_string(n);
            candidate = stem + u"_" + std::u16string(digits.begin(), digits.end()) + ext;
        }
        // O_EXCL makes the check and the creation one step, so two callers cannot get the same
        // file. The empty file stays on disk to hold the name.
        int fd = ::open(PathToUtf8(candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::fchmod(fd, 0600);  // whatever the umask says
            ::close(fd);
            return candidate;
        }
        // Only a taken name is worth another number; other errors, such as a missing folder, end
        // the search.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}
