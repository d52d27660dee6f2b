/*
 * Owns one file descriptor and closes it when the holder goes or takes another. A move hands the
 * descriptor over and leaves the source at -1, and copies are deleted, so one holder closes it.
 */
#pragma once

#include <unistd.h>

#include <utility>

// Owns one file descriptor and closes it on destruction.
class CFileDescriptor {
  public:
    CFileDescriptor() = default;
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    ~CFileDescriptor() { Reset(); }
    CFileDescriptor(CFileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    CFileDescriptor& operator=(CFileDescriptor&& other) noexcept {
        if (this != &other)
            Reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;

    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }
    // The caller owns the returned descriptor and must close it; this holder is left at -1.
    int Release() { return std::exchange(m_fd, -1); }
    // Any negative value counts as no descriptor and is never closed.
    void Reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

  private:
    int m_fd = -1;
};
