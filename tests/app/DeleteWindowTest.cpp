// The Delete key in the window: the question, the delete, the one refresh
// after it, and a failure shown without one.

#include "app/WindowFixture.h"

#include "platform/ListingModel.h"
#include "ui/TavrinView.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QtTest/QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

// Lets the event loop run until done() holds, for at most 20 s.
bool WaitUntil(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 20000)
        QTest::qWait(10);
    return done();
}

bool Exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

class CDeleteWindowTest : public CWindowTest {
  protected:
    // Three files, listed largest first: big, mid, small.
    void StartOnThreeFiles() {
        m_tree.File("big", 3000);
        m_tree.File("mid", 2000);
        m_tree.File("small", 1000);
        Start({m_tree.Root()});
        Frame()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
        ASSERT_EQ(Rows(), (std::vector<std::string>{"big", "mid", "small"}));
        Frame()->ListView().Activate();
    }

    void Select(const std::vector<int>& rows) {
        CListingModel& model = Frame()->ListView().Model();
        model.SelectionModel()->clearSelection();
        for (int row : rows)
            model.SelectionModel()->select(model.index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
};

// Yes deletes every selected row and lists the folder again, once; No
// deletes nothing and lists nothing. The question names the first selected
// row with the exclamation icon.
TEST_F(CDeleteWindowTest, DeleteAsksOnceThenDeletesAndRefreshesOnYesOnly) {
    for (const EMessageAnswer answer : {EMessageAnswer::No, EMessageAnswer::Yes}) {
        SCOPED_TRACE(answer == EMessageAnswer::Yes ? "Yes" : "No");
        if (answer == EMessageAnswer::No)
            StartOnThreeFiles();
        m_boxes.texts.clear();
        m_boxes.kinds.clear();
        m_boxes.yesNoAnswer = answer;
        Select({0, 2});
        QSignalSpy refreshed(Frame(), &CMainFrame::RefreshEnded);

        QTest::keyClick(Frame()->ListView().CurrentView(), Qt::Key_Delete);

        ASSERT_EQ(m_boxes.texts.size(), 1u);
        EXPECT_EQ(m_boxes.texts[0], "Delete file(s) " + m_tree.Root() + "/big...?\n");
        EXPECT_EQ(m_boxes.kinds[0], std::make_pair(EMessageButtons::YesNo, EMessageIcon::Exclamation));
        if (answer == EMessageAnswer::Yes) {
            ASSERT_TRUE(refreshed.wait(20000));
            QTest::qWait(100);
            EXPECT_EQ(refreshed.count(), 1);
            EXPECT_EQ(Rows(), (std::vector<std::string>{"mid"}));
            EXPECT_FALSE(Exists(m_tree.Path("big")));
            EXPECT_FALSE(Exists(m_tree.Path("small")));
        } else {
            QTest::qWait(200);
            EXPECT_EQ(refreshed.count(), 0);
            EXPECT_TRUE(Exists(m_tree.Path("big")) && Exists(m_tree.Path("small")));
        }
        EXPECT_EQ(m_boxes.texts.size(), 1u);
    }
}

// With nothing selected, Delete asks nothing.
TEST_F(CDeleteWindowTest, DeleteWithoutASelectionAsksNothing) {
    StartOnThreeFiles();
    Select({});
    QTest::keyClick(Frame()->ListView().CurrentView(), Qt::Key_Delete);
    QTest::qWait(100);
    EXPECT_TRUE(m_boxes.texts.empty());
    EXPECT_EQ(Rows().size(), 3u);
}

// A row gone since the listing ends the delete with the not-found text and
// the stop icon; the list is not refreshed, so it still shows every row.
TEST_F(CDeleteWindowTest, AFailureIsShownAndTheListIsNotRefreshed) {
    StartOnThreeFiles();
    ASSERT_EQ(::unlink(m_tree.Path("small").c_str()), 0);
    m_boxes.yesNoAnswer = EMessageAnswer::Yes;
    Select({1, 2});
    QSignalSpy refreshed(Frame(), &CMainFrame::RefreshEnded);

    QTest::keyClick(Frame()->ListView().CurrentView(), Qt::Key_Delete);

    ASSERT_TRUE(WaitUntil([this] { return m_boxes.texts.size() >= 2; }));
    EXPECT_EQ(m_boxes.texts[1], m_tree.Root() + "/small was not found.");
    EXPECT_EQ(m_boxes.kinds[1], std::make_pair(EMessageButtons::Ok, EMessageIcon::Stop));
    EXPECT_FALSE(Exists(m_tree.Path("mid")));
    QTest::qWait(100);
    EXPECT_EQ(refreshed.count(), 0);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"big", "mid", "small"}));
}

} // namespace
