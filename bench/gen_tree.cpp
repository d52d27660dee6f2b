// gen_tree: builds a deterministic, realistic-looking folder tree for benchmarks.
//
//   gen_tree OUTPUT_FOLDER [ENTRY_COUNT=300000] [SEED=1]
//
// Every entry below OUTPUT_FOLDER counts towards ENTRY_COUNT (folders, files and
// symbolic links alike), so a correct walker finds exactly ENTRY_COUNT entries.
// Files are sparse: their length is set with ftruncate and no data is written,
// so even a tree with terabytes of apparent size costs only inodes and
// directory blocks.
//
// The shape aims at what scanners meet on real disks: mostly small folders of a
// few to a few hundred files, a handful of very wide folders, nesting up to 12
// levels, file lengths spread log-normally from empty to a few GB, plus the
// awkward cases that break naive code: names with spaces, tabs, newlines and
// bytes that are not UTF-8, files beyond 20 GiB, and symbolic links that point
// back up the tree, at themselves, or nowhere.
//
// The random generator and the distributions are written out here rather than
// taken from <random>, whose distributions may differ between standard library
// versions; the same seed must give the same tree wherever it is built.

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxDepth = 12;           // deepest entry, counted from the output folder
constexpr int kMaxFolderDepth = kMaxDepth - 1;
constexpr uint64_t kWideFolderFiles = 20000;
constexpr uint64_t kMaxRegularFiles = 400;
constexpr uint64_t kMaxRandomLength = 4ULL << 30;

// xoshiro256** seeded through splitmix64.
class Rng {
public:
    explicit Rng(uint64_t seed)
    {
        for (auto &word : state_) {
            seed += 0x9e3779b97f4a7c15ULL;
            uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            word = z ^ (z >> 31);
        }
    }

    uint64_t next()
    {
        const uint64_t result = rotl(state_[1] * 5, 7) * 9;
        const uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        return result;
    }

    // Uniform in [0, n); the modulo bias is irrelevant at these ranges.
    uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
    uint64_t between(uint64_t lo, uint64_t hi) { return lo + below(hi - lo + 1); }
    double unit() { return double(next() >> 11) * 0x1.0p-53; }
    bool chance(double p) { return unit() < p; }

    double normal()
    {
        double u = unit();
        while (u <= 0.0)
            u = unit();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * unit());
    }

    double logNormal(double median, double sigma) { return median * std::exp(sigma * normal()); }

private:
    static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    uint64_t state_[4];
};

// Extras are entries placed into chosen regular folders on top of their
// ordinary files: the awkward names, the huge files and the links.
enum class ExtraKind { OddFile, HugeFile, Link };

struct Extra {
    ExtraKind kind;
    uint32_t index;
};

struct Folder {
    uint32_t parent;
    uint8_t depth;
    bool wide;
    int16_t oddName = -1;     // index into kOddFolderNames, or -1 for a random name
    uint32_t files;
    std::vector<uint32_t> children;
    std::vector<Extra> extras;
};

const std::vector<std::string> kOddFileNames = {
    "with space.txt",
    " leading space",
    "trailing space ",
    "tab\tinside.log",
    "new\nline.txt",
    "\n",
    "cr\rreturn",
    "latin1 caf\xe9.txt",
    "not utf8 \xff\xfe\xfd",
    "truncated utf8 \xc3",
    "overlong \xc0\xaf slash",
    "utf8 caf\xc3\xa9 \xe2\x98\x83 \xe6\x97\xa5\xe6\x9c\xac.txt",
    "emoji \xf0\x9f\x98\x80.png",
    "back\\slash",
    "quotes \"double\" 'single'",
    "glob*?[x]{a,b}",
    "-starts-with-dash",
    "--help",
    ".hidden",
    "..two-dots-prefix",
    "...",
    "percent %s %n %%",
    "dollar $HOME `id`",
    "semicolon; echo pwned",
    "escape \x1b[31mred\x1b[0m",
    "bell \x07 and del \x7f",
    "pipe|amp&lt<gt>",
    "colon:equals=comma,",
    std::string(255, 'L'),
    std::string(84, '\xe2'),    // lead bytes with no continuation: invalid UTF-8 throughout
};

const std::vector<std::string> kOddFolderNames = {
    "folder with spaces",
    "folder\twith tab",
    "folder\nwith newline",
    "folder \xff\xfe not utf8",
    "\xd0\x9f\xd0\xb0\xd0\xbf\xd0\xba\xd0\xb0",   // Cyrillic "folder"
    ".hidden-folder",
};

// Lengths that size fields narrower than 64 bits get wrong: both sides of
// 20 GiB, 30 GB and 2 TiB.
const std::vector<uint64_t> kHugeLengths = {
    21474836480ULL,
    21474836481ULL,
    30000000000ULL,
    2199023255552ULL,
};

const char *const kExtensions[] = {
    "", "", "", ".txt", ".c", ".h", ".cpp", ".hpp", ".o", ".so", ".a", ".py", ".js",
    ".json", ".xml", ".html", ".css", ".png", ".jpg", ".svg", ".mp3", ".mp4", ".mkv",
    ".pdf", ".gz", ".xz", ".zip", ".tar", ".log", ".md", ".conf", ".db", ".iso", ".bak",
};

std::string randomStem(Rng &rng)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz"
                                 "abcdefghijklmnopqrstuvwxyz"
                                 "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.";
    const double roll = rng.unit();
    size_t length;
    if (roll < 0.08)
        length = rng.between(1, 3);
    else if (roll < 0.78)
        length = rng.between(4, 16);
    else if (roll < 0.98)
        length = rng.between(17, 40);
    else
        length = rng.between(41, 150);
    std::string stem;
    stem.reserve(length + 8);
    for (size_t i = 0; i < length; ++i)
        stem += kChars[rng.below(sizeof(kChars) - 1)];
    // A stem of dots alone would be "." or "..", which cannot be created.
    if (stem.find_first_not_of('.') == std::string::npos)
        stem[0] = 'd';
    return stem;
}

std::string randomFileName(Rng &rng)
{
    return randomStem(rng) + kExtensions[rng.below(std::size(kExtensions))];
}

uint64_t randomLength(Rng &rng)
{
    if (rng.chance(0.04))
        return 0;
    const double length = rng.logNormal(4096.0, 2.6);
    if (length >= double(kMaxRandomLength))
        return kMaxRandomLength;
    return uint64_t(length);
}

struct Counts {
    uint64_t folders = 0;
    uint64_t files = 0;
    uint64_t links = 0;
    uint64_t fileBytes = 0;
    uint64_t failures = 0;
};

class Builder {
public:
    Builder(uint64_t seed, Counts &counts) : rng_(seed), counts_(counts) {}

    // Lays out the folder structure in memory; names and lengths are drawn
    // later, while creating, so a 3,000,000-entry tree needs little memory.
    void plan(uint64_t entries)
    {
        folders_.push_back(Folder{0, 0, false, -1, 0, {}, {}});

        const uint64_t links = std::max<uint64_t>(6, entries / 5000);
        const uint64_t reserved = kOddFileNames.size() + kHugeLengths.size() + links;
        if (entries < reserved + 1000) {
            std::fprintf(stderr, "gen_tree: entry count must be at least %" PRIu64 "\n",
                         reserved + 1000);
            std::exit(2);
        }

        // About a quarter of all entries sit in a handful of wide folders.
        const uint64_t wideFiles = std::min<uint64_t>(kWideFolderFiles, entries / 15);
        const uint64_t wideCount = std::max<uint64_t>(1, (entries * 27 / 100 + wideFiles / 2) / wideFiles);
        uint64_t budget = entries - reserved - wideCount * (wideFiles + 1);

        while (budget > 0) {
            uint64_t files;
            if (rng_.chance(0.08))
                files = 0;
            else
                files = std::min<uint64_t>(kMaxRegularFiles, uint64_t(rng_.logNormal(8.0, 1.3)));
            files = std::min(files, budget - 1);
            addFolder(pickParent(kMaxFolderDepth), false, files);
            budget -= files + 1;
        }

        // Wide folders hang fairly high up, as a mail spool or a cache would.
        for (uint64_t i = 0; i < wideCount; ++i)
            addFolder(pickParent(4), true, wideFiles);

        for (size_t i = 0; i < kOddFolderNames.size() && i + 1 < folders_.size(); ++i)
            folders_[pickRegularFolder()].oddName = int16_t(i);
        for (size_t i = 0; i < kOddFileNames.size(); ++i)
            folders_[pickRegularFolder()].extras.push_back({ExtraKind::OddFile, uint32_t(i)});
        for (size_t i = 0; i < kHugeLengths.size(); ++i)
            folders_[pickRegularFolder()].extras.push_back({ExtraKind::HugeFile, uint32_t(i)});
        for (uint64_t i = 0; i < links; ++i)
            folders_[pickRegularFolder()].extras.push_back({ExtraKind::Link, uint32_t(i)});
    }

    void create(int rootFd) { fill(rootFd, 0); }

private:
    void addFolder(uint32_t parent, bool wide, uint64_t files)
    {
        const auto index = uint32_t(folders_.size());
        folders_.push_back(Folder{parent, uint8_t(folders_[parent].depth + 1), wide, -1,
                                  uint32_t(files), {}, {}});
        folders_[parent].children.push_back(index);
    }

    // Of two random candidates the shallower usually wins, which keeps most of
    // the tree a few levels deep while still letting some branches reach the
    // depth limit.
    uint32_t pickParent(int maxDepth)
    {
        for (;;) {
            const auto a = uint32_t(rng_.below(folders_.size()));
            const auto b = uint32_t(rng_.below(folders_.size()));
            const bool preferShallow = rng_.chance(0.75);
            const bool aShallower = folders_[a].depth <= folders_[b].depth;
            const uint32_t pick = (aShallower == preferShallow) ? a : b;
            if (folders_[pick].depth < maxDepth && !folders_[pick].wide)
                return pick;
        }
    }

    uint32_t pickRegularFolder()
    {
        for (;;) {
            const auto pick = uint32_t(1 + rng_.below(folders_.size() - 1));
            if (!folders_[pick].wide)
                return pick;
        }
    }

    void fail(const char *what, const std::string &name)
    {
        ++counts_.failures;
        if (counts_.failures <= 20)
            std::fprintf(stderr, "gen_tree: %s %zu-byte name: %s\n", what, name.size(), std::strerror(errno));
    }

    // Random names can collide within a folder; the suffix makes them unique
    // while keeping the draw order, and so the tree, deterministic.
    template <typename Make>
    bool makeUnique(std::string name, Make make, std::string *made = nullptr)
    {
        for (int attempt = 0;; ++attempt) {
            std::string candidate = attempt == 0 ? name : name + "~" + std::to_string(attempt);
            if (make(candidate)) {
                if (made)
                    *made = std::move(candidate);
                return true;
            }
            if (errno != EEXIST || attempt > 1000)
                return false;
        }
    }

    bool makeFile(int dirFd, const std::string &name, uint64_t length, std::string *made = nullptr)
    {
        const bool ok = makeUnique(name, [&](const std::string &candidate) {
            const int fd = openat(dirFd, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            if (length > 0 && ftruncate(fd, off_t(length)) != 0) {
                const int saved = errno;
                close(fd);
                unlinkat(dirFd, candidate.c_str(), 0);
                errno = saved == EEXIST ? EIO : saved;
                return false;
            }
            close(fd);
            return true;
        }, made);
        if (!ok) {
            fail("cannot create file with", name);
            return false;
        }
        ++counts_.files;
        counts_.fileBytes += length;
        return true;
    }

    void makeLink(int dirFd, uint32_t index, const std::string &siblingFile)
    {
        std::string name = "link-" + std::to_string(index);
        std::string target;
        switch (index % 8) {
        case 0: target = ".."; name += "-to-parent"; break;
        case 1: target = "/"; name += "-to-root"; break;
        case 2: target = "no such file"; name += "-dangling"; break;
        case 3: target = "/nonexistent/absolute/target"; name += "-dangling-absolute"; break;
        case 4: name += "-to-itself"; target = name; break;
        case 5: target = siblingFile.empty() ? "." : siblingFile; name += "-to-sibling"; break;
        case 6: target = "../../.."; name += "-up-three"; break;
        default: target = "."; name += "-to-own-folder"; break;
        }
        const bool ok = makeUnique(name, [&](const std::string &candidate) {
            return symlinkat(target.c_str(), dirFd, candidate.c_str()) == 0;
        });
        if (!ok) {
            fail("cannot create link with", name);
            return;
        }
        ++counts_.links;
    }

    void fill(int dirFd, uint32_t index)
    {
        const Folder &folder = folders_[index];
        std::string firstFile;
        for (uint32_t i = 0; i < folder.files; ++i)
            makeFile(dirFd, randomFileName(rng_), randomLength(rng_), firstFile.empty() ? &firstFile : nullptr);

        for (const Extra &extra : folder.extras) {
            switch (extra.kind) {
            case ExtraKind::OddFile:
                makeFile(dirFd, kOddFileNames[extra.index], randomLength(rng_));
                break;
            case ExtraKind::HugeFile:
                makeFile(dirFd, "huge-" + std::to_string(kHugeLengths[extra.index]) + ".img",
                         kHugeLengths[extra.index]);
                break;
            case ExtraKind::Link:
                makeLink(dirFd, extra.index, firstFile);
                break;
            }
        }

        for (const uint32_t child : folder.children) {
            const Folder &sub = folders_[child];
            std::string base;
            if (sub.oddName >= 0)
                base = kOddFolderNames[size_t(sub.oddName)];
            else if (sub.wide)
                base = "wide-" + std::to_string(child);
            else
                base = randomStem(rng_);
            std::string made;
            const bool ok = makeUnique(base, [&](const std::string &candidate) {
                return mkdirat(dirFd, candidate.c_str(), 0755) == 0;
            }, &made);
            if (!ok) {
                fail("cannot create folder with", base);
                continue;
            }
            ++counts_.folders;
            const int childFd = openat(dirFd, made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (childFd < 0) {
                fail("cannot open folder with", made);
                continue;
            }
            fill(childFd, child);
            close(childFd);
        }
    }

    Rng rng_;
    Counts &counts_;
    std::vector<Folder> folders_;
};

bool parseNumber(const char *text, uint64_t &out)
{
    char *end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-')
        return false;
    out = value;
    return true;
}

// The tree is only ever written into a folder that is empty or new, so a
// mistyped path can never mix generated files into real data.
int openEmptyOutput(const char *path)
{
    if (mkdir(path, 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "gen_tree: cannot create %s: %s\n", path, std::strerror(errno));
        return -1;
    }
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "gen_tree: cannot open %s as a folder: %s\n", path, std::strerror(errno));
        return -1;
    }
    DIR *dir = fdopendir(dup(fd));
    if (!dir) {
        std::fprintf(stderr, "gen_tree: cannot read %s: %s\n", path, std::strerror(errno));
        close(fd);
        return -1;
    }
    bool empty = true;
    while (const dirent *entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    closedir(dir);
    if (!empty) {
        std::fprintf(stderr, "gen_tree: refusing to write into non-empty folder %s\n", path);
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [ENTRY_COUNT=300000] [SEED=1]\n", argv[0]);
        return 2;
    }
    uint64_t entries = 300000;
    uint64_t seed = 1;
    if ((argc > 2 && !parseNumber(argv[2], entries)) || (argc > 3 && !parseNumber(argv[3], seed))) {
        std::fprintf(stderr, "gen_tree: ENTRY_COUNT and SEED must be non-negative integers\n");
        return 2;
    }
    if (entries > 50'000'000) {
        std::fprintf(stderr, "gen_tree: ENTRY_COUNT above 50000000 is surely a typo\n");
        return 2;
    }

    Counts counts;
    Builder builder(seed, counts);
    builder.plan(entries);

    const int rootFd = openEmptyOutput(argv[1]);
    if (rootFd < 0)
        return 1;
    builder.create(rootFd);
    close(rootFd);

    std::printf("entries %" PRIu64 " files %" PRIu64 " folders %" PRIu64 " links %" PRIu64
                " file_bytes %" PRIu64 "\n",
                counts.files + counts.folders + counts.links, counts.files, counts.folders,
                counts.links, counts.fileBytes);
    if (counts.failures > 0) {
        std::fprintf(stderr, "gen_tree: %" PRIu64 " entries could not be created\n", counts.failures);
        return 1;
    }
    return 0;
}
