/*
 * Exercises the folder-listing command in two ways. In-process runs call RunListCommand with real,
 * canned or failing walkers and disk queries, writing to temporary streams. Program runs fork the
 * built binary with chosen arguments, environment, working folder and standard output. The fixture
 * builds a tree of oddly named files, two folders, two symlinks and two sizes beyond the ten-byte
 * key scale, all stamped with one time, and records in m_entries what each row must show.
 * CheckTextListing and CheckJsonListing compare an output against those entries, using a SizeText
 * written here from the rules rather than the program's own formatter. Later groups cover
 * unreadable and incomplete marks, out-of-memory messages, the terminal progress line, the
 * allocated measure and --largest.
 */
#include "app/ListCommand.h"
#include "TavrinCommand.h"
#include "TempTree.h"
#include "analysis/NameText.h"
#include "analysis/SizeText.h"
#include "app/ImportCommand.h"
#include "platform/DiskSpaceQuery.h"
#include "platform/ParallelWalker.h"
#include "platform/SequentialWalker.h"
#include "resources/Version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Read by RunProgram, which copies the test's own environment into the child's, minus TZ and any
// names it is told to drop.
extern char** environ;

namespace {

// The largest entry, so the JSON checker expects it in the first row; like kPastKeyScale it lies
// beyond the ten-byte key scale, so only the listing's handling of oversized keys can put it ahead
// of "past".
constexpr std::int64_t kTwoTerabytes = std::int64_t{2} << 40;         // 2,199,023,255,552
// 21474836480 / 10 is 2147483648, that is 2^31: below this size the JSON checker expects key =
// size / 10, and from here up a key of at least 2^31.
constexpr std::int64_t kPastKeyScale = std::int64_t{21474836480} + 1; // first size the keys scale
constexpr std::time_t kWhen = 1141722301;                             // 2006-03-07 09:05:01 UTC
// The instant kWhen written in the list's form under TZ=UTC; SetUpTestSuite sets that zone for
// in-process runs, and RunProgram passes it to the child unless m_strZone is changed.
constexpr const char* kWhenText = "07/Mar/2006 09:05:01";
// The form the JSON "mtime" field takes; JsonTimesAreUtcWhateverTheZone checks that it does not
// move with the zone.
constexpr const char* kWhenIso = "2006-03-07T09:05:01Z";

// A size as the list writes it, by the rules: bytes below 1,000, then k and
// M truncated, from 2,000,000,000 on G: the double product size * 1e-9 with
// one decimal, rounded half up on its exact decimal expansion (which printf
// with enough digits gives; printf's own rounding would take a tie to even).
std::string SizeText(std::int64_t size) {
    // Bytes are written as they are: 999 gives "999".
    if (size < 1000)
        return std::to_string(size);
    // Thousands are truncated, not rounded: 1999999 / 1000 is 1999, giving "1999k".
    if (size < 2000000)
        return std::to_string(size / 1000) + "k";
    // 1999999999 / 1000000 is 1999, so "1999M"; only from 2,000,000,000 on does the G form with a
    // decimal start.
    if (size < 2000000000)
        return std::to_string(size / 1000000) + "M";
    // The rounding is decided on this double's exact value: 2250000000 * 1e-9 is exactly 2.25 and
    // rounds up to "2.3G", while 4050000000 * 1e-9 comes out as 4.0499... and gives "4.0G".
    const double value = static_cast<double>(size) * 1e-9;
    char exact[128];
    // Sixty decimals are far more than the tenths and hundredths digits read below; the buffer
    // also holds the ten-digit whole part of the int64 maximum.
    std::snprintf(exact, sizeof exact, "%.60f", value);
    const std::string digits(exact);
    const std::size_t point = digits.find('.');
    std::string whole = digits.substr(0, point);
    // Only the tenths digit is kept. Because the expansion is exact, a hundredths digit of 5 or
    // more means the value is at least halfway, so rounding up there is half up with no hidden
    // tie.
    int tenth = digits[point + 1] - '0';
    // A tenths digit of 9 rounded up becomes 10, which leaves 0 behind and carries into the whole
    // number.
    if (digits[point + 2] >= '5' && ++tenth == 10) {
        tenth = 0;
        // Carry into the whole number, digit by digit.
        std::size_t at = whole.size();
        // Trailing nines turn to zeros as the carry moves left: for 9950000000 the whole part "9"
        // becomes "0" here and then gains a leading 1, giving "10.0G".
        while (at > 0 && whole[at - 1] == '9')
            whole[--at] = '0';
        // Every digit was a nine, so the number grows by one digit, as 999.95 becomes "1000.0G".
        if (at == 0)
            whole.insert(whole.begin(), '1');
        else
            ++whole[at - 1];
    }
    return whole + "." + std::to_string(tenth) + "G";
}

// One row the fixture listing must show, looked up by its escaped name.
struct SEntry {
    std::string name;    // on disk
    std::string escaped; // as listed
    bool isFolder;
    std::int64_t size;       // a folder's is filled in once the cluster is known
    // Stays -1 for non-folders, matching what toInteger(-1) returns when a JSON row has no "items"
    // key.
    std::int64_t items = -1; // a folder's entries at any depth below
};

// Splits on newlines without producing an empty last line for a trailing newline, and gives no
// lines for empty text; a listing of N rows plus its summary therefore yields N + 1.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Splits on every tab and keeps empty fields: "gone\t\t0\t" gives four fields, the second and last
// empty; a line with no tab gives one field.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// Reads the whole file as raw bytes, so escaped names and odd bytes come back unchanged.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Wraps text in single quotes for the shell, turning each embedded quote into '\'' (close, escaped
// quote, reopen), so a path with spaces or quotes reaches the command as a single word.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Whether Python's strict reader takes text as one JSON document.
bool IsValidJson(const std::string& file) {
    // The file is fed to Python's json.load on standard input, and its errors are discarded;
    // std::system gives 0 only when that process exits with 0, that is, when the whole file
    // parses.
    const std::string command =
        "python3 -c 'import json,sys; json.load(sys.stdin)' < " + Quoted(file) + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// What a run produced. The status stays -1 when the run could not be started or the child did not
// exit normally.
struct SRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The summary's parts: total, count, free space, mount point, cluster.
const std::regex kSummary(R"(^(\S+) in (-?\d+) files / (\S+) free on drive (.+)  \[cluster size=(\d+)\]$)");
// A size as SizeText writes it; used for the free-space part of the summary, whose exact value
// cannot be predicted.
const std::regex kSizeTextPattern(R"(^(\d+|\d+k|\d+M|\d+\.\dG)$)");

// Builds the listed tree and the expected rows for each test, and provides the runners and the
// checkers that compare an output against those rows.
class ListCommandTest : public ::testing::Test {
  protected:
    // Set once for the suite so that in-process runs format kWhen as kWhenText; tzset makes the C
    // time functions pick up the changed variable.
    static void SetUpTestSuite() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }

    // Creates the tree on disk and fills m_entries with what each row must show, in the order the
    // expected sizes need.
    void SetUp() override {
        // Read first because the folders' expected sizes are built from it. The two folders imply
        // each file below adds its size plus one cluster: "two" minus "sub" is (4k + 30) - (3k +
        // 10) = k + 20, the cost of its extra 20-byte file.
        m_nCluster = m_tree.ClusterSize();
        const std::int64_t k = m_nCluster;
        // "link" is a symlink whose expected size is 3, the length of its target text "sub"; the
        // names here cover tab, newline, backslash, invalid UTF-8, control bytes, DEL, valid
        // UTF-8, spaces and a double quote, each with the escaped text the list must show.
        m_entries = {
            {"big", "big", false, kTwoTerabytes},
            {"past", "past", false, kPastKeyScale},
            {"sub", "sub", true, 3 * k + 10, 1},
            // A second folder, so that each folder row is seen to carry its own count.
            {"two", "two", true, 4 * k + 30, 2},
            {"empty", "empty", false, 0},
            {"link", "link", false, 3},
            {"tab\tx", "tab\\tx", false, 11},
            {"new\nx", "new\\nx", false, 12},
            {"back\\x", "back\\\\x", false, 13},
            {"\xff\xfe", "\\xFF\\xFE", false, 14},
            {"ctl\x01", "ctl\\x01", false, 15},
            {"del\x7f", "del\\x7F", false, 16},
            {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", false, 17},
            {" two  spaces ", " two  spaces ", false, 18},
            {"quote\"d", "quote\"d", false, 1999},
        };
        m_tree.Folder("sub");
        m_tree.File("sub/inner", 10);
        m_tree.Folder("two");
        m_tree.File("two/one", 10);
        m_tree.File("two/other", 20);
        // The relative target "sub" makes the link's own size 3, and listing through it later
        // shows sub's one entry.
        m_tree.Link("link", "sub");
        // Folders were made above and the link has no data, so every other entry becomes a regular
        // file of exactly its expected size, including the 2 TiB and over-20-GiB ones.
        for (const SEntry& entry : m_entries)
            if (!entry.isFolder && entry.name != "link")
                m_tree.File(entry.name, entry.size);
        // Every row is expected to show kWhenText, so folders and the link are stamped too.
        for (const SEntry& entry : m_entries)
            m_tree.Modified(entry.name, kWhen);
        // The target of "far" lives in the scratch tree, outside the listed one, and holds a
        // single file "far", which PathIsMadeAbsoluteByItsTextAlone expects to see when listing
        // through the link.
        m_scratch.Folder("elsewhere");
        m_scratch.Folder("elsewhere/deep");
        m_scratch.File("elsewhere/deep/far", 1);
        m_tree.Link("far", m_scratch.Path("elsewhere/deep"));
        m_tree.Modified("far", kWhen);
        // Added only now that the target is known: a symlink's expected size is the length of its
        // target path text.
        m_entries.push_back(
            {"far", "far", false, static_cast<std::int64_t>(m_scratch.Path("elsewhere/deep").size())});
    }

    // Finds the expected row by the name as listed; null means the output holds a name the fixture
    // does not have.
    const SEntry* Expected(const std::string& escaped) const {
        for (const SEntry& entry : m_entries)
            if (entry.escaped == escaped)
                return &entry;
        return nullptr;
    }

    // Each row counts its size plus one cluster, so the total is the sum of all sizes plus entries
    // * cluster; both the summary and the JSON "total" are checked against this.
    std::int64_t ExpectedTotal() const {
        std::int64_t total = 0;
        for (const SEntry& entry : m_entries)
            total += entry.size + m_nCluster;
        return total;
    }

    // Asks the same disk query the command uses, so the summary's mount point can be compared as
    // text.
    std::string MountPoint() const { return CDiskSpaceQuery().QueryDisk(m_tree.Root())->mountPoint; }

    // Runs the command in-process with standard output and standard error on separate temporary
    // files; if either file cannot be made, a failure is recorded and the status stays -1.
    SRun List(const std::string& path, bool json, const std::string& currentFolder, IFolderWalker& walker) {
        SRun run;
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        if (!out || !err) {
            ADD_FAILURE() << "tmpfile: " << std::strerror(errno);
            return run;
        }
        // currentFolder is what relative paths are read against; an absolute path does not use it.
        run.status = RunListCommand(path, json, currentFolder, walker, CDiskSpaceQuery(), out, err);
        // Both streams are read back only after the command has returned; closing a tmpfile stream
        // then removes its file.
        run.out = ReadStream(out);
        run.err = ReadStream(err);
        std::fclose(out);
        std::fclose(err);
        return run;
    }

    // Runs the built program with the given arguments in folder (or here),
    // standard output going to stdoutPath (or a file that is read back).
    // Variables named in unset are taken out of its environment.
    SRun RunProgram(const std::vector<std::string>& arguments, const std::string& folder = "",
                    const std::vector<std::string>& unset = {}, const std::string& stdoutPath = "") {
        // By default output goes to the scratch file "stdout", which
        // ProgramListsLikeTheCommandAndWritesValidJson later hands to IsValidJson. A given path
        // such as /dev/full is written to but not read back.
        const std::string outPath = stdoutPath.empty() ? m_scratch.Path("stdout") : stdoutPath;
        const std::string errPath = m_scratch.Path("stderr");
        // The binary's path serves as both argv[0] and the file execve runs.
        std::vector<std::string> texts{TAVRIN_BINARY};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        // The pointers point into texts, which are neither changed nor destroyed before execve, so
        // they stay valid in the child.
        std::vector<char*> argv;
        for (std::string& text : texts)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        // TZ from m_strZone goes first and any inherited TZ is dropped, so a test chooses the zone
        // the program sees; JsonTimesAreUtcWhateverTheZone uses this.
        std::vector<std::string> variables{"TZ=" + m_strZone};
        // Copies each inherited NAME=value except TZ and the names in unset;
        // ProgramListsWithoutADisplay drops the display variables this way.
        for (char** variable = environ; *variable; ++variable) {
            const std::string text = *variable;
            const std::string name = text.substr(0, text.find('='));
            if (name != "TZ" && std::find(unset.begin(), unset.end(), name) == unset.end())
                variables.push_back(text);
        }
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);

        SRun run;
        const pid_t child = ::fork();
        if (child < 0) {
            ADD_FAILURE() << "fork: " << std::strerror(errno);
            return run;
        }
        // In the child: 125 reports that the redirection or the change of folder failed, and 127
        // that execve returned; either becomes a status the case comparison will reject.
        if (child == 0) {
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
                ::_exit(125);
            // The folder is changed only in the child, so the test process keeps its own working
            // folder for later cases.
            if (!folder.empty() && ::chdir(folder.c_str()) != 0)
                ::_exit(125);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        int status = 0;
        // A child that a signal ended counts as a failure and leaves status at -1.
        if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
            ADD_FAILURE() << "tavrin did not exit normally";
            return run;
        }
        run.status = WEXITSTATUS(status);
        // Output sent to a caller's path, such as /dev/full, is not read back.
        if (stdoutPath.empty())
            run.out = ReadFile(outPath);
        run.err = ReadFile(errPath);
        return run;
    }

    // Checks a text listing of the tree against the rules.
    void CheckTextListing(const std::string& out) {
        const std::vector<std::string> lines = Lines(out);
        // A failing ASSERT here ends this helper only; the calling test goes on with its remaining
        // checks.
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), '\n');
        // One row per entry plus the summary; a row that a name's tab or newline split would
        // change this count or the field count below.
        ASSERT_EQ(lines.size(), m_entries.size() + 1);
        std::map<std::string, int> seen;
        // Starts at the maximum so the first row passes the order check whatever its size.
        std::int64_t previous = INT64_MAX;
        for (std::size_t row = 0; row + 1 < lines.size(); ++row) {
            SCOPED_TRACE("row " + std::to_string(row) + ": " + lines[row]);
            const std::vector<std::string> fields = Fields(lines[row]);
            // Name, attribute ("d" for folders), size text, time; an unescaped tab in a name would
            // give more fields.
            ASSERT_EQ(fields.size(), 4u) << "a row holds exactly three tabs";
            const SEntry* entry = Expected(fields[0]);
            ASSERT_NE(entry, nullptr) << "unexpected name text";
            ++seen[fields[0]];
            EXPECT_EQ(fields[1], entry->isFolder ? "d" : "");
            EXPECT_EQ(fields[2], SizeText(entry->size));
            EXPECT_EQ(fields[3], kWhenText);
            // Largest first, as far as the ten-byte keys tell sizes apart.
            EXPECT_LE(entry->size / 10, previous / 10);
            previous = entry->size;
        }
        // With row count equal to entry count, one distinct name per entry means no entry is
        // missing and none appears twice.
        EXPECT_EQ(seen.size(), m_entries.size());

        std::smatch parts;
        ASSERT_TRUE(std::regex_match(lines.back(), parts, kSummary)) << lines.back();
        EXPECT_EQ(parts[1].str(), SizeText(ExpectedTotal()));
        // The count covers every row, folders and links included, not only regular files.
        EXPECT_EQ(parts[2].str(), std::to_string(m_entries.size()));
        // The free space moves with the disk, so only its form is checked.
        EXPECT_TRUE(std::regex_match(parts[3].str(), kSizeTextPattern)) << parts[3].str();
        EXPECT_EQ(parts[4].str(), MountPoint());
        EXPECT_EQ(parts[5].str(), std::to_string(m_nCluster));
    }

    // Checks a JSON listing of the tree against the rules.
    void CheckJsonListing(const std::string& out, const std::string& path) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        ASSERT_TRUE(document.isObject());
        const QJsonObject object = document.object();
        EXPECT_EQ(object.value("path").toString().toStdString(), path);
        EXPECT_EQ(object.value("clusterSize").toInteger(), m_nCluster);
        EXPECT_EQ(object.value("measure").toString().toStdString(), "listing");
        EXPECT_EQ(object.value("total").toInteger(), ExpectedTotal());
        EXPECT_EQ(object.value("count").toInteger(), static_cast<qint64>(m_entries.size()));
        // The -1 default makes a missing key fail instead of passing as 0.
        EXPECT_EQ(object.value("unreadable").toInteger(-1), 0);
        const std::string summary = object.value("summary").toString().toStdString();
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(summary, parts, kSummary)) << summary;
        EXPECT_EQ(parts[1].str(), SizeText(ExpectedTotal()));
        EXPECT_EQ(parts[2].str(), std::to_string(m_entries.size()));
        EXPECT_EQ(parts[4].str(), MountPoint());

        const QJsonArray rows = object.value("rows").toArray();
        ASSERT_EQ(rows.size(), static_cast<qsizetype>(m_entries.size()));
        std::map<std::string, int> seen;
        // The largest key the checker allows, so the first row always passes the order check.
        std::uint64_t previousKey = UINT32_MAX;
        for (const QJsonValue& value : rows) {
            const QJsonObject row = value.toObject();
            const std::string name = row.value("name").toString().toStdString();
            SCOPED_TRACE("row " + name);
            // QJsonObject keeps its keys sorted, so the joined list is a fixed string that also
            // proves no unexpected key is present.
            const QStringList keys = row.keys();
            const SEntry* entry = Expected(name);
            ASSERT_NE(entry, nullptr) << "unexpected name text";
            // A link says so; nothing else in the fixture carries a mark.
            const bool link = name == "link" || name == "far";
            // A folder says how many entries lie below it.
            EXPECT_EQ(keys.join(',').toStdString(),
                      link              ? "attr,key,link,modified,mtime,name,size,sizeText,unreadable"
                      : entry->isFolder ? "attr,items,key,modified,mtime,name,size,sizeText,unreadable"
                                        : "attr,key,modified,mtime,name,size,sizeText,unreadable");
            // For files and links the "items" key is absent, and toInteger(-1) matches the
            // fixture's -1.
            EXPECT_EQ(row.value("items").toInteger(-1), entry->items);
            // A row without "link" reads as false.
            EXPECT_EQ(row.value("link").toBool(), link);
            ++seen[name];
            EXPECT_EQ(row.value("attr").toString().toStdString(), entry->isFolder ? "d" : "");
            EXPECT_EQ(row.value("size").toInteger(), entry->size);
            EXPECT_EQ(row.value("sizeText").toString().toStdString(), SizeText(entry->size));
            EXPECT_EQ(row.value("modified").toString().toStdString(), kWhenText);
            EXPECT_EQ(row.value("mtime").toString().toStdString(), kWhenIso);
            EXPECT_EQ(row.value("unreadable").toInteger(-1), 0);
            const qint64 key = row.value("key").toInteger(-1);
            ASSERT_GE(key, 0);
            ASSERT_LE(key, static_cast<qint64>(UINT32_MAX));
            // Below 2^31 * 10, the key is size / 10: 1999 gives 199, and a file under ten bytes
            // gives 0.
            if (entry->size < 21474836480)
                EXPECT_EQ(key, entry->size / 10);
            else
                EXPECT_GE(key, qint64{1} << 31) << "sizes past the ten-byte scale sort above all others";
            // Keys may tie but never rise down the rows.
            EXPECT_LE(static_cast<std::uint64_t>(key), previousKey) << "largest first";
            previousKey = static_cast<std::uint64_t>(key);
        }
        EXPECT_EQ(seen.size(), m_entries.size());
        // The two largest are told apart although neither fits the ten-byte scale.
        EXPECT_EQ(rows.at(0).toObject().value("name").toString().toStdString(), "big");
        EXPECT_EQ(rows.at(1).toObject().value("name").toString().toStdString(), "past");
    }

    // The tree that is listed; each test starts from a fresh one.
    CTempTree m_tree;
    CTempTree m_scratch;           // outputs and link targets, outside the listed tree
    std::string m_strZone = "UTC"; // the program's TZ
    // Filled from m_tree in SetUp, before any expected size is computed.
    std::int64_t m_nCluster = 0;
    // Expected rows. "far" is pushed last, after the scratch target exists.
    std::vector<SEntry> m_entries;
};

// The sequential and parallel walkers must both give exactly the fixture listing.
TEST_F(ListCommandTest, TextListingHasOneEscapedRowPerEntryThenTheSummary) {
    CSequentialWalker sequential;
    CParallelWalker parallel(2);
    for (IFolderWalker* walker :
         {static_cast<IFolderWalker*>(&sequential), static_cast<IFolderWalker*>(&parallel)}) {
        // The path is absolute, so the "/" current folder is not used.
        const SRun run = List(m_tree.Root(), false, "/", *walker);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        CheckTextListing(run.out);
    }
}

// Rows stand by size and name, not by time: each row shows its own time
// however the times of the rows around it alternate.
TEST_F(ListCommandTest, EveryRowShowsItsOwnTimeWhateverTheRowsAroundIt) {
    CTempTree tree;
    const std::vector<std::pair<std::string, std::time_t>> files = {
        {"a", kWhen}, {"b", kWhen + 1}, {"c", kWhen}, {"d", kWhen + 86400}, {"e", kWhen + 1}, {"f", kWhen}};
    for (const auto& [name, when] : files) {
        tree.File(name, 5);
        tree.Modified(name, when);
    }
    // kWhen + 1 shows as :02, and kWhen + 86400 shows as the same time on the next day.
    const std::vector<std::string> expected = {"07/Mar/2006 09:05:01", "07/Mar/2006 09:05:02",
                                               "07/Mar/2006 09:05:01", "08/Mar/2006 09:05:01",
                                               "07/Mar/2006 09:05:02", "07/Mar/2006 09:05:01"};
    CSequentialWalker walker;
    const SRun run = List(tree.Root(), false, "/", walker);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), files.size() + 1);
    for (std::size_t row = 0; row < files.size(); ++row) {
        const std::vector<std::string> fields = Fields(lines[row]);
        ASSERT_EQ(fields.size(), 4u) << lines[row];
        EXPECT_EQ(fields[0], files[row].first);
        EXPECT_EQ(fields[3], expected[row]) << fields[0];
    }
}

// JSON through the parallel walker: the full check, then the exact form of a few values in the raw
// text.
TEST_F(ListCommandTest, JsonListingCarriesExactSizesKeysAndEscapedNames) {
    CParallelWalker walker(2);
    const SRun run = List(m_tree.Root(), true, "/", walker);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The listed path is the root with a trailing slash added.
    CheckJsonListing(run.out, m_tree.Root() + "/");
    // The name is escaped first and then made a JSON string, so a tab shows
    // as an escaped backslash followed by t.
    EXPECT_NE(run.out.find(R"("tab\\tx")"), std::string::npos);
    // The list writes \xFF as text, and JSON then escapes that backslash again.
    EXPECT_NE(run.out.find(R"("\\xFF\\xFE")"), std::string::npos);
    // The list leaves the double quote as it is; only JSON escapes it.
    EXPECT_NE(run.out.find(R"("quote\"d")"), std::string::npos);
    // The exact byte count appears, not a size text; the space after the colon is part of the
    // output's form.
    EXPECT_NE(run.out.find("\"size\": 2199023255552"), std::string::npos);

    // Written to a file so that Python's strict parser, a second reader independent of Qt,
    // confirms the output is one JSON document.
    std::ofstream(m_scratch.Path("listing.json"), std::ios::binary) << run.out;
    EXPECT_TRUE(IsValidJson(m_scratch.Path("listing.json"))) << run.out;
}

// Each path is joined to its current folder and reduced by its text: "." and ".." segments and
// doubled slashes go away without resolving links.
TEST_F(ListCommandTest, PathIsMadeAbsoluteByItsTextAlone) {
    CSequentialWalker walker;
    const std::string root = m_tree.Root();
    const struct {
        std::string path;
        std::string currentFolder;
        std::string listedPath;
        std::vector<std::string> names; // empty: the tree's own entries
    } cases[] = {
        {"sub/..", root, root + "/", {}},
        {".", root, root + "/", {}},
        {"./", root, root + "/", {}},
        {root + "//sub/./../", "/", root + "/", {}},
        {"sub", root, root + "/sub/", {"inner"}},
        {"../sub", root + "/sub", root + "/sub/", {"inner"}},
        // A link keeps its own name; ".." after it goes back in the text.
        {"link", root, root + "/link/", {"inner"}},
        {root + "/far", "/", root + "/far/", {"far"}},
        {"far/..", root, root + "/", {}},
    };
    // An empty names list means the whole fixture listing must come back; otherwise only the row
    // names are compared.
    for (const auto& item : cases) {
        SCOPED_TRACE(item.path + " in " + item.currentFolder);
        const SRun run = List(item.path, true, item.currentFolder, walker);
        EXPECT_EQ(run.status, 0) << run.err;
        QJsonParseError error{};
        const QJsonObject object =
            QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError);
        EXPECT_EQ(object.value("path").toString().toStdString(), item.listedPath);
        if (item.names.empty()) {
            CheckJsonListing(run.out, item.listedPath);
            continue;
        }
        std::vector<std::string> names;
        for (const QJsonValue& row : object.value("rows").toArray())
            names.push_back(row.toObject().value("name").toString().toStdString());
        EXPECT_EQ(names, item.names);
    }
}

// Nothing of a folder that cannot be listed reaches standard output, not
// even an empty listing's summary: a pipe would take it for the answer.
TEST_F(ListCommandTest, FolderThatCannotBeListedWritesNothingOnOut) {
    CSequentialWalker walker;
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {m_tree.Path("missing"), ENOENT},
        {m_tree.Path("missing/deeper"), ENOENT},
        {m_tree.Path("big"), ENOTDIR},
        {m_tree.Path("loop"), ELOOP},
    };
    // A link that points to itself, made after its path was taken above; opening it gives ELOOP.
    m_tree.Link("loop", "loop");
    for (const auto& item : cases) {
        for (const bool json : {false, true}) {
            // Even with the summary placed apart, the error line is the only thing written to
            // standard error.
            for (const ESummaryPlace place : {ESummaryPlace::WithRows, ESummaryPlace::Apart}) {
                SCOPED_TRACE(item.path + (json ? " json" : " text") +
                             (place == ESummaryPlace::Apart ? " summary apart" : ""));
                SRun run;
                std::FILE* out = std::tmpfile();
                std::FILE* err = std::tmpfile();
                ASSERT_TRUE(out && err);
                // Listing measure and a count of 0, the argument that ListLargest fills with a
                // --largest count, so this is a plain listing.
                run.status = RunListCommand(item.path, json, "/", walker, CDiskSpaceQuery(), out, err,
                                            ESizeMeasure::Listing, 0, place);
                run.out = ReadStream(out);
                run.err = ReadStream(err);
                std::fclose(out);
                std::fclose(err);
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.out, "");
                // The message names the path with a trailing slash and the text of the expected
                // errno; "missing/deeper" gives ENOENT like "missing", and "big", a file, gives
                // ENOTDIR.
                EXPECT_EQ(run.err,
                          "tavrin: cannot list " + item.path + "/: " + std::strerror(item.error) + "\n");
            }
        }
    }
}

// A tmpfs mounted inside the tree is seen from outside as an empty folder of size 0, and listed
// from inside with its own mount point and block size.
TEST_F(ListCommandTest, MountedFilesystemIsAnEmptyFolderOutsideAndItsOwnDriveInside) {
    CTempTree tree;
    tree.Folder("mnt");
    tree.File("file", 5);
    // Mounting needs privileges the test may lack, so the test is skipped rather than failed.
    if (!tree.MountTmpfs("mnt"))
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    tree.File("mnt/inside", 100);
    CParallelWalker walker(2);
    // The canonical path is what the summary must name when the mount itself is listed.
    const std::string mountPoint = std::filesystem::canonical(tree.Path("mnt")).string();

    const SRun outside = List(tree.Root(), true, "/", walker);
    EXPECT_EQ(outside.status, 0) << outside.err;
    const QJsonObject outer = QJsonDocument::fromJson(QByteArray::fromStdString(outside.out)).object();
    std::map<std::string, std::pair<std::string, qint64>> rows;
    for (const QJsonValue& value : outer.value("rows").toArray()) {
        const QJsonObject row = value.toObject();
        rows[row.value("name").toString().toStdString()] = {row.value("attr").toString().toStdString(),
                                                            row.value("size").toInteger(-1)};
    }
    // Only the folder's name shows from outside: the 100-byte file on the other filesystem does
    // not add to its size.
    const std::map<std::string, std::pair<std::string, qint64>> expected = {{"mnt", {"d", 0}},
                                                                            {"file", {"", 5}}};
    EXPECT_EQ(rows, expected);
    // The outer summary names the tree's own drive, not the tmpfs.
    EXPECT_EQ(outer.value("summary").toString().toStdString().find(" free on drive " + mountPoint),
              std::string::npos);

    const SRun inside = List(tree.Path("mnt"), false, "/", walker);
    EXPECT_EQ(inside.status, 0) << inside.err;
    const std::vector<std::string> lines = Lines(inside.out);
    ASSERT_EQ(lines.size(), 2u) << inside.out;
    EXPECT_EQ(Fields(lines[0]).at(0), "inside");
    struct statvfs info {};
    ASSERT_EQ(::statvfs(mountPoint.c_str(), &info), 0);
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(lines[1], parts, kSummary)) << lines[1];
    // The total follows the same rule as ExpectedTotal: 100 bytes plus one cluster, where the
    // tmpfs's f_frsize serves as the cluster.
    EXPECT_EQ(parts[1].str(), SizeText(100 + static_cast<std::int64_t>(info.f_frsize)));
    EXPECT_EQ(parts[4].str(), mountPoint);
    EXPECT_EQ(parts[5].str(), std::to_string(info.f_frsize));
}

// An empty path is rejected with status 2 and one fixed message even when the current folder is
// valid.
TEST_F(ListCommandTest, EmptyPathIsRejectedWithoutOutput) {
    CSequentialWalker walker;
    for (const bool json : {false, true}) {
        const SRun run = List("", json, m_tree.Root(), walker);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "The parameter is incorrect.\n");
    }
}

// Status 0 for success, help and version; 1 when a listing cannot be made; 2 for a bad or missing
// argument. "--help" after "--list" still wins.
TEST_F(ListCommandTest, ProgramExitsWithTheStatusOfWhatHappened) {
    const std::string root = m_tree.Root();
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* inOut; // must appear on standard output; "" for no output at all
        bool errSays;      // whether standard error holds a reason
    } cases[] = {
        {{"--list", root}, 0, " free on drive ", false},
        {{"--list", "--json", root}, 0, "\"rows\": [", false},
        {{"--list", root + "/missing"}, 1, "", true},
        {{"--list", root + "/big"}, 1, "", true},
        {{"--list", ""}, 2, "", true},
        {{"--help"}, 0, "Usage: tavrin", false},
        {{"--list", root, "--help"}, 0, "Usage: tavrin", false},
        {{"--version"}, 0, "tavrin ", false},
        {{"--no-such-option"}, 2, "", true},
        {{"--list"}, 2, "", true},
    };
    for (const auto& item : cases) {
        std::string shown;
        for (const std::string& argument : item.arguments)
            shown += " [" + argument + "]";
        SCOPED_TRACE("tavrin" + shown);
        const SRun run = RunProgram(item.arguments);
        EXPECT_EQ(run.status, item.status) << run.err;
        // An empty inOut means standard output must be empty.
        if (*item.inOut)
            EXPECT_NE(run.out.find(item.inOut), std::string::npos) << run.out;
        else
            EXPECT_EQ(run.out, "");
        // Standard error is non-empty exactly in the cases marked as giving a reason.
        EXPECT_EQ(!run.err.empty(), item.errSays) << run.err;
    }
    // The version line is exact: the program name, the version, a newline.
    EXPECT_EQ(RunProgram({"--version"}).out, std::string("tavrin ") + kTavrinVersion + "\n");
    EXPECT_NE(RunProgram({"--list", ""}).err.find("The parameter is incorrect."), std::string::npos);
}

// The built program must give the same text and JSON listings as the in-process command.
TEST_F(ListCommandTest, ProgramListsLikeTheCommandAndWritesValidJson) {
    const SRun text = RunProgram({"--list", m_tree.Root()});
    EXPECT_EQ(text.status, 0) << text.err;
    CheckTextListing(text.out);

    const SRun json = RunProgram({"--list", "--json", m_tree.Root()});
    EXPECT_EQ(json.status, 0) << json.err;
    CheckJsonListing(json.out, m_tree.Root() + "/");
    // The JSON went to the scratch "stdout" file, which Python then reads.
    EXPECT_TRUE(IsValidJson(m_scratch.Path("stdout"))) << json.out;
}

// RunProgram starts the child in the tree's root, so these relative paths are read against it;
// "link/.." goes back in the text to the root, not to sub's parent.
TEST_F(ListCommandTest, ProgramReadsRelativePathsAgainstItsCurrentFolder) {
    for (const char* path : {"sub/..", ".", "link/.."}) {
        SCOPED_TRACE(path);
        const SRun run = RunProgram({"--list", "--json", path}, m_tree.Root());
        EXPECT_EQ(run.status, 0) << run.err;
        CheckJsonListing(run.out, m_tree.Root() + "/");
    }
    // The path keeps the link's name, and the count is 1, sub's single entry.
    const SRun link = RunProgram({"--list", "--json", "link"}, m_tree.Root());
    EXPECT_EQ(link.status, 0) << link.err;
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(link.out)).object();
    EXPECT_EQ(object.value("path").toString().toStdString(), m_tree.Root() + "/link/");
    EXPECT_EQ(object.value("count").toInteger(), 1);
}

// With the display variables removed, the listing must still run and match.
TEST_F(ListCommandTest, ProgramListsWithoutADisplay) {
    const SRun run =
        RunProgram({"--list", m_tree.Root()}, "", {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    EXPECT_EQ(run.status, 0) << run.err;
    CheckTextListing(run.out);
}

// Every way a --list can fail leaves standard output empty, so that
// `tavrin --list X | wc -l` never counts a listing that is not there.
TEST_F(ListCommandTest, ProgramThatFailsWritesNothingOnStandardOutput) {
    const std::string root = m_tree.Root();
    const std::string scan = m_scratch.Path("scan.json");
    // A valid scan of the tree is exported first, as the older side for the --compare cases.
    ASSERT_EQ(RunProgram({"--export", scan, root}).status, 0);
    const std::string damaged = m_scratch.Path("damaged.json");
    // A scan cut off in the middle of an object, which an import must reject.
    std::ofstream(damaged, std::ios::binary)
        << "[1,2,{\"progname\":\"ncdu\"},\n[{\"name\":\"/x\"},{\"name\":";
    const std::vector<std::vector<std::string>> failures = {
        {root + "/missing"},
        {root + "/big"}, // a file given as the folder
        {"--largest", "3", root + "/missing"},
        {"--import", damaged},
        {"--import", m_scratch.Path("no such scan")},
        {"--largest", "3", "--import", damaged},
        {"--compare", damaged, root},
        {"--compare", scan, root + "/missing"},
        {"--compare", scan, damaged}, // a damaged newer scan
    };
    for (const std::vector<std::string>& failure : failures) {
        for (const char* form : {"", "--json", "--no-summary"}) {
            std::vector<std::string> arguments{"--list"};
            if (*form)
                arguments.push_back(form);
            arguments.insert(arguments.end(), failure.begin(), failure.end());
            std::string shown;
            for (const std::string& argument : arguments)
                shown += " [" + argument + "]";
            SCOPED_TRACE("tavrin" + shown);
            const SRun run = RunProgram(arguments);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            // rfind with a start of 0 checks only the beginning, so this requires standard error
            // to start with "tavrin: ".
            EXPECT_NE(run.err.rfind("tavrin: ", 0), std::string::npos) << run.err;
            // Not even --no-summary may move a summary to standard error when the listing fails.
            EXPECT_EQ(run.err.find("  [cluster size="), std::string::npos)
                << "no summary anywhere: " << run.err;
        }
    }
}

// --no-summary: standard output holds the rows alone, the summary line goes
// to standard error, and together they are the plain listing.
TEST_F(ListCommandTest, NoSummaryLeavesOnlyRowsOnStandardOutput) {
    const std::string root = m_tree.Root();
    const std::string scan = m_scratch.Path("scan.json");
    ASSERT_EQ(RunProgram({"--export", scan, root}).status, 0);
    // Added after the export, so the live tree has one more row than the scan, and --compare
    // reports it as new.
    m_tree.File("added", 5);
    const struct {
        std::vector<std::string> arguments;
        std::size_t fields;     // of each row on standard output
        std::size_t rows;       // of them
        const char* summaryEnd; // how the summary on standard error ends; "" for none
    } cases[] = {
        {{root}, 4, m_entries.size() + 1, "]"},
        {{"--allocated", root}, 4, m_entries.size() + 1, "]"},
        {{"--import", scan}, 4, m_entries.size(), "]"},
        // The added file is new, the rest unchanged.
        {{"--compare", scan, root}, 5, m_entries.size() + 1, " / changed +"},
        // The largest files have no summary line to move.
        {{"--largest", "3", root}, 2, 3, ""},
        {{"--largest", "3", "--import", scan}, 2, 3, ""},
    };
    for (const auto& item : cases) {
        std::vector<std::string> arguments{"--list"};
        arguments.insert(arguments.end(), item.arguments.begin(), item.arguments.end());
        std::vector<std::string> apart = arguments;
        // --no-summary is placed right after --list, where the program must accept it.
        apart.insert(apart.begin() + 1, "--no-summary");
        std::string shown;
        for (const std::string& argument : apart)
            shown += " [" + argument + "]";
        SCOPED_TRACE("tavrin" + shown);
        const SRun plain = RunProgram(arguments);
        const SRun run = RunProgram(apart);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        EXPECT_EQ(lines.size(), item.rows) << run.out;
        for (const std::string& line : lines)
            EXPECT_EQ(Fields(line).size(), item.fields) << line;
        EXPECT_EQ(run.out.find("  [cluster size="), std::string::npos) << run.out;
        if (*item.summaryEnd) {
            ASSERT_FALSE(run.err.empty());
            EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
            EXPECT_NE(run.err.find("  [cluster size="), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(item.summaryEnd), std::string::npos) << run.err;
            // The same rows and the same summary, but for the free space,
            // which may move between the two runs.
            std::vector<std::string> plainLines = Lines(plain.out);
            ASSERT_FALSE(plainLines.empty());
            // The free space is blanked in both summaries before they are compared, since it may
            // change between the two runs.
            const std::regex free(R"( / \S+ free on drive )");
            EXPECT_EQ(std::regex_replace(Lines(run.err).front(), free, " / free on drive "),
                      std::regex_replace(plainLines.back(), free, " / free on drive "));
            // With the summary line removed, the plain run's rows must equal the --no-summary
            // run's output line for line.
            plainLines.pop_back();
            EXPECT_EQ(lines, plainLines);
        } else {
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.out, plain.out);
        }
    }
    // --no-summary is a usage error without --list, with --json and with --export; each gives
    // status 2 and names the offending option.
    const std::vector<std::vector<std::string>> wrong = {
        {"--no-summary", root},                     // the window has no summary to move
        {"--list", "--no-summary", "--json", root}, // the object holds its summary
        {"--export", m_scratch.Path("x"), "--no-summary", root},
    };
    for (const std::vector<std::string>& arguments : wrong) {
        const SRun run = RunProgram(arguments);
        EXPECT_EQ(run.status, 2) << arguments.front();
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(arguments.front() == "--export" ? "--export" : "--no-summary"),
                  std::string::npos)
            << run.err;
    }
}

// "mtime" is UTC whatever the zone the program runs in, beside the local
// "modified" text.
TEST_F(ListCommandTest, JsonTimesAreUtcWhateverTheZone) {
    // POSIX TZ syntax puts this zone nine hours ahead of UTC with no zone file needed, so kWhen's
    // 09:05:01 UTC shows locally as 18:05:01.
    m_strZone = "XST-9"; // nine hours east of UTC, without a zone file
    const SRun run = RunProgram({"--list", "--json", m_tree.Root()});
    ASSERT_EQ(run.status, 0) << run.err;
    const QJsonArray rows =
        QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object().value("rows").toArray();
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(m_entries.size()));
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        EXPECT_EQ(row.value("modified").toString().toStdString(), "07/Mar/2006 18:05:01");
        EXPECT_EQ(row.value("mtime").toString().toStdString(), kWhenIso);
    }
}

// A scan's times come from the file: one outside what ISO 8601's four-digit
// years can say, or none, gives null and never a wrong date.
TEST_F(ListCommandTest, TimesWithoutADateAreNull) {
    // A hand-written scan whose mtimes sit on and just past the edges of four-digit years, at both
    // ends of int64, and missing entirely.
    const std::string scan = m_scratch.Path("times.json");
    std::ofstream(scan, std::ios::binary)
        << "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.19\",\"timestamp\":1700000000},\n"
           "[{\"name\":\"/scan\",\"asize\":4096,\"dsize\":4096,\"mtime\":1141722301},\n"
           "{\"name\":\"when\",\"asize\":1,\"dsize\":4096,\"mtime\":1141722301},\n"
           "{\"name\":\"epoch\",\"asize\":2,\"dsize\":4096,\"mtime\":0},\n"
           "{\"name\":\"before\",\"asize\":3,\"dsize\":4096,\"mtime\":-1},\n"
           "{\"name\":\"first\",\"asize\":4,\"dsize\":4096,\"mtime\":-62167219200},\n"
           "{\"name\":\"too early\",\"asize\":5,\"dsize\":4096,\"mtime\":-62167219201},\n"
           "{\"name\":\"last\",\"asize\":6,\"dsize\":4096,\"mtime\":253402300799},\n"
           "{\"name\":\"too late\",\"asize\":7,\"dsize\":4096,\"mtime\":253402300800},\n"
           "{\"name\":\"largest\",\"asize\":8,\"dsize\":4096,\"mtime\":9223372036854775807},\n"
           "{\"name\":\"smallest\",\"asize\":9,\"dsize\":4096,\"mtime\":-9223372036854775808},\n"
           "{\"name\":\"none\",\"asize\":10,\"dsize\":4096}\n"
           "]]\n";
    const SRun run = RunProgram({"--list", "--json", "--import", scan});
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, std::string> times;
    for (const QJsonValue& value :
         QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object().value("rows").toArray()) {
        const QJsonObject row = value.toObject();
        // Every row has an "mtime" key, null included; a missing key would fail here.
        ASSERT_TRUE(row.contains("mtime")) << "every row has the key";
        const QJsonValue mtime = row.value("mtime");
        // Each time is recorded as "null", its string, or "not a string", so a number in the field
        // would show up in the comparison.
        times[row.value("name").toString().toStdString()] = mtime.isNull() ? "null"
                                                            : mtime.isString()
                                                                ? mtime.toString().toStdString()
                                                                : "not a string";
    }
    const std::map<std::string, std::string> expected = {
        {"when", kWhenIso},
        {"epoch", "1970-01-01T00:00:00Z"},
        {"before", "1969-12-31T23:59:59Z"},
        {"first", "0000-01-01T00:00:00Z"},
        {"too early", "null"},
        {"last", "9999-12-31T23:59:59Z"},
        {"too late", "null"},
        {"largest", "null"},
        {"smallest", "null"},
        {"none", "null"},
    };
    EXPECT_EQ(times, expected);
}

// Writes to /dev/full fail, so both forms must end with status 1 and a reason on standard error.
TEST_F(ListCommandTest, ProgramReportsAListingItCannotWrite) {
    for (const char* form : {"--list", "--json"}) {
        SCOPED_TRACE(form);
        std::vector<std::string> arguments{"--list", m_tree.Root()};
        if (std::string(form) == "--json")
            arguments.insert(arguments.begin() + 1, "--json");
        const SRun run = RunProgram(arguments, "", {}, "/dev/full");
        EXPECT_EQ(run.status, 1);
        EXPECT_FALSE(run.err.empty());
    }
}

} // namespace

namespace {

// The rules' helper above and the program's FormatSize agree on the cases
// where rounding is easy to get wrong.
TEST(ListSizeTextTest, HelperAgreesWithFormatSize) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {999, "999"},
        {1000, "1k"},
        {1999999, "1999k"},
        {2000000, "2M"},
        {1999999999, "1999M"},
        {2000000000, "2.0G"},
        {2049999999, "2.0G"},
        {2050000000, "2.1G"},
        {2250000000, "2.3G"}, // the product is exactly 2.25: half up
        {4050000000, "4.0G"}, // the product is 4.0499...: down
        {4150000000, "4.2G"},
        {9949999999, "9.9G"},
        {9950000000, "10.0G"}, // the carry reaches the whole number
        {999950000000, "1000.0G"},
        {1234567890123, "1234.6G"},
        {kTwoTerabytes, "2199.0G"},
        {std::numeric_limits<std::int64_t>::max(), "9223372036.9G"},
    };
    for (const auto& [size, text] : cases) {
        EXPECT_EQ(SizeText(size), text) << size;
        EXPECT_EQ(FormatSize(static_cast<TByteCount>(size)), text) << size;
    }
}

// Hands out a canned listing.
class CCannedWalker : public IFolderWalker {
  public:
    SFolderListing m_listing;
    TByteCount FolderSizeOnDisk(const std::string&, const SWalkControl&) override { return 0; }
    SFolderListing ListFolder(const std::string&, const SWalkControl&) override { return m_listing; }
};

// Reports one fixed disk for any path; the summaries below show its values as cluster size=1000
// and 5k free.
class CCannedDisk : public IDiskQuery {
  public:
    std::optional<SDiskSpace> QueryDisk(const std::string&) const override {
        return SDiskSpace{1000, 5000, m_strMountPoint};
    }
    std::string m_strMountPoint = "/";
};

struct SCapture {
    int status = -1;
    std::string out;
    std::string err;
};

// Lists the fixed path "/canned" with "/" as the current folder and captures both streams.
SCapture ListCanned(IFolderWalker& walker, bool json, const IDiskQuery& disk = CCannedDisk()) {
    SCapture capture;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    capture.status = RunListCommand("/canned", json, "/", walker, disk, out, err);
    capture.out = ReadStream(out);
    capture.err = ReadStream(err);
    std::fclose(out);
    std::fclose(err);
    return capture;
}

// What could not be read is carried per row and in total, and said once on
// standard error; an entry without a known time shows none.
TEST(ListMarksTest, UnreadableCountsAndUnknownTimes) {
    CCannedWalker walker;
    walker.m_listing.listed = true;
    SFolderEntry& deep = walker.m_listing.Add("deep");
    deep.isFolder = true;
    deep.size = 5000;
    deep.unreadable = 3;
    deep.hasModified = true;
    deep.modified = kWhen;
    SFolderEntry& gone = walker.m_listing.Add("gone");
    gone.unreadable = 1;

    const SCapture text = ListCanned(walker, false);
    EXPECT_EQ(text.status, 0);
    // "gone" has no known time, so its last field is empty.
    EXPECT_EQ(text.out, std::string("deep\td\t5k\t") + kWhenText + "\ngone\t\t0\t\n" +
                            "7k in 2 files / 5k free on drive /  [cluster size=1000]\n");
    EXPECT_EQ(text.err, "4 entries below could not be read in full; what they hold is not counted\n");

    const SCapture json = ListCanned(walker, true);
    EXPECT_EQ(json.status, 0);
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    EXPECT_EQ(object.value("unreadable").toInteger(-1), 4);
    const QJsonArray rows = object.value("rows").toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).toObject().value("unreadable").toInteger(-1), 3);
    EXPECT_EQ(rows.at(1).toObject().value("unreadable").toInteger(-1), 1);
    EXPECT_EQ(rows.at(1).toObject().value("modified").toString().toStdString(), "");
    EXPECT_EQ(rows.at(0).toObject().value("modified").toString().toStdString(), kWhenText);

    // The line switches to the singular for a count of one.
    EXPECT_EQ(UnreadableLine(1), "1 entry below could not be read in full; what it holds is not counted");
    EXPECT_EQ(UnreadableLine(2), "2 entries below could not be read in full; what they hold is not counted");
}

// Run in an unprivileged child: returns 0 when the one expected line appears on standard error, 10
// when the temporary files cannot be made, and 11 for any other text.
int ListFolderOfFilesWithoutStatus(const std::string& root) {
    CSequentialWalker walker;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (!out || !err)
        return 10;
    RunListCommand(root, false, "/", walker, CDiskSpaceQuery(), out, err);
    const std::string text = ReadStream(err);
    std::fclose(out);
    std::fclose(err);
    return text == "3 entries below could not be read in full; what they hold is not counted\n" ? 0 : 11;
}

// A folder that can be read but not searched: its three files are listed,
// their status cannot be read. The line says so without calling them folders.
TEST(ListMarksTest, FilesWithoutStatusAreNotCalledFolders) {
    CTempTree tree;
    tree.Folder("locked");
    for (const char* name : {"a", "b", "c"})
        tree.File(std::string("locked/") + name, 10);
    tree.Mode("locked", 0444);
    EXPECT_EQ(RunUnprivileged(tree.Root(), ListFolderOfFilesWithoutStatus), 0)
        << "11: the line is not the one expected; 126/-1: the unprivileged child could not run";
}

// A mount point with odd bytes is escaped once in the summary, as names are,
// in the text and in the JSON alike.
TEST(ListMarksTest, TheMountPointIsEscapedOnce) {
    CCannedWalker walker;
    walker.m_listing.listed = true;
    CCannedDisk disk;
    disk.m_strMountPoint = "/mnt/back\\slash\nline caf\xe9";
    const std::string summary =
        "0 in 0 files / 5k free on drive /mnt/back\\\\slash\\nline caf\\xE9  [cluster size=1000]";
    EXPECT_EQ(ListCanned(walker, false, disk).out, summary + "\n");
    const QJsonObject object =
        QJsonDocument::fromJson(QByteArray::fromStdString(ListCanned(walker, true, disk).out)).object();
    // The JSON summary holds the same once-escaped text; JSON's own escaping is undone by the
    // parser.
    EXPECT_EQ(object.value("summary").toString().toStdString(), summary);
}

// Nothing of a walk that could not go on is shown, not even its empty
// summary; the status says it failed.
TEST(ListMarksTest, WalkThatCannotGoOnFails) {
    CCannedWalker walker;
    walker.m_listing.listed = true;
    walker.m_listing.walkError = EMFILE;
    walker.m_listing.Add("partial").size = 77;
    const SCapture text = ListCanned(walker, false);
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "");
    EXPECT_NE(text.err.find(std::strerror(EMFILE)), std::string::npos) << text.err;
}

// Sizes past 64 bits are written with every digit.
TEST(ListMarksTest, HugeSumsAreExact) {
    CCannedWalker walker;
    walker.m_listing.listed = true;
    for (const char* name : {"a", "b", "c"})
        walker.m_listing.Add(name).size = TByteCount{std::numeric_limits<std::int64_t>::max()};
    const SCapture json = ListCanned(walker, true);
    EXPECT_EQ(json.status, 0);
    const TByteCount total = TByteCount{std::numeric_limits<std::int64_t>::max()} * 3 + 3000;
    EXPECT_NE(json.out.find("\"total\": " + ToDecimal(total) + ","), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"size\": 9223372036854775807,"), std::string::npos);
    EXPECT_NE(json.out.find(FormatSize(total) + " in 3 files"), std::string::npos);
}

} // namespace

namespace {

// Reads until end of file or an error, retrying reads cut short by a signal.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return text; // end, or EIO once the terminal's other side is closed
        }
    }
}

// Returns the exit status, or -1 when the child did not exit normally.
int WaitFor(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Runs tavrin with arguments in a working folder that is removed before it
// starts; returns its status, standard output and standard error.
SRun RunInRemovedFolder(const std::vector<std::string>& arguments) {
    CTempTree tree;
    tree.Folder("cwd");
    int out[2];
    int err[2];
    SRun run;
    if (::pipe(out) != 0 || ::pipe(err) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return run;
    }
    const std::string folder = tree.Path("cwd");
    // The command is built before fork, so the child only has to redirect and call Exec.
    CTavrinCommand command(arguments);
    const pid_t child = ::fork();
    if (child == 0) {
        // rmdir succeeds on the now-empty folder the child stands in; 125 reports that any of
        // these steps failed.
        if (::chdir(folder.c_str()) != 0 || ::rmdir(folder.c_str()) != 0 || ::dup2(out[1], 1) < 0 ||
            ::dup2(err[1], 2) < 0)
            ::_exit(125);
        command.Exec();
    }
    ::close(out[1]);
    ::close(err[1]);
    run.out = ReadAll(out[0]); // small outputs: the pipes' buffers hold them both
    run.err = ReadAll(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    // Waited for only after both pipes have hit end of file, which happens once the child's write
    // ends are closed.
    run.status = WaitFor(child);
    return run;
}

// A relative path needs the current folder; when it has been removed tavrin
// says so instead of listing a folder the user did not name. An absolute
// path does not need it.
TEST(ListCurrentFolderTest, RemovedWorkingFolder) {
    for (const char* path : {".", "sub/..", "x"}) {
        SCOPED_TRACE(path);
        const SRun run = RunInRemovedFolder({"--list", path});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  std::string("tavrin: cannot tell the current folder: ") + std::strerror(ENOENT) + "\n");
    }
    CTempTree listed;
    listed.File("only", 5);
    const SRun run = RunInRemovedFolder({"--list", listed.Root()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Fields(Lines(run.out).at(0)).at(0), "only");
}

// Run as a user who may not read the folder: the program says why on
// standard error and writes nothing on standard output, in every form.
int ListUnreadableFolder(const std::string& root) {
    const std::string locked = root + "/locked";
    int code = 20;
    for (const char* form : {"", "--json", "--no-summary"}) {
        ++code;
        std::vector<std::string> arguments{"--list"};
        if (*form)
            arguments.push_back(form);
        arguments.push_back(locked);
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0)
            return 10;
        // The command is built before fork, so the child only has to redirect and call Exec.
        CTavrinCommand command(arguments);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0)
                ::_exit(125);
            command.Exec();
        }
        ::close(out[1]);
        ::close(err[1]);
        const std::string outText = ReadAll(out[0]);
        const std::string errText = ReadAll(err[0]);
        ::close(out[0]);
        ::close(err[0]);
        if (WaitFor(child) != 1 || !outText.empty() ||
            errText != "tavrin: cannot list " + locked + "/: " + std::strerror(EACCES) + "\n")
            return code;
    }
    return 0;
}

TEST(ListUnreadableTest, FolderThatMayNotBeReadWritesNothingOnStandardOutput) {
    CTempTree tree;
    tree.Folder("locked");
    tree.File("locked/inside", 10);
    // With mode 0 the unprivileged user can neither read nor search the folder, so opening it
    // gives EACCES.
    tree.Mode("locked", 0);
    EXPECT_EQ(RunUnprivileged(tree.Root(), ListUnreadableFolder), 0)
        << "21, 22, 23: the text, JSON or --no-summary run went wrong; 126/-1: the unprivileged child "
           "could not run";
}

// Standard error as a pipe: not a terminal, so no progress line at all.
TEST(ListProgressTest, NoProgressWhenStandardErrorIsNotATerminal) {
    CTempTree tree;
    tree.File("a", 1);
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    CTempTree scratch;
    const std::string outPath = scratch.Path("out");
    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(err[1], 2) < 0)
            ::_exit(125);
        ::execl(TAVRIN_BINARY, TAVRIN_BINARY, "--list", tree.Root().c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(err[1]);
    const std::string errText = ReadAll(err[0]);
    ::close(err[0]);
    EXPECT_EQ(WaitFor(child), 0);
    EXPECT_EQ(errText, "");
    const std::string out = ReadFile(outPath);
    EXPECT_EQ(Fields(Lines(out).at(0)).at(0), "a");
}

// Standard error on a terminal: the progress line is shown, then erased
// before the listing is written, and the listing itself stays clean.
TEST(ListProgressTest, ProgressLineOnATerminalIsErased) {
    CTempTree tree;
    tree.File("a", 1);
    CTempTree scratch;
    const std::string outPath = scratch.Path("out");
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::dup2(out, 1) < 0)
            ::_exit(125);
        ::execl(TAVRIN_BINARY, TAVRIN_BINARY, "--list", tree.Root().c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // ReadAll stops on EIO once the child has closed its end of the terminal.
    const std::string terminal = ReadAll(master);
    ::close(master);
    EXPECT_EQ(WaitFor(child), 0);
    const std::string out = ReadFile(outPath);

    // One or more progress updates, each starting with a carriage return, then a carriage return
    // and the erase-to-end-of-line sequence, and nothing else.
    const std::regex shown(R"(^(\r\d+ entries counted)+\r\x1B\[K$)");
    EXPECT_TRUE(std::regex_match(terminal, shown)) << terminal;
    EXPECT_EQ(out.find("entries counted"), std::string::npos);
    EXPECT_EQ(Fields(Lines(out).at(0)).at(0), "a");
}

} // namespace

namespace {

// The allocated measure is du's: a sparse file counts what it occupies, two
// names of one file count once, a folder counts its own blocks.
TEST_F(ListCommandTest, AllocatedTotalsAreWhatDuCounts) {
    CTempTree tree;
    tree.Folder("sub");
    // A 50 GiB length with, as the row check below expects, far less actually allocated.
    tree.File("sub/sparse", std::int64_t{50} << 30);
    {
        std::FILE* data = std::fopen(tree.Path("sub/data").c_str(), "w");
        ASSERT_NE(data, nullptr);
        // 300,000 bytes of real data, so blocks are allocated.
        const std::string bytes(300000, 'x');
        std::fwrite(bytes.data(), 1, bytes.size(), data);
        std::fclose(data);
    }
    // A second name for sub/data at the top level, which the allocated total must count only once.
    ASSERT_EQ(::link(tree.Path("sub/data").c_str(), tree.Path("again").c_str()), 0);
    // du prints the tree's total in bytes; the test is skipped when du cannot be run or its output
    // cannot be read.
    std::FILE* du = ::popen(("du -sB1 '" + tree.Root() + "' 2>/dev/null").c_str(), "r");
    ASSERT_NE(du, nullptr);
    unsigned long long expected = 0;
    const bool read = std::fscanf(du, "%llu", &expected) == 1;
    if (::pclose(du) != 0 || !read)
        GTEST_SKIP() << "du cannot be run here";

    const SRun run = RunProgram({"--list", "--json", "--allocated", tree.Root()});
    ASSERT_EQ(run.status, 0) << run.err;
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    EXPECT_EQ(object.value("measure").toString().toStdString(), "allocated");
    EXPECT_EQ(static_cast<unsigned long long>(object.value("total").toInteger()), expected);
    // The root holds two entries, "sub" and "again".
    EXPECT_NE(object.value("summary").toString().indexOf(" allocated in 2 files"), -1);
    for (const QJsonValue& value : object.value("rows").toArray()) {
        const QJsonObject row = value.toObject();
        // Under 50G: the sparse file's room is what it occupies.
        EXPECT_LT(row.value("size").toInteger(), qint64{1} << 30)
            << row.value("name").toString().toStdString();
        if (row.value("name").toString() == "again") {
            EXPECT_TRUE(row.value("hardLinks").toBool());
        }
    }
}

} // namespace

// --list --largest N, against a sort of the fixture's files made here.
namespace {

// What one --largest run produced.
struct SLargestRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the command in-process with the parallel walker, a count and a measure; count is the
// --largest limit.
SLargestRun ListLargest(const std::string& path, std::size_t count, bool json, ESizeMeasure measure) {
    SLargestRun run;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (!out || !err) {
        ADD_FAILURE() << "tmpfile: " << std::strerror(errno);
        return run;
    }
    CParallelWalker walker(2);
    run.status = RunListCommand(path, json, "/", walker, CDiskSpaceQuery(), out, err, measure, count);
    run.out = ReadStream(out);
    run.err = ReadStream(err);
    std::fclose(out);
    std::fclose(err);
    return run;
}

// Every regular file below root (links, FIFOs and folders are no files), as
// lstat sizes it, sorted largest first and then by the bytes of the path,
// cut at count: the lines --largest must write.
std::vector<std::string> ExpectedLargest(const std::string& root, std::size_t count, ESizeMeasure measure) {
    std::vector<std::pair<std::uint64_t, std::string>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        const std::uint64_t size = measure == ESizeMeasure::Listing
                                       ? static_cast<std::uint64_t>(status.st_size)
                                       : static_cast<std::uint64_t>(status.st_blocks) * 512;
        files.emplace_back(size, entry.path().string().substr(root.size() + 1));
    }
    // Ties on size are broken by comparing path bytes: std::string compares char as unsigned char,
    // so "\xff\xfe" sorts after ASCII.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<std::string> lines;
    // Each line is the size text, a tab, then the escaped relative path, stopping at count.
    for (std::size_t i = 0; i < files.size() && i < count; ++i)
        lines.push_back(FormatSize(files[i].first) + "\t" + EscapeName(files[i].second));
    return lines;
}

TEST(ListLargestTest, LinesAreTheFixturesFilesSortedAndCut) {
    // The five 700-byte files sort as "a b/x", "a.b", "a/w", "a/x/y", "tab\there". With a count of
    // 4, the output is big, written, "a b/x", "a.b", so the cut falls inside the tie.
    CTempTree tree;
    // Ties across folders ("a b/x", "a.b", "a/x" order by ' ' < '.' < '/'),
    // odd names, a link and a FIFO larger than any file, and data on disk
    // for the allocated measure.
    tree.Folder("a");
    tree.Folder("a/x");
    tree.Folder("a b");
    tree.Folder("deep");
    tree.Folder("deep/er");
    tree.Folder("empty");
    tree.File("a/x/y", 700);
    tree.File("a b/x", 700);
    tree.File("a.b", 700);
    tree.File("a/w", 700);
    tree.File("tab\there", 700);
    tree.File("a/\xff\xfe", 9);
    tree.File("deep/er/big", 5'000'000);
    tree.File("zero", 0);
    tree.Link("link", "deep/er/big");
    // A FIFO, like the symlink above, must be left out of the files even though it is in the tree.
    tree.Fifo("fifo");
    {
        // 10,000 bytes actually written, so this file also has blocks for the allocated case.
        std::ofstream data(tree.Path("deep/written"), std::ios::binary);
        data << std::string(10000, 'x');
    }
    const struct {
        const char* name;
        std::string folder;
        std::size_t count;
        ESizeMeasure measure;
    } cases[] = {
        {"cut inside the ties", tree.Root(), 4, ESizeMeasure::Listing},
        {"more asked than there are", tree.Root(), 100, ESizeMeasure::Listing},
        {"one", tree.Root(), 1, ESizeMeasure::Listing},
        {"a folder below", tree.Path("a"), 100, ESizeMeasure::Listing},
        {"an empty folder", tree.Path("empty"), 100, ESizeMeasure::Listing},
        {"allocated", tree.Root(), 100, ESizeMeasure::Allocated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SLargestRun run = ListLargest(c.folder, c.count, false, c.measure);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(Lines(run.out), ExpectedLargest(c.folder, c.count, c.measure));
    }
    // Without the FIFO and the link, the count is that of the files.
    EXPECT_EQ(Lines(ListLargest(tree.Root(), 100, false, ESizeMeasure::Listing).out).size(), 9u);

    // JSON: the same files, exact sizes, escaped paths.
    const SLargestRun json = ListLargest(tree.Root(), 2, true, ESizeMeasure::Listing);
    EXPECT_EQ(json.status, 0);
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out;
    const QJsonObject object = document.object();
    EXPECT_EQ(object["measure"].toString(), "listing");
    EXPECT_EQ(object["count"].toInt(), 2);
    const QJsonArray files = object["files"].toArray();
    ASSERT_EQ(files.size(), 2);
    // The JSON path is relative to the listed folder, and the size is exact next to its text.
    EXPECT_EQ(files[0].toObject()["path"].toString(), "deep/er/big");
    EXPECT_EQ(files[0].toObject()["size"].toInteger(), 5'000'000);
    EXPECT_EQ(files[0].toObject()["sizeText"].toString(), "5M");
    EXPECT_EQ(files[1].toObject()["path"].toString(), "deep/written");
}

// Runs through the shell: a count of 0 is a usage error with status 2 and nothing on output, and 3
// lists the single 5-byte file.
TEST(ListLargestTest, ProgramRejectsABadCountAndListsAGoodOne) {
    CTempTree tree;
    CTempTree scratch;
    tree.File("f", 5);
    const std::string out = scratch.Path("out");
    const std::string err = scratch.Path("err");
    const auto run = [&](const std::string& arguments) {
        const std::string command =
            std::string(TAVRIN_BINARY) + " " + arguments + " >" + Quoted(out) + " 2>" + Quoted(err);
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("--list --largest 0 " + Quoted(tree.Root())), 2);
    EXPECT_EQ(ReadFile(out), "");
    EXPECT_NE(ReadFile(err).find("--largest takes a number from 1 to 100000, not '0'"), std::string::npos)
        << ReadFile(err);
    EXPECT_EQ(run("--list --largest 3 " + Quoted(tree.Root())), 0);
    EXPECT_EQ(ReadFile(out), "5\tf\n");
}

} // namespace

namespace {

// Hands out text, then fails as an allocation that cannot be had.
class COutOfMemorySource : public INcduSource {
  public:
    explicit COutOfMemorySource(std::string text) : m_text(std::move(text)) {}
    std::size_t Read(char* buffer, std::size_t size) override {
        if (m_at == m_text.size())
            throw std::bad_alloc();
        const std::size_t n = std::min(size, m_text.size() - m_at);
        std::memcpy(buffer, m_text.data() + m_at, n);
        m_at += n;
        return n;
    }

  private:
    std::string m_text;
    std::size_t m_at = 0;
};

// Memory that runs out while a scan is read is said as such, with how far
// into the file the reading came, and nothing is listed.
TEST(OutOfMemoryTest, ReadingAScanSaysHowFarTheReadingCame) {
    // One root entry followed by 5000 file entries; the source only throws after handing out all
    // of this, so the message must report text.size() bytes.
    std::string text = "[1,2,{\"progname\":\"test\"},\n[{\"name\":\"/srv\"}";
    for (int i = 0; i < 5000; ++i)
        text += ",\n{\"name\":\"f" + std::to_string(i) + "\",\"asize\":1}";
    COutOfMemorySource source(text);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    EXPECT_EQ(RunImportListCommand(source, "big.json", false, ESizeMeasure::Listing, 0, out, err), 1);
    EXPECT_EQ(ReadStream(out), "");
    EXPECT_EQ(ReadStream(err), "tavrin: out of memory while reading big.json after " +
                                   std::to_string(text.size()) +
                                   " bytes of it (at least 4096 entries); nothing was listed\n");
    std::fclose(out);
    std::fclose(err);
}

// A walk that runs out of memory.
class COutOfMemoryWalker : public IFolderWalker {
  public:
    // Both calls throw, so the walk fails on its first step.
    TByteCount FolderSizeOnDisk(const std::string&, const SWalkControl&) override { throw std::bad_alloc(); }
    SFolderListing ListFolder(const std::string&, const SWalkControl&) override { throw std::bad_alloc(); }
};

TEST(OutOfMemoryTest, AWalkSaysWhatItWasWalking) {
    COutOfMemoryWalker walker;
    const SCapture capture = ListCanned(walker, false);
    EXPECT_EQ(capture.status, 1);
    EXPECT_EQ(capture.out, "");
    EXPECT_EQ(capture.err, "tavrin: out of memory while walking /canned; nothing was listed\n");
}

// A walker stopped after the listed folder's entries: "cut" was not walked
// to its end.
class CStoppedWalker : public IFolderWalker {
  public:
    TByteCount FolderSizeOnDisk(const std::string&, const SWalkControl&) override { return 0; }
    SFolderListing ListFolder(const std::string&, const SWalkControl&) override {
        SFolderListing listing;
        listing.listed = true;
        listing.cancelled = true;
        listing.Add("kept").size = 10;
        SFolderEntry& cut = listing.Add("cut");
        cut.isFolder = true;
        cut.size = 20;
        cut.complete = false;
        return listing;
    }
};

// A stopped walk's listing names every entry, the one cut short marked "?"
// in the text and the JSON, and its summary counts such rows.
TEST(ListCommandStoppedTest, EveryEntryIsListedAndTheIncompleteAreMarked) {
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        ASSERT_TRUE(out && err);
        CStoppedWalker walker;
        RunListCommand("/somewhere", json, "/", walker, CDiskSpaceQuery(), out, err);
        const std::string text = ReadStream(out);
        std::fclose(out);
        std::fclose(err);
        if (!json) {
            // "cut" is listed first because its size of 20 exceeds kept's 10; its attribute "d?"
            // marks a folder whose walk did not finish.
            EXPECT_EQ(text.rfind("cut\td?\t", 0), 0u) << text;
            EXPECT_NE(text.find("\nkept\t\t"), std::string::npos) << text;
            EXPECT_NE(text.find(" in 2 files (1 row incomplete: the walk was stopped) / "), std::string::npos)
                << text;
            continue;
        }
        QJsonParseError error{};
        const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << text;
        EXPECT_EQ(object["incomplete"].toInt(), 1);
        const QJsonArray rows = object["rows"].toArray();
        ASSERT_EQ(rows.size(), 2);
        EXPECT_EQ(rows[0].toObject()["attr"].toString(), "d?");
        EXPECT_TRUE(rows[0].toObject()["incomplete"].toBool());
        EXPECT_EQ(rows[1].toObject()["attr"].toString(), "");
        // Only the incomplete row carries the "incomplete" key.
        EXPECT_FALSE(rows[1].toObject().contains("incomplete"));
    }
}

} // namespace
