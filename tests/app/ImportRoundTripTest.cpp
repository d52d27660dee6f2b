#include "TempTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// A scan of a folder, exported by tavrin, by ncdu or by gdu and imported by
// tavrin, lists as tavrin's own walk of that folder lists it: the same rows,
// sizes and times, under both measures; and gdu reads tavrin's export as it
// reads its own walk.

namespace {

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Installed(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

class ImportRoundTripTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_tree.Folder("sub");
        m_tree.File("sub/inner", 10'000);
        m_tree.Folder("sub/deeper");
        m_tree.File("sub/deeper/far", 123'457);
        m_tree.Folder("empty");
        m_tree.File("big", 1'000'000);
        m_tree.File("zero", 0);
        m_tree.File("tab\tname", 11);
        m_tree.File("new\nline", 12);
        m_tree.File("del\x7f", 13);
        m_tree.File("\xff\xfe", 14); // not UTF-8
        m_tree.File("\xc3\xa9t\xc3\xa9", 15);
        m_tree.Link("link", "sub");
        m_tree.File("twin1", 5000);
        const std::string twin2 = m_tree.Path("twin2");
        if (::link(m_tree.Path("twin1").c_str(), twin2.c_str()) != 0)
            ADD_FAILURE() << "link twin2";
        for (const char* name :
             {"sub/inner", "sub/deeper/far", "sub/deeper", "sub", "empty", "big", "zero", "tab\tname",
              "new\nline", "del\x7f", "\xff\xfe", "\xc3\xa9t\xc3\xa9", "link", "twin1"})
            m_tree.Modified(name, 1'600'000'000);
    }

    // The rows of a listing (its lines but the summary), or the failure.
    std::string Rows(const std::string& arguments) {
        const std::string out = m_scratch.Path("out");
        const std::string err = m_scratch.Path("err");
        const std::string command = "TZ=UTC " + std::string(TAVRIN_BINARY) + " " + arguments + " >" +
                                    Quoted(out) + " 2>" + Quoted(err);
        const int status = std::system(command.c_str());
        std::string text = ReadAll(out);
        if (status != 0)
            return "failed: " + ReadAll(err);
        const std::size_t last = text.rfind('\n', text.size() - 2);
        return last == std::string::npos ? std::string() : text.substr(0, last + 1);
    }

    // Runs a command that writes a scan of the fixture to file.
    void Export(const std::string& command, const std::string& file) {
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
        ASSERT_FALSE(ReadAll(file).empty()) << command;
    }

    // The lines of rows, leaving out those whose name starts with a name of skip.
    static std::string Without(const std::string& rows, const std::set<std::string>& skip) {
        std::istringstream in(rows);
        std::string kept;
        for (std::string line; std::getline(in, line);) {
            const std::string name = line.substr(0, line.find('\t'));
            if (!skip.count(name))
                kept += line + "\n";
        }
        return kept;
    }

    CTempTree m_tree;
    CTempTree m_scratch;
};

TEST_F(ImportRoundTripTest, TavrinsOwnExportListsAsTheWalk) {
    const std::string file = m_scratch.Path("tavrin.json");
    Export(std::string(TAVRIN_BINARY) + " --export " + Quoted(file) + " " + Quoted(m_tree.Root()), file);
    for (const std::string measure : {"", "--allocated "}) {
        SCOPED_TRACE(measure);
        const std::string walked = Rows("--list " + measure + Quoted(m_tree.Root()));
        ASSERT_NE(walked.find("big"), std::string::npos) << walked;
        EXPECT_EQ(Rows("--list " + measure + "--import " + Quoted(file)), walked);
    }
    // The summary says where the scan came from, not what is free here.
    const std::string summary = m_scratch.Path("summary");
    std::system(
        (std::string(TAVRIN_BINARY) + " --list --import " + Quoted(file) + " | tail -n1 >" + Quoted(summary))
            .c_str());
    EXPECT_NE(ReadAll(summary).find("imported scan of " + m_tree.Root()), std::string::npos)
        << ReadAll(summary);
}

// A chain of folders deeper than paths go (10,000 bytes): what tavrin's
// export writes of it, its import reads back.
TEST_F(ImportRoundTripTest, TavrinsExportOfADeepChainListsAsTheWalk) {
    constexpr int kDepth = 5000;
    int fd = ::open(m_tree.Root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < kDepth && fd >= 0; ++level) {
        ASSERT_EQ(::mkdirat(fd, level == 0 ? "chain" : "d", 0755), 0) << level;
        const int next = ::openat(fd, level == 0 ? "chain" : "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    const int leaf = ::openat(fd, "leaf", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(leaf, 0);
    ASSERT_EQ(::write(leaf, "leaf", 4), 4);
    ::close(leaf);
    ::close(fd);

    const std::string file = m_scratch.Path("deep.json");
    Export(std::string(TAVRIN_BINARY) + " --export " + Quoted(file) + " " + Quoted(m_tree.Root()), file);
    for (const std::string measure : {"", "--allocated "}) {
        SCOPED_TRACE(measure);
        const std::string walked = Rows("--list " + measure + Quoted(m_tree.Root()));
        ASSERT_NE(walked.find("chain"), std::string::npos) << walked;
        EXPECT_EQ(Rows("--list " + measure + "--import " + Quoted(file)), walked);
    }
}

TEST_F(ImportRoundTripTest, NcdusExportListsAsTheWalk) {
    if (!Installed("ncdu"))
        GTEST_SKIP() << "ncdu is not installed";
    const std::string file = m_scratch.Path("ncdu.json");
    Export("ncdu -e -x -o " + Quoted(file) + " " + Quoted(m_tree.Root()), file);
    for (const std::string measure : {"", "--allocated "}) {
        SCOPED_TRACE(measure);
        EXPECT_EQ(Rows("--list " + measure + "--import " + Quoted(file)),
                  Rows("--list " + measure + Quoted(m_tree.Root())));
    }
}

TEST_F(ImportRoundTripTest, GdusExportListsAsTheWalkWhereItKeepsWhatTheRowsNeed) {
    if (!Installed("gdu"))
        GTEST_SKIP() << "gdu is not installed";
    const std::string file = m_scratch.Path("gdu.json");
    Export("gdu -n -o " + Quoted(file) + " " + Quoted(m_tree.Root()), file);
    // gdu writes no mode (a link is only "not regular"), gives the inode
    // only to the later names of a file, and writes a name that is not
    // UTF-8 with U+FFFD in place of its bytes: those rows cannot match.
    const std::set<std::string> lost{"link", "twin1", "twin2", "\\xFF\\xFE", "\xef\xbf\xbd\xef\xbf\xbd"};
    for (const std::string measure : {"", "--allocated "}) {
        SCOPED_TRACE(measure);
        EXPECT_EQ(Without(Rows("--list " + measure + "--import " + Quoted(file)), lost),
                  Without(Rows("--list " + measure + Quoted(m_tree.Root())), lost));
    }
}

TEST_F(ImportRoundTripTest, ACompressedScanIsReadByItsContent) {
    const std::string plain = m_scratch.Path("scan.json");
    Export(std::string(TAVRIN_BINARY) + " --export " + Quoted(plain) + " " + Quoted(m_tree.Root()), plain);
    const std::string walked = Rows("--list " + Quoted(m_tree.Root()));
    struct SForm {
        const char* tool;
        const char* command; // writes the compressed copy to the file named last
        const char* name;    // a name that says nothing true of the content
    };
    for (const SForm form :
         {SForm{"gzip", "gzip -c", "scan.zst"}, SForm{"zstd", "zstd -q -c", "scan.json"}}) {
        SCOPED_TRACE(form.tool);
        if (!Installed(form.tool))
            continue;
        const std::string packed = m_scratch.Path(std::string(form.tool) + "-" + form.name);
        ASSERT_EQ(
            std::system((std::string(form.command) + " " + Quoted(plain) + " >" + Quoted(packed)).c_str()),
            0);
        EXPECT_EQ(Rows("--list --import " + Quoted(packed)), walked);
        // And from standard input.
        EXPECT_EQ(Rows("--list --import - <" + Quoted(packed)), walked);
    }
}

// The other way round: gdu reads tavrin's export and finds the totals its
// own walk of the folder finds, on disk and apparent.
TEST_F(ImportRoundTripTest, GduReadsTavrinsExportWithTheTotalsOfItsOwnWalk) {
    if (!Installed("gdu"))
        GTEST_SKIP() << "gdu is not installed";
    // Blocks of data (the fixture's other files are sparse): gdu takes a
    // file's usage from dsize, and a folder's as one block whatever it says.
    std::ofstream(m_tree.Path("sub/data"), std::ios::binary) << std::string(200'000, 'x');
    const std::string file = m_scratch.Path("for-gdu.json");
    Export(std::string(TAVRIN_BINARY) + " --export " + Quoted(file) + " " + Quoted(m_tree.Root()), file);
    const auto gdu = [&](const std::string& arguments) {
        const std::string out = m_scratch.Path("gdu.out");
        EXPECT_EQ(std::system(("gdu -n -s " + arguments + " >" + Quoted(out) + " 2>&1").c_str()), 0)
            << arguments;
        return ReadAll(out);
    };
    for (const std::string apparent : {"", "-a "}) {
        SCOPED_TRACE(apparent);
        const std::string walked = gdu(apparent + Quoted(m_tree.Root()));
        ASSERT_NE(walked.find("iB "), std::string::npos) << walked;
        EXPECT_EQ(gdu(apparent + "-f " + Quoted(file)), walked);
    }
}

} // namespace
