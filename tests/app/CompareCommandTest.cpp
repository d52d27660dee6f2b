/*
 * Tests the comparison of a folder with an older export of it, both through RunCompareListCommand
 * in process and through the built program. The fixture fills a temporary tree, exports it with
 * ExportInProcess, then grows, shrinks, removes and adds entries and turns a file into a folder.
 * Its helpers work out the exact signed change each row, gone entry and total must show. Compare
 * points standard output and error at temporary files and reads them back after the command
 * returns. RunProgram does the same through a shell into a scratch folder.
 */
#include "app/CompareCommand.h"
#include "ExportInProcess.h"
#include "TempTree.h"
#include "analysis/SizeText.h"
#include "analysis/TimeText.h"
#include "app/ExportCommand.h"
#include "platform/DiskSpaceQuery.h"
#include "platform/ParallelWalker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// What one run left behind: the exit status, and everything written to standard output and
// standard error. The status stays -1 when no run set it or the program did not exit normally.
struct SRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Splits at every separator and keeps empty parts, so text ending in a newline yields an empty
// last part. For example, "a\nb\n" gives "a", "b" and "". The line-count checks rely on that final
// empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// Wraps text in single quotes for a POSIX shell, writing each quote inside as '\'' because nothing
// within single quotes is special. For example, it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs the command in this process on a two-thread walker, with temporary files standing in for
// standard output and error, then reads both back once it has returned. If either file cannot be
// made, the test fails and the run keeps status -1.
SRun Compare(const std::string& oldFile, const std::string& path, bool json,
             ESizeMeasure measure = ESizeMeasure::Listing) {
    SRun run;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (!out || !err) {
        ADD_FAILURE() << "tmpfile: " << std::strerror(errno);
        return run;
    }
    CParallelWalker walker(2);
    run.status =
        RunCompareListCommand(oldFile, path, json, "/", walker, CDiskSpaceQuery(), out, err, measure);
    run.out = ReadStream(out);
    run.err = ReadStream(err);
    std::fclose(out);
    std::fclose(err);
    return run;
}

// text with the free space of its summary blotted out: the disk's free
// space is the whole machine's, and changes between two runs while other
// programs write.
std::string WithoutFreeSpace(const std::string& text) {
    // Built once and reused. It matches a space, a slash, the free amount as one run of non-space
    // characters and the words after it; the replacement keeps everything but the amount.
    static const std::regex kFree(R"( / \S+ free on drive )");
    return std::regex_replace(text, kFree, " / * free on drive ");
}

// The program itself, as a user runs it.
SRun RunProgram(const std::string& arguments, const std::string& scratch) {
    // Arguments reach the shell exactly as given, so callers quote their paths themselves. Output
    // and error go to files in scratch, whose own paths are quoted. The status is the exit code,
    // or -1 when the program did not exit normally.
    const std::string out = scratch + "/out";
    const std::string err = scratch + "/err";
    const std::string command =
        std::string(TAVRIN_BINARY) + " " + arguments + " >" + Quoted(out) + " 2>" + Quoted(err);
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileBytes(out), ReadFileBytes(err)};
}

// A folder exported, then changed: the comparison must give each change
// exactly, by the listing rule (length plus a cluster an entry).
class CompareCommandTest : public ::testing::Test {
  protected:
    // The tree is exported in its first state and then changed: grow goes to 2500 and shrink to
    // 1000, while gone and the whole of gone dir are removed. The file turns is replaced by a
    // folder, and new and d/z are added. The cluster size is read afterwards and used for both
    // states.
    void SetUp() override {
        m_tree.File("keep", 1000);
        m_tree.File("grow", 500);
        m_tree.File("shrink", 9000);
        m_tree.File("gone", 300);
        m_tree.Folder("d");
        m_tree.File("d/x", 100);
        m_tree.Folder("gone dir");
        m_tree.File("gone dir/y", 50);
        m_tree.File("turns", 70);
        m_old = m_scratch.Path("old.json");
        ExportInProcess(m_old, m_tree.Root());

        m_tree.File("grow", 2500);
        m_tree.File("shrink", 1000);
        ASSERT_EQ(std::remove(m_tree.Path("gone").c_str()), 0);
        ASSERT_EQ(std::remove(m_tree.Path("gone dir/y").c_str()), 0);
        ASSERT_EQ(::rmdir(m_tree.Path("gone dir").c_str()), 0);
        ASSERT_EQ(std::remove(m_tree.Path("turns").c_str()), 0);
        m_tree.Folder("turns");
        m_tree.File("new", 42);
        m_tree.File("d/z", 10);
        m_cluster = m_tree.ClusterSize();
    }

    // A folder of entries of these lengths: theirs, one cluster each, and
    // "." and "..".
    std::int64_t FolderSize(std::initializer_list<std::int64_t> lengths) const {
        // Worked case with a 4096 cluster: FolderSize({100, 10}) is 2*4096 + (100+4096) +
        // (10+4096) = 16494.
        std::int64_t size = 2 * m_cluster;
        for (const std::int64_t length : lengths)
            size += length + m_cluster;
        return size;
    }

    // Name -> the exact change each row and gone entry must show.
    std::map<std::string, std::int64_t> ExpectedRows() const {
        // Files present in both states change by their length alone, since the cluster cancels
        // out; grow, for example, gives 2500 - 500 = 2000. d gains one entry, so it changes by 10
        // plus a cluster. turns is its new folder size less the old file's length, and new is
        // shown by its kind.
        return {
            {"keep", 0},
            {"grow", 2000},
            {"shrink", -8000},
            {"new", 42},
            {"d", FolderSize({100, 10}) - FolderSize({100})},
            {"turns", FolderSize({}) - 70},
        };
    }
    // Each state is summed as every root entry's content plus one cluster per root entry: six
    // entries now, and seven then counting gone, gone dir and the file turns.
    std::int64_t ExpectedTotal() const {
        const std::int64_t now =
            1000 + 2500 + 1000 + 42 + FolderSize({100, 10}) + FolderSize({}) + 6 * m_cluster;
        const std::int64_t then =
            1000 + 500 + 9000 + 300 + FolderSize({100}) + FolderSize({50}) + 70 + 7 * m_cluster;
        return now - then;
    }

    CTempTree m_tree;
    CTempTree m_scratch;
    std::string m_old;
    std::int64_t m_cluster = 0;
};

// Mirrors the listing's change column: "=" for no change, otherwise a sign followed by the
// formatted magnitude. For example, -8000 gives "-" and then FormatSize(8000).
std::string ChangeText(std::int64_t change) {
    if (change == 0)
        return "=";
    return (change < 0 ? "-" : "+") + FormatSize(static_cast<TByteCount>(change < 0 ? -change : change));
}

TEST_F(CompareCommandTest, TextHasAChangeColumnThenTheGoneEntriesThenTheSummary) {
    const SRun run = Compare(m_old, m_tree.Root(), false);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Split(run.out, '\n');
    ASSERT_EQ(lines.size(), 6u + 2u + 1u + 1u) << run.out; // rows, gone, summary, ""
    EXPECT_EQ(lines.back(), "");

    std::map<std::string, std::int64_t> rows = ExpectedRows();
    for (std::size_t i = 0; i < 6; ++i) {
        const std::vector<std::string> fields = Split(lines[i], '\t');
        ASSERT_EQ(fields.size(), 5u) << lines[i];
        const auto found = rows.find(fields[0]);
        ASSERT_NE(found, rows.end()) << lines[i];
        // A new entry shows only "new". turns adds " was file" after its change because its kind
        // differs from the older scan.
        const std::string expected =
            fields[0] == "new" ? "new"
                               : ChangeText(found->second) + (fields[0] == "turns" ? " was file" : "");
        EXPECT_EQ(fields[4], expected) << lines[i];
        // Erasing each matched name makes a repeated row fail its lookup.
        rows.erase(found);
    }
    // Largest first: the folder then the file.
    EXPECT_EQ(lines[6], "gone dir\td\t0\t\tgone -" + FormatSize(static_cast<TByteCount>(FolderSize({50}))));
    EXPECT_EQ(lines[7], "gone\t\t0\t\tgone -300");

    // The summary ends with the total change and the export's time. The test finds that tail and
    // checks the time against the timestamp stored in the export file.
    const std::string expectedEnd = " / changed " + ChangeText(ExpectedTotal()) + " since ";
    const std::size_t at = lines[8].find(expectedEnd);
    ASSERT_NE(at, std::string::npos) << lines[8];
    // The export's own time.
    const std::string exported = ReadFileBytes(m_old);
    const std::size_t stamp = exported.find("\"timestamp\":");
    ASSERT_NE(stamp, std::string::npos);
    // The number begins right after the 12 characters of "timestamp":, and stoll stops at the
    // first character that is not a digit.
    const std::int64_t timestamp = std::stoll(exported.substr(stamp + 12));
    EXPECT_EQ(lines[8].substr(at + expectedEnd.size()), FormatModifiedTime(timestamp));
}

// The JSON output carries exact signed byte counts, so each row's change, its changeKind of same,
// grown, shrunk or new, and its wasKind are checked directly. The gone array must list gone dir
// before gone.
TEST_F(CompareCommandTest, JsonGivesExactSignedChangesAndAGoneArray) {
    const SRun run = Compare(m_old, m_tree.Root(), true);
    ASSERT_EQ(run.status, 0) << run.err;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(run.out));
    ASSERT_TRUE(document.isObject()) << run.out;
    const QJsonObject object = document.object();
    EXPECT_EQ(object["change"].toInteger(), ExpectedTotal());
    EXPECT_EQ(object["compared"].toObject()["path"].toString().toStdString(), m_tree.Root());
    EXPECT_TRUE(object["compared"].toObject()["folderFound"].toBool());

    std::map<std::string, std::int64_t> rows = ExpectedRows();
    for (const QJsonValue& value : object["rows"].toArray()) {
        const QJsonObject row = value.toObject();
        const std::string name = row["name"].toString().toStdString();
        ASSERT_EQ(rows.count(name), 1u) << name;
        EXPECT_EQ(row["change"].toInteger(), rows[name]) << name;
        const std::int64_t change = rows[name];
        const char* kind = name == "new" ? "new" : change == 0 ? "same" : change < 0 ? "shrunk" : "grown";
        EXPECT_EQ(row["changeKind"].toString().toStdString(), kind) << name;
        EXPECT_EQ(row["wasKind"].toString().toStdString(), name == "turns" ? "file" : "") << name;
        rows.erase(name);
    }
    EXPECT_TRUE(rows.empty());

    const QJsonArray gone = object["gone"].toArray();
    ASSERT_EQ(gone.size(), 2);
    EXPECT_EQ(gone[0].toObject()["name"].toString(), "gone dir");
    EXPECT_EQ(gone[0].toObject()["attr"].toString(), "d");
    EXPECT_EQ(gone[0].toObject()["change"].toInteger(), -FolderSize({50}));
    EXPECT_EQ(gone[1].toObject()["name"].toString(), "gone");
    EXPECT_EQ(gone[1].toObject()["size"].toInteger(), 300);
    EXPECT_EQ(gone[1].toObject()["change"].toInteger(), -300);
}

// PATH may be a second scan: the newer export of the same folder compares
// as the walk does.
TEST_F(CompareCommandTest, ScanFileAsPathComparesAsTheWalk) {
    // A fresh export of the changed tree given as PATH must produce the same lines as walking the
    // tree. Only the last two parts, the summary and the empty string after the final newline, are
    // left out of the line-by-line check.
    const std::string newer = m_scratch.Path("new.json");
    ExportInProcess(newer, m_tree.Root());
    const SRun walked = Compare(m_old, m_tree.Root(), false);
    const SRun read = Compare(m_old, newer, false);
    ASSERT_EQ(read.status, 0) << read.err;
    std::vector<std::string> walkedLines = Split(walked.out, '\n');
    std::vector<std::string> readLines = Split(read.out, '\n');
    ASSERT_EQ(walkedLines.size(), readLines.size()) << read.out;
    // Everything but the summary, whose first half says where the listing
    // came from.
    for (std::size_t i = 0; i + 2 < walkedLines.size(); ++i)
        EXPECT_EQ(readLines[i], walkedLines[i]);
    const std::string end = " / changed " + ChangeText(ExpectedTotal()) + " since ";
    EXPECT_NE(readLines[readLines.size() - 2].find("imported scan of"), std::string::npos);
    EXPECT_NE(readLines[readLines.size() - 2].find(end), std::string::npos) << read.out;
}

// A damaged or missing older scan: nothing on standard output, the fault
// and where it lies on standard error, and no walk.
TEST_F(CompareCommandTest, DamagedOrMissingOlderScanFailsWithoutOutput) {
    const std::string damaged = m_scratch.Path("damaged.json");
    std::ofstream(damaged) << "[1,2,{},\n[{\"name\":\"/x\"},{\"name\":\"a\",\"asize\":12x}]]";
    struct SCase {
        std::string file;
        std::string message;
    } cases[] = {
        {damaged, "cannot read the older scan " + damaged + ": The scan file is damaged at line 2, column"},
        {m_scratch.Path("none.json"), "cannot read the older scan " + m_scratch.Path("none.json") + ": "},
    };
    // Text and JSON runs must fail alike: exit status 1, nothing on standard output, and the
    // message at the very start of standard error.
    for (const SCase& c : cases) {
        for (const bool json : {false, true}) {
            const SRun run = Compare(c.file, m_tree.Root(), json);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err.rfind("tavrin: " + c.message, 0), 0u) << run.err;
        }
    }
}

// The command line reaches the comparison, and --json and --allocated go
// with it.
TEST_F(CompareCommandTest, ProgramListsTheChanges) {
    // The program's text listing must equal the in-process run once free space is masked, and
    // finding the mask shows that the summary has that field.
    const SRun text =
        RunProgram("--list --compare " + Quoted(m_old) + " " + Quoted(m_tree.Root()), m_scratch.Root());
    ASSERT_EQ(text.status, 0) << text.err;
    const std::string shown = WithoutFreeSpace(text.out);
    EXPECT_NE(shown.find(" / * free on drive "), std::string::npos) << text.out;
    EXPECT_EQ(shown, WithoutFreeSpace(Compare(m_old, m_tree.Root(), false).out));

    // --json and --allocated must both reach the comparison: the object names the allocated
    // measure and still holds both gone entries.
    const SRun json =
        RunProgram("--list --json --allocated --compare " + Quoted(m_old) + " " + Quoted(m_tree.Root()),
                   m_scratch.Root());
    ASSERT_EQ(json.status, 0) << json.err;
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    EXPECT_EQ(object["measure"].toString(), "allocated");
    EXPECT_EQ(object["gone"].toArray().size(), 2);

    const SRun damaged = RunProgram(
        "--list --compare " + Quoted(m_tree.Path("keep")) + " " + Quoted(m_tree.Root()), m_scratch.Root());
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.out, "");
    EXPECT_NE(damaged.err.find("damaged at line 1, column 1"), std::string::npos) << damaged.err;
}

} // namespace
