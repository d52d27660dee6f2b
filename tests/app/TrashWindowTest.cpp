// Move to Trash in the window: the one question, the move and the refresh
// after it, the entry that changed since the listing, the folder's size in
// the trash's cache, and where the command is offered.

#include "app/WindowFixture.h"

#include "TempTree.h"
#include "TreeFreeSpace.h"
#include "shell/CommandIds.h"
#include "ui/LeftView.h"
#include "ui/ListingModel.h"
#include "ui/TavrinView.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QtTest/QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

void WriteFile(const std::string& path, std::size_t length) {
    std::ofstream(path, std::ios::binary) << std::string(length, 'x');
}

class CTrashWindowTest : public CWindowTest {
  protected:
    void SetUp() override {
        CWindowTest::SetUp();
        // The home trash on the fixture's filesystem, outside the listed folder.
        m_tree.Folder("data");
        m_tree.Folder("list");
        ::setenv("XDG_DATA_HOME", m_tree.Path("data").c_str(), 1);
        // Over a disk whose free space moves with the fixture tree alone.
        m_pApp = std::make_unique<CTavrinApp>(m_walker, m_freeSpace, m_dialogs, m_boxes, m_tree.Root());
        m_pApp->SetProcessStarter(m_starter);
        m_pApp->SetPrintDialogs(m_printDialogs);
    }
    void TearDown() override {
        CWindowTest::TearDown();
        ::unsetenv("XDG_DATA_HOME");
    }

    std::string Trashed(const std::string& name) const { return m_tree.Path("data/Trash/files/" + name); }

    // Lists "list" with the files of these names and lengths in it.
    void StartOn(const std::vector<std::pair<std::string, std::size_t>>& files) {
        for (const auto& [name, length] : files)
            WriteFile(m_tree.Path("list/" + name), length);
        Start({m_tree.Path("list")});
        ASSERT_TRUE(GiveFocus(*Frame()->ListView().CurrentView()));
    }

    bool WaitIdle() {
        return WaitUntil([this] { return !m_pApp->IsDeleting() && !Frame()->IsWatchingRefresh(); });
    }

    // What the trash holds counts, not its info files: a move takes no
    // room and frees none.
    CTreeFreeSpace m_freeSpace{m_disk, {m_tree.Path("list"), m_tree.Path("data/Trash/files")}};
};

// Yes moves every selected row to the trash and lists the folder again,
// once, the selection staying where it was; No moves nothing and lists
// nothing. The one question names what goes and the room it takes.
TEST_F(CTrashWindowTest, OneQuestionThenTheMoveAndOneRefreshOnYesOnly) {
    StartOn({{"big", 3000}, {"mid", 2000}, {"small", 1000}});
    ASSERT_EQ(Rows(), (std::vector<std::string>{"big", "mid", "small"}));
    for (const EMessageAnswer answer : {EMessageAnswer::No, EMessageAnswer::Yes}) {
        SCOPED_TRACE(answer == EMessageAnswer::Yes ? "Yes" : "No");
        m_boxes.texts.clear();
        m_boxes.kinds.clear();
        m_boxes.yesNoAnswer = answer;
        Select({0, 2});
        QSignalSpy refreshed(Frame(), &CMainFrame::RefreshEnded);

        Frame()->ExecuteCommand(ID_TRASH_ENTRY);

        ASSERT_EQ(m_boxes.texts.size(), 1u);
        EXPECT_EQ(m_boxes.texts[0],
                  "Move 2 entries (4k) to the trash?\nThe first is " + m_tree.Path("list/big") + ".");
        EXPECT_EQ(m_boxes.kinds[0], std::make_pair(EMessageButtons::YesNo, EMessageIcon::Question));
        if (answer == EMessageAnswer::No) {
            EXPECT_FALSE(m_pApp->Document().IsRefreshing());
            EXPECT_EQ(refreshed.count(), 0);
            EXPECT_TRUE(PathExists(m_tree.Path("list/big")) && PathExists(m_tree.Path("list/small")));
            EXPECT_FALSE(PathExists(Trashed("big")));
            continue;
        }
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(m_boxes.texts.size(), 1u);
        EXPECT_EQ(refreshed.count(), 1);
        EXPECT_EQ(Rows(), (std::vector<std::string>{"mid"}));
        EXPECT_EQ(Frame()->ListView().Model().GetNextSelected(-1), 0);
        EXPECT_EQ(ReadFileBytes(Trashed("big")), std::string(3000, 'x'));
        EXPECT_EQ(ReadFileBytes(Trashed("small")), std::string(1000, 'x'));
        const std::string info = ReadFileBytes(m_tree.Path("data/Trash/info/small.trashinfo"));
        EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + m_tree.Path("list/small") + "\nDeletionDate=", 0), 0u)
            << info;
    }
    // One entry alone is named with its own size, as its row shows it.
    m_boxes.texts.clear();
    m_boxes.yesNoAnswer = EMessageAnswer::No;
    Select({0});
    Frame()->ExecuteCommand(ID_TRASH_ENTRY);
    EXPECT_EQ(m_boxes.texts,
              (std::vector<std::string>{"Move " + m_tree.Path("list/mid") + " (2k) to the trash?"}));

    // Under Allocated Sizes the question gives the size that measure shows.
    QSignalSpy measured(Frame(), &CMainFrame::RefreshEnded);
    Frame()->ExecuteCommand(ID_VIEW_ALLOCATED);
    WaitFor(measured);
    ASSERT_EQ(m_pApp->Document().GetListing().measure, ESizeMeasure::Allocated);
    m_boxes.texts.clear();
    Select({0});
    Frame()->ExecuteCommand(ID_TRASH_ENTRY);
    const std::string shownSize = Frame()->ListView().Model().GetItemText(0, CListingModel::SizeColumn);
    EXPECT_NE(shownSize, "2k");
    EXPECT_EQ(m_boxes.texts, (std::vector<std::string>{"Move " + m_tree.Path("list/mid") + " (" + shownSize +
                                                       ") to the trash?"}));
}

// A row stands for the entry that was listed: one renamed away while the
// question was open and replaced under its name is left alone, and so is
// the replacement; the failure is said with the stop icon, and nothing is
// in the trash.
TEST_F(CTrashWindowTest, ASelectionReplacedAfterTheListingIsLeftAlone) {
    m_tree.Folder("list/a");
    WriteFile(m_tree.Path("list/a/old"), 10);
    StartOn({});
    ASSERT_EQ(Rows(), (std::vector<std::string>{"a"}));
    m_boxes.yesNoAnswer = EMessageAnswer::Yes;
    m_boxes.whileAsked = [&] {
        ASSERT_EQ(::rename(m_tree.Path("list/a").c_str(), m_tree.Path("list/a2").c_str()), 0);
        m_tree.Folder("list/a");
        WriteFile(m_tree.Path("list/a/x"), 10);
    };
    Select({0});
    Frame()->ExecuteCommand(ID_TRASH_ENTRY);
    ASSERT_TRUE(WaitUntil([this] { return m_boxes.texts.size() >= 2; }));
    EXPECT_EQ(m_boxes.texts[1], m_tree.Path("list/a") + " has changed since it was listed; rescan first.");
    EXPECT_EQ(m_boxes.kinds[1], std::make_pair(EMessageButtons::Ok, EMessageIcon::Stop));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(PathExists(m_tree.Path("list/a/x")));
    EXPECT_TRUE(PathExists(m_tree.Path("list/a2/old")));
    EXPECT_FALSE(PathExists(Trashed("a")));
    EXPECT_FALSE(PathExists(m_tree.Path("data/Trash/info/a.trashinfo")));
    m_boxes.whileAsked = nullptr;
}

// A folder another filesystem is mounted on is refused by Move to Trash and
// by Delete alike, saying what it is, before any question; nothing moves.
TEST_F(CTrashWindowTest, AMountPointIsRefusedAsSuch) {
    m_tree.Folder("list/mnt");
    if (!m_tree.MountTmpfs("list/mnt"))
        GTEST_SKIP() << "no mount allowed here";
    WriteFile(m_tree.Path("list/mnt/inside"), 10);
    StartOn({{"file", 10}});
    ASSERT_EQ(Rows(), (std::vector<std::string>{"file", "mnt"}));
    m_boxes.yesNoAnswer = EMessageAnswer::Yes;
    const std::string path = m_tree.Path("list/mnt");
    const std::vector<std::pair<int, std::string>> cases = {
        {ID_TRASH_ENTRY, "nothing was moved to the trash."},
        {ID_DELETE_ENTRY, "nothing was deleted."},
    };
    for (const auto& [command, said] : cases) {
        SCOPED_TRACE(said);
        m_boxes.texts.clear();
        Select({1});
        Frame()->ExecuteCommand(command);
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(m_boxes.texts,
                  (std::vector<std::string>{
                      path + " is a mount point: another filesystem is mounted there; " + said}));
        EXPECT_TRUE(PathExists(m_tree.Path("list/mnt/inside")));
        EXPECT_FALSE(PathExists(Trashed("mnt")));
    }
}

// A folder goes whole, and the trash's size cache gets what the walk found
// it takes on disk (its blocks and those of everything below), so that a
// file manager need not walk it again.
TEST_F(CTrashWindowTest, AFolderMovedHasTheSizeTheWalkFoundInTheTrashCache) {
    m_tree.Folder("list/photos");
    WriteFile(m_tree.Path("list/photos/one.jpg"), 50000);
    WriteFile(m_tree.Path("list/photos/two.jpg"), 7000);
    std::uint64_t blocks = 0;
    for (const char* path : {"list/photos", "list/photos/one.jpg", "list/photos/two.jpg"}) {
        struct stat status {};
        ASSERT_EQ(::lstat(m_tree.Path(path).c_str(), &status), 0);
        blocks += static_cast<std::uint64_t>(status.st_blocks);
    }
    StartOn({});
    m_boxes.yesNoAnswer = EMessageAnswer::Yes;
    Select({0});
    Frame()->ExecuteCommand(ID_TRASH_ENTRY);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(ReadFileBytes(Trashed("photos/one.jpg")).size(), 50000u);
    struct stat info {};
    ASSERT_EQ(::stat(m_tree.Path("data/Trash/info/photos.trashinfo").c_str(), &info), 0);
    EXPECT_EQ(ReadFileBytes(m_tree.Path("data/Trash/directorysizes")),
              std::to_string(blocks * 512) + " " + std::to_string(info.st_mtime) + " photos\n");
    EXPECT_TRUE(Rows().empty());
}

// The command sits in the Edit menu beside the others that act on the
// selection, with its key, Ctrl+Delete, shown there; it is greyed without a
// selected row and while the tree pane has the focus, where it moves
// nothing.
TEST_F(CTrashWindowTest, OfferedInTheEditMenuForTheListsSelectionOnly) {
    StartOn({{"one", 10}});
    QAction* action = Frame()->CommandAction(ID_TRASH_ENTRY);
    ASSERT_NE(action, nullptr);
    bool inEditMenu = false;
    for (QAction* menu : Frame()->menuBar()->actions())
        if (menu->text() == "&Edit" && menu->menu())
            inEditMenu = menu->menu()->actions().contains(action);
    EXPECT_TRUE(inEditMenu);
    EXPECT_EQ(action->text(), "Move to T&rash\tCtrl+Del");
    EXPECT_EQ(action->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Delete)});

    Select({});
    Frame()->UpdateCommands();
    EXPECT_FALSE(action->isEnabled());
    Select({0});
    Frame()->UpdateCommands();
    EXPECT_TRUE(action->isEnabled());

    Frame()->ShowTreePane(true);
    Frame()->ExecuteCommand(ID_NEXT_PANE);
    Frame()->UpdateCommands();
    EXPECT_FALSE(action->isEnabled());
    m_boxes.yesNoAnswer = EMessageAnswer::Yes;
    Frame()->ExecuteCommand(ID_TRASH_ENTRY);
    EXPECT_TRUE(m_boxes.texts.empty());
    EXPECT_TRUE(PathExists(m_tree.Path("list/one")));
}

// Ctrl+Delete in the list is Move to Trash, and the context menu shows that
// key. After the move the status line says what went and that it freed no
// room: the trash is on the same filesystem and keeps it.
TEST_F(CTrashWindowTest, CtrlDeleteMovesToTheTrashAndSaysNoRoomWasFreed) {
    StartOn({{"one", 10}, {"two", 3000}});
    Select({0});
    Frame()->ShowContextMenu(Frame()->ListView().mapToGlobal(QPoint(5, 5)));
    ASSERT_NE(Frame()->ContextMenu(), nullptr);
    QStringList items;
    for (const QAction* item : Frame()->ContextMenu()->actions())
        items << item->text();
    Frame()->ContextMenu()->close();
    EXPECT_TRUE(items.contains("Move to &Trash\tCtrl+Del")) << items.join('|').toStdString();

    m_boxes.yesNoAnswer = EMessageAnswer::Yes;
    Select({0});
    QTest::keyClick(Frame()->ListView().CurrentView(), Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(m_boxes.texts[0], "Move " + m_tree.Path("list/two") + " (3k) to the trash?");
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"one"}));
    EXPECT_TRUE(PathExists(Trashed("two")));
    const std::optional<SDiskSpace> space = m_disk.QueryDisk(m_tree.Root());
    ASSERT_TRUE(space.has_value());
    EXPECT_EQ(Frame()->MessageText().toStdString().rfind(
                  "Moved 1 entry (3k) to the trash: no room freed on " + space->mountPoint +
                      "; the trash keeps what was moved until it is emptied. ",
                  0),
              0u)
        << Frame()->MessageText().toStdString();
}

} // namespace
