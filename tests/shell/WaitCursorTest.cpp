/*
 * Checks the wait cursor, which CWaitCursor and Begin/EndWaitCursor set as Qt's application
 * override cursor. Nested levels keep the wait cursor up until the outermost one ends, and
 * afterwards no override is left. An End with no matching Begin leaves a cursor that other code
 * set untouched.
 */
#include "shell/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

// Reports Arrow when no override is set, so the tests can compare shapes without a null check.
Qt::CursorShape Shape() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor == nullptr ? Qt::ArrowCursor : cursor->shape();
}

TEST(WaitCursorTest, NestedLevelsEndWithTheOutermost) {
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        CWaitCursor outer;
        EXPECT_EQ(Shape(), Qt::WaitCursor);
        {
            CWaitCursor inner;
            EXPECT_EQ(Shape(), Qt::WaitCursor);
        }
        EXPECT_EQ(Shape(), Qt::WaitCursor);
        BeginWaitCursor();
        EndWaitCursor();
        EXPECT_EQ(Shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// An end without a begin must not take away a cursor somebody else set.
TEST(WaitCursorTest, UnmatchedEndLeavesOtherCursorsAlone) {
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    EndWaitCursor();
    EXPECT_EQ(Shape(), Qt::CrossCursor);
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

} // namespace
