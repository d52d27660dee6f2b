// ncdu_read --make FILE [COUNT=1000000]: writes a synthetic ncdu JSON export
// of COUNT entries (folders of 40 files, three levels, ncdu 2.x fields).
// ncdu_read FILE: reads it with CNcduReader, events counted and dropped;
// prints the entries and the time the reading took.
#include "analysis/NcduReader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Feeds the reader from a file opened in binary mode; a path that cannot be opened throws here, so
// main reports it through its catch.
class CFileSource : public INcduSource {
  public:
    explicit CFileSource(const char* path) : m_file(std::fopen(path, "rb")) {
        if (!m_file)
            throw std::runtime_error(std::string("cannot open ") + path);
    }
    // m_file is never null here, since the constructor throws before any object exists.
    ~CFileSource() override { std::fclose(m_file); }
    std::size_t Read(char* buffer, std::size_t size) override {
        const std::size_t n = std::fread(buffer, 1, size, m_file);
        // fread returns 0 both at end of file and on error; ferror tells them apart, so 0 with no
        // error means the input is exhausted.
        if (n == 0 && std::ferror(m_file))
            throw std::runtime_error("read failed");
        return n;
    }

  private:
    std::FILE* m_file;
};

// Handler that only counts; folder openings count as entries too, while the header and folder ends
// are ignored.
class CCounter : public INcduHandler {
  public:
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    void Header(const SNcduHeader&) override {}
    void BeginFolder(const SNcduEntry& info) override { Count(info); }
    void Entry(const SNcduEntry& entry) override { Count(entry); }
    void EndFolder() override {}

  private:
    void Count(const SNcduEntry& e) {
        ++entries;
        bytes += e.dsize + e.name.size();
    }
};

int Make(const char* path, std::uint64_t count) {
    std::FILE* out = std::fopen(path, "wb");
    if (!out)
        return 1;
    // Opens the outer array and the root folder's array, leaving the root's array open for its
    // children; the final "]]" closes both.
    std::fprintf(out, "[1,2,{\"progname\":\"ncdu\",\"progver\":\"2.3\",\"timestamp\":1700000000},\n"
                      "[{\"name\":\"/bench\",\"asize\":4096,\"dsize\":4096,\"dev\":2049,\"ino\":2,"
                      "\"uid\":1000,\"gid\":1000,\"mode\":16877,\"mtime\":1699999999}");
    // made starts at 1 because the root is already written; inode 2 went to the root, so numbering
    // goes on from 3.
    std::uint64_t made = 1, ino = 3;
    const auto file = [&](std::uint64_t i) {
        // asize is i*37 mod 100000 and dsize rounds it up to whole 4096-byte blocks: i=1 gives
        // asize 37 and dsize 4096, i=0 gives 0 and 0.
        std::fprintf(out,
                     ",\n{\"name\":\"file_%06llu.dat\",\"asize\":%llu,\"dsize\":%llu,\"ino\":%llu,"
                     "\"uid\":1000,\"gid\":1000,\"mode\":33188,\"mtime\":%llu}",
                     static_cast<unsigned long long>(i), static_cast<unsigned long long>(i * 37 % 100000),
                     static_cast<unsigned long long>((i * 37 % 100000 + 4095) / 4096 * 4096),
                     static_cast<unsigned long long>(ino++),
                     static_cast<unsigned long long>(1600000000 + i % 100000000));
        ++made;
    };
    const auto folder = [&](std::uint64_t i) {
        std::fprintf(out,
                     ",\n[{\"name\":\"dir_%06llu\",\"asize\":4096,\"dsize\":4096,\"ino\":%llu,"
                     "\"uid\":1000,\"gid\":1000,\"mode\":16877,\"mtime\":1690000000}",
                     static_cast<unsigned long long>(i), static_cast<unsigned long long>(ino++));
        ++made;
    };
    // Each top folder holds up to 25 sub-folders of up to 40 files, 1026 entries in full; made is
    // checked at every level, so exactly COUNT entries are written (only the root when COUNT is 0
    // or 1).
    for (std::uint64_t a = 0; made < count; ++a) {
        folder(a);
        for (std::uint64_t b = 0; b < 25 && made < count; ++b) {
            folder(b);
            for (std::uint64_t f = 0; f < 40 && made < count; ++f)
                file(f);
            // Closes sub-folder b; the next "]" closes top folder a.
            std::fputs("]", out);
        }
        std::fputs("]", out);
    }
    std::fputs("]]\n", out);
    // fclose flushes buffered output, so a failed write may surface only here; it is reported as
    // exit status 1.
    return std::fclose(out) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--make") == 0)
        return Make(argv[2], argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1000000);
    if (argc != 2) {
        std::fprintf(stderr, "usage: ncdu_read --make FILE [COUNT] | ncdu_read FILE\n");
        return 2;
    }
    try {
        CFileSource source(argv[1]);
        CCounter counter;
        // The clock starts after the file is opened, so only the reading and parsing are timed.
        const auto start = std::chrono::steady_clock::now();
        CNcduReader(source).Read(counter);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%llu entries in %.3f s\n", static_cast<unsigned long long>(counter.entries),
                    took.count());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
