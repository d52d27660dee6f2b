#include "app/WindowFixture.h"

#include "analysis/Listing.h"
#include "analysis/SizeText.h"
#include "platform/ParallelWalker.h"
#include "shell/CommandIds.h"
#include "ui/PathBar.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QtTest/QTest>

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A parallel walk that holds the row named m_strHeld back: the walk of its
// sub-tree is over, but it is told only once released (or stopped), while
// the other rows are told as they end. With m_bFail, the listing fails once
// the walk is over.
class CHoldingWalker : public IFolderWalker, private IRowObserver {
  public:
    std::atomic<bool> m_bRelease{false};
    std::atomic<bool> m_bFail{false};
    std::string m_strHeld = "held";

    TByteCount FolderSizeOnDisk(const std::string& path, const SWalkControl& control) override {
        return m_walker.FolderSizeOnDisk(path, control);
    }
    SFolderListing ListFolder(const std::string& path, const SWalkControl& control) override {
        m_pRows = control.rows;
        m_pCancel = control.cancel;
        SWalkControl held = control;
        held.rows = control.rows ? this : nullptr;
        SFolderListing listing = m_walker.ListFolder(path, held);
        if (m_bFail)
            throw std::runtime_error("The disk went away.");
        return listing;
    }

  private:
    void Listed(const SFolderListing& listing) override {
        m_names.clear();
        for (const SFolderEntry& entry : listing.entries)
            m_names.emplace_back(listing.Name(entry));
        m_pRows->Listed(listing);
    }
    void RowWalked(std::size_t index, const SFolderEntry& entry) override {
        if (m_names[index] == m_strHeld)
            while (!m_bRelease && !(m_pCancel && m_pCancel->load()))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_pRows->RowWalked(index, entry);
    }

    CParallelWalker m_walker{4, true};
    IRowObserver* m_pRows = nullptr;
    const std::atomic<bool>* m_pCancel = nullptr;
    std::vector<std::string> m_names; // of the listing told, by index
};

class CRowsSoFarTest : public CWindowTest {
  protected:
    void SetUp() override {
        CWindowTest::SetUp();
        m_tree.Folder("walked");
        m_tree.Folder("walked/big");
        for (int i = 0; i < 3; ++i)
            m_tree.File("walked/big/f" + std::to_string(i), 300000);
        m_tree.Folder("walked/big/in");
        m_tree.File("walked/big/in/f", 5000);
        m_tree.Folder("walked/medium");
        m_tree.File("walked/medium/f", 100000);
        m_tree.Folder("walked/small");
        m_tree.File("walked/small/f", 1000);
        m_tree.Folder("walked/held");
        m_tree.Folder("walked/held/x");
        m_tree.File("walked/held/x/f", 50);
        m_tree.File("walked/loose", 50000);
        m_tree.Folder("before");
        m_tree.File("before/one", 10);
        m_tree.File("before/two", 20);

        m_pApp = std::make_unique<CTavrinApp>(m_holding, m_disk, m_dialogs, m_boxes, m_tree.Root());
        m_pApp->SetProcessStarter(m_starter);
        m_pApp->SetPrintDialogs(m_printDialogs);
        m_holding.m_bRelease = true;
        Start({m_tree.Path("before")});
        Frame()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Frame()));
        ASSERT_EQ(Rows(), (std::vector<std::string>{"two", "one"}));
    }
    void TearDown() override {
        m_holding.m_bRelease = true;
        CWindowTest::TearDown();
    }

    // Starts the walk of "walked" with its row "held" held back, and waits
    // until the list shows every other row summed.
    void WalkHeld() {
        m_holding.m_bRelease = false;
        m_dialogs.diskAnswers = {m_tree.Path("walked")};
        Frame()->ExecuteCommand(ID_FILE_NEW);
        ASSERT_TRUE(Frame()->IsWatchingRefresh());
        const std::vector<std::string> expected = {"big", "medium", "loose", "small", "held"};
        ASSERT_TRUE(WaitUntil([&] {
            const auto& shown = Frame()->ListView().Model().Shown();
            return shown && shown->provisional && Rows() == expected;
        })) << ::testing::PrintToString(Rows());
    }

    CHoldingWalker m_holding;
};

// While a walk runs, the rows whose sub-trees are summed show with their
// final sizes, largest first, and the folder still being counted is marked
// so, with no size, in its folder's path; nothing a user does reaches them
// (Delete, Enter, the context menu, printing), however it is asked. The
// listing that arrives is the one a walk without them gives.
TEST_F(CRowsSoFarTest, ShowsSummedRowsWhileOneIsCountedAndActsOnNone) {
    ASSERT_NO_FATAL_FAILURE(WalkHeld());
    // The same folder listed by a walk whose rows nobody is told of.
    const SRefreshServices plain{m_walker, m_disk, {}};
    const SListing reference = ComputeListing(m_tree.Path("walked"), plain);
    const auto sizeOf = [&](const std::string& name) {
        for (const SFolderEntry& row : reference.rows)
            if (reference.Name(row) == name)
                return FormatSize(row.size);
        return std::string("?");
    };
    CListingModel& model = Frame()->ListView().Model();
    for (int row = 0; row < 4; ++row) {
        const std::string name = model.GetItemText(row, CListingModel::NameColumn);
        EXPECT_EQ(model.GetItemText(row, CListingModel::SizeColumn), sizeOf(name)) << name;
        EXPECT_EQ(model.GetItemText(row, CListingModel::AttrColumn).find('+'), std::string::npos) << name;
    }
    EXPECT_EQ(model.GetItemText(4, CListingModel::SizeColumn), "");
    EXPECT_EQ(model.GetItemText(4, CListingModel::AttrColumn), "d+");
    EXPECT_THAT(
        model.data(model.index(4, CListingModel::AttrColumn), Qt::ToolTipRole).toString().toStdString(),
        ::testing::HasSubstr("still being counted"));
    EXPECT_EQ(Frame()->PathBar().CurrentPath(), m_tree.Path("walked") + "/");
    EXPECT_THAT(Frame()->MessageText().toStdString(),
                ::testing::MatchesRegex("[0-9]+ entries counted in .*\\(Esc stops\\).*"));

    // Every row selected: no key, command or direct call acts on any.
    Select({0, 1, 2, 3, 4});
    EXPECT_TRUE(model.SelectedRows().empty());
    QAbstractItemView* rows = Frame()->ListView().CurrentView();
    rows->setFocus();
    for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Return, Qt::Key_Menu})
        QTest::keyClick(rows, key);
    for (const int id : {ID_DELETE_ENTRY, ID_ENTER_FOLDER, ID_FILE_PRINT, ID_FILE_PRINT_DIRECT})
        Frame()->ExecuteCommand(id);
    Frame()->ListView().OnEnterFolder();
    Frame()->ListView().OnCommand(ID_FILE_PRINT);
    Frame()->ShowContextMenu(rows->mapToGlobal(QPoint(10, 10)));
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(m_boxes.texts.empty()) << ::testing::PrintToString(m_boxes.texts);
    EXPECT_TRUE(m_starter.m_arguments.empty());
    EXPECT_EQ(m_printDialogs.printAsked, 0);
    EXPECT_TRUE(std::filesystem::exists(m_tree.Path("walked/big/f0")));
    EXPECT_TRUE(std::filesystem::exists(m_tree.Path("walked/held/x/f")));
    EXPECT_TRUE(Frame()->IsWatchingRefresh());

    QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
    m_holding.m_bRelease = true;
    WaitFor(ended);
    const SListing& listing = m_pApp->Document().GetListing();
    EXPECT_EQ(model.Shown(), m_pApp->Document().ShownListing());
    EXPECT_FALSE(listing.provisional);
    EXPECT_FALSE(listing.stopped);
    ASSERT_EQ(listing.rows.size(), reference.rows.size());
    for (std::size_t i = 0; i < listing.rows.size(); ++i) {
        const SFolderEntry& row = listing.rows[i];
        const SFolderEntry& expected = reference.rows[i];
        const std::string name(listing.Name(row));
        EXPECT_EQ(name, reference.Name(expected));
        EXPECT_EQ(row.size, expected.size) << name;
        EXPECT_EQ(row.key, expected.key) << name;
        EXPECT_EQ(row.complete, expected.complete) << name;
        EXPECT_FALSE(row.counting) << name;
        EXPECT_EQ(RowAttrText(row), RowAttrText(expected)) << name;
    }
    EXPECT_EQ(listing.total, reference.total);
    // The row held is a row like the others now, in its place by its size.
    const std::vector<std::string> names = Rows();
    const auto held = std::find(names.begin(), names.end(), "held");
    ASSERT_NE(held, names.end());
    EXPECT_EQ(model.GetItemText(static_cast<int>(held - names.begin()), CListingModel::AttrColumn), "d");
    EXPECT_NE(model.GetItemText(static_cast<int>(held - names.begin()), CListingModel::SizeColumn), "");
    EXPECT_EQ(Frame()->PathBar().CurrentPath(), m_tree.Path("walked") + "/");
    EXPECT_THAT(Frame()->MessageText().toStdString(), ::testing::HasSubstr(" in 5 files"));
    EXPECT_TRUE(m_boxes.texts.empty());
}

// A walk that fails once its rows were shown leaves the window as it was:
// the last listing's rows, selection and path, the failure said.
TEST_F(CRowsSoFarTest, AFailedWalkGivesTheListBackAsItWas) {
    Frame()->ListView().List().SelectAndFocus(1);
    m_holding.m_bFail = true;
    ASSERT_NO_FATAL_FAILURE(WalkHeld());
    QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
    m_holding.m_bRelease = true;
    WaitFor(ended);
    EXPECT_EQ(m_boxes.texts, (std::vector<std::string>{"The disk went away."}));
    CListingModel& model = Frame()->ListView().Model();
    EXPECT_EQ(model.Shown(), m_pApp->Document().ShownListing());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"two", "one"}));
    EXPECT_EQ(model.SelectedRows(), (std::vector<std::size_t>{1}));
    EXPECT_EQ(Frame()->PathBar().CurrentPath(), m_tree.Path("before") + "/");
    EXPECT_EQ(m_pApp->Document().GetPath(), m_tree.Path("before") + "/");
}

} // namespace
