/*
 * Reads a JSON scan export as a stream and reports it to an INcduHandler in document order: the
 * header, then each folder's start, each entry and each folder's end. Bytes arrive from an
 * INcduSource in chunks through one fixed buffer, so the cursor, the line counters and the scratch
 * strings are shared by every Read*, Skip* and Refill method below. Any departure from strict JSON
 * or from the expected layout throws CNcduFormatError with its line, column and byte. Folder
 * nesting is a counter rather than recursion. One CNameSet per level rejects duplicate names using
 * a hash whose key is chosen for each reader.
 */
#include "analysis/NcduReader.h"

#include "analysis/NameText.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <random>

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Encodes one code point as 1 to 4 UTF-8 bytes; for example, 0xE9 gives 0xC3 0xA9. ReadString
// rejects unpaired surrogates, so every code it passes here is a scalar value no higher than
// 0x10FFFF.
void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Formats a byte for error messages as "0x" plus two upper-case hex digits; for example, 0x1F
// gives "0x1F".
std::string HexByte(unsigned char c) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[c >> 4] + digits[c & 15];
}

} // namespace

// Builds the user-facing message from the position and also keeps line, column and byte as fields
// for callers that want them separately.
CNcduFormatError::CNcduFormatError(const std::string& what, std::uint64_t line, std::uint64_t column,
                                   std::uint64_t byte)
    : std::runtime_error("The scan file is damaged at line " + std::to_string(line) + ", column " +
                         std::to_string(column) + " (byte " + std::to_string(byte) + "): " + what + "."),
      m_line(line), m_column(column), m_byte(byte) {}

// Each enumerator's position is the number LookUpKey returns for its key, so reordering these
// means changing LookUpKey as well.
enum class CNcduReader::EKey : std::uint8_t {
    Other,
    Name,
    Asize,
    Dsize,
    Dev,
    Ino,
    Hlnkc,
    Nlink,
    ReadError,
    Excluded,
    Notreg,
    Uid,
    Gid,
    Mode,
    Mtime,
    Items,
};

namespace {

// Compares only the literal's N-1 bytes without a length check; LookUpKey switches on key.size()
// first, so key always has exactly that many bytes.
template <std::size_t N> bool Is(std::string_view key, const char (&literal)[N]) {
    return std::memcmp(key.data(), literal, N - 1) == 0;
}

// By length first: a lookup compares a few fixed-size words, no loop.
int LookUpKey(std::string_view key) {
    // Returns an EKey position, or 0 (Other) for any field this reader does not use. For example,
    // "mtime" has length 5 and matches the third test, giving 14 (Mtime).
    switch (key.size()) {
    case 3:
        return Is(key, "dev") ? 4 : Is(key, "ino") ? 5 : Is(key, "uid") ? 11 : Is(key, "gid") ? 12 : 0;
    case 4:
        return Is(key, "name") ? 1 : Is(key, "mode") ? 13 : 0;
    case 5:
        return Is(key, "asize")   ? 2
               : Is(key, "dsize") ? 3
               : Is(key, "mtime") ? 14
               : Is(key, "hlnkc") ? 6
               : Is(key, "nlink") ? 7
               : Is(key, "items") ? 15
                                  : 0;
    case 6:
        return Is(key, "notreg") ? 10 : 0;
    case 8:
        return Is(key, "excluded") ? 9 : 0;
    case 10:
        return Is(key, "read_error") ? 8 : 0;
    default:
        return 0;
    }
}

} // namespace

namespace {

// bits must be 1 to 63, because shifting a 64-bit value by 64 is undefined; every call passes a
// fixed count in that range.
std::uint64_t Rotate(std::uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
}

// SipHash-1-3 of text under key: a file cannot choose names that all fall
// in one slot of a table whose key it does not know.
std::uint64_t KeyedHash(const std::uint64_t (&key)[2], std::string_view text) {
    // The standard SipHash starting values, each xored with one half of the 128-bit key.
    std::uint64_t v0 = 0x736f6d6570736575ull ^ key[0];
    std::uint64_t v1 = 0x646f72616e646f6dull ^ key[1];
    std::uint64_t v2 = 0x6c7967656e657261ull ^ key[0];
    std::uint64_t v3 = 0x7465646279746573ull ^ key[1];
    const auto round = [&] {
        v0 += v1;
        v1 = Rotate(v1, 13) ^ v0;
        v0 = Rotate(v0, 32);
        v2 += v3;
        v3 = Rotate(v3, 16) ^ v2;
        v0 += v3;
        v3 = Rotate(v3, 21) ^ v0;
        v2 += v1;
        v1 = Rotate(v1, 17) ^ v2;
        v2 = Rotate(v2, 32);
    };
    // whole is the number of bytes that fill complete 8-byte words; each word is read
    // little-endian and takes one compression round, which is the "1" in 1-3.
    const std::size_t whole = text.size() - text.size() % 8;
    for (std::size_t at = 0; at < whole; at += 8) {
        std::uint64_t word = 0;
        for (int i = 0; i < 8; ++i)
            word |= std::uint64_t{static_cast<unsigned char>(text[at + i])} << (8 * i);
        v3 ^= word;
        round();
        v0 ^= word;
    }
    // The final word holds the leftover 0 to 7 bytes, with the length in its top byte; the shift
    // keeps only the length's low 8 bits. For example, 11 bytes leave 3 bytes in the low end and
    // 0x0B in the top byte.
    std::uint64_t last = std::uint64_t{text.size()} << 56;
    for (std::size_t i = whole; i < text.size(); ++i)
        last |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * (i - whole));
    v3 ^= last;
    round();
    v0 ^= last;
    // Finalisation: xoring 0xff into v2 and then running three rounds is the "3" in 1-3.
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

} // namespace

// The names of one folder's entries, to find one given twice as they come:
// the names end to end, each ended by a NUL (no name holds one), and a table
// of open addressing over them, at most two thirds full, of 8 bytes a slot:
// where the name starts and a part of its hash. A folder of one entry needs
// no table.
class CNcduReader::CNameSet {
  public:
    explicit CNameSet(const std::uint64_t (&key)[2]) : m_key(key) {}

    // Adds name (not empty, without NUL); false when the folder has it
    // already.
    bool Add(std::string_view name) {
        // With no table yet the set holds 0 or 1 names. The first name is only appended, and the
        // second is compared directly before any table exists.
        if (m_slots.empty()) {
            if (m_count == 0) {
                Append(name);
                m_count = 1;
                return true;
            }
            if (Name(0) == name)
                return false;
            // Grow sees the empty table with m_count == 1 and places name 0 into the fresh 8
            // slots.
            Grow();
        }
        // This keeps the table at most two-thirds full after the insert, so probing always reaches
        // a free slot. With 8 slots and 5 names, the 6th gives 18 > 16, so the table grows to 16.
        if ((m_count + 1) * 3 > m_slots.size() * 2)
            Grow();
        const std::uint64_t hash = KeyedHash(m_key, name);
        // The index comes from the hash's low bits and the tag from its top 24. A tag mismatch
        // rules a slot out without touching the names string, and only a tag match leads to a full
        // comparison.
        const std::uint64_t tag = hash >> (64 - kTagBits);
        const std::size_t mask = m_slots.size() - 1;
        // Linear probing with wraparound; the mask works because the size always stays a power of
        // two, starting at 8 and doubling.
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            std::uint64_t& slot = m_slots[at];
            if (slot == 0) {
                slot = Slot(m_names.size(), tag);
                Append(name);
                ++m_count;
                return true;
            }
            if ((slot & kTagMask) == tag && Name((slot >> kTagBits) - 1) == name)
                return false;
        }
    }

    // Empty again. A large table is given back: a level reused by many
    // small folders must not clear a large one each time.
    void Clear() {
        // Small tables are zeroed and reused. Tables over 64 slots are released, so the next small
        // folder on this level starts from an empty table.
        m_count = 0;
        if (m_slots.size() > 64) {
            m_slots = {};
            m_names = {};
        } else {
            std::fill(m_slots.begin(), m_slots.end(), 0);
            m_names.clear();
        }
    }

  private:
    static constexpr unsigned kTagBits = 24;
    static constexpr std::uint64_t kTagMask = (std::uint64_t{1} << kTagBits) - 1;

    // 0 is a free slot: the offset is kept one more.
    static std::uint64_t Slot(std::size_t offset, std::uint64_t tag) {
        // Offset 3 with tag 0xABCD is stored as (4 << 24) | 0xABCD. The +1 keeps even offset 0
        // with tag 0 nonzero, because 0 marks a free slot.
        return (std::uint64_t{offset + 1} << kTagBits) | tag;
    }

    void Append(std::string_view name) {
        // The offset plus one must fit in the 40 bits above the tag. The limit is checked before
        // appending, so a stored offset can never spill into the tag bits.
        if (m_names.size() + name.size() + 1 >= (std::uint64_t{1} << (64 - kTagBits)) - 1)
            throw std::length_error("A folder's names take more than a terabyte.");
        m_names.append(name);
        m_names.push_back('\0');
    }

    // A name ends at its NUL. ReadEntry rejects names that contain NUL before calling Add, so this
    // recovers exactly the bytes that were added.
    std::string_view Name(std::uint64_t offset) const { return std::string_view(m_names.c_str() + offset); }

    // Doubles the table (8 slots at first) and places every name again.
    void Grow() {
        // place skips the duplicate check, because names already in the set are distinct; it only
        // needs a free slot in the doubled table.
        const std::vector<std::uint64_t> old = std::move(m_slots);
        m_slots.assign(std::max<std::size_t>(8, old.size() * 2), 0);
        const std::size_t mask = m_slots.size() - 1;
        const auto place = [&](std::uint64_t offset) {
            const std::uint64_t hash = KeyedHash(m_key, Name(offset));
            std::size_t at = hash & mask;
            while (m_slots[at] != 0)
                at = (at + 1) & mask;
            m_slots[at] = Slot(offset, hash >> (64 - kTagBits));
        };
        if (old.empty() && m_count == 1)
            place(0);
        for (const std::uint64_t slot : old)
            if (slot != 0)
                place((slot >> kTagBits) - 1);
    }

    // A reference to the owner's key array, so a set must not outlive the reader that created it.
    const std::uint64_t (&m_key)[2];
    std::string m_names;
    std::vector<std::uint64_t> m_slots;
    std::size_t m_count = 0;
};

// A chunk of 0 still gets a 1-byte buffer, so that Refill always asks the source for at least one
// byte and a read of 0 can only mean the end.
CNcduReader::CNcduReader(INcduSource& source, SNcduLimits limits, const CStopSignal* stop)
    : m_source(source), m_limits(limits), m_stop(stop), m_buffer(limits.chunk == 0 ? 1 : limits.chunk) {
    m_p = m_end = m_buffer.data();
    if (m_stop != nullptr)
        m_source.WatchStop(*m_stop);
    // A key of its own for each reading; where the system gives no random
    // numbers, the clock and the reader's address still vary.
    try {
        // Each 64-bit half of the key is made from two 32-bit draws.
        std::random_device random;
        m_hashKey[0] = (std::uint64_t{random()} << 32) ^ random();
        m_hashKey[1] = (std::uint64_t{random()} << 32) ^ random();
    } catch (const std::exception&) {
        // std::random_device may throw when the system has no entropy source. The clock and this
        // object's address then serve as the key.
        m_hashKey[0] =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        m_hashKey[1] = reinterpret_cast<std::uintptr_t>(this);
    }
}

CNcduReader::~CNcduReader() = default;

// Column and byte come from the cursor. m_base counts bytes in earlier buffers and m_lineStart is
// the byte after the last newline, so the first byte of a line is column 1.
CNcduReader::SPosition CNcduReader::Here() const {
    const std::uint64_t byte = m_base + static_cast<std::uint64_t>(m_p - m_buffer.data());
    return {m_line, byte - m_lineStart + 1, byte};
}

void CNcduReader::Fail(const SPosition& at, const std::string& what) const {
    throw CNcduFormatError(what, at.line, at.column, at.byte);
}

void CNcduReader::FailTruncated() const {
    Fail(Here(), "it ends before the scan is complete");
}

// Discards the whole buffer and loads the next chunk. Any pointer or string_view into the buffer
// is invalid after a successful call; a call at the end leaves m_p at m_end and returns false.
bool CNcduReader::Refill() {
    if (m_eof)
        return false;
    // Between buffers: a file of nothing but white space or one endless
    // value holds no entry to stop at.
    if (m_stop != nullptr && m_stop->Requested())
        throw CImportStopped();
    // The consumed buffer's length is added to m_base so that Here keeps counting absolute byte
    // offsets across chunks.
    m_base += static_cast<std::uint64_t>(m_end - m_buffer.data());
    m_p = m_end = m_buffer.data();
    const std::size_t n = m_source.Read(m_buffer.data(), m_buffer.size());
    if (n == 0) {
        m_eof = true;
        return false;
    }
    m_end = m_buffer.data() + n;
    return true;
}

// Throws the truncation error instead of returning when the input ends. Every caller therefore
// sees a real byte, and PeekRequired does not consume it.
char CNcduReader::PeekRequired() {
    if (m_p == m_end && !Refill())
        FailTruncated();
    return *m_p;
}

char CNcduReader::NextRequired() {
    const char c = PeekRequired();
    ++m_p;
    return c;
}

// Skips JSON white space, including across buffers, and counts lines only at '\n', so CRLF counts
// once. At the end of input it simply returns, leaving callers to decide whether the end is
// allowed there.
void CNcduReader::SkipSpace() {
    for (;;) {
        if (m_p == m_end && !Refill())
            return;
        const char c = *m_p;
        if (c == '\n') {
            ++m_p;
            ++m_line;
            m_lineStart = m_base + static_cast<std::uint64_t>(m_p - m_buffer.data());
        } else if (c == ' ' || c == '\t' || c == '\r') {
            ++m_p;
        } else {
            return;
        }
    }
}

void CNcduReader::Expect(char c, const char* what) {
    if (NextRequired() != c) {
        --m_p; // still in the buffer: the byte just read
        Fail(Here(), std::string("expected ") + what);
    }
}

// Reads exactly four hex digits of either case, most significant first; for example, "00e9" gives
// 0xE9. The error points at the first bad digit.
std::uint32_t CNcduReader::ReadHex4() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const SPosition at = Here();
        const char c = NextRequired();
        std::uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            Fail(at, "a \\u escape needs four hexadecimal digits");
        value = value * 16 + digit;
    }
    return value;
}

// At the opening quote. The limit is checked as the bytes arrive, so an
// endless string costs no more than the limit.
void CNcduReader::ReadString(std::string& out) {
    // start is taken at the quote so that a length error points at where the string began. m_p is
    // on the quote, and the ++ skips it.
    const SPosition start = Here();
    ++m_p;
    out.clear();
    const std::size_t limit = m_limits.maxString;
    const auto tooLong = [&] { Fail(start, "a string is longer than " + std::to_string(limit) + " bytes"); };
    for (;;) {
        if (m_p == m_end && !Refill())
            FailTruncated();
        const char* s = m_p;
        // Fast path: a run of bytes that need no decoding is copied in one append. Bytes of 0x80
        // and above are plain here and are copied as they are.
        while (s < m_end) {
            const auto ch = static_cast<unsigned char>(*s);
            if (ch == '"' || ch == '\\' || ch < 0x20)
                break;
            ++s;
        }
        const auto n = static_cast<std::size_t>(s - m_p);
        // out.size() never exceeds limit, so the subtraction cannot wrap, and the check happens
        // before appending.
        if (n > limit - out.size())
            tooLong();
        out.append(m_p, n);
        m_p = s;
        // The run reached the buffer's end, so the loop refills and the string continues in the
        // next chunk.
        if (s == m_end)
            continue;
        const auto ch = static_cast<unsigned char>(*s);
        if (ch == '"') {
            ++m_p;
            return;
        }
        if (ch < 0x20)
            Fail(Here(), "a string holds the control character " + HexByte(ch) + " unescaped");
        const SPosition escape = Here();
        ++m_p;
        const char e = NextRequired();
        std::uint32_t code;
        switch (e) {
        case '"':
            code = '"';
            break;
        case '\\':
            code = '\\';
            break;
        case '/':
            code = '/';
            break;
        case 'b':
            code = '\b';
            break;
        case 'f':
            code = '\f';
            break;
        case 'n':
            code = '\n';
            break;
        case 'r':
            code = '\r';
            break;
        case 't':
            code = '\t';
            break;
        case 'u': {
            code = ReadHex4();
            if (code >= 0xDC00 && code <= 0xDFFF)
                Fail(escape, "a string holds an unpaired surrogate (a \\u escape of DC00 to DFFF)");
            if (code >= 0xD800 && code <= 0xDBFF) {
                if (NextRequired() != '\\' || NextRequired() != 'u')
                    Fail(escape, "a string holds an unpaired surrogate (a \\u escape of D800 to DBFF)");
                const std::uint32_t low = ReadHex4();
                if (low < 0xDC00 || low > 0xDFFF)
                    Fail(escape, "a string holds an unpaired surrogate (a \\u escape of D800 to DBFF)");
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            }
            break;
        }
        default:
            Fail(escape, std::string("a string holds the unknown escape \\") +
                             (static_cast<unsigned char>(e) >= 0x20 && static_cast<unsigned char>(e) < 0x7F
                                  ? std::string(1, e)
                                  : HexByte(static_cast<unsigned char>(e))));
        }
        AppendUtf8(out, code);
        // An escape adds at most 4 bytes, so the length is checked after appending it.
        if (out.size() > limit)
            tooLong();
    }
}

void CNcduReader::ReadStringValue(std::string& out, const char* field) {
    if (PeekRequired() != '"')
        Fail(Here(), std::string(field) + " is not a string");
    ReadString(out);
}

// A field name: a view of the buffer when it lies there whole and plain
// (nearly always), else decoded into m_key. Valid until the next read.
std::string_view CNcduReader::ReadKey() {
    // The quote is only peeked: if the fast path gives up, ReadString starts again from that same
    // quote.
    if (PeekRequired() != '"')
        Fail(Here(), "expected a field name");
    const char* begin = m_p + 1;
    // Scans at most 64 bytes and never past the buffer's end. A key that contains an escape, holds
    // a control byte, or is not closed within that window takes the decoding path instead.
    const char* end = m_end - begin > 64 ? begin + 64 : m_end;
    for (const char* p = begin; p < end; ++p) {
        const auto ch = static_cast<unsigned char>(*p);
        if (ch == '"') {
            m_p = p + 1;
            return std::string_view(begin, static_cast<std::size_t>(p - begin));
        }
        if (ch == '\\' || ch < 0x20)
            break;
    }
    ReadString(m_key);
    return m_key;
}

// Accepts JSON's unsigned integer syntax only. Leading zeros, fractions and exponents are errors,
// and an overflow is reported rather than wrapped.
std::uint64_t CNcduReader::ReadMagnitude(const char* field) {
    const SPosition start = Here();
    char c = PeekRequired();
    if (!IsDigit(c))
        Fail(start, std::string(field) + " is not a number");
    const bool leadingZero = c == '0';
    // The fast path reads up to 20 bytes, which are 19 digits plus the byte after them, so more
    // than 24 in the buffer keeps every read in bounds. It commits only when a non-digit ends the
    // run; otherwise the slow path starts again from the first digit.
    if (m_end - m_p > 24) {
        // Up to 19 digits cannot overflow; the buffer holds the whole number.
        const char* p = m_p;
        std::uint64_t value = 0;
        while (IsDigit(*p) && p - m_p < 19) {
            value = value * 10 + static_cast<std::uint64_t>(*p - '0');
            ++p;
        }
        if (!IsDigit(*p)) {
            // "0" alone is valid JSON; "01" is not.
            if (leadingZero && p - m_p > 1)
                Fail(start, std::string(field) + " has a leading zero");
            m_p = p;
            if (*p == '.' || *p == 'e' || *p == 'E')
                Fail(start, std::string(field) + " is not a whole number");
            return value;
        }
    }
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (;;) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // This rejects value * 10 + digit > max without overflowing. For example, at value
        // 1844674407370955161, the digit 5 passes and the digit 6 fails.
        if (value > (kMax - digit) / 10)
            Fail(start, std::string(field) + " is larger than 18446744073709551615");
        value = value * 10 + digit;
        ++m_p;
        if (m_p == m_end && !Refill())
            break;
        c = *m_p;
        if (!IsDigit(c))
            break;
        if (leadingZero) // at once: a run of zeros never overflows
            Fail(start, std::string(field) + " has a leading zero");
    }
    // At the end of input there is nothing left to check. A '.' or an exponent right after the
    // digits means a number this reader does not accept as whole.
    if (m_p != m_end && (*m_p == '.' || *m_p == 'e' || *m_p == 'E'))
        Fail(start, std::string(field) + " is not a whole number");
    return value;
}

std::uint64_t CNcduReader::ReadUnsigned(const char* field) {
    if (PeekRequired() == '-')
        Fail(Here(), std::string(field) + " is negative");
    return ReadMagnitude(field);
}

std::int64_t CNcduReader::ReadSigned(const char* field) {
    const SPosition start = Here();
    const bool negative = PeekRequired() == '-';
    if (negative)
        ++m_p;
    const std::uint64_t magnitude = ReadMagnitude(field);
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // A negative value may reach 9223372036854775808. That one value maps to INT64_MIN directly,
    // because negating it as an int64 would overflow.
    if (magnitude > kMax + (negative ? 1 : 0))
        Fail(start, std::string(field) + " is outside -9223372036854775808 to 9223372036854775807");
    if (negative)
        return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                     : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

// Checks the whole literal, so "tru" or "fals" followed by anything else fails at the value's
// start. Values other than true or false are never skipped.
bool CNcduReader::ReadBool(const char* field) {
    const SPosition start = Here();
    const char c = PeekRequired();
    if (c == 't' || c == 'f') {
        const char* literal = c == 't' ? "true" : "false";
        for (const char* l = literal; *l; ++l)
            if (NextRequired() != *l)
                Fail(start, std::string(field) + " is not true or false");
        return c == 't';
    }
    Fail(start, std::string(field) + " is not true or false");
}

void CNcduReader::SkipLiteral(const char* literal) {
    const SPosition start = Here();
    for (const char* l = literal; *l; ++l)
        if (NextRequired() != *l)
            Fail(start, "a value is not valid JSON");
}

// JSON's number syntax, the value unused. Long digit runs cost time, never
// memory.
void CNcduReader::SkipNumber() {
    // Tracks only digit counts, never the digits themselves, and checks JSON's grammar: an
    // optional '-', no leading zero before more digits, a fraction needing a digit, and an
    // exponent with an optional sign needing one too. For example, "0.5e+3" passes and "-012"
    // fails.
    const SPosition start = Here();
    const auto digits = [&] {
        std::size_t n = 0;
        while ((m_p != m_end || Refill()) && IsDigit(*m_p)) {
            ++m_p;
            ++n;
        }
        // The input ended where at least one digit was required, which is reported as truncation
        // rather than as bad syntax.
        if (n == 0 && m_p == m_end)
            FailTruncated();
        return n;
    };
    if (PeekRequired() == '-')
        ++m_p;
    const char first = PeekRequired();
    const std::size_t n = digits();
    if (n == 0 || (first == '0' && n > 1))
        Fail(start, "a number is not valid JSON");
    if ((m_p != m_end || Refill()) && *m_p == '.') {
        ++m_p;
        if (digits() == 0)
            Fail(start, "a number is not valid JSON");
    }
    if ((m_p != m_end || Refill()) && (*m_p == 'e' || *m_p == 'E')) {
        ++m_p;
        if (PeekRequired() == '+' || *m_p == '-')
            ++m_p;
        if (digits() == 0)
            Fail(start, "a number is not valid JSON");
    }
}

// Any JSON value, at its first byte. Nested arrays and objects are tracked on
// m_skipStack, not the C++ stack; depth is what is open around the value.
void CNcduReader::SkipValue(std::size_t depth) {
    // The stack holds the opening '{' or '[' of each container still open inside this value.
    // String contents only go into m_text, which serves as scratch space.
    m_skipStack.clear();
    for (;;) {
        // A value is next.
        SkipSpace();
        const SPosition at = Here();
        const char c = PeekRequired();
        bool closed = true;
        if (c == '{' || c == '[') {
            // depth is the nesting outside this value and the stack is the nesting inside it, so
            // their sum is the absolute depth of the container about to open.
            if (depth + m_skipStack.size() >= m_limits.maxValueDepth)
                Fail(at, "nesting deeper than " + std::to_string(m_limits.maxValueDepth) + " levels");
            ++m_p;
            m_skipStack.push_back(c);
            SkipSpace();
            const char d = PeekRequired();
            // An empty container closes at once and is treated like a scalar. Otherwise the
            // object's first key and its ':' are consumed, and the loop continues with that
            // member's value.
            if (d == (c == '{' ? '}' : ']')) {
                ++m_p;
                m_skipStack.pop_back();
            } else {
                closed = false;
                if (c == '{') {
                    if (d != '"')
                        Fail(Here(), "expected a field name");
                    ReadString(m_text);
                    SkipSpace();
                    Expect(':', "':'");
                }
            }
        } else if (c == '"') {
            ReadString(m_text);
        } else if (c == '-' || IsDigit(c)) {
            SkipNumber();
        } else if (c == 't') {
            SkipLiteral("true");
        } else if (c == 'f') {
            SkipLiteral("false");
        } else if (c == 'n') {
            SkipLiteral("null");
        } else {
            Fail(at, "a value is not valid JSON");
        }
        if (!closed)
            continue;
        // After a value: close what ends here, or go on to the next value.
        for (;;) {
            // Pops every container that closes here. For example, for {"a":[1]}, after the 1 the
            // loop pops '[' at ']' and then '{' at '}', and with the stack empty it returns.
            if (m_skipStack.empty())
                return;
            SkipSpace();
            const SPosition after = Here();
            const char d = NextRequired();
            const char open = m_skipStack.back();
            // After a comma inside an object, the next key and ':' are consumed so that the outer
            // loop sees a value next.
            if (d == ',') {
                if (open == '{') {
                    SkipSpace();
                    if (PeekRequired() != '"')
                        Fail(Here(), "expected a field name");
                    ReadString(m_text);
                    SkipSpace();
                    Expect(':', "':'");
                }
                break;
            }
            if (d != (open == '{' ? '}' : ']'))
                Fail(after, open == '{' ? "expected ',' or '}'" : "expected ',' or ']'");
            m_skipStack.pop_back();
        }
    }
}

// Reads the metadata object. progname, progver, timestamp and cluster_size are kept and any other
// field is skipped. When a field repeats, its last value wins.
void CNcduReader::ReadHeader(SNcduHeader& header) {
    SkipSpace();
    if (PeekRequired() != '{')
        Fail(Here(), "the metadata is not an object");
    ++m_p;
    m_progname.clear();
    m_progver.clear();
    SkipSpace();
    if (PeekRequired() == '}') {
        ++m_p;
    } else {
        for (;;) {
            SkipSpace();
            if (PeekRequired() != '"')
                Fail(Here(), "expected a field name");
            ReadString(m_key);
            SkipSpace();
            Expect(':', "':'");
            SkipSpace();
            if (m_key == "progname") {
                ReadStringValue(m_progname, "progname");
            } else if (m_key == "progver") {
                ReadStringValue(m_progver, "progver");
            } else if (m_key == "timestamp") {
                header.timestamp = ReadSigned("timestamp");
                header.hasTimestamp = true;
            } else if (m_key == "cluster_size") {
                // tavrin's own: what its listing rule added an entry.
                const SPosition at = Here();
                header.clusterSize = ReadUnsigned("cluster_size");
                if (header.clusterSize < 1 || header.clusterSize > kMaxClusterSize)
                    Fail(at, "cluster_size is outside 1 to 1073741824");
                header.hasClusterSize = true;
            } else {
                // Unknown header fields may hold any JSON value, one level inside the header
                // object.
                SkipValue(1);
            }
            SkipSpace();
            const char c = NextRequired();
            if (c == '}')
                break;
            if (c != ',') {
                --m_p;
                Fail(Here(), "expected ',' or '}'");
            }
        }
    }
    // The strings are cleared at the start and copied in only at the end, so a header without
    // these fields gives empty strings.
    header.progname = m_progname;
    header.progver = m_progver;
}

// At the '{' of an entry object (a folder's own information or a
// non-folder). siblings: the names of its folder's entries so far; null for
// the root.
void CNcduReader::ReadEntry(SNcduEntry& entry, CNameSet* siblings) {
    // A null siblings pointer marks the root, which skips the checks that apply only inside a
    // folder.
    const bool root = siblings == nullptr;
    const SPosition start = Here();
    ++m_p;
    // The entry is reset to defaults. Only fields actually seen set their bit in entry.present,
    // and a repeated field overwrites the earlier value.
    entry = SNcduEntry{};
    bool hasName = false;
    SPosition nameAt = start;
    SkipSpace();
    if (PeekRequired() == '}') {
        ++m_p;
    } else {
        for (;;) {
            SkipSpace();
            if (PeekRequired() != '"')
                Fail(Here(), "expected a field name");
            const auto key = static_cast<EKey>(LookUpKey(ReadKey())); // before the buffer moves on
            SkipSpace();
            Expect(':', "':'");
            SkipSpace();
            switch (key) {
            case EKey::Name:
                nameAt = Here();
                ReadStringValue(m_name, "name");
                hasName = true;
                break;
            case EKey::Asize:
                entry.asize = ReadUnsigned("asize");
                entry.present |= kNcduAsize;
                break;
            case EKey::Dsize:
                entry.dsize = ReadUnsigned("dsize");
                entry.present |= kNcduDsize;
                break;
            case EKey::Dev:
                entry.dev = ReadUnsigned("dev");
                entry.present |= kNcduDev;
                break;
            case EKey::Ino:
                entry.ino = ReadUnsigned("ino");
                entry.present |= kNcduIno;
                break;
            case EKey::Hlnkc:
                entry.hlnkc = ReadBool("hlnkc");
                entry.present |= kNcduHlnkc;
                break;
            case EKey::Nlink:
                entry.nlink = ReadUnsigned("nlink");
                entry.present |= kNcduNlink;
                break;
            case EKey::ReadError:
                entry.readError = ReadBool("read_error");
                entry.present |= kNcduReadError;
                break;
            case EKey::Excluded:
                // Known reasons map to their own values, with "otherfs" and "othfs" both meaning
                // OtherFs. Any other text is kept as Unknown rather than treated as an error.
                ReadStringValue(m_text, "excluded");
                if (m_text == "pattern")
                    entry.excluded = ENcduExcluded::Pattern;
                else if (m_text == "otherfs" || m_text == "othfs")
                    entry.excluded = ENcduExcluded::OtherFs;
                else if (m_text == "kernfs")
                    entry.excluded = ENcduExcluded::KernFs;
                else if (m_text == "frmlnk")
                    entry.excluded = ENcduExcluded::FrmLnk;
                else
                    entry.excluded = ENcduExcluded::Unknown;
                entry.present |= kNcduExcluded;
                break;
            case EKey::Notreg:
                entry.notreg = ReadBool("notreg");
                entry.present |= kNcduNotreg;
                break;
            case EKey::Uid:
                entry.uid = ReadUnsigned("uid");
                entry.present |= kNcduUid;
                break;
            case EKey::Gid:
                entry.gid = ReadUnsigned("gid");
                entry.present |= kNcduGid;
                break;
            case EKey::Mode:
                entry.mode = ReadUnsigned("mode");
                entry.present |= kNcduMode;
                break;
            case EKey::Mtime:
                entry.mtime = ReadSigned("mtime");
                entry.present |= kNcduMtime;
                break;
            case EKey::Items:
                entry.items = ReadUnsigned("items");
                entry.present |= kNcduItems;
                break;
            case EKey::Other:
                // Fields this reader does not use are skipped, whatever JSON value they hold.
                SkipValue(1);
                break;
            }
            SkipSpace();
            const char c = NextRequired();
            if (c == '}')
                break;
            if (c != ',') {
                --m_p;
                Fail(Here(), "expected ',' or '}'");
            }
        }
    }
    // The name is checked after the closing brace, because "name" may come after any other field.
    if (!hasName)
        Fail(start, "an entry has no name");
    const std::string_view name = m_name;
    if (name.empty())
        Fail(nameAt, root ? "the root folder's name is empty" : "a name is empty");
    if (name.find('\0') != std::string_view::npos)
        Fail(nameAt, "a name holds a NUL character");
    // The root's name may contain '/' and is not checked for length or duplicates. Every other
    // name must be a single path component that is unique within its folder.
    if (!root) {
        if (name == "." || name == "..")
            Fail(nameAt, "a name is '" + std::string(name) + "'");
        if (name.find('/') != std::string_view::npos)
            Fail(nameAt, "a name holds '/'");
        if (name.size() > kMaxNcduNameBytes)
            Fail(nameAt, "a name is longer than " + std::to_string(kMaxNcduNameBytes) + " bytes");
        // The set belongs to the folder that holds this entry, so the same name in two different
        // folders is allowed.
        if (!siblings->Add(name))
            Fail(nameAt, "a folder holds two entries of the name " + EscapeName(name));
    }
    entry.name = name;
}

// Expects [major, minor, {metadata}, [root info, entries...], optional extra elements] and nothing
// after the closing ']' except white space. Only major version 1 is accepted; any minor version is
// read the same way.
void CNcduReader::Read(INcduHandler& handler) {
    SkipSpace();
    if (m_p == m_end && !Refill())
        FailTruncated();
    if (*m_p != '[')
        Fail(Here(), "it is not a scan export: it does not start with '['");
    ++m_p;

    SNcduHeader header;
    SkipSpace();
    SPosition at = Here();
    // A leading '-' here gives a "negative" error rather than a "not a number" error.
    header.major = ReadUnsigned("the major version");
    if (header.major != 1)
        Fail(at, "its format's major version is " + std::to_string(header.major) +
                     "; only version 1 can be read");
    SkipSpace();
    Expect(',', "','");
    SkipSpace();
    header.minor = ReadUnsigned("the minor version");
    SkipSpace();
    Expect(',', "','");
    ReadHeader(header);
    SkipSpace();
    Expect(',', "',' and the root folder");
    // The header is handed to the handler before the root folder is read.
    handler.Header(header);

    SkipSpace();
    if (PeekRequired() != '[')
        Fail(Here(), "the root is not a folder");
    ++m_p;
    SkipSpace();
    if (PeekRequired() != '{')
        Fail(Here(), "a folder does not start with its own information");
    SNcduEntry entry;
    ReadEntry(entry, nullptr);
    handler.BeginFolder(entry);

    // The folders open around the next element; each level is alike, so a
    // count and the names of each level's entries are all the state there
    // is.
    std::size_t depth = 1;
    // Name sets are created per level on first use and kept for reuse. Level n holds the entries
    // of the folder open at depth n + 1.
    const auto names = [this](std::size_t level) -> CNameSet& {
        if (m_names.size() <= level)
            m_names.push_back(std::make_unique<CNameSet>(m_hashKey));
        return *m_names[level];
    };
    // The root's entries use level 0; Clear drops any names left in that set from earlier use.
    names(0).Clear();
    while (depth > 0) {
        SkipSpace();
        at = Here();
        const char c = NextRequired();
        // ']' closes the innermost open folder. When depth reaches 0, the root has closed and the
        // loop ends.
        if (c == ']') {
            handler.EndFolder();
            --depth;
            continue;
        }
        if (c != ',')
            Fail(at, "expected ',' or ']'");
        SkipSpace();
        at = Here();
        const char next = PeekRequired();
        if (next == '{') {
            // depth - 1 is the level of the innermost open folder, which is the one that holds
            // this entry.
            ReadEntry(entry, &names(depth - 1));
            handler.Entry(entry);
        } else if (next == '[') {
            // The check runs before the folder opens, so at most maxDepth folders are ever open,
            // including the root.
            if (depth >= m_limits.maxDepth)
                Fail(at, "nesting deeper than " + std::to_string(m_limits.maxDepth) + " levels");
            ++m_p;
            SkipSpace();
            if (PeekRequired() != '{')
                Fail(Here(), "a folder does not start with its own information");
            // A subfolder's own name goes into its parent's set; only after that does the new
            // level's set start out empty for the folder's own entries.
            ReadEntry(entry, &names(depth - 1));
            handler.BeginFolder(entry);
            names(depth).Clear();
            ++depth;
        } else {
            Fail(at, "an entry is neither an object nor a folder");
        }
    }

    // Later minor versions may add elements after the root: skipped.
    for (;;) {
        SkipSpace();
        at = Here();
        const char c = NextRequired();
        if (c == ']')
            break;
        if (c != ',')
            Fail(at, "expected ',' or ']'");
        // Each extra element may be any JSON value at depth 1.
        SkipValue(1);
    }
    SkipSpace();
    // After the closing ']' only white space may remain, and the input must then reach its end.
    if (m_p != m_end || Refill())
        Fail(Here(), "something follows the end of the scan");
}
