#include "platform/com/RegularFile.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Closes the descriptor on every way out.
class CFileDescriptor {
public:
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    ~CFileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

std::optional<std::vector<std::uint8_t>> Refuse(std::vector<std::uint8_t>& bytes) {
    if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    return std::nullopt;
}

// Reads up to n bytes at p; the count read, 0 at the end, -1 on an error.
ssize_t ReadSome(int fd, std::uint8_t* p, std::size_t n) {
    for (;;) {
        ssize_t nRead = ::read(fd, p, n);
        if (nRead >= 0 || errno != EINTR) return nRead;
    }
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadRegularFile(const std::string& strUtf8Path, std::uint64_t nMaxBytes) {
    if (strUtf8Path.empty()) return std::nullopt;
    // Without O_NONBLOCK the open itself waits for a writer when the path names a FIFO.
    CFileDescriptor file(::open(strUtf8Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return std::nullopt;
    const std::uint64_t nSize = static_cast<std::uint64_t>(st.st_size);
    if (nSize > nMaxBytes) return std::nullopt;

    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(nSize));
    std::size_t nDone = 0;
    while (nDone < bytes.size()) {
        ssize_t nRead = ReadSome(file.Get(), bytes.data() + nDone, bytes.size() - nDone);
        if (nRead < 0) return Refuse(bytes);
        if (nRead == 0) break;  // shorter now than when it was measured
        nDone += static_cast<std::size_t>(nRead);
    }
    bytes.resize(nDone);
    // A file that grew meanwhile is read on, within the bound.
    std::uint8_t chunk[4096];
    for (;;) {
        ssize_t nRead = ReadSome(file.Get(), chunk, sizeof chunk);
        if (nRead < 0) return Refuse(bytes);
        if (nRead == 0) break;
        if (bytes.size() + static_cast<std::size_t>(nRead) > nMaxBytes) {
            explicit_bzero(chunk, sizeof chunk);
            return Refuse(bytes);
        }
        bytes.insert(bytes.end(), chunk, chunk + nRead);
    }
    explicit_bzero(chunk, sizeof chunk);
    return bytes;
}
