// Stands in for the program in tests that start a process: writes what it
// was started with to the file named by TAVRIN_RECORD_TO, in this order:
// "argc=N\n", "session=1\n" when it leads a session of its own, "stdin=null\n"
// when its standard input is /dev/null, "fds=..." (its open descriptors),
// "before=" and each argument before the last one, and last "arg=" followed by
// the exact bytes of the last argument. The file appears whole (written beside
// it, then renamed).

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* target = std::getenv("TAVRIN_RECORD_TO");
    if (!target)
        return 2;
    std::string text = "argc=" + std::to_string(argc) + "\n";
    if (::getsid(0) == ::getpid())
        text += "session=1\n";
    struct stat input {};
    struct stat null {};
    if (::fstat(STDIN_FILENO, &input) == 0 && ::stat("/dev/null", &null) == 0 &&
        input.st_rdev == null.st_rdev && S_ISCHR(input.st_mode))
        text += "stdin=null\n";
    text += "fds=";
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && std::atoi(name.c_str()) != ::dirfd(fds))
                text += name + ",";
        }
        ::closedir(fds);
    }
    text += "\nbefore=";
    for (int i = 1; i + 1 < argc; ++i)
        text += std::string(argv[i]) + ",";
    text += "\narg=";
    if (argc > 1)
        text += argv[argc - 1];
    const std::string partial = std::string(target) + ".part";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file)
        return 3;
    std::fwrite(text.data(), 1, text.size(), file);
    if (std::fclose(file) != 0 || std::rename(partial.c_str(), target) != 0)
        return 4;
    return 0;
}
