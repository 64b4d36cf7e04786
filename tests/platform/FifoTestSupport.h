// A FIFO for the tests that a reader must refuse, and a watchdog around the read: a reader that
// would block on the FIFO is freed after a grace time by a writer that opens and closes it, and
// the call counts as blocked, so the test fails instead of hanging.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class CFifo {
public:
    explicit CFifo(std::string strPath) : m_strPath(std::move(strPath)) {
        m_bOk = ::mkfifo(m_strPath.c_str(), 0600) == 0;
    }
    CFifo(const CFifo&) = delete;
    CFifo& operator=(const CFifo&) = delete;

    bool Ok() const { return m_bOk; }
    const std::string& Path() const { return m_strPath; }
    // Whether the last Call had to be freed.
    bool Blocked() const { return m_bBlocked; }

    template <class F>
    auto Call(F fn) -> decltype(fn()) {
        m_bBlocked = false;
        m_bDone = false;
        std::thread watchdog([this] { Watch(); });
        struct CJoin {
            CFifo& fifo;
            std::thread& thread;
            ~CJoin() {
                {
                    std::lock_guard<std::mutex> lock(fifo.m_mtx);
                    fifo.m_bDone = true;
                }
                fifo.m_cv.notify_all();
                thread.join();
            }
        } join{*this, watchdog};
        return fn();
    }

private:
    void Watch() {
        std::unique_lock<std::mutex> lock(m_mtx);
        // Only a reader that blocks ever waits this long.
        while (!m_cv.wait_for(lock, std::chrono::seconds(3), [this] { return m_bDone; })) {
            m_bBlocked = true;
            int fd = ::open(m_strPath.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    }

    std::string m_strPath;
    bool m_bOk = false;
    bool m_bBlocked = false;
    bool m_bDone = false;
    std::mutex m_mtx;
    std::condition_variable m_cv;
};
