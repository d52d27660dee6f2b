#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

// The entry point of every test program that shows widgets. They need one
// application object for the whole run, made before the first test and gone
// after the last. They run without a display unless told otherwise (the build
// lists the tests without one too), and whatever they write to the user's
// configuration goes to a folder of their own, set before Qt reads where
// profiles live (it does so once per process).
int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QTemporaryDir config(QDir::tempPath() + "/tavrin-qt-tests-XXXXXX");
    if (!config.isValid())
        return 1;
    ::setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
