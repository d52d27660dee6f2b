#pragma once

#include "analysis/StopSignal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// Reads a scan exported in ncdu's JSON form (major version 1, any minor; the
// files of ncdu 1.9 to 2.x and gdu's variant) as a stream of events, without
// keeping the tree: a file of ten million entries costs a few buffers, and
// the names of the folders open at the time (to refuse a name given twice),
// about 20 bytes an entry beside the name itself.
//
//   [1, 2, {"progname":"ncdu","progver":"2.3","timestamp":1700000000}, ROOT]
//
// A folder is an array: its own information (an object), then its entries,
// an object for each non-folder and an array for each sub-folder.
//
// Nothing in the file is trusted: it is read with a loop and a depth counter
// (never recursion), strings and numbers are bounded as they are read, and
// any fault stops the reading with a CNcduFormatError that says what is wrong
// and where.

// Reading was stopped (the stop was requested) before the file's end.
class CImportStopped : public std::runtime_error {
  public:
    CImportStopped()
        : std::runtime_error("The scan file was not read to its end: the reading was stopped.") {}
};

// Where the bytes come from (a file, a decompressor, memory).
class INcduSource {
  public:
    virtual ~INcduSource() = default;
    // Fills up to size bytes of buffer; returns how many, 0 only at the end.
    // Throws on a failure to read (the reader lets it pass).
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;
    // From now on, Read throws CImportStopped once stop is requested, also
    // while it waits for bytes that may never come. stop outlives the
    // source's reading. A source that never waits may leave this as it is:
    // the reader looks at the stop between buffers anyway.
    virtual void WatchStop(const CStopSignal& stop) { (void)stop; }
};

// The fields an entry object may carry, as bits of SNcduEntry::present.
enum ENcduField : std::uint32_t {
    kNcduAsize = 1u << 0,
    kNcduDsize = 1u << 1,
    kNcduDev = 1u << 2,
    kNcduIno = 1u << 3,
    kNcduHlnkc = 1u << 4,
    kNcduNlink = 1u << 5,
    kNcduReadError = 1u << 6,
    kNcduExcluded = 1u << 7,
    kNcduNotreg = 1u << 8,
    kNcduUid = 1u << 9,
    kNcduGid = 1u << 10,
    kNcduMode = 1u << 11,
    kNcduMtime = 1u << 12,
    kNcduItems = 1u << 13, // gdu: the entries below a folder
};

// Why an entry was left out of the scan ("excluded").
enum class ENcduExcluded : std::uint8_t {
    None,
    Pattern, // "pattern": matched an exclusion pattern
    OtherFs, // "otherfs" (1.x) or "othfs" (2.x): on another filesystem
    KernFs,  // "kernfs": a kernel filesystem (/proc, /sys)
    FrmLnk,  // "frmlnk": reached through a firmlink
    Unknown, // a value this reader does not know (a later version's reason): still left out
};

// One entry object: a folder's own information or a non-folder entry.
// Fields absent from the file are 0 / false and their bit in present is clear;
// a field given twice keeps its last value. Fields the reader does not know
// are skipped, whatever their value.
struct SNcduEntry {
    std::string_view name; // exact bytes; valid only during the call that reports it
    std::uint32_t present = 0;
    std::uint64_t asize = 0; // apparent size (gdu: a folder's total)
    std::uint64_t dsize = 0; // disk usage (gdu: a folder's total)
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::uint64_t nlink = 0;
    std::uint64_t uid = 0;
    std::uint64_t gid = 0;
    std::uint64_t mode = 0;
    std::int64_t mtime = 0; // may be before 1970
    std::uint64_t items = 0;
    bool hlnkc = false;
    bool readError = false;
    bool notreg = false;
    ENcduExcluded excluded = ENcduExcluded::None;

    bool Has(ENcduField field) const { return (present & field) != 0; }
};

// The file's header: its version and the metadata object.
struct SNcduHeader {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::string_view progname; // empty when absent; valid during the call only
    std::string_view progver;
    bool hasTimestamp = false;
    std::int64_t timestamp = 0;
    bool hasClusterSize = false; // tavrin's exports: "cluster_size", 1 to kMaxClusterSize
    std::uint64_t clusterSize = 0;
};

inline constexpr std::uint64_t kMaxClusterSize = std::uint64_t{1} << 30;

// What the reader finds, in file order: Header once, then BeginFolder for
// the root (its name is a path), then for each folder its entries (Entry or
// a nested BeginFolder ... EndFolder) and its EndFolder. An exception thrown
// by a handler stops the reading and passes through.
class INcduHandler {
  public:
    virtual ~INcduHandler() = default;
    virtual void Header(const SNcduHeader& header) = 0;
    virtual void BeginFolder(const SNcduEntry& info) = 0;
    virtual void Entry(const SNcduEntry& entry) = 0;
    virtual void EndFolder() = 0;
};

// A file that is not a readable scan. what() reads "The scan file is damaged
// at line L, column C (byte B): ...". Lines and columns count from 1 (columns
// in bytes), the byte offset from 0.
class CNcduFormatError : public std::runtime_error {
  public:
    CNcduFormatError(const std::string& what, std::uint64_t line, std::uint64_t column, std::uint64_t byte);
    std::uint64_t Line() const { return m_line; }
    std::uint64_t Column() const { return m_column; }
    std::uint64_t Byte() const { return m_byte; }

  private:
    std::uint64_t m_line;
    std::uint64_t m_column;
    std::uint64_t m_byte;
};

// The longest name an entry below the root may have, in bytes. Linux names
// are at most 255 bytes and no filesystem a scan comes from allows much
// more; a listing's row keeps a name's length in 16 bits. A longer name is
// refused, with its position, rather than cut.
inline constexpr std::size_t kMaxNcduNameBytes = 4096;

// The deepest a scan's folders nest (the root is level 1): far deeper than
// any path a system can name (65,536 levels take a path of 128 KB), and as
// deep as tavrin writes a tree (WriteTreeExport refuses a deeper one), so
// what tavrin writes it reads back. Each level costs the tree being built a
// few kilobytes, which this bounds.
inline constexpr std::size_t kMaxScanDepth = 65536;

struct SNcduLimits {
    // Folders open at once (the root is 1).
    std::size_t maxDepth = kMaxScanDepth;
    // Arrays and objects open at once inside a field the reader does not
    // know (no writer of the format nests them).
    std::size_t maxValueDepth = 4096;
    std::size_t maxString = 65536;  // bytes of any string once decoded (names, field names, values)
    std::size_t chunk = 256 * 1024; // bytes asked of the source at a time
};

class CNcduReader {
  public:
    // stop (may be null): looked at between the source's buffers (and
    // handed to the source, which wakes for it while it waits); once
    // requested, Read throws CImportStopped.
    explicit CNcduReader(INcduSource& source, SNcduLimits limits = {}, const CStopSignal* stop = nullptr);
    ~CNcduReader();
    CNcduReader(const CNcduReader&) = delete;
    CNcduReader& operator=(const CNcduReader&) = delete;

    // Reads the whole file, reporting to handler, and checks that nothing but
    // white space follows the scan. Throws CNcduFormatError at the first
    // fault; the events before it have been reported. Call once.
    //
    // Strings: the JSON escapes are decoded to UTF-8 (a surrogate pair to one
    // character; an unpaired surrogate is a fault); raw bytes of 0x80 and
    // above are kept as they are (names that are not UTF-8 are written raw);
    // a raw control character is a fault. A name below the root must not be
    // empty, "." or "..", nor hold '/' or NUL, nor be longer than
    // kMaxNcduNameBytes, nor be the name of another entry of its folder.
    void Read(INcduHandler& handler);

  private:
    struct SPosition {
        std::uint64_t line;
        std::uint64_t column;
        std::uint64_t byte;
    };
    enum class EKey : std::uint8_t;
    class CNameSet;

    SPosition Here() const;
    [[noreturn]] void Fail(const SPosition& at, const std::string& what) const;
    [[noreturn]] void FailTruncated() const;
    bool Refill();
    char PeekRequired();
    char NextRequired();
    void SkipSpace();
    void Expect(char c, const char* what);
    void ReadString(std::string& out);
    void ReadStringValue(std::string& out, const char* field);
    std::string_view ReadKey();
    std::uint32_t ReadHex4();
    std::uint64_t ReadUnsigned(const char* field);
    std::int64_t ReadSigned(const char* field);
    std::uint64_t ReadMagnitude(const char* field);
    bool ReadBool(const char* field);
    void SkipNumber();
    void SkipLiteral(const char* literal);
    void SkipValue(std::size_t depth);
    void ReadHeader(SNcduHeader& header);
    void ReadEntry(SNcduEntry& entry, CNameSet* siblings);

    INcduSource& m_source;
    SNcduLimits m_limits;
    const CStopSignal* m_stop;
    std::vector<char> m_buffer;
    const char* m_p = nullptr;
    const char* m_end = nullptr;
    std::uint64_t m_base = 0; // file offset of m_buffer[0]
    std::uint64_t m_line = 1;
    std::uint64_t m_lineStart = 0; // file offset where m_line starts
    bool m_eof = false;
    std::string m_key;
    std::string m_text;
    std::string m_name;
    std::string m_progname;
    std::string m_progver;
    std::vector<char> m_skipStack;
    // The names of each open folder's entries so far, by depth (0: the
    // root's), to find a name given twice.
    std::vector<std::unique_ptr<CNameSet>> m_names;
    std::uint64_t m_hashKey[2] = {0, 0};
};
