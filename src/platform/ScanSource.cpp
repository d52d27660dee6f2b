#include "platform/ScanSource.h"

#include "analysis/Errors.h"
#include "analysis/FileException.h"
#include "platform/StopEvent.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace {

// Compressed bytes asked of the file at a time.
constexpr std::size_t kInputBuffer = 128 * 1024;
// The largest single read(): what Linux transfers at most anyway.
constexpr std::size_t kMaxRead = 0x7ffff000;
// The largest window a zstd frame may ask for, as log2 bytes: 128 MiB, which
// zstd writes within unless told --long. Stated here rather than left to the
// library's default so that a frame header asking for gigabytes is refused,
// whatever the library was built with.
constexpr int kZstdWindowLogMax = 27;

constexpr std::string_view kGzipMagic("\x1f\x8b", 2);
constexpr std::string_view kZstdMagic("\x28\xb5\x2f\xfd", 4);
constexpr std::size_t kMagicLength = 4;

// A zstd frame, or a skippable frame (0x184D2A50 to 0x184D2A5F, little
// endian), which pzstd puts before each of its frames.
bool IsZstd(std::string_view head) {
    return head.starts_with(kZstdMagic) || (head.size() == kMagicLength && (head[0] & 0xf0) == 0x50 &&
                                            head.substr(1) == std::string_view("\x2a\x4d\x18", 3));
}

constexpr const char* kTruncated = "it ends before the compressed data does";

// How failures name the scan: "-" is standard input.
std::string Subject(const std::string& path) {
    return path == "-" ? "the scan on standard input" : "the scan file %1";
}

[[noreturn]] void FailRead(const std::string& path, int error) {
    throw CFileException(
        "Cannot read " + Subject(path) + ": " + CFileException::Literal(SystemErrorText(error)), path);
}

[[noreturn]] void FailFormat(const std::string& path, const char* format, const std::string& why) {
    std::string cause = Subject(path);
    cause[0] = 'T';
    throw CFileException(cause + " is not a valid " + format + " stream: " + CFileException::Literal(why),
                         path);
}

// The descriptor a source reads, the first bytes kept back once they have
// been looked at, and the way failures name the file.
class CScanInput {
  public:
    CScanInput(int fd, std::string path, bool closeFd)
        : m_fd(fd), m_closeFd(closeFd), m_path(std::move(path)) {}
    ~CScanInput() {
        if (m_closeFd)
            ::close(m_fd);
    }
    CScanInput(const CScanInput&) = delete;
    CScanInput& operator=(const CScanInput&) = delete;

    // Refuses what cannot be read as a stream of bytes: a folder.
    void Check() {
        struct stat status {};
        if (::fstat(m_fd, &status) != 0)
            FailRead(errno);
        if (S_ISDIR(status.st_mode))
            FailRead(EISDIR);
        m_waits = !S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode);
    }

    void WatchStop(const CStopSignal& stop) { m_stop = &stop; }
    // Throws CImportStopped once the stop is requested.
    void CheckStop() const {
        if (m_stop != nullptr && m_stop->Requested())
            throw CImportStopped();
    }

    // The first bytes, up to length (fewer only when the file is shorter);
    // Read gives them again.
    std::string_view Head(std::size_t length) {
        m_head.resize(length);
        std::size_t got = 0;
        while (got < length) {
            const std::size_t more = ReadFile(m_head.data() + got, length - got);
            if (more == 0)
                break;
            got += more;
        }
        m_head.resize(got);
        return m_head;
    }

    // Fills up to size bytes of buffer; 0 only at the end.
    std::size_t Read(char* buffer, std::size_t size) {
        if (m_headUsed < m_head.size()) {
            const std::size_t count = std::min(size, m_head.size() - m_headUsed);
            std::memcpy(buffer, m_head.data() + m_headUsed, count);
            m_headUsed += count;
            return count;
        }
        return ReadFile(buffer, size);
    }

    [[noreturn]] void FailRead(int error) const { ::FailRead(m_path, error); }
    [[noreturn]] void FailFormat(const char* format, const std::string& why) const {
        ::FailFormat(m_path, format, why);
    }

  private:
    std::size_t ReadFile(char* buffer, std::size_t size) {
        // Once at the end, never asked again: a terminal would wait for a
        // second end of input.
        if (m_ended)
            return 0;
        for (;;) {
            CheckStop();
            // A pipe, a FIFO or a terminal may keep its bytes back forever:
            // read() only once poll() says there is something, and wake for
            // the stop meanwhile. (A FIFO is open non-blocking, so its read
            // would not wait, but it gives the end before any writer came.)
            if (m_waits) {
                int error = 0;
                switch (WaitReady(m_fd, POLLIN, m_stop, error)) {
                case EStopWait::Ready:
                    break;
                case EStopWait::Stopped:
                    throw CImportStopped();
                case EStopWait::Failed:
                    FailRead(error);
                }
            }
            const ssize_t got = ::read(m_fd, buffer, std::min(size, kMaxRead));
            if (got > 0)
                return static_cast<std::size_t>(got);
            if (got == 0) {
                m_ended = true;
                return 0;
            }
            if (errno == EINTR)
                continue;
            // Standard input may have been left non-blocking by whoever
            // shares it, another reader may have taken the bytes poll() saw,
            // and a file opened non-blocking may ask to come back: wait for
            // bytes rather than fail, or spin.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                m_waits = true;
                continue;
            }
            FailRead(errno);
        }
    }

    int m_fd;
    bool m_closeFd;
    bool m_ended = false;
    bool m_waits = false; // not a regular file: bytes may take any time to come
    const CStopSignal* m_stop = nullptr;
    std::string m_path;
    std::string m_head;
    std::size_t m_headUsed = 0;
};

class CPlainDecoder final : public INcduSource {
  public:
    explicit CPlainDecoder(CScanInput& input) : m_input(input) {}
    std::size_t Read(char* buffer, std::size_t size) override { return m_input.Read(buffer, size); }

  private:
    CScanInput& m_input;
};

// gzip, one member after another as gzip -d reads them; anything after a
// member that is not another member is a fault.
class CGzipDecoder final : public INcduSource {
  public:
    explicit CGzipDecoder(CScanInput& input) : m_input(input), m_buffer(kInputBuffer) {
        // 15 + 16: a gzip header only, the largest window (32 KiB).
        const int result = ::inflateInit2(&m_stream, 15 + 16);
        if (result == Z_MEM_ERROR)
            throw std::bad_alloc();
        if (result != Z_OK)
            m_input.FailFormat("gzip", ::zError(result));
    }
    ~CGzipDecoder() override { ::inflateEnd(&m_stream); }
    CGzipDecoder(const CGzipDecoder&) = delete;
    CGzipDecoder& operator=(const CGzipDecoder&) = delete;

    std::size_t Read(char* buffer, std::size_t size) override {
        const uInt room = static_cast<uInt>(std::min<std::size_t>(size, UINT_MAX));
        for (;;) {
            if (m_memberEnded) {
                // Between members: the end of the file, or another member.
                if (m_stream.avail_in == 0 && !Refill())
                    return 0;
                ::inflateReset(&m_stream);
                m_memberEnded = false;
            }
            m_stream.next_out = reinterpret_cast<Bytef*>(buffer);
            m_stream.avail_out = room;
            const int result = ::inflate(&m_stream, Z_NO_FLUSH);
            switch (result) {
            case Z_STREAM_END:
                m_memberEnded = true;
                break;
            case Z_OK:
                break;
            case Z_BUF_ERROR: // nothing to do without more input
                if (m_stream.avail_in != 0)
                    m_input.FailFormat("gzip", ::zError(result));
                break;
            case Z_MEM_ERROR:
                throw std::bad_alloc();
            default:
                m_input.FailFormat("gzip", m_stream.msg != nullptr ? m_stream.msg : ::zError(result));
            }
            const std::size_t produced = room - m_stream.avail_out;
            if (produced > 0)
                return produced;
            // A member is open and wants more: the file must have it.
            if (!m_memberEnded && m_stream.avail_in == 0 && !Refill())
                m_input.FailFormat("gzip", kTruncated);
        }
    }

  private:
    bool Refill() {
        const std::size_t got = m_input.Read(m_buffer.data(), m_buffer.size());
        m_stream.next_in = reinterpret_cast<Bytef*>(m_buffer.data());
        m_stream.avail_in = static_cast<uInt>(got);
        return got > 0;
    }

    CScanInput& m_input;
    std::vector<char> m_buffer;
    z_stream m_stream{};
    // Before the first member too, so that the first Read fills the buffer.
    bool m_memberEnded = true;
};

// zstd, one frame after another as zstd -d reads them.
class CZstdDecoder final : public INcduSource {
  public:
    explicit CZstdDecoder(CScanInput& input) : m_input(input), m_buffer(kInputBuffer) {
        if (m_stream == nullptr)
            throw std::bad_alloc();
        const std::size_t result = ::ZSTD_DCtx_setParameter(m_stream, ZSTD_d_windowLogMax, kZstdWindowLogMax);
        if (::ZSTD_isError(result)) {
            ::ZSTD_freeDStream(m_stream);
            m_input.FailFormat("zstd", ::ZSTD_getErrorName(result));
        }
    }
    ~CZstdDecoder() override { ::ZSTD_freeDStream(m_stream); }
    CZstdDecoder(const CZstdDecoder&) = delete;
    CZstdDecoder& operator=(const CZstdDecoder&) = delete;

    std::size_t Read(char* buffer, std::size_t size) override {
        for (;;) {
            // Between frames: the end of the file, or another frame.
            if (m_betweenFrames && m_in.pos == m_in.size && !Refill())
                return 0;
            ZSTD_outBuffer out{buffer, size, 0};
            const std::size_t result = ::ZSTD_decompressStream(m_stream, &out, &m_in);
            if (::ZSTD_isError(result))
                m_input.FailFormat("zstd", ::ZSTD_getErrorName(result));
            m_betweenFrames = result == 0;
            if (out.pos > 0)
                return out.pos;
            // A frame is open and wants more: the file must have it.
            if (!m_betweenFrames && m_in.pos == m_in.size && !Refill())
                m_input.FailFormat("zstd", kTruncated);
        }
    }

  private:
    bool Refill() {
        const std::size_t got = m_input.Read(m_buffer.data(), m_buffer.size());
        m_in = ZSTD_inBuffer{m_buffer.data(), got, 0};
        return got > 0;
    }

    CScanInput& m_input;
    std::vector<char> m_buffer;
    ZSTD_DStream* m_stream = ::ZSTD_createDStream();
    ZSTD_inBuffer m_in{nullptr, 0, 0};
    bool m_betweenFrames = true;
};

// Picks its decoder at the first Read, from the first bytes, so that opening
// standard input or a pipe's descriptor never waits for its bytes.
class CScanSource final : public INcduSource {
  public:
    explicit CScanSource(std::unique_ptr<CScanInput> input) : m_input(std::move(input)) {}

    void WatchStop(const CStopSignal& stop) override { m_input->WatchStop(stop); }

    std::size_t Read(char* buffer, std::size_t size) override {
        // Between output buffers: a small compressed file may expand to
        // terabytes without waiting for a single byte of input.
        m_input->CheckStop();
        if (size == 0)
            return 0;
        if (!m_decoder) {
            const std::string_view head = m_input->Head(kMagicLength);
            if (head.starts_with(kGzipMagic))
                m_decoder = std::make_unique<CGzipDecoder>(*m_input);
            else if (IsZstd(head))
                m_decoder = std::make_unique<CZstdDecoder>(*m_input);
            else
                m_decoder = std::make_unique<CPlainDecoder>(*m_input);
        }
        return m_decoder->Read(buffer, size);
    }

  private:
    std::unique_ptr<CScanInput> m_input;
    std::unique_ptr<INcduSource> m_decoder; // reads m_input: declared after it, so destroyed first
};

} // namespace

std::unique_ptr<INcduSource> ScanSourceFromDescriptor(int fd, const std::string& path, bool closeFd) {
    auto input = std::make_unique<CScanInput>(fd, path, closeFd);
    input->Check();
    return std::make_unique<CScanSource>(std::move(input));
}

std::unique_ptr<INcduSource> OpenScanSource(const std::string& path) {
    if (path == "-")
        return ScanSourceFromDescriptor(STDIN_FILENO, path, false);
    // Non-blocking: opening a FIFO would otherwise wait for a writer, where
    // no stop can reach it. Reads wait in poll() instead.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        FailRead(path, errno);
    return ScanSourceFromDescriptor(fd, path, true);
}
