/*
 * Checks RunCommand, which runs a command and turns anything thrown out of it into a single OK
 * message box shown through the IMessageBoxes it is given, returning whether the command finished.
 * Each run uses a CRecordingMessageBoxes, which keeps the boxes instead of showing them. A table
 * pairs each kind of thrown value and command source with the text and icon its box must carry.
 * The other tests check that a command that returns shows nothing, and that a box which itself
 * throws still does not let the failure out.
 */
#include "shell/FailureReport.h"
#include "RecordingMessageBoxes.h"
#include "analysis/Errors.h"
#include "analysis/FileException.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

// An exception whose what() is empty, used to see which fallback text RunCommand picks for each
// source.
struct SEmptyTextError : std::exception {
    const char* what() const noexcept override { return ""; }
};

// One row of the table: the command to run, where it came from, and the text and icon its one box
// must have.
struct SFailureCase {
    const char* name;
    std::function<void()> command;
    ECommandSource source;
    QString text;
    EMessageIcon icon;
};

// Each kind of failure escaping a command gives exactly one box with its text
// and icon, and RunCommand itself returns normally.
TEST(FailureReportTest, EachFailureShowsOneBoxWithItsText) {
    // The file error fills %1 with the path; a path that is not valid UTF-8 shows its odd byte and
    // its newline as backslash escapes. An empty what() and a thrown int both fall back to
    // "Command failed." from a menu or key and to "Internal application error." otherwise. Only
    // the out-of-memory case gets the exclamation icon.
    const std::vector<SFailureCase> cases = {
        {"file error", [] { throw CFileException("Access to %1 was denied.", "/srv/data/a.txt"); },
         ECommandSource::MenuOrKey, "Access to /srv/data/a.txt was denied.", EMessageIcon::Stop},
        {"file error, path not UTF-8",
         [] { throw CFileException("%1 was not found.", std::string("/tmp/caf\xe9\n")); },
         ECommandSource::MenuOrKey, "/tmp/caf\\xE9\\n was not found.", EMessageIcon::Stop},
        {"invalid argument", [] { throw CInvalidArgException(); }, ECommandSource::Other,
         "The parameter is incorrect.", EMessageIcon::Stop},
        {"out of memory", [] { throw std::bad_alloc(); }, ECommandSource::MenuOrKey, "Out of memory.",
         EMessageIcon::Exclamation},
        {"text of its own", [] { throw std::runtime_error("Listing stopped: disk gone"); },
         ECommandSource::Other, "Listing stopped: disk gone", EMessageIcon::Stop},
        {"no text, from a menu or key", [] { throw SEmptyTextError(); }, ECommandSource::MenuOrKey,
         "Command failed.", EMessageIcon::Stop},
        {"no text, from elsewhere", [] { throw SEmptyTextError(); }, ECommandSource::Other,
         "Internal application error.", EMessageIcon::Stop},
        {"not an exception class, from a key", [] { throw 42; }, ECommandSource::MenuOrKey, "Command failed.",
         EMessageIcon::Stop},
        {"not an exception class, from elsewhere", [] { throw 42; }, ECommandSource::Other,
         "Internal application error.", EMessageIcon::Stop},
    };
    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.name);
        // A fresh recorder for each case, so the size check counts only this case's boxes.
        CRecordingMessageBoxes boxes;
        EXPECT_FALSE(RunCommand(failure.command, failure.source, boxes));
        // This is an ASSERT so that a case with no box stops before m_boxes[0] is read.
        ASSERT_EQ(boxes.m_boxes.size(), 1u);
        EXPECT_EQ(boxes.m_boxes[0].text, failure.text);
        EXPECT_EQ(boxes.m_boxes[0].icon, failure.icon);
        EXPECT_EQ(boxes.m_boxes[0].buttons, EMessageButtons::Ok);
    }
}

TEST(FailureReportTest, CommandThatReturnsShowsNothingAndKeepsItsEffects) {
    CRecordingMessageBoxes boxes;
    int steps = 0;
    EXPECT_TRUE(RunCommand([&] { ++steps; }, ECommandSource::MenuOrKey, boxes));
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(boxes.m_boxes.empty());

    // What ran before the throw stays done; the rest is skipped.
    EXPECT_FALSE(RunCommand(
        [&] {
            ++steps;
            throw std::runtime_error("stop");
            // This line is never reached; steps staying at 2 proves the throw ended the command
            // there.
            ++steps;
        },
        ECommandSource::MenuOrKey, boxes));
    EXPECT_EQ(steps, 2);
}

// A box that cannot be shown must not let the failure out either.
TEST(FailureReportTest, FailureWhileShowingTheBoxStaysInside) {
    // Show always throws, so reporting the runtime_error itself fails; the test passes only if
    // RunCommand returns false rather than letting bad_alloc escape.
    struct SThrowingBoxes : IMessageBoxes {
        EMessageAnswer Show(const QString&, EMessageButtons, EMessageIcon) override {
            throw std::bad_alloc();
        }
    } boxes;
    EXPECT_FALSE(RunCommand([] { throw std::runtime_error("first"); }, ECommandSource::Other, boxes));
}

} // namespace
