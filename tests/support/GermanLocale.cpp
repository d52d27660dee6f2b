/*
 * Finds a German UTF-8 locale that setlocale can load: first an installed one under either
 * spelling, and otherwise one compiled with localedef into a fresh temporary folder that LOCPATH
 * then names and that is removed when the program ends.
 */
#include "GermanLocale.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Removes the compiled locale when the test program ends.
struct SCompiledFolder {
    std::string path;
    ~SCompiledFolder() {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
};

SCompiledFolder g_compiled;

bool Loads(const char* name) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The string setlocale returns may be overwritten by the next call, so it is copied before the
    // trial load.
    const std::string saved = previous ? previous : "C";
    const bool loads = std::setlocale(LC_ALL, name) != nullptr;
    std::setlocale(LC_ALL, saved.c_str());
    return loads;
}

std::string Compile() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"})
        if (Loads(name))
            return name;
    char folder[] = "/tmp/tavrin-locale-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return {};
    // Set before localedef runs, so the folder is removed at exit even when compiling fails.
    g_compiled.path = folder;
    const std::string command =
        std::string("localedef -i de_DE -f UTF-8 '") + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return {};
    ::setenv("LOCPATH", folder, 1);
    return Loads("de_DE.UTF-8") ? "de_DE.UTF-8" : "";
}

} // namespace

std::string GermanLocale() {
    // A function-local static, so the search and any compiling happen once per process.
    static const std::string name = Compile();
    return name;
}
