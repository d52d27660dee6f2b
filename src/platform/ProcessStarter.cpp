#include "platform/ProcessStarter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace {

std::string OwnProgramName() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return "tavrin";
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

// Writes all of value to fd; only async-signal-safe calls, for a forked child.
void WriteErrno(int fd, int value) {
    const char* bytes = reinterpret_cast<const char*>(&value);
    std::size_t done = 0;
    while (done < sizeof value) {
        const ssize_t written = ::write(fd, bytes + done, sizeof value - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += static_cast<std::size_t>(written);
    }
}

// The new program's side, between fork and exec: only async-signal-safe
// calls. Reports the errno of what failed through report and ends.
[[noreturn]] void RunChild(const char* executable, char* const* argv, int report) {
    // A session of its own: closing the first window's terminal or session
    // leader does not take the new window with it.
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0) {
        WriteErrno(report, errno);
        ::_exit(127);
    }
    // Whatever this process had open without close-on-exec stays here.
    // Older kernels lack the call; the program's own descriptors are
    // close-on-exec anyway.
    ::close_range(3U, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(executable, argv, environ);
    WriteErrno(report, errno);
    ::_exit(127);
}

} // namespace

CProcessStarter::CProcessStarter() : m_strExecutable("/proc/self/exe"), m_strProgramName(OwnProgramName()) {}

CProcessStarter::CProcessStarter(std::string executable)
    : m_strExecutable(std::move(executable)), m_strProgramName(m_strExecutable) {}

int CProcessStarter::Start(const std::string& argument) {
    return StartProgram(m_strExecutable, m_strProgramName, {"--", argument});
}

int StartProgram(const std::string& executable, const std::string& programName,
                 const std::vector<std::string>& arguments) {
    // Everything the children use is made before fork: after it, a child of
    // a threaded process may not allocate.
    std::vector<std::string> strings;
    strings.reserve(arguments.size() + 1);
    strings.push_back(programName);
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(strings.size() + 1);
    for (std::string& text : strings)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const char* file = executable.c_str();
    // The exec's outcome comes back through a close-on-exec pipe: end of
    // file means the exec succeeded, four bytes are the errno of a failure.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;

    // Two forks: the middle child ends at once and is reaped here, so the
    // program is nobody's child in this process and leaves no zombie.
    const pid_t middle = ::fork();
    if (middle < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return error;
    }
    if (middle == 0) {
        ::close(report[0]);
        const pid_t program = ::fork();
        if (program < 0) {
            WriteErrno(report[1], errno);
            ::_exit(127);
        }
        if (program == 0)
            RunChild(file, argv.data(), report[1]);
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    std::size_t got = 0;
    char* bytes = reinterpret_cast<char*>(&error);
    while (got < sizeof error) {
        const ssize_t n = ::read(report[0], bytes + got, sizeof error - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(report[0]);
    if (got == sizeof error)
        return error != 0 ? error : ECHILD;
    if (got != 0)
        return EIO;
    return 0;
}

bool CProcessStarter::IsFolder(const std::string& path) const {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::optional<std::string> CProcessStarter::CurrentFolder() const {
    char* const folder = ::getcwd(nullptr, 0);
    if (folder == nullptr)
        return std::nullopt;
    std::string text(folder);
    std::free(folder);
    return text;
}
