#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

// The widgets under test need one application object for the whole run.
// They run without a display unless told otherwise (test discovery lists
// them without one too). Whatever the tests write to the user's configuration goes to a folder of
// their own, never to the real one.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    char folder[] = "/tmp/tavrin-config-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return 2;
    }
    setenv("XDG_CONFIG_HOME", folder, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int result = 0;
    {
        QApplication application(argc, argv);
        result = RUN_ALL_TESTS();
    }
    rmdir(folder);
    return result;
}
