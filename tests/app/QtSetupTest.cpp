#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Proves that widgets can be built and driven by Qt Test here, without a
// display (the tests run on the offscreen platform).
TEST(QtSetupTest, TypedKeysReachALineEdit) {
    int argc = 1;
    char name[] = "app_tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(edit);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::keyClicks(edit, "tavrin 0.1");
    EXPECT_EQ(edit->text(), QString("tavrin 0.1"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QString("tavrin 0."));
}

} // namespace
