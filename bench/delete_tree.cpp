// delete_tree: tavrin's delete of one folder tree, alone, for timing it
// against rm -rf on identical trees.
//
//   delete_tree PATH
//
// Removes PATH and everything beneath it the way the Delete command does
// (through folder descriptors, links never followed, never crossing into
// another filesystem). Exits 0 when PATH is gone, 1 with the failure's text.

#include "analysis/FileException.h"
#include "platform/TreeRemover.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: delete_tree PATH\n", stderr);
        return 2;
    }
    std::string path = argv[1];
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    try {
        CTreeRemover remover;
        return remover.Remove(folder, name, nullptr) ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "delete_tree: %s\n", error.what());
        return 1;
    }
}
