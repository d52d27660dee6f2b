// gen_flat: fills one folder with COUNT empty files, nothing else.
//
//   gen_flat OUTPUT_FOLDER [COUNT=1000000] [SEED=1]
//
// The worst case for a scanner that keeps a sorted list of one folder's rows:
// a million siblings, all of length 0, so the order rests on the names alone.
// Names start with a pseudo-random stem, so the order they are created in,
// the order the filesystem returns them in and the name order all differ; a
// running number keeps them unique. All files are made from one process with
// openat relative to the folder, which takes seconds where a shell loop takes
// many minutes.
//
// Prints: entries N

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

uint64_t SplitMix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

bool ParseNumber(const char* text, uint64_t& out) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-')
        return false;
    out = value;
    return true;
}

// Files are only ever written into a folder that is new or empty, so a
// mistyped path can never mix a million files into real data.
int OpenEmptyOutput(const char* path) {
    if (mkdir(path, 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "gen_flat: cannot create %s: %s\n", path, std::strerror(errno));
        return -1;
    }
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "gen_flat: cannot open %s as a folder: %s\n", path, std::strerror(errno));
        return -1;
    }
    DIR* dir = fdopendir(dup(fd));
    if (!dir) {
        std::fprintf(stderr, "gen_flat: cannot read %s: %s\n", path, std::strerror(errno));
        close(fd);
        return -1;
    }
    bool empty = true;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    closedir(dir);
    if (!empty) {
        std::fprintf(stderr, "gen_flat: refusing to write into non-empty folder %s\n", path);
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [COUNT=1000000] [SEED=1]\n", argv[0]);
        return 2;
    }
    uint64_t count = 1000000;
    uint64_t seed = 1;
    if ((argc > 2 && !ParseNumber(argv[2], count)) || (argc > 3 && !ParseNumber(argv[3], seed))) {
        std::fprintf(stderr, "gen_flat: COUNT and SEED must be non-negative integers\n");
        return 2;
    }
    if (count > 50'000'000) {
        std::fprintf(stderr, "gen_flat: COUNT above 50000000 is surely a typo\n");
        return 2;
    }

    const int dirFd = OpenEmptyOutput(argv[1]);
    if (dirFd < 0)
        return 1;
    uint64_t made = 0;
    char name[64];
    for (uint64_t i = 0; i < count; ++i) {
        // 6 to 12 letters of stem, like ordinary file names of varying length.
        const uint64_t bits = SplitMix(seed * 0x100000001b3ULL + i);
        const int stemLength = 6 + int(bits % 7);
        uint64_t letters = bits >> 3;
        int length = 0;
        for (int k = 0; k < stemLength; ++k, letters /= 26)
            name[length++] = char('a' + letters % 26);
        std::snprintf(name + length, sizeof name - size_t(length), "-%" PRIu64 ".dat", i);
        const int fd = openat(dirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::fprintf(stderr, "gen_flat: cannot create %s: %s\n", name, std::strerror(errno));
            break;
        }
        close(fd);
        ++made;
    }
    close(dirFd);
    std::printf("entries %" PRIu64 "\n", made);
    return made == count ? 0 : 1;
}
