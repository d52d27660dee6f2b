#include "platform/ProcessStarter.h"

#include "TempTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// What ArgvRecorder wrote, once it has (nullopt after a few seconds).
std::optional<std::string> WaitForRecord(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        std::ifstream file(path, std::ios::binary);
        if (file)
            return std::string(std::istreambuf_iterator<char>(file), {});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

std::string RecordedArgument(const std::string& record) {
    const std::size_t at = record.find("\narg=");
    return at == std::string::npos ? std::string("<none>") : record.substr(at + 5);
}

class CProcessStarterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_strRecord = m_tree.Path("record");
        ::setenv("TAVRIN_RECORD_TO", m_strRecord.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("TAVRIN_RECORD_TO"); }

    // Starts the recorder with argument and returns what it recorded.
    std::string StartAndRecord(const std::string& argument) {
        ::unlink(m_strRecord.c_str());
        CProcessStarter starter(TAVRIN_ARGV_RECORDER);
        EXPECT_EQ(starter.Start(argument), 0);
        return WaitForRecord(m_strRecord).value_or("<nothing recorded>");
    }

    CTempTree m_tree;
    std::string m_strRecord;
};

// The one argument arrives byte for byte: no quoting, splitting, escaping or
// re-encoding, whatever it holds.
TEST_F(CProcessStarterTest, TheArgumentArrivesAsTheExactBytes) {
    const std::vector<std::string> arguments = {
        "/data/Photos 2006/",
        "/data/\"quoted\" 'and' \\back\\slashed\\/",
        "/data/-rf --help/",
        "-d/",
        std::string("/data/\xff\xfe latin1 \xe9t\xe9/"),
        "/data/line\nbreak\ttab $HOME `x` *?/",
    };
    for (const std::string& argument : arguments) {
        const std::string record = StartAndRecord(argument);
        // The switches end before the argument, whatever it begins with.
        EXPECT_NE(record.find("argc=3\n"), std::string::npos) << record;
        EXPECT_NE(record.find("\nbefore=--,\n"), std::string::npos) << record;
        EXPECT_EQ(RecordedArgument(record), argument);
    }
}

// The new process is on its own: a session of its own (it outlives the
// starter's terminal and session), standard input from /dev/null, and no
// descriptor of the starter's but standard output and error. Nothing is left
// for the starter to reap.
TEST_F(CProcessStarterTest, TheProcessIsDetachedAndLeavesNoZombie) {
    // A descriptor a careless start would hand down: not close-on-exec. And
    // a standard input that is not /dev/null, to be replaced.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    const int savedInput = ::dup(STDIN_FILENO);
    ASSERT_GE(savedInput, 0);
    ASSERT_EQ(::dup2(input[0], STDIN_FILENO), STDIN_FILENO);
    const std::string record = StartAndRecord("/x/");
    ::dup2(savedInput, STDIN_FILENO);
    for (const int fd : {savedInput, input[0], input[1], leaked})
        ::close(fd);

    EXPECT_NE(record.find("session=1\n"), std::string::npos) << record;
    EXPECT_NE(record.find("stdin=null\n"), std::string::npos) << record;
    EXPECT_NE(record.find("fds=0,1,2,\n"), std::string::npos) << record;

    // The recorder has ended by now; neither it nor a middle process is a
    // child of this one, so there is nothing to wait for.
    int status = 0;
    errno = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// A start that cannot happen says why, with the exec's errno, and leaves
// nothing behind.
TEST_F(CProcessStarterTest, AFailedStartGivesTheErrno) {
    m_tree.File("not-executable", 10);
    m_tree.Mode("not-executable", 0644);
    struct SCase {
        std::string executable;
        int error;
    };
    const std::vector<SCase> cases = {
        {m_tree.Path("missing"), ENOENT},
        {m_tree.Path("not-executable"), EACCES},
        {m_tree.Root(), EACCES},
    };
    for (const SCase& c : cases) {
        CProcessStarter starter(c.executable);
        EXPECT_EQ(starter.Start("/x/"), c.error) << c.executable;
    }
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}

// By default the program starts its own image, named as it was started,
// never a file found on PATH.
TEST(ProcessStarterDefaultTest, StartsTheRunningImage) {
    const CProcessStarter starter;
    EXPECT_EQ(starter.Executable(), "/proc/self/exe");
    char own[PATH_MAX] = {};
    ASSERT_GT(::readlink("/proc/self/exe", own, sizeof own - 1), 0);
    EXPECT_EQ(starter.ProgramName(), own);
}

// The questions asked before a start: a folder, or a link to one, is a
// folder; a file, a link to a file, a dangling link and a missing path are
// not. The current folder is the one the process is in, and nothing once
// that folder is gone.
TEST(ProcessStarterQueryTest, TellsFoldersAndTheCurrentFolder) {
    CTempTree tree;
    tree.Folder("folder");
    tree.File("file", 3);
    tree.Link("to-folder", "folder");
    tree.Link("to-file", "file");
    tree.Link("dangling", "missing");
    struct SCase {
        const char* name;
        bool folder;
    };
    const std::vector<SCase> cases = {
        {"folder", true},   {"to-folder", true}, {"file", false},
        {"to-file", false}, {"dangling", false}, {"missing", false},
    };
    const CProcessStarter starter;
    for (const SCase& c : cases)
        EXPECT_EQ(starter.IsFolder(tree.Path(c.name)), c.folder) << c.name;

    tree.Folder("gone");
    const int result = RunInChild(tree.Root(), [](const std::string& root) {
        const CProcessStarter inChild;
        if (::chdir((root + "/folder").c_str()) != 0)
            return 10;
        if (inChild.CurrentFolder() != root + "/folder")
            return 11;
        if (::chdir((root + "/gone").c_str()) != 0 || ::rmdir((root + "/gone").c_str()) != 0)
            return 12;
        return inChild.CurrentFolder().has_value() ? 13 : 0;
    });
    EXPECT_EQ(result, 0);
}

} // namespace
