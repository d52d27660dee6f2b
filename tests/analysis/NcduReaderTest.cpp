/*
 * Tests of CNcduReader, which reads ncdu-style JSON exports and reports the header and each folder
 * and entry to a handler. Input comes from CTextSource, which hands out text in steps of a chosen
 * size, or from CEndlessSource, which makes bytes as they are asked for. CRecorder turns each
 * callback into one string, so a whole read can be compared with a list of expected events.
 * Failure tests catch CNcduFormatError and check its message fragment and its byte, line and
 * column. Depth, string length, name length, duplicate names, number ranges and errors thrown by
 * the source or handler are each covered.
 */
#include "analysis/NcduReader.h"

#include "TextSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// prefix, then filler bytes up to total, made as they are asked for.
class CEndlessSource : public INcduSource {
  public:
    // total counts every byte, prefix included: a 4-byte prefix with total 10 is followed by six
    // filler bytes.
    CEndlessSource(std::string prefix, char filler, std::uint64_t total)
        : m_prefix(std::move(prefix)), m_filler(filler), m_total(total) {}
    // Fills up to size bytes and returns how many it wrote; once all total bytes are handed out it
    // returns 0.
    std::size_t Read(char* buffer, std::size_t size) override {
        std::size_t n = 0;
        while (n < size && m_at < m_total) {
            // The byte at position m_at comes from the prefix while m_at is inside it: prefix
            // "ab", filler 'x', total 5 yields "abxxx".
            buffer[n++] = m_at < m_prefix.size() ? m_prefix[m_at] : m_filler;
            ++m_at;
        }
        return n;
    }
    // Bytes handed out so far; tests compare it with the total to show the reader stopped long
    // before the end.
    std::uint64_t Delivered() const { return m_at; }

  private:
    std::string m_prefix;
    char m_filler;
    std::uint64_t m_total;
    // Position of the next byte to hand out, from 0 up to m_total.
    std::uint64_t m_at = 0;
};

// Builds "'name'" and then " key=value" for each field the entry marks present with Has, in this
// fixed order rather than the file's order. So the ncdu 2 "raw" entry, written with nlink before
// hlnkc and ino, reads "ino=4 hlnkc=1 nlink=3".
std::string Describe(const SNcduEntry& e) {
    std::string text = "'" + std::string(e.name) + "'";
    // Generic value so one lambda prints unsigned sizes, the signed mtime and the ints made from
    // flags. A field that is absent adds nothing, even when its stored value is non-zero.
    const auto number = [&](ENcduField field, const char* key, auto value) {
        if (e.Has(field))
            text += " "s + key + "=" + std::to_string(value);
    };
    number(kNcduAsize, "asize", e.asize);
    number(kNcduDsize, "dsize", e.dsize);
    number(kNcduDev, "dev", e.dev);
    number(kNcduIno, "ino", e.ino);
    number(kNcduHlnkc, "hlnkc", int(e.hlnkc));
    number(kNcduNlink, "nlink", e.nlink);
    number(kNcduReadError, "read_error", int(e.readError));
    // excluded prints as its enumerator's number; the expected lists show "pattern" as 1,
    // "otherfs" and "othfs" as 2, "kernfs" 3, "frmlnk" 4 and an unknown word 5.
    number(kNcduExcluded, "excluded", int(e.excluded));
    number(kNcduNotreg, "notreg", int(e.notreg));
    number(kNcduUid, "uid", e.uid);
    number(kNcduGid, "gid", e.gid);
    number(kNcduMode, "mode", e.mode);
    number(kNcduMtime, "mtime", e.mtime);
    number(kNcduItems, "items", e.items);
    return text;
}

// Records each callback as one string in call order, so the nesting shows as begin ... end pairs
// around entries.
class CRecorder : public INcduHandler {
  public:
    std::vector<std::string> events;
    // A header with no timestamp prints "-" in its place.
    void Header(const SNcduHeader& h) override {
        events.push_back("header " + std::to_string(h.major) + "." + std::to_string(h.minor) + " " +
                         std::string(h.progname) + " " + std::string(h.progver) + " " +
                         (h.hasTimestamp ? std::to_string(h.timestamp) : "-"));
    }
    void BeginFolder(const SNcduEntry& info) override { events.push_back("begin " + Describe(info)); }
    void Entry(const SNcduEntry& entry) override { events.push_back("entry " + Describe(entry)); }
    void EndFolder() override { events.push_back("end"); }
};

// step goes to CTextSource, so one text can be delivered whole or in small pieces; limits go to
// the reader. Any exception from the read reaches the caller.
std::vector<std::string> ReadAll(const std::string& text, std::size_t step = std::string::npos,
                                 SNcduLimits limits = {}) {
    CTextSource source(text, step);
    CRecorder recorder;
    CNcduReader(source, limits).Read(recorder);
    return recorder.events;
}

// The error reading text raises, or none.
std::optional<CNcduFormatError> FailureOf(INcduSource& source, SNcduLimits limits = {}) {
    CRecorder recorder;
    // Only CNcduFormatError is caught; other exceptions pass through, and a read that finishes
    // returns nullopt.
    try {
        CNcduReader(source, limits).Read(recorder);
    } catch (const CNcduFormatError& e) {
        // The error is returned by value so its message and position can be checked after the
        // reader is gone.
        return e;
    }
    return std::nullopt;
}

// Wraps text in a CTextSource with the given step and reads it with default limits.
std::optional<CNcduFormatError> FailureOf(const std::string& text, std::size_t step = std::string::npos) {
    CTextSource source(text, step);
    return FailureOf(source);
}

// ncdu 1.x: sizes, device and inode numbers, the older "otherfs".
const std::string kNcdu1 = R"([1,0,{"progname":"ncdu","progver":"1.9","timestamp":1354472000},
[{"name":"/home/user","asize":4096,"dsize":4096,"dev":2049,"ino":131073},
{"name":"notes.txt","asize":1234,"dsize":4096,"ino":131074},
{"name":"twice","asize":10,"dsize":4096,"ino":131075,"hlnkc":true},
[{"name":"sub","asize":4096,"dsize":4096,"ino":131076},
{"name":"mnt","excluded":"otherfs"},
{"name":"skip.o","excluded":"pattern"}],
[{"name":"locked","read_error":true}],
{"name":"fifo","notreg":true}]]
)";

// Each JSON array becomes a begin/end pair around its entries, so "locked", an array of one
// object, is a folder with nothing in it; true flags print as 1.
const std::vector<std::string> kNcdu1Events = {
    "header 1.0 ncdu 1.9 1354472000",
    "begin '/home/user' asize=4096 dsize=4096 dev=2049 ino=131073",
    "entry 'notes.txt' asize=1234 dsize=4096 ino=131074",
    "entry 'twice' asize=10 dsize=4096 ino=131075 hlnkc=1",
    "begin 'sub' asize=4096 dsize=4096 ino=131076",
    "entry 'mnt' excluded=2",
    "entry 'skip.o' excluded=1",
    "end",
    "begin 'locked' read_error=1",
    "end",
    "entry 'fifo' notreg=1",
    "end",
};

// ncdu 2.x: extended fields, "othfs", escapes, a raw byte that is not
// UTF-8, fields this reader does not know, free white space, and an element
// after the root that a later minor version might add.
const std::string kNcdu2 = "[1, 2, {\"progname\": \"ncdu\", \"progver\": \"2.3\", \"timestamp\": 1700000000,"
                           " \"future\": {\"a\": [1, -2.5e+3, true, null, \"x\"], \"b\": {}}},\r\n"
                           "  [{\"name\": \"/srv\", \"asize\": 4096, \"dsize\": 8192, \"dev\": 66306,"
                           " \"ino\": 2, \"uid\": 0, \"gid\": 0, \"mode\": 16877, \"mtime\": 1699999999},\n"
                           "    {\"name\": \"caf\\u00e9 \\ud83d\\ude00\", \"asize\": 18446744073709551615,"
                           " \"dsize\": 0, \"ino\": 3, \"mtime\": -86400},\n"
                           "    {\"name\": \"raw\xff\\n\\t\\\"\\\\\", \"link\": \"..\\/x\", \"nlink\": 3, "
                           "\"hlnkc\": true, \"ino\": 4,"
                           " \"unknown\": [[], [{}]], \"flag\": false},\n"
                           "    {\"name\": \"proc\", \"excluded\": \"kernfs\"},\n"
                           "    {\"name\": \"lnk\", \"excluded\": \"frmlnk\"},\n"
                           "    {\"name\": \"other\", \"excluded\": \"othfs\"},\n"
                           "    {\"name\": \"new\", \"excluded\": \"something-new\"},\n"
                           "    [{\"name\": \"empty\", \"read_error\": false}]\n"
                           "  ], {\"later\": 1}\n]\n";

const std::vector<std::string> kNcdu2Events = {
    "header 1.2 ncdu 2.3 1700000000",
    "begin '/srv' asize=4096 dsize=8192 dev=66306 ino=2 uid=0 gid=0 mode=16877 mtime=1699999999",
    "entry 'caf\xC3\xA9 \xF0\x9F\x98\x80' asize=18446744073709551615 dsize=0 ino=3 mtime=-86400",
    "entry 'raw\xff\n\t\"\\' ino=4 hlnkc=1 nlink=3",
    "entry 'proc' excluded=3",
    "entry 'lnk' excluded=4",
    "entry 'other' excluded=2",
    "entry 'new' excluded=5",
    "begin 'empty' read_error=0",
    "end",
    "end",
};

// gdu: folder totals, "items", an inode only on the later links.
const std::string kGdu = R"([1,2,{"progname":"gdu","progver":"v5.25.0","timestamp":1700000000},)"
                         R"([{"name":"/data","asize":300,"dsize":12288,"items":4,"mtime":1700000000},)"
                         R"({"name":"a","asize":100,"dsize":4096,"mtime":1690000000},)"
                         R"({"name":"b","asize":100,"dsize":4096,"hlnkc":true,"nlink":2,"mtime":1690000000},)"
                         R"([{"name":"d","asize":100,"dsize":4096,"items":1,"mtime":1690000000},)"
                         R"({"name":"c","asize":100,"dsize":4096,"ino":77,"hlnkc":true,"nlink":2}]]])";

// No "ino" on "b" and an "ino" on "c" come through as given; "items" appears only on folders.
const std::vector<std::string> kGduEvents = {
    "header 1.2 gdu v5.25.0 1700000000",
    "begin '/data' asize=300 dsize=12288 mtime=1700000000 items=4",
    "entry 'a' asize=100 dsize=4096 mtime=1690000000",
    "entry 'b' asize=100 dsize=4096 hlnkc=1 nlink=2 mtime=1690000000",
    "begin 'd' asize=100 dsize=4096 mtime=1690000000 items=1",
    "entry 'c' asize=100 dsize=4096 ino=77 hlnkc=1 nlink=2",
    "end",
    "end",
};

// Holds references to the sample globals; they are defined earlier in this translation unit, so
// they are initialised before kSamples binds to them.
struct SSample {
    const char* label;
    const std::string& text;
    const std::vector<std::string>& events;
};

const std::vector<SSample> kSamples = {
    {"ncdu 1", kNcdu1, kNcdu1Events},
    {"ncdu 2", kNcdu2, kNcdu2Events},
    {"gdu", kGdu, kGduEvents},
};

// Each sample must give identical events whole, one byte per read and seven bytes per read, so no
// token may depend on where a read ends.
TEST(NcduReaderTest, ReadsEachProgramsFilesInAnyChunking) {
    for (const auto& sample : kSamples)
        for (const std::size_t step : {std::string::npos, std::size_t(1), std::size_t(7)})
            EXPECT_EQ(ReadAll(sample.text, step), sample.events) << sample.label << ", step " << step;
    // The reader's own buffer smaller than a token.
    SNcduLimits tiny;
    // A reader buffer of 3 bytes is shorter than most names and numbers, so tokens must span
    // refills.
    tiny.chunk = 3;
    EXPECT_EQ(ReadAll(kNcdu2, std::string::npos, tiny), kNcdu2Events);
}

TEST(NcduReaderTest, EveryCutShortFileSaysItEndsEarlyAtItsEnd) {
    for (const auto& sample : kSamples) {
        // Trailing white space is trimmed first: a cut inside it would leave a complete scan,
        // which must not fail.
        std::size_t complete = sample.text.size();
        while (complete > 0 && std::isspace(static_cast<unsigned char>(sample.text[complete - 1])))
            --complete;
        // Every shorter prefix, the empty one included, must fail with the early-end message at a
        // byte equal to its own length.
        for (std::size_t cut = 0; cut < complete; ++cut) {
            const auto failure = FailureOf(sample.text.substr(0, cut));
            ASSERT_TRUE(failure) << sample.label << " cut at " << cut;
            EXPECT_NE(std::string(failure->what()).find("ends before the scan is complete"),
                      std::string::npos)
                << sample.label << " cut at " << cut << ": " << failure->what();
            EXPECT_EQ(failure->Byte(), cut) << sample.label;
        }
    }
}

struct SHostileCase {
    std::string text;
    std::string fragment; // of the message
    std::string at;       // the fault is at the first occurrence of this; "" for the end
};

// A file whose last entry is entry (the fault is in the third line). The
// white space after it keeps numbers far from the end of the reader's
// buffer, where it reads them without checking for the end.
std::string WithEntry(const std::string& entry) {
    return "[1,0,{\"progname\":\"t\"},\n[{\"name\":\"/r\"},\n{\"name\":\"ok\"},\n" + entry + "]]" +
           std::string(32, ' ');
}

// Each case gives the text, a fragment of the message and the text at whose first occurrence the
// error must point, or "" for the end of input.
std::vector<SHostileCase> HostileCases() {
    std::vector<SHostileCase> cases = {
        {"", "ends before the scan is complete", ""},
        {"  \n ", "ends before the scan is complete", ""},
        {"{\"a\":1}", "does not start with '['", "{"},
        {"[2,0,{},[{\"name\":\"/\"}]]", "major version is 2; only version 1", "2"},
        {"[\"1\",0,{},[{\"name\":\"/\"}]]", "the major version is not a number", "\"1\""},
        {"[1,0,[],[{\"name\":\"/\"}]]", "the metadata is not an object", "[]"},
        {"[1,0,{\"progname\":1},[{\"name\":\"/\"}]]", "progname is not a string", "1}"},
        {"[1,0,{},{\"name\":\"x\"}]", "the root is not a folder", "{\"name\":\"x"},
        {"[1,0,{},[{\"name\":\"\"}]]", "the root folder's name is empty", "\"\"}"},
        {"[1,0,{},[{\"asize\":1}]]", "an entry has no name", "{\"asize"},
        {"[1,0,{},[{\"name\":\"/\"}]] x", "something follows the end of the scan", "x"},
        {"[1,0,{},[{\"name\":\"/\"}]]\n[]", "something follows the end of the scan", "[]"},
        {"[1,0,{},[{\"name\":\"/\"}],#]", "a value is not valid JSON", "#"},
        {"[1,0,{},[{\"name\":\"/\"},[]]]", "does not start with its own information", "]]]"},
        {"[1,0,{},[{\"name\":\"/\"},5]]", "neither an object nor a folder", "5"},
        {"[1,0,{},[{\"name\":\"/\"}{\"name\":\"b\"}]]", "expected ',' or ']'", "{\"name\":\"b"},
        {WithEntry("{\"name\":\"a/b\"}"), "a name holds '/'", "\"a/b"},
        {WithEntry("{\"name\":\"..\"}"), "a name is '..'", "\"..\""},
        {WithEntry("{\"name\":\".\"}"), "a name is '.'", "\".\""},
        {WithEntry("{\"name\":\"\"}"), "a name is empty", "\"\""},
        {WithEntry("[{\"name\":\"a\\u0000b\"}]"), "a name holds a NUL character", "\"a\\u"},
        {WithEntry("{\"name\":\"a\\ud800b\"}"), "unpaired surrogate", "\\ud800"},
        {WithEntry("{\"name\":\"a\\udc00\"}"), "unpaired surrogate", "\\udc00"},
        {WithEntry("{\"name\":\"a\\ud800\\u0041\"}"), "unpaired surrogate", "\\ud800"},
        {WithEntry("{\"name\":\"a\\q\"}"), "unknown escape \\q", "\\q"},
        {WithEntry("{\"name\":\"a\\u12g4\"}"), "four hexadecimal digits", "g4"},
        {WithEntry("{\"name\":\"a\tb\"}"), "control character 0x09", "\tb"},
        {WithEntry("{\"name\":\"a\"\"b\":1}"), "expected ',' or '}'", "\"b\""},
        {WithEntry("{\"name\"1}"), "expected ':'", "1}"},
        {WithEntry("{name:\"a\"}"), "expected a field name", "name:"},
        {WithEntry("{\"name\":\"a\",\"asize\":18446744073709551616}"),
         "asize is larger than 18446744073709551615", "18446744073709551616"},
        {WithEntry("{\"name\":\"a\",\"dsize\":99999999999999999999999}"), "dsize is larger than", "999"},
        {WithEntry("{\"name\":\"a\",\"asize\":-1}"), "asize is negative", "-1"},
        {WithEntry("{\"name\":\"a\",\"asize\":1e3}"), "asize is not a whole number", "1e3"},
        {WithEntry("{\"name\":\"a\",\"dsize\":1.0}"), "dsize is not a whole number", "1.0"},
        {WithEntry("{\"name\":\"a\",\"asize\":01}"), "asize has a leading zero", "01"},
        {WithEntry("{\"name\":\"a\",\"mtime\":9223372036854775808}"), "mtime is outside", "922"},
        {WithEntry("{\"name\":\"a\",\"mtime\":-9223372036854775809}"), "mtime is outside", "-922"},
        {WithEntry("{\"name\":\"a\",\"x\":01}"), "a number is not valid JSON", "01"},
        {WithEntry("{\"name\":\"a\",\"x\":1.}"), "a number is not valid JSON", "1."},
        {WithEntry("{\"name\":\"a\",\"x\":nul}"), "a value is not valid JSON", "nul"},
        {WithEntry("{\"name\":\"a\",\"x\":[1 2]}"), "expected ',' or ']'", "2]"},
        {WithEntry("{\"name\":\"a\",\"x\":{\"k\" 2}}"), "expected ':'", "2}"},
    };
    // Each field of the wrong type.
    for (const char* field :
         {"asize", "dsize", "dev", "ino", "nlink", "uid", "gid", "mode", "mtime", "items"})
        for (const char* value : {"\"12\"", "true", "null", "[1]"})
            cases.push_back({WithEntry("{\"name\":\"a\",\""s + field + "\":" + value + "}"),
                             field + " is not a number"s, value});
    // Numbers, quoted words and cut-short literals such as "nul" and "tru}" must all be refused as
    // not booleans at the value's first byte.
    for (const char* field : {"hlnkc", "read_error", "notreg"})
        for (const char* value : {"1}", "\"true\"", "nul", "tru}"})
            cases.push_back({WithEntry("{\"name\":\"a\",\""s + field + "\":" + value + "}"),
                             field + " is not true or false"s, value});
    // A name and an excluded reason must be strings; a number, null or an array is refused at its
    // start.
    for (const char* value : {"5", "null", "[\"a\"]"}) {
        cases.push_back({WithEntry("{\"name\":"s + value + "}"), "name is not a string", value});
        cases.push_back(
            {WithEntry("{\"name\":\"a\",\"excluded\":"s + value + "}"), "excluded is not a string", value});
    }
    return cases;
}

// Each case is read whole and byte by byte, and both must give the same message and position.
TEST(NcduReaderTest, HostileFilesFailWithWhatAndWhere) {
    for (const auto& c : HostileCases()) {
        for (const std::size_t step : {std::string::npos, std::size_t(1)}) {
            const auto failure = FailureOf(c.text, step);
            ASSERT_TRUE(failure) << c.text;
            const std::string what = failure->what();
            EXPECT_NE(what.find(c.fragment), std::string::npos) << c.text << "\n" << what;
            const std::size_t byte = c.at.empty() ? c.text.size() : c.text.find(c.at);
            ASSERT_NE(byte, std::string::npos) << c.at;
            // lineStart is the last newline before byte; for "ab\ncd" with byte 4 it is 2, so line
            // is 2 and column 4 - 2 = 2.
            const auto lineStart = c.text.rfind('\n', byte == 0 ? 0 : byte - 1);
            const std::size_t line = 1 + std::count(c.text.begin(), c.text.begin() + byte, '\n');
            // With no earlier newline, or at byte 0, the column is byte + 1, since columns count
            // from 1.
            const std::size_t column =
                lineStart == std::string::npos || byte == 0 ? byte + 1 : byte - lineStart;
            EXPECT_EQ(failure->Byte(), byte) << c.text << "\n" << what;
            EXPECT_EQ(failure->Line(), line) << c.text << "\n" << what;
            EXPECT_EQ(failure->Column(), column) << c.text << "\n" << what;
            // The message itself must carry the position as "line L, column C (byte B): ".
            EXPECT_NE(what.find("line " + std::to_string(line) + ", column " + std::to_string(column) +
                                " (byte " + std::to_string(byte) + "): "),
                      std::string::npos)
                << what;
        }
    }
}

// The largest unsigned 64-bit size, the smallest signed 64-bit mtime and the largest 32-bit uid
// are read exactly.
TEST(NcduReaderTest, TheExtremesOfEachNumberAreRead) {
    const auto events = ReadAll(WithEntry("{\"name\":\"a\",\"asize\":18446744073709551615,\"dsize\":0,"
                                          "\"mtime\":-9223372036854775808,\"uid\":4294967295}"));
    // Five events: header, begin "/r", entry "ok", entry "a" and end.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[3],
              "entry 'a' asize=18446744073709551615 dsize=0 uid=4294967295 mtime=-9223372036854775808");
}

// Folders open one inside the other: root, then count levels of "d".
std::string Nested(std::size_t count, bool closed) {
    // Without closing, the text stops inside the deepest folder. count 1 closed gives
    // [1,0,{},[{"name":"/"},[{"name":"d"}]]], where count + 2 brackets close the nested folders,
    // the root and the outer array.
    std::string text = "[1,0,{},[{\"name\":\"/\"}";
    for (std::size_t i = 0; i < count; ++i)
        text += ",[{\"name\":\"d\"}";
    if (closed)
        text += std::string(count + 2, ']');
    return text;
}

TEST(NcduReaderTest, NestingIsBoundedAndNeverRecurses) {
    // At the limit, as deep as tavrin exports: read whole.
    const auto events = ReadAll(Nested(kMaxScanDepth - 1, true));
    EXPECT_EQ(std::count(events.begin(), events.end(), "end"), std::ptrdiff_t{kMaxScanDepth});

    // 100,000 folders deep: stopped at the first level past the limit.
    const std::string deep = Nested(100000, false);
    auto failure = FailureOf(deep);
    ASSERT_TRUE(failure);
    EXPECT_NE(std::string(failure->what()).find("nesting deeper than 65536 levels"), std::string::npos);
    // The unclosed text at the limit has length N; the next ',' is byte N and the '[' opening the
    // first folder too deep is byte N + 1.
    EXPECT_EQ(failure->Byte(), Nested(kMaxScanDepth - 1, false).size() + 1); // its '[' after the ','

    // 100,000 arrays deep in a field no one reads.
    const std::string skipped = WithEntry("{\"name\":\"a\",\"x\":" + std::string(100000, '['));
    failure = FailureOf(skipped);
    ASSERT_TRUE(failure);
    EXPECT_NE(std::string(failure->what()).find("nesting deeper than 4096 levels"), std::string::npos);
}

TEST(NcduReaderTest, AnEndlessStringFailsAfterTheLimitOnly) {
    constexpr std::uint64_t kGigabyte = 1ull << 30;
    const std::string prefix = "[1,0,{},[{\"name\":\"/\"},";
    // A name, a field's name, and a value no one reads.
    for (const std::string& opening : {prefix + "{\"name\":\"", prefix + "{\"", prefix + "{\"x\":\""}) {
        CEndlessSource source(opening, 'a', kGigabyte);
        const auto failure = FailureOf(source);
        ASSERT_TRUE(failure) << opening;
        EXPECT_NE(std::string(failure->what()).find("a string is longer than 65536 bytes"), std::string::npos)
            << failure->what();
        // The error points at the string's opening quote, the last byte of the opening.
        EXPECT_EQ(failure->Byte(), opening.size() - 1);
        // Fewer than 1 MiB delivered shows the reader stops near the limit rather than reading the
        // whole gigabyte.
        EXPECT_LT(source.Delivered(), 1u << 20);
    }
    // Endless digits in a size: stopped at once too.
    for (const char filler : {'0', '9'}) {
        CEndlessSource source(prefix + "{\"name\":\"a\",\"asize\":", filler, kGigabyte);
        const auto failure = FailureOf(source);
        ASSERT_TRUE(failure);
        EXPECT_NE(std::string(failure->what()).find(filler == '0' ? "leading zero" : "larger than"),
                  std::string::npos)
            << failure->what();
        EXPECT_LT(source.Delivered(), 1u << 20);
    }
    // A string exactly at the limit is fine, escapes counted as decoded.
    const std::string value = std::string(65534, 'a') + "\\u00e9";
    const auto events = ReadAll(WithEntry("{\"name\":\"v\",\"x\":\"" + value + "\"}"));
    EXPECT_EQ(events.size(), 5u);
    EXPECT_TRUE(FailureOf(WithEntry("{\"name\":\"v\",\"x\":\"a" + value + "\"}")));
    // The same limit for plain bytes: 65536 are read, 65537 fail.
    EXPECT_EQ(ReadAll(WithEntry("{\"name\":\"v\",\"x\":\"" + std::string(65536, 'b') + "\"}")).size(), 5u);
    EXPECT_TRUE(FailureOf(WithEntry("{\"name\":\"v\",\"x\":\"" + std::string(65537, 'b') + "\"}")));
}

// A row keeps a name's length in 16 bits: a longer name would show as
// another. Names up to the limit are read whole, longer ones refused where
// they stand; the root's name is a path and may be longer.
TEST(NcduReaderTest, ANameIsReadWholeOrRefused) {
    // A name of exactly kMaxNcduNameBytes is passed to the handler whole.
    const std::string longest(kMaxNcduNameBytes, 'n');
    auto events = ReadAll(WithEntry("{\"name\":\"" + longest + "\"}"));
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[3], "entry '" + longest + "'");
    // The root's 60001-byte name is accepted; three events are header, begin and end.
    events = ReadAll("[1,0,{},[{\"name\":\"/" + std::string(60000, 'r') + "\"}]]");
    EXPECT_EQ(events.size(), 3u);
    // One past the limit, and lengths around the 16-bit edge, are all refused with the same
    // message.
    for (const std::size_t length : {kMaxNcduNameBytes + 1, std::size_t{65535}, std::size_t{65536}}) {
        SCOPED_TRACE(length);
        const std::string text = WithEntry("[{\"name\":\"" + std::string(length, 'n') + "\"}]");
        const auto failure = FailureOf(text);
        ASSERT_TRUE(failure);
        EXPECT_NE(std::string(failure->what()).find("a name is longer than 4096 bytes"), std::string::npos)
            << failure->what();
        EXPECT_EQ(failure->Byte(), text.find("\"nnn"));
        EXPECT_EQ(failure->Line(), 4u);
    }
}

// Two entries of one name in one folder are refused where the second
// stands, whatever their kinds and however the names are spelt; one name in
// different folders is no fault.
TEST(NcduReaderTest, ANameGivenTwiceInAFolderIsRefused) {
    struct SCase {
        const char* entries; // after the root's "ok"
        const char* second;  // the second name's text, found last in the file
    };
    // A repeated file, two folders, a folder then a file, a non-ASCII name, and a repeat inside a
    // sub-folder after a nested folder.
    const SCase twice[] = {
        {R"({"name":"ok","asize":1})", R"("ok","asize")"},
        {R"([{"name":"d"}],[{"name":"d","asize":2}])", R"("d","asize")"},
        {R"([{"name":"d"}],{"name":"d","asize":3})", R"("d","asize")"},
        {R"({"name":"é"},{"name":"é","asize":4})", R"("é","asize")"},
        {R"([{"name":"sub"},{"name":"a"},[{"name":"b"}],{"name":"a","asize":5}])", R"("a","asize")"},
    };
    for (const SCase& c : twice) {
        SCOPED_TRACE(c.entries);
        const std::string text = WithEntry(c.entries);
        for (const std::size_t step : {std::string::npos, std::size_t(1)}) {
            const auto failure = FailureOf(text, step);
            ASSERT_TRUE(failure);
            EXPECT_NE(std::string(failure->what()).find("a folder holds two entries of the name "),
                      std::string::npos)
                << failure->what();
            // The second occurrence of the name is the last one in the text, so rfind locates
            // where the error must point.
            EXPECT_EQ(failure->Byte(), text.rfind(c.second));
        }
    }
    // One folder of many names, one of them again at its end.
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += R"({"name":"f)" + std::to_string(i) + R"("},)";
    // 20005 events: header, begin "/r", entry "ok", 20000 entries, "last" and end.
    EXPECT_EQ(ReadAll(WithEntry(many + R"({"name":"last"})")).size(), 20005u);
    // A repeat of a name from the middle of the folder must still be found among the 20000 earlier
    // names.
    const auto failure = FailureOf(WithEntry(many + R"({"name":"f12345","asize":6})"));
    ASSERT_TRUE(failure);
    EXPECT_NE(std::string(failure->what()).find("two entries of the name f12345"), std::string::npos);

    // The same names in different folders, and again after a folder closed.
    const auto events = ReadAll(WithEntry(
        R"([{"name":"sub"},{"name":"ok"},[{"name":"in"},{"name":"ok"},{"name":"x"}],{"name":"x"}],[{"name":"x"},{"name":"ok"}])"));
    // 15 events: the names repeat only across different folders, and "x" reappears as a folder in
    // the root after a nested "x" closed.
    EXPECT_EQ(events.size(), 15u);
}

// A source that throws and a handler that throws both end the read with their own exception type,
// not a format error.
TEST(NcduReaderTest, AFailingSourceOrHandlerStopsTheReading) {
    struct CBrokenSource : INcduSource {
        std::size_t Read(char*, std::size_t) override { throw std::runtime_error("disk gone"); }
    } broken;
    CRecorder recorder;
    EXPECT_THROW(CNcduReader(broken).Read(recorder), std::runtime_error);

    struct CStopper : CRecorder {
        void Entry(const SNcduEntry&) override { throw std::logic_error("enough"); }
    } stopper;
    CTextSource source(kNcdu1);
    EXPECT_THROW(CNcduReader(source).Read(stopper), std::logic_error);
    // Only the header and the root's begin are recorded; the first Entry throws before recording
    // anything.
    EXPECT_EQ(stopper.events.size(), 2u);
}

} // namespace
