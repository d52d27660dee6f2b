// The scan file's bytes as the ncdu reader gets them: plain, gzip or zstd
// told by content, from files, pipes and standard input, and the damaged
// streams that must fail rather than read short.

#include "platform/ScanSource.h"
#include "TempTree.h"
#include "analysis/FileException.h"
#include "analysis/ScanImport.h"
#include "analysis/StopSignal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;

// 400 KB: mostly bytes that do not compress (so the compressed file is
// larger than the sources' input buffers, which then wrap), runs that do,
// and every byte value, NUL and the magic numbers among them. It does not
// itself start with a magic number.
std::string Payload() {
    std::string payload = "payload\n"s;
    std::uint32_t state = 12345;
    while (payload.size() < 400000) {
        for (int i = 0; i < 4096; ++i) {
            state = state * 1664525u + 1013904223u;
            payload += static_cast<char>(state >> 24);
        }
        payload.append(512, static_cast<char>(payload.size() & 0xff));
        for (int c = 0; c < 256; ++c)
            payload += static_cast<char>(c);
    }
    return payload;
}

std::string Gzip(const std::string& data) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// With a checksum, as the zstd tool writes by default: a flipped byte in a
// stored block is then found too.
std::string Zstd(const std::string& data) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    std::string out(ZSTD_compressBound(data.size()), '\0');
    const std::size_t size = ZSTD_compress2(context, out.data(), out.size(), data.data(), data.size());
    EXPECT_FALSE(ZSTD_isError(size)) << ZSTD_getErrorName(size);
    ZSTD_freeCCtx(context);
    out.resize(size);
    return out;
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Everything the source gives, asked for step bytes at a time.
std::string ReadAll(INcduSource& source, std::size_t step) {
    std::string text;
    std::vector<char> buffer(step);
    for (;;) {
        const std::size_t got = source.Read(buffer.data(), step);
        EXPECT_LE(got, step);
        if (got == 0)
            break;
        text.append(buffer.data(), got);
    }
    return text;
}

// The text reading the file at path fails with; "" when it reads to the end.
std::string ReadFailure(const std::string& path) {
    try {
        const std::unique_ptr<INcduSource> source = OpenScanSource(path);
        ReadAll(*source, 256 * 1024);
    } catch (const CFileException& error) {
        EXPECT_EQ(error.Path(), path);
        return error.what();
    }
    return "";
}

// Writes data into fd from a thread, then closes fd: the first `trickle`
// bytes one per write, the rest 1 KiB per write. The reading end must be
// closed (or read to the end) before this goes, or the thread would wait for
// a reader forever.
class CWriter {
  public:
    CWriter(int fd, std::string data, std::size_t trickle = 0)
        : m_thread([fd, data = std::move(data), trickle] {
              for (std::size_t at = 0; at < data.size();) {
                  const std::size_t packet = at < trickle ? 1 : 1024;
                  const ssize_t put = ::write(fd, data.data() + at, std::min(packet, data.size() - at));
                  if (put < 0 && errno == EINTR)
                      continue;
                  if (put <= 0)
                      break;
                  at += static_cast<std::size_t>(put);
              }
              ::close(fd);
          }) {}
    ~CWriter() { m_thread.join(); }

  private:
    std::thread m_thread;
};

class ScanSourceTest : public testing::Test {
  protected:
    // A reader that stops early must not end the test with SIGPIPE.
    static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

    CTempTree m_tree;
};

struct SEncoding {
    const char* what;
    const char* file; // named after another format on purpose: the content decides
    std::string bytes;
};

std::vector<SEncoding> Encodings(const std::string& payload) {
    const std::string first = payload.substr(0, payload.size() / 3);
    const std::string rest = payload.substr(payload.size() / 3);
    return {
        {"plain", "plain.json.gz", payload},
        {"gzip", "gzip.zst", Gzip(payload)},
        {"gzip, two members", "members.json", Gzip(first) + Gzip(rest)},
        {"zstd", "zstd.gz", Zstd(payload)},
        {"zstd, two frames", "frames.json", Zstd(first) + Zstd(rest)},
        // A skippable frame of 4 bytes first, as pzstd writes.
        {"zstd after a skippable frame", "pzstd.json",
         "\x5e\x2a\x4d\x18\x04\x00\x00\x00skip"s + Zstd(payload)},
    };
}

TEST_F(ScanSourceTest, EveryFormatReadsBackExactlyWhateverTheStepAndTheName) {
    const std::string payload = Payload();
    for (const SEncoding& encoding : Encodings(payload)) {
        WriteFile(m_tree.Path(encoding.file), encoding.bytes);
        for (const std::size_t step : {std::size_t(256 * 1024), std::size_t(1), std::size_t(7)}) {
            SCOPED_TRACE(std::string(encoding.what) + ", step " + std::to_string(step));
            const std::unique_ptr<INcduSource> source = OpenScanSource(m_tree.Path(encoding.file));
            EXPECT_TRUE(ReadAll(*source, step) == payload);
            // The end stays the end.
            char byte;
            EXPECT_EQ(source->Read(&byte, 1), 0u);
        }
    }
}

TEST_F(ScanSourceTest, FilesShorterThanAMagicNumberReadAsTheyAre) {
    // The empty file reads as empty, without a failure: the reader then says
    // the file is empty.
    for (const std::string& content : {""s, "\x1f"s, "\x28\xb5\x2f"s, "[1"s}) {
        SCOPED_TRACE(testing::PrintToString(content));
        WriteFile(m_tree.Path("short"), content);
        const std::unique_ptr<INcduSource> source = OpenScanSource(m_tree.Path("short"));
        EXPECT_EQ(ReadAll(*source, 7), content);
    }
}

// Bytes that arrive a few at a time, as from a pipe: the first Read must wait
// for all of a magic number before it decides.
TEST_F(ScanSourceTest, BytesArrivingOneAtATimeAreTheSame) {
    const std::string payload = Payload();
    for (const SEncoding& encoding : Encodings(payload)) {
        SCOPED_TRACE(encoding.what);
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
        // Each write is one packet and each read gets at most one: the
        // first reads get a byte each. (A read smaller than its packet would
        // lose the rest, hence reads larger than any packet.)
        CWriter writer(ends[1], encoding.bytes, 64);
        const std::unique_ptr<INcduSource> source = ScanSourceFromDescriptor(ends[0], "-", true);
        EXPECT_TRUE(ReadAll(*source, 4096) == payload);
    }
}

TEST_F(ScanSourceTest, StandardInputIsReadAndLeftOpen) {
    const std::string payload = Payload();
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(::dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
    ::close(ends[0]);
    {
        CWriter writer(ends[1], Zstd(payload));
        {
            const std::unique_ptr<INcduSource> source = OpenScanSource("-");
            EXPECT_TRUE(ReadAll(*source, 100000) == payload);
        }
        EXPECT_NE(::fcntl(STDIN_FILENO, F_GETFD), -1) << "standard input was closed";
        // Puts standard input back, which closes the pipe: the writer ends.
        ::dup2(saved, STDIN_FILENO);
    }
    ::close(saved);
}

std::atomic<int> g_interruptions{0};

void CountInterruption(int) {
    g_interruptions.fetch_add(1);
}

TEST_F(ScanSourceTest, ASignalWhileWaitingForBytesIsNotAFailure) {
    // No SA_RESTART: each signal makes the waiting read() fail with EINTR.
    struct sigaction action {};
    struct sigaction old {};
    action.sa_handler = CountInterruption;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const std::string data = Gzip("[1,2,{}]");
    const pthread_t reader = ::pthread_self();
    std::thread interrupter([&] {
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::pthread_kill(reader, SIGUSR1);
        }
        // Half the stream, more signals, then the rest.
        EXPECT_EQ(::write(ends[1], data.data(), 10), 10);
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::pthread_kill(reader, SIGUSR1);
        }
        EXPECT_EQ(::write(ends[1], data.data() + 10, data.size() - 10), ssize_t(data.size() - 10));
        ::close(ends[1]);
    });
    std::string got;
    try {
        const std::unique_ptr<INcduSource> source = ScanSourceFromDescriptor(ends[0], "-", true);
        got = ReadAll(*source, 4096);
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    interrupter.join();
    ::sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(got, "[1,2,{}]");
    EXPECT_GT(g_interruptions.load(), 0);
}

TEST_F(ScanSourceTest, AFileThatCannotBeReadFailsWithTheSystemsReason) {
    m_tree.Folder("folder");
    EXPECT_EQ(ReadFailure(m_tree.Path("missing.json")),
              "Cannot read the scan file " + m_tree.Path("missing.json") + ": No such file or directory");
    EXPECT_EQ(ReadFailure(m_tree.Path("folder")),
              "Cannot read the scan file " + m_tree.Path("folder") + ": Is a directory");

    // A failing read() is a failure, not the end of the file.
    WriteFile(m_tree.Path("scan.json"), "[1,2,{}]");
    const int fd = ::open(m_tree.Path("scan.json").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::unique_ptr<INcduSource> source = ScanSourceFromDescriptor(fd, m_tree.Path("scan.json"), true);
    char buffer[64];
    try {
        source->Read(buffer, sizeof buffer);
        ADD_FAILURE() << "a read on a descriptor open for writing succeeded";
    } catch (const CFileException& error) {
        EXPECT_STREQ(
            error.what(),
            ("Cannot read the scan file " + m_tree.Path("scan.json") + ": Bad file descriptor").c_str());
    }

    // Standard input is named as such.
    try {
        ScanSourceFromDescriptor(::open(m_tree.Path("folder").c_str(), O_RDONLY | O_CLOEXEC), "-", true);
        ADD_FAILURE() << "a folder was accepted";
    } catch (const CFileException& error) {
        EXPECT_STREQ(error.what(), "Cannot read the scan on standard input: Is a directory");
    }
}

struct SDamage {
    const char* what;
    std::string bytes;
    std::string reason; // after "The scan file PATH is not a valid "
    bool whole = true;  // false: zlib's or zstd's own word on what is wrong follows
};

std::string Flipped(std::string bytes, std::size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    return bytes;
}

TEST_F(ScanSourceTest, ADamagedOrCutStreamFailsInsteadOfReadingShort) {
    const std::string payload = Payload();
    const std::string gzip = Gzip(payload);
    const std::string zstd = Zstd(payload);
    const std::string cut = "it ends before the compressed data does";
    const std::vector<SDamage> damages = {
        {"gzip cut in the middle", gzip.substr(0, gzip.size() / 2), "gzip stream: " + cut},
        {"gzip without its last byte", gzip.substr(0, gzip.size() - 1), "gzip stream: " + cut},
        {"gzip's second member cut", gzip + gzip.substr(0, 100), "gzip stream: " + cut},
        {"gzip magic alone", gzip.substr(0, 2), "gzip stream: " + cut},
        {"gzip with a flipped byte", Flipped(gzip, gzip.size() / 2), "gzip stream: ", false},
        {"gzip followed by other bytes", gzip + "[1,2]", "gzip stream: incorrect header check"},
        {"zstd cut in the middle", zstd.substr(0, zstd.size() / 2), "zstd stream: " + cut},
        {"zstd without its last byte", zstd.substr(0, zstd.size() - 1), "zstd stream: " + cut},
        {"zstd's second frame cut", zstd + zstd.substr(0, 100), "zstd stream: " + cut},
        {"zstd magic alone", zstd.substr(0, 4), "zstd stream: " + cut},
        {"zstd with a flipped byte", Flipped(zstd, zstd.size() / 2), "zstd stream: ", false},
        {"zstd followed by other bytes", zstd + "[1,2]", "zstd stream: Unknown frame descriptor"},
        // A frame header asking for a 2 GiB window (window descriptor 0xA8:
        // log 10 + 21): refused before anything is allocated.
        {"zstd asking for a 2 GiB window", "\x28\xb5\x2f\xfd\x00\xa8"s + std::string(64, 'x'),
         "zstd stream: Frame requires too much memory for decoding"},
    };
    for (const SDamage& damage : damages) {
        SCOPED_TRACE(damage.what);
        WriteFile(m_tree.Path("scan"), damage.bytes);
        const std::string failure = ReadFailure(m_tree.Path("scan"));
        const std::string expected =
            "The scan file " + m_tree.Path("scan") + " is not a valid " + damage.reason;
        if (damage.whole) {
            EXPECT_EQ(failure, expected);
        } else {
            EXPECT_EQ(failure.substr(0, expected.size()), expected) << failure;
            EXPECT_GT(failure.size(), expected.size()) << failure;
        }
    }
}

TEST_F(ScanSourceTest, ADamagedStreamOnStandardInputIsNamedSo) {
    const std::string gzip = Gzip("[1,2,{}]");
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    CWriter writer(ends[1], gzip.substr(0, gzip.size() - 3));
    try {
        const std::unique_ptr<INcduSource> source = ScanSourceFromDescriptor(ends[0], "-", true);
        ReadAll(*source, 4096);
        ADD_FAILURE() << "a cut stream read to its end";
    } catch (const CFileException& error) {
        EXPECT_STREQ(error.what(),
                     "The scan on standard input is not a valid gzip stream: it ends before the compressed "
                     "data does");
    }
}

// What a stopped import found, as text: "stopped", or what went wrong.
std::string ImportUntilStopped(INcduSource& source, const CStopSignal& stop) {
    try {
        ImportScan(source, &stop);
        return "read to its end";
    } catch (const CImportStopped&) {
        return "stopped";
    } catch (const std::exception& error) {
        return error.what();
    }
}

// A source whose bytes never come: each opened on the reading thread (opening
// a FIFO with no writer could itself wait), and a way to let a reading that
// missed the stop go on to an end, so that a failing test does not hang.
struct SSilentSource {
    const char* what;
    std::function<std::unique_ptr<INcduSource>()> open;
    std::function<void()> release;
};

TEST_F(ScanSourceTest, AStopEndsAReadingThatWaitsForBytesThatNeverCome) {
    const std::string fifo = m_tree.Path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    int inputEnds[2];
    ASSERT_EQ(::pipe2(inputEnds, O_CLOEXEC), 0);
    const int savedInput = ::dup(STDIN_FILENO);
    ASSERT_GE(savedInput, 0);
    ASSERT_EQ(::dup2(inputEnds[0], STDIN_FILENO), STDIN_FILENO);
    ::close(inputEnds[0]);
    const std::vector<SSilentSource> sources = {
        {"a FIFO no writer ever opens", [&] { return OpenScanSource(fifo); },
         // A writer that comes and goes: the FIFO's reader sees its end.
         [&] { ::close(::open(fifo.c_str(), O_RDWR | O_CLOEXEC)); }},
        {"a pipe held open with nothing written",
         [&] { return ScanSourceFromDescriptor(pipeEnds[0], "-", true); }, [&] { ::close(pipeEnds[1]); }},
        {"standard input held open with nothing written", [] { return OpenScanSource("-"); },
         [&] { ::close(inputEnds[1]); }},
    };
    for (const SSilentSource& silent : sources) {
        SCOPED_TRACE(silent.what);
        CStopSignal stop;
        std::packaged_task<std::string()> task([&] {
            try {
                const std::unique_ptr<INcduSource> source = silent.open();
                return ImportUntilStopped(*source, stop);
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
        });
        std::future<std::string> ended = task.get_future();
        std::thread reader(std::move(task));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.Request();
        // Generous: the stop is meant to be seen at once.
        if (ended.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the reading went on after the stop";
            silent.release();
        }
        reader.join();
        EXPECT_EQ(ended.get(), "stopped");
    }
    ::close(pipeEnds[1]);
    ::close(inputEnds[1]);
    ::dup2(savedInput, STDIN_FILENO);
    ::close(savedInput);
}

// A zstd frame of RLE blocks: 128 KiB of one byte per 4 bytes of file, as
// small as a bomb gets.
std::string ZstdBomb(char byte, std::size_t blocks) {
    std::string frame = "\x28\xb5\x2f\xfd"s;
    frame += '\x00'; // no content size, no checksum: a window descriptor follows
    frame += '\x38'; // a 128 KiB window
    constexpr std::uint32_t kBlock = 128 * 1024;
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::uint32_t header = (kBlock << 3) | (1u << 1) | (i + 1 == blocks ? 1u : 0u);
        frame += static_cast<char>(header & 0xff);
        frame += static_cast<char>((header >> 8) & 0xff);
        frame += static_cast<char>((header >> 16) & 0xff);
        frame += byte;
    }
    return frame;
}

// Small files that expand to hundreds of megabytes of white space: the stop
// is seen before the next buffer, not at the end of the file.
TEST_F(ScanSourceTest, AStopEndsADecompressionBetweenTwoBuffers) {
    const std::string head = R"([1,2,{},[{"name":"/r"})";
    const std::vector<SEncoding> bombs = {
        {"zstd", "bomb.zst", Zstd(head) + ZstdBomb(' ', 2048)},
        {"gzip", "bomb.gz", Gzip(head + std::string(std::size_t{32} << 20, ' '))},
    };
    constexpr std::size_t kBuffer = 256 * 1024;
    for (const SEncoding& bomb : bombs) {
        SCOPED_TRACE(bomb.what);
        ASSERT_LT(bomb.bytes.size(), std::size_t{1} << 20);
        WriteFile(m_tree.Path(bomb.file), bomb.bytes);
        CStopSignal stop;
        const std::unique_ptr<INcduSource> source = OpenScanSource(m_tree.Path(bomb.file));
        source->WatchStop(stop);
        std::vector<char> buffer(kBuffer);
        std::size_t before = 0;
        while (before < (std::size_t{8} << 20))
            before += source->Read(buffer.data(), buffer.size());
        stop.Request();
        std::size_t after = 0;
        try {
            for (std::size_t got; (got = source->Read(buffer.data(), buffer.size())) != 0;)
                after += got;
            ADD_FAILURE() << "read to the end after the stop";
        } catch (const CImportStopped&) {
        }
        EXPECT_EQ(after, 0u);
    }
}

// Names in the order the reader reports them, folders opened with '[' and
// closed with ']'.
class CNameRecorder : public INcduHandler {
  public:
    void Header(const SNcduHeader& header) override { m_text += std::string(header.progname) + ":"; }
    void BeginFolder(const SNcduEntry& info) override { m_text += "[" + std::string(info.name); }
    void Entry(const SNcduEntry& entry) override {
        m_text += " " + std::string(entry.name) + "=" + std::to_string(entry.asize);
    }
    void EndFolder() override { m_text += "]"; }
    const std::string& Text() const { return m_text; }

  private:
    std::string m_text;
};

TEST_F(ScanSourceTest, TheNcduReaderReadsACompressedScan) {
    const std::string scan = R"([1,2,{"progname":"t"},[{"name":"/r"},{"name":"a","asize":1},)"
                             R"([{"name":"d"},{"name":"b","asize":22}]]])";
    WriteFile(m_tree.Path("scan.gz"), Gzip(scan));
    WriteFile(m_tree.Path("scan.zst"), Zstd(scan));
    for (const char* file : {"scan.gz", "scan.zst"}) {
        SCOPED_TRACE(file);
        const std::unique_ptr<INcduSource> source = OpenScanSource(m_tree.Path(file));
        CNcduReader reader(*source);
        CNameRecorder recorder;
        reader.Read(recorder);
        EXPECT_EQ(recorder.Text(), "t:[/r a=1[d b=22]]");
    }
}

} // namespace
