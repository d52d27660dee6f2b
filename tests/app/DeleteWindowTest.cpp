// The Delete key in the window: the question, the delete, the one refresh
// after it, and a failure shown without one.

#include "app/WindowFixture.h"

#include "TempTree.h"
#include "TreeFreeSpace.h"
#include "shell/CommandIds.h"
#include "ui/ListingModel.h"
#include "ui/PrintCommands.h"
#include "ui/TavrinView.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPrinter>
#include <QTableView>
#include <QtTest/QTest>

#include <gmock/gmock.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

class CDeleteWindowTest : public CWindowTest {
  protected:
    // Over a disk whose free space moves with the fixture tree alone, so
    // that the room a delete frees is known.
    void SetUp() override {
        CWindowTest::SetUp();
        m_pApp = std::make_unique<CTavrinApp>(m_walker, m_freeSpace, m_dialogs, m_boxes, m_tree.Root());
        m_pApp->SetProcessStarter(m_starter);
        m_pApp->SetPrintDialogs(m_printDialogs);
    }

    // Where the fixture tree is mounted, as the status line names it.
    std::string Mount() const {
        const std::optional<SDiskSpace> space = m_disk.QueryDisk(m_tree.Root());
        return space ? space->mountPoint : std::string();
    }

    // Three files, listed largest first: big, mid, small.
    void StartOnThreeFiles() {
        m_tree.File("big", 3000);
        m_tree.File("mid", 2000);
        m_tree.File("small", 1000);
        Start({m_tree.Root()});
        ActivateList();
        ASSERT_EQ(Rows(), (std::vector<std::string>{"big", "mid", "small"}));
    }

    // Keys reach the list as a user's would: in the active window.
    void ActivateList() { ASSERT_TRUE(GiveFocus(*Frame()->ListView().CurrentView())); }

    // Waits until neither a delete nor a refresh is followed any more.
    bool WaitIdle() {
        return WaitUntil([this] { return !m_pApp->IsDeleting() && !Frame()->IsWatchingRefresh(); });
    }

    // Selects the rows of these names.
    void SelectNamed(const std::vector<std::string>& names) {
        std::vector<int> rows;
        const std::vector<std::string> shown = Rows();
        for (const std::string& name : names)
            for (std::size_t i = 0; i < shown.size(); ++i)
                if (shown[i] == name)
                    rows.push_back(static_cast<int>(i));
        Select(rows);
    }

    CTreeFreeSpace m_freeSpace{m_disk, {m_tree.Root()}};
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
        // The first name, then how many go and the room all of them take,
        // as the rows show it: 3000 and 1000 bytes, no cluster added.
        EXPECT_EQ(m_boxes.texts[0],
                  "Delete file(s) " + m_tree.Root() +
                      "/big...?\n2 entries, 4k in all as listed, are deleted for good: they "
                      "do not go to the trash and cannot be restored.");
        EXPECT_EQ(m_boxes.kinds[0], std::make_pair(EMessageButtons::YesNo, EMessageIcon::Exclamation));
        if (answer == EMessageAnswer::Yes) {
            ASSERT_TRUE(WaitIdle());
            EXPECT_EQ(refreshed.count(), 1);
            EXPECT_EQ(Rows(), (std::vector<std::string>{"mid"}));
            EXPECT_FALSE(PathExists(m_tree.Path("big")));
            EXPECT_FALSE(PathExists(m_tree.Path("small")));
        } else {
            // No starts nothing: the window is idle at once.
            EXPECT_FALSE(m_pApp->Document().IsRefreshing());
            EXPECT_FALSE(Frame()->IsWatchingRefresh());
            EXPECT_EQ(refreshed.count(), 0);
            EXPECT_TRUE(PathExists(m_tree.Path("big")) && PathExists(m_tree.Path("small")));
        }
        EXPECT_EQ(m_boxes.texts.size(), 1u);
    }
}

// With nothing selected, Delete asks nothing.
TEST_F(CDeleteWindowTest, DeleteWithoutASelectionAsksNothing) {
    StartOnThreeFiles();
    Select({});
    QTest::keyClick(Frame()->ListView().CurrentView(), Qt::Key_Delete);
    EXPECT_FALSE(m_pApp->Document().IsRefreshing());
    EXPECT_TRUE(m_boxes.texts.empty());
    EXPECT_EQ(Rows().size(), 3u);
}

// A row gone since the listing ends the delete with the not-found text and
// the stop icon; the list is not refreshed, so it still shows every row.
// The message pane no longer counts a delete that has ended: it says what
// went and what failed, then the summary of the listing shown.
TEST_F(CDeleteWindowTest, AFailureIsShownAndTheListIsNotRefreshed) {
    StartOnThreeFiles();
    const std::string summary = Frame()->MessageText().toStdString();
    ASSERT_EQ(::unlink(m_tree.Path("small").c_str()), 0);
    m_boxes.yesNoAnswer = EMessageAnswer::Yes;
    Select({1, 2});
    QSignalSpy refreshed(Frame(), &CMainFrame::RefreshEnded);

    QTest::keyClick(Frame()->ListView().CurrentView(), Qt::Key_Delete);

    ASSERT_TRUE(WaitUntil([this] { return m_boxes.texts.size() >= 2; }));
    EXPECT_EQ(m_boxes.texts[1], m_tree.Root() + "/small was not found.");
    EXPECT_EQ(m_boxes.kinds[1], std::make_pair(EMessageButtons::Ok, EMessageIcon::Stop));
    EXPECT_FALSE(PathExists(m_tree.Path("mid")));
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(m_pApp->Document().IsRefreshing());
    EXPECT_EQ(refreshed.count(), 0);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"big", "mid", "small"}));
    // mid went: its 2000 bytes are the room freed.
    EXPECT_EQ(Frame()->MessageText().toStdString(), "Delete failed: 1 of 2 entries deleted, 2k freed on " +
                                                        Mount() + ". " + m_tree.Root() +
                                                        "/small was not found. " + summary);
}

// The listed folder, or a folder above it, swapped for a link to another
// tree while the question is open: Yes removes nothing anywhere and says
// that the folder changed.
TEST_F(CDeleteWindowTest, AListedFolderSwappedForALinkIsNotDeletedFrom) {
    struct SCase {
        const char* what;
        std::string listed;  // the folder the window lists, below the tree
        std::string swapped; // the folder replaced by a link to outside
    };
    const std::vector<SCase> cases = {
        {"the listed folder", "a/t", "a/t"},
        {"a folder above it", "a/t", "a"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        CTempTree tree;
        tree.Folder("a");
        tree.Folder("a/t");
        tree.Folder("a/t/victim");
        tree.File("a/t/victim/important.txt", 10);
        // The outside tree has the same shape, so the same path leads there.
        tree.Folder("outside");
        tree.Folder("outside/t");
        tree.Folder("outside/t/victim");
        tree.File("outside/t/victim/important.txt", 10);
        tree.Folder("outside/victim");
        tree.File("outside/victim/important.txt", 10);
        m_pApp = std::make_unique<CTavrinApp>(m_walker, m_disk, m_dialogs, m_boxes, tree.Root());
        m_pApp->SetProcessStarter(m_starter);
        Start({tree.Path(c.listed)});
        ActivateList();
        ASSERT_EQ(Rows(), (std::vector<std::string>{"victim"}));
        m_boxes.texts.clear();
        m_boxes.yesNoAnswer = EMessageAnswer::Yes;
        m_boxes.whileAsked = [&] {
            ASSERT_EQ(::rename(tree.Path(c.swapped).c_str(), (tree.Path(c.swapped) + ".old").c_str()), 0);
            ASSERT_EQ(::symlink(tree.Path(c.swapped == "a" ? "outside" : "outside").c_str(),
                                tree.Path(c.swapped).c_str()),
                      0);
        };
        SelectNamed({"victim"});
        QTest::keyClick(Frame()->ListView().CurrentView(), Qt::Key_Delete);
        ASSERT_TRUE(WaitUntil([this] { return m_boxes.texts.size() >= 2; }));
        EXPECT_EQ(m_boxes.texts[1], tree.Path(c.listed) + "/ has changed since it was listed; rescan first.");
        ASSERT_TRUE(WaitIdle());
        EXPECT_TRUE(PathExists(tree.Path("outside/victim/important.txt")));
        EXPECT_TRUE(PathExists(tree.Path("outside/t/victim/important.txt")));
        EXPECT_TRUE(PathExists(tree.Path(c.swapped) + ".old"));
        m_boxes.whileAsked = nullptr;
        m_pApp.reset();
    }
}

// A row stands for the entry that was listed, not for whatever has its name
// now: an entry renamed away and replaced is left alone, and so is the one
// renamed.
TEST_F(CDeleteWindowTest, AnEntryReplacedSinceTheListingIsLeftAlone) {
    m_tree.Folder("a");
    m_tree.File("a/old", 10);
    Start({m_tree.Root()});
    ActivateList();
    m_boxes.yesNoAnswer = EMessageAnswer::Yes;
    m_boxes.whileAsked = [&] {
        ASSERT_EQ(::rename(m_tree.Path("a").c_str(), m_tree.Path("a2").c_str()), 0);
        m_tree.Folder("a");
        m_tree.File("a/x", 10);
    };
    SelectNamed({"a"});
    QTest::keyClick(Frame()->ListView().CurrentView(), Qt::Key_Delete);
    ASSERT_TRUE(WaitUntil([this] { return m_boxes.texts.size() >= 2; }));
    EXPECT_EQ(m_boxes.texts[1], m_tree.Path("a") + " has changed since it was listed; rescan first.");
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(PathExists(m_tree.Path("a/x")));
    EXPECT_TRUE(PathExists(m_tree.Path("a2/old")));
}

// A walker that cannot walk one path (as when memory runs out on a large
// folder); every other path is walked for real.
class CFailingWalker : public IFolderWalker {
  public:
    explicit CFailingWalker(IFolderWalker& real) : m_real(real) {}
    std::string failOn;
    TByteCount FolderSizeOnDisk(const std::string& path, const SWalkControl& control) override {
        return m_real.FolderSizeOnDisk(path, control);
    }
    SFolderListing ListFolder(const std::string& path, const SWalkControl& control) override {
        if (path == failOn)
            throw std::bad_alloc();
        return m_real.ListFolder(path, control);
    }

  private:
    IFolderWalker& m_real;
};

// Going up fails: the window keeps showing the child, and Delete, Enter,
// Print and the title act on and name the child, never the parent whose
// walk failed.
TEST_F(CDeleteWindowTest, AfterAFailedRefreshTheCommandsActOnWhatIsShown) {
    m_tree.Folder("child");
    m_tree.Folder("child/victim");
    m_tree.File("child/victim/x", 10);
    m_tree.Folder("victim");
    m_tree.File("victim/x", 10);
    CFailingWalker walker(m_walker);
    walker.failOn = m_tree.Root() + "/";
    m_pApp = std::make_unique<CTavrinApp>(walker, m_disk, m_dialogs, m_boxes, m_tree.Root());
    m_pApp->SetProcessStarter(m_starter);
    m_pApp->SetPrintDialogs(m_printDialogs);
    Start({m_tree.Path("child")});
    ActivateList();
    ASSERT_EQ(Rows(), (std::vector<std::string>{"victim"}));
    const QString title = Frame()->windowTitle();

    RunAndWait(ID_GO_UP);
    ASSERT_EQ(m_boxes.texts, (std::vector<std::string>{"Out of memory."}));
    EXPECT_EQ(Frame()->MessageText(), "Out of memory.");
    EXPECT_EQ(m_pApp->Document().GetPath(), m_tree.Path("child") + "/");
    EXPECT_EQ(Frame()->windowTitle(), title);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"victim"}));

    SelectNamed({"victim"});
    Frame()->ListView().Activate();
    Frame()->ExecuteCommand(ID_ENTER_FOLDER);
    EXPECT_EQ(m_starter.m_arguments, (std::vector<std::string>{m_tree.Path("child/victim") + "/"}));

    const std::string pdf = m_tree.Path("printed.pdf");
    m_pApp->Printing().Printer().setOutputFormat(QPrinter::PdfFormat);
    m_pApp->Printing().Printer().setOutputFileName(QString::fromStdString(pdf));
    Frame()->ExecuteCommand(ID_FILE_PRINT_DIRECT);
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    std::string printed;
    if (std::FILE* pipe = ::popen(("pdftotext '" + pdf + "' - 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            printed.append(buffer, got);
        ::pclose(pipe);
    }
    EXPECT_NE(printed.find(m_tree.Path("child") + "/"), std::string::npos) << printed;

    m_boxes.yesNoAnswer = EMessageAnswer::Yes;
    QTest::keyClick(Frame()->ListView().CurrentView(), Qt::Key_Delete);
    ASSERT_GE(m_boxes.texts.size(), 2u);
    EXPECT_EQ(m_boxes.texts[1].rfind("Delete file(s) " + m_tree.Path("child/victim") + "...?\n", 0), 0u)
        << m_boxes.texts[1];
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(PathExists(m_tree.Path("child/victim")));
    EXPECT_TRUE(PathExists(m_tree.Path("victim/x")));
}

// After a delete the selection stays where it was: on the row that took the
// place of the first deleted one, not back on the largest.
TEST_F(CDeleteWindowTest, TheSelectionStaysWhereItWas) {
    StartOnThreeFiles();
    m_boxes.yesNoAnswer = EMessageAnswer::Yes;
    Select({1});
    QTest::keyClick(Frame()->ListView().CurrentView(), Qt::Key_Delete);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Rows(), (std::vector<std::string>{"big", "small"}));
    EXPECT_EQ(Frame()->ListView().Model().GetNextSelected(-1), 1);
    EXPECT_EQ(Frame()->ListView().Model().GetNextSelected(1), -1);
}

// After a sort by name the rows on screen are not the listing's: Delete
// takes the rows selected on screen, in the order shown, and the refresh
// after it comes back in the listing's own order.
TEST_F(CDeleteWindowTest, AfterSortingDeleteTakesTheRowSelectedOnScreen) {
    m_tree.File("big", 3000);
    m_tree.File("mid", 2000);
    m_tree.File("small", 1000);
    m_tree.File("a-tiny", 10);
    Start({m_tree.Root()});
    ActivateList();
    ASSERT_EQ(Rows(), (std::vector<std::string>{"big", "mid", "small", "a-tiny"}));
    CListingModel& model = Frame()->ListView().Model();
    auto* table = qobject_cast<QTableView*>(Frame()->ListView().CurrentView());
    ASSERT_NE(table, nullptr);
    QHeaderView* header = table->horizontalHeader();
    QTest::mouseClick(
        header->viewport(), Qt::LeftButton, {},
        QPoint(header->sectionViewportPosition(CListingModel::NameColumn) + 20, header->height() / 2));
    ASSERT_EQ(Rows(), (std::vector<std::string>{"a-tiny", "big", "mid", "small"}));
    Select({0});
    ASSERT_EQ(model.SelectedRows(), (std::vector<std::size_t>{3}));

    m_boxes.yesNoAnswer = EMessageAnswer::Yes;
    QTest::keyClick(Frame()->ListView().CurrentView(), Qt::Key_Delete);
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(m_boxes.texts[0].rfind("Delete file(s) " + m_tree.Root() + "/a-tiny...?", 0), 0u)
        << m_boxes.texts[0];
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(PathExists(m_tree.Path("a-tiny")));
    EXPECT_TRUE(PathExists(m_tree.Path("big")));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"big", "mid", "small"}));
    EXPECT_EQ(model.SortColumn(), -1);
    EXPECT_EQ(header->sortIndicatorSection(), -1);

    // Several rows go in the order shown, the first one shown named: when
    // that one fails, the one after it on screen (the largest) stays.
    m_tree.File("a-gone", 10);
    RunAndWait(ID_RESCAN);
    QTest::mouseClick(
        header->viewport(), Qt::LeftButton, {},
        QPoint(header->sectionViewportPosition(CListingModel::NameColumn) + 20, header->height() / 2));
    ASSERT_EQ(Rows(), (std::vector<std::string>{"a-gone", "big", "mid", "small"}));
    Select({0, 1});
    ASSERT_EQ(::unlink(m_tree.Path("a-gone").c_str()), 0);
    m_boxes.texts.clear();
    QTest::keyClick(Frame()->ListView().CurrentView(), Qt::Key_Delete);
    ASSERT_TRUE(WaitUntil([this] { return m_boxes.texts.size() >= 2; }));
    EXPECT_EQ(m_boxes.texts[0].rfind("Delete file(s) " + m_tree.Root() + "/a-gone...?", 0), 0u)
        << m_boxes.texts[0];
    EXPECT_EQ(m_boxes.texts[1], m_tree.Root() + "/a-gone was not found.");
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(PathExists(m_tree.Path("big")));
}

// One folder alone is named as such, with the size its row shows, in the
// measure the list shows, and the question says it goes for good.
TEST_F(CDeleteWindowTest, TheQuestionNamesOneFolderInTheMeasureShown) {
    m_tree.Folder("docs");
    m_tree.File("docs/a", 5000);
    m_tree.File("x", 10);
    Start({m_tree.Root()});
    ActivateList();
    m_boxes.yesNoAnswer = EMessageAnswer::No;
    for (const bool allocated : {false, true}) {
        SCOPED_TRACE(allocated ? "allocated" : "as listed");
        if (allocated)
            RunAndWait(ID_VIEW_ALLOCATED);
        SelectNamed({"docs"});
        std::string size;
        IListControl& list = Frame()->ListView().List();
        for (int i = 0; i < list.GetItemCount(); ++i)
            if (list.GetItemText(i, 0) == "docs")
                size = list.GetItemText(i, 2);
        ASSERT_FALSE(size.empty());
        m_boxes.texts.clear();
        QTest::keyClick(Frame()->ListView().CurrentView(), Qt::Key_Delete);
        ASSERT_EQ(m_boxes.texts.size(), 1u);
        EXPECT_EQ(m_boxes.texts[0], "Delete file(s) " + m_tree.Root() +
                                        "/docs...?\n1 folder with everything in it, " + size +
                                        (allocated ? " allocated" : " as listed") +
                                        ", is deleted for good: it does not go to the trash and cannot be "
                                        "restored.");
    }
    EXPECT_TRUE(PathExists(m_tree.Path("docs/a")));
}

// After the delete the status line says what went and the room that freed
// (the filesystem's free space before and after), before the summary of
// the listing that follows; the next command takes that notice away.
TEST_F(CDeleteWindowTest, TheStatusLineSaysWhatWentAndTheRoomFreedUntilTheNextCommand) {
    StartOnThreeFiles();
    m_boxes.yesNoAnswer = EMessageAnswer::Yes;
    SelectNamed({"big", "small"});
    QTest::keyClick(Frame()->ListView().CurrentView(), Qt::Key_Delete);
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Rows(), (std::vector<std::string>{"mid"}));
    const std::string notice = "Deleted 2 entries (4k): 4k freed on " + Mount() + ". ";
    const std::string message = Frame()->MessageText().toStdString();
    ASSERT_EQ(message.rfind(notice, 0), 0u) << message;
    const std::string summary = message.substr(notice.size());
    EXPECT_THAT(summary, ::testing::HasSubstr(" in 1 files"));

    // A command that writes nothing of its own there: the summary alone.
    Frame()->ExecuteCommand(ID_VIEW_FOLDER_TREE);
    EXPECT_EQ(Frame()->MessageText().toStdString(), summary);
}

} // namespace
