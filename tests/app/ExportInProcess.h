#pragma once

// Writes an export of root to file in this process, as `tavrin --export`
// does, for the tests that compare a folder with an earlier scan of it.

#include "TempTree.h"
#include "app/ExportCommand.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

inline void ExportInProcess(const std::string& file, const std::string& root) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    EXPECT_EQ(RunExportCommand(file, root, "/", out, err), 0) << ReadStream(err);
    std::fclose(out);
    std::fclose(err);
}
