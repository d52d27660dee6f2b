#include "platform/ScanSource.h"

#include "analysis/NameText.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

class CFileScanSource : public INcduSource {
  public:
    CFileScanSource(int fd, bool owned, std::string path)
        : m_fd(fd), m_bOwned(owned), m_strPath(std::move(path)) {}
    ~CFileScanSource() override {
        if (m_bOwned)
            ::close(m_fd);
    }
    CFileScanSource(const CFileScanSource&) = delete;
    CFileScanSource& operator=(const CFileScanSource&) = delete;

    std::size_t Read(char* buffer, std::size_t size) override {
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, size);
            if (got >= 0)
                return static_cast<std::size_t>(got);
            if (errno != EINTR)
                throw std::runtime_error("Cannot read " + EscapeName(m_strPath) + ": " +
                                         std::strerror(errno));
        }
    }

  private:
    int m_fd;
    bool m_bOwned;
    std::string m_strPath;
};

} // namespace

std::unique_ptr<INcduSource> OpenScanSource(const std::string& path) {
    if (path == "-")
        return std::make_unique<CFileScanSource>(STDIN_FILENO, false, "standard input");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw std::runtime_error("Cannot open " + EscapeName(path) + ": " + std::strerror(errno));
    return std::make_unique<CFileScanSource>(fd, true, path);
}
