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

#include <sys/stat.h>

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
        // The tree named is the one to go: its identities are taken now.
        SRemoveTarget target;
        target.folder = folder;
        target.name = name;
        struct stat status {};
        if (::stat(folder.c_str(), &status) == 0)
            target.folderIdentity = {status.st_dev, status.st_ino};
        if (::lstat(path.c_str(), &status) == 0) {
            target.identity = {status.st_dev, status.st_ino};
            target.isFolder = S_ISDIR(status.st_mode);
        }
        CTreeRemover remover;
        return remover.Remove(target, nullptr) ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "delete_tree: %s\n", error.what());
        return 1;
    }
}
