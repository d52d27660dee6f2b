#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

// One application for every window test. The profile goes to a folder of its
// own, set before Qt reads where profiles live (it does so once per process).
int main(int argc, char** argv) {
    // Listing the tests at build time happens without a display, too.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir config(QDir::tempPath() + "/tavrin-window-tests-XXXXXX");
    if (!config.isValid())
        return 1;
    ::setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
