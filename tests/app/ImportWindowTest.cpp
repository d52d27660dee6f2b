#include "app/WindowFixture.h"

#include "analysis/ScanImport.h"
#include "resources/Resources.h"
#include "shell/CommandIds.h"
#include "ui/FolderTreeModel.h"
#include "ui/LeftView.h"
#include "ui/PathBar.h"
#include "ui/TreemapView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace {

// Stands in for the disk: a test that lets it be asked says so (allowed);
// otherwise any question fails the test, for a scan is never read from
// the disk it names.
class CGuardedWalker : public IFolderWalker {
  public:
    explicit CGuardedWalker(IFolderWalker& real) : m_real(real) {}
    TByteCount FolderSizeOnDisk(const std::string& path, const SWalkControl& control) override {
        Check(path);
        return m_real.FolderSizeOnDisk(path, control);
    }
    SFolderListing ListFolder(const std::string& path, const SWalkControl& control) override {
        Check(path);
        return m_real.ListFolder(path, control);
    }
    std::atomic<bool> allowed{false};

  private:
    void Check(const std::string& path) {
        if (!allowed)
            ADD_FAILURE() << "the disk was walked at " << path;
    }
    IFolderWalker& m_real;
};

class CGuardedDisk : public IDiskQuery {
  public:
    explicit CGuardedDisk(const IDiskQuery& real) : m_real(real) {}
    std::optional<SDiskSpace> QueryDisk(const std::string& path) const override {
        if (!allowed)
            ADD_FAILURE() << "the disk was asked about " << path;
        return m_real.QueryDisk(path);
    }
    std::atomic<bool> allowed{false};

  private:
    const IDiskQuery& m_real;
};

// The scan of root as ncdu writes it: "big", a file that is long but takes
// few blocks, and "sub", a folder with a short file that takes many, so that
// the two measures put them in opposite orders.
std::string ScanText(const std::string& root) {
    return "[1,2,{\"progname\":\"ncdu\",\"progver\":\"1.18\",\"timestamp\":1700000000},\n"
           "[{\"name\":\"" +
           root +
           "\",\"asize\":4096,\"dsize\":4096},\n"
           "{\"name\":\"big\",\"asize\":100000,\"dsize\":8192},\n"
           "[{\"name\":\"sub\",\"asize\":4096,\"dsize\":4096},{\"name\":\"x\",\"asize\":10,\"dsize\":65536}]]"
           "]\n";
}

class CImportWindowTest : public CWindowTest {
  protected:
    void SetUp() override {
        MakeApp();
        // The scan names the very folder it lives in, and that folder holds
        // real entries of the same names: a command that took the scan's
        // paths for this disk's would find them.
        m_tree.Folder("scans");
        m_tree.File("big", 10);
        m_tree.Folder("sub");
        m_tree.File("sub/x", 10);
        m_strScan = WriteScan("scans/scan.json", ScanText(m_tree.Root()));
    }

    // A new application over the guarded walker and disk, with nothing
    // recorded yet.
    void MakeApp() {
        m_pApp.reset();
        CProfile::RemoveProfile();
        m_boxes.texts.clear();
        m_boxes.kinds.clear();
        m_pApp =
            std::make_unique<CTavrinApp>(m_guardedWalker, m_guardedDisk, m_dialogs, m_boxes, m_tree.Root());
        m_pApp->SetProcessStarter(m_starter);
        m_pApp->SetPrintDialogs(m_printDialogs);
    }

    std::string WriteScan(const std::string& relative, const std::string& text) {
        const std::string path = m_tree.Path(relative);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    void StartImport(const std::string& file) { Start({"--import", file}); }

    std::string Message() const { return Frame()->MessageText().toStdString(); }

    // The Size column's text of the row of name.
    std::string SizeOf(const std::string& name) const {
        IListControl& list = Frame()->ListView().List();
        for (int i = 0; i < list.GetItemCount(); ++i)
            if (list.GetItemText(i, 0) == name)
                return list.GetItemText(i, 2);
        ADD_FAILURE() << name << " is not listed";
        return {};
    }

    void SelectRow(const std::string& name) {
        const std::vector<std::string> rows = Rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i] == name)
                Select({static_cast<int>(i)});
    }

    std::uint32_t ScanFolder(const std::string& relative) const {
        const std::optional<std::uint32_t> folder =
            m_pApp->Document().GetListing().tree->FindFolder(relative);
        EXPECT_TRUE(folder.has_value()) << relative;
        return folder.value_or(0);
    }

    CGuardedWalker m_guardedWalker{m_walker};
    CGuardedDisk m_guardedDisk{m_disk};
    std::string m_strScan;
};

// The window shows the scan's root from its tree as it shows a walk: the
// rows, the path bar on the scanned path, the tree pane and the treemap on
// the same tree, a summary that says it is an imported scan, and a title
// that names the file. Neither the walker nor the disk is asked.
TEST_F(CImportWindowTest, ShowsTheScannedFolderFromTheFile) {
    StartImport(m_strScan);
    ASSERT_TRUE(m_boxes.texts.empty()) << m_boxes.texts.front();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"big", "sub"}));
    EXPECT_THAT(Message(), ::testing::HasSubstr(" / imported scan of " + m_tree.Root() + ", "));
    EXPECT_THAT(Message(), ::testing::Not(::testing::HasSubstr("(walked")));
    EXPECT_EQ(Frame()->PathBar().CurrentPath(), m_tree.Root() + "/");
    EXPECT_EQ(Frame()->windowTitle().toStdString(), "scan.json - " + m_tree.Root() + " (imported) - tavrin");
    const std::shared_ptr<const SListing> shown = m_pApp->Document().ShownListing();
    ASSERT_NE(Frame()->TreeView().TreeModel(), nullptr);
    EXPECT_EQ(Frame()->TreeView().TreeModel()->Tree(), shown->tree);
    Frame()->ShowTreemap(true);
    EXPECT_EQ(Frame()->Treemap().Shown(), shown);
    // The scan file is there to come back to, as a scan.
    EXPECT_EQ(m_pApp->RecentEntries(), (std::vector<SRecentFile>{{m_strScan, true}}));
}

// The measure switch lists the folder again from the scan's tree: lengths
// put the long file first, allocated blocks the folder of the big block.
TEST_F(CImportWindowTest, TheMeasureSwitchRecomputesFromTheScan) {
    StartImport(m_strScan);
    const std::string bigLength = SizeOf("big");
    RunAndWait(ID_VIEW_ALLOCATED);
    EXPECT_TRUE(m_boxes.texts.empty());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"sub", "big"}));
    EXPECT_EQ(SizeOf("big"), "8k");
    EXPECT_NE(SizeOf("big"), bigLength);
    EXPECT_THAT(Message(), ::testing::HasSubstr("imported scan of"));
    RunAndWait(ID_VIEW_ALLOCATED);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"big", "sub"}));
    EXPECT_EQ(SizeOf("big"), bigLength);
}

// Enter, a double click and the tree pane open "sub" from the scan in this
// window (no new window, no walk); Go up comes back to the root, where it
// is disabled, saying why.
TEST_F(CImportWindowTest, NavigatesInsideTheScanOnly) {
    StartImport(m_strScan);
    const std::vector<std::string> root = Rows();
    const std::string sub = m_tree.Root() + "/sub/";
    ASSERT_TRUE(Frame()->CommandAction(ID_GO_UP));
    EXPECT_FALSE(Frame()->CommandAction(ID_GO_UP)->isEnabled());
    EXPECT_FALSE(Frame()->ButtonAction(ID_GO_UP)->isEnabled());
    EXPECT_FALSE(Frame()->PromptOf(ID_GO_UP).isEmpty());
    EXPECT_NE(Frame()->PromptOf(ID_GO_UP), QString(CommandPrompt(ID_GO_UP)));
    RunAndWait(ID_GO_UP);
    EXPECT_EQ(Rows(), root);

    const std::vector<std::pair<std::string, std::function<void()>>> ways = {
        {"Enter", [&] { RunAndWait(ID_ENTER_FOLDER); }},
        {"double click",
         [&] {
             QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
             QAbstractItemView* view = Frame()->ListView().CurrentView();
             const QRect rect = view->visualRect(Frame()->ListView().Model().index(1, 0));
             QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
             WaitFor(ended);
         }},
        {"the tree pane",
         [&] {
             Frame()->ShowTreePane(true);
             CLeftView& pane = Frame()->TreeView();
             ASSERT_TRUE(GiveFocus(pane));
             pane.setCurrentIndex(pane.TreeModel()->IndexOf(ScanFolder("sub")));
             QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
             QTest::keyClick(&pane, Qt::Key_Return);
             WaitFor(ended);
         }},
    };
    for (const auto& [what, open] : ways) {
        SCOPED_TRACE(what);
        Frame()->ActivateList();
        SelectRow("sub");
        open();
        EXPECT_TRUE(m_boxes.texts.empty());
        EXPECT_EQ(Rows(), std::vector<std::string>{"x"});
        EXPECT_EQ(Frame()->PathBar().CurrentPath(), sub);
        EXPECT_THAT(Message(), ::testing::HasSubstr("imported scan of " + m_tree.Root() + ","));
        EXPECT_TRUE(m_starter.m_arguments.empty());
        EXPECT_TRUE(m_pApp->Document().IsImported());
        EXPECT_TRUE(Frame()->CommandAction(ID_GO_UP)->isEnabled());

        RunAndWait(ID_GO_UP);
        EXPECT_EQ(Rows(), root);
        EXPECT_EQ(Frame()->PathBar().CurrentPath(), m_tree.Root() + "/");
        EXPECT_FALSE(Frame()->CommandAction(ID_GO_UP)->isEnabled());
    }
    EXPECT_THAT(Frame()->windowTitle().toStdString(), ::testing::HasSubstr("(imported)"));
}

// What would act on the disk is disabled for a scan, keys and menus alike,
// and says why; none of it touches the real entries of the same paths.
// Copy Path still gives the scanned paths.
TEST_F(CImportWindowTest, DiskCommandsAreDisabledSayingWhy) {
    StartImport(m_strScan);
    m_boxes.yesNoAnswer = EMessageAnswer::Yes;
    for (const char* row : {"big", "sub"}) {
        SCOPED_TRACE(row);
        Frame()->ActivateList();
        SelectRow(row);
        Frame()->UpdateCommands();
        for (const int id : {ID_DELETE_ENTRY, ID_TRASH_ENTRY, ID_RESCAN, ID_RESCAN_FOLDER, ID_OPEN_ENTRY,
                             ID_OPEN_CONTAINING}) {
            SCOPED_TRACE(id);
            QAction* action = Frame()->CommandAction(id);
            ASSERT_NE(action, nullptr);
            EXPECT_FALSE(action->isEnabled());
            EXPECT_EQ(Frame()->PromptOf(id).toStdString(), kNotForImportedScan);
            EXPECT_THAT(action->toolTip().toStdString(), ::testing::HasSubstr(kNotForImportedScan));
            Frame()->ExecuteCommand(id);
            EXPECT_FALSE(Frame()->IsWatchingRefresh());
        }
        ASSERT_NE(Frame()->ButtonAction(ID_RESCAN), nullptr);
        EXPECT_FALSE(Frame()->ButtonAction(ID_RESCAN)->isEnabled());
        // The keys must reach the window for their doing nothing to show.
        ASSERT_TRUE(GiveFocus(*Frame()->ListView().CurrentView()));
        QTest::keyClick(Frame()->ListView().CurrentView(), Qt::Key_Delete);
        QTest::keyClick(Frame()->ListView().CurrentView(), Qt::Key_F5);
        EXPECT_TRUE(Frame()->CommandAction(ID_COPY_PATH)->isEnabled());

        // The context menu's Open in New Window is disabled with the reason.
        QAbstractItemView* view = Frame()->ListView().CurrentView();
        const QRect rect = view->visualRect(view->currentIndex());
        QContextMenuEvent event(QContextMenuEvent::Keyboard, rect.center(),
                                view->viewport()->mapToGlobal(rect.center()));
        QApplication::sendEvent(view->viewport(), &event);
        QMenu* menu = Frame()->ContextMenu();
        ASSERT_NE(menu, nullptr);
        std::map<int, QAction*> items;
        for (QAction* item : menu->actions())
            if (!item->isSeparator())
                items[item->data().toInt()] = item;
        ASSERT_TRUE(items.count(ID_ENTER_FOLDER));
        EXPECT_FALSE(items[ID_ENTER_FOLDER]->isEnabled());
        EXPECT_THAT(items[ID_ENTER_FOLDER]->toolTip().toStdString(),
                    ::testing::HasSubstr(kNotForImportedScan));
        for (const int id :
             {ID_OPEN_ENTRY, ID_OPEN_CONTAINING, ID_TRASH_ENTRY, ID_DELETE_ENTRY, ID_RESCAN_FOLDER})
            EXPECT_FALSE(items[id]->isEnabled()) << id;
        EXPECT_TRUE(items[ID_COPY_PATH]->isEnabled());
        menu->close();
    }
    EXPECT_TRUE(m_boxes.texts.empty());
    EXPECT_TRUE(m_starter.m_arguments.empty());
    EXPECT_FALSE(m_pApp->IsDeleting());
    struct stat status {};
    EXPECT_EQ(::lstat(m_tree.Path("big").c_str(), &status), 0);
    EXPECT_EQ(::lstat(m_tree.Path("sub/x").c_str(), &status), 0);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"big", "sub"}));
}

// Opening a folder leaves the scan: it is walked as usual, its commands
// come back, and the recent list names the folder, never the scan file.
TEST_F(CImportWindowTest, OpeningAFolderLeavesTheScan) {
    StartImport(m_strScan);
    m_guardedWalker.allowed = true;
    m_guardedDisk.allowed = true;
    m_dialogs.openAnswers.push_back(m_tree.Path("sub"));
    RunAndWait(ID_FILE_OPEN);
    EXPECT_TRUE(m_boxes.texts.empty());
    EXPECT_FALSE(m_pApp->Document().IsImported());
    EXPECT_EQ(Rows(), std::vector<std::string>{"x"});
    EXPECT_THAT(Message(), ::testing::Not(::testing::HasSubstr("imported scan")));
    EXPECT_EQ(Frame()->windowTitle().toStdString(), "sub - tavrin");
    EXPECT_EQ(m_pApp->RecentEntries(),
              (std::vector<SRecentFile>{{m_tree.Path("sub"), false}, {m_strScan, true}}));
    // Open starts beside the scan file, then in the folder listed.
    Frame()->ExecuteCommand(ID_FILE_OPEN);
    EXPECT_EQ(m_dialogs.openAsked,
              (std::vector<std::string>{m_tree.Path("scans") + "/", m_tree.Path("sub") + "/"}));
    Frame()->ActivateList();
    Select({0});
    Frame()->UpdateCommands();
    EXPECT_TRUE(Frame()->CommandAction(ID_DELETE_ENTRY)->isEnabled());
    EXPECT_TRUE(Frame()->CommandAction(ID_RESCAN)->isEnabled());
    EXPECT_TRUE(Frame()->CommandAction(ID_GO_UP)->isEnabled());
    EXPECT_EQ(Frame()->PromptOf(ID_RESCAN), QString(CommandPrompt(ID_RESCAN)));
}

// A file that cannot be read as a scan shows why, where and nothing else:
// no list passes for a scan, and the window is not taken for one.
TEST_F(CImportWindowTest, AFileThatCannotBeReadSaysWhyAndListsNothing) {
    struct SCase {
        const char* what;
        std::string file;
        std::string message;
    };
    const std::string damaged =
        WriteScan("scans/damaged.json", "[1,2,{\"progname\":\"ncdu\"},\n[{\"name\":\"/"
                                        "srv\",\"asize\":4096},\n{\"name\":\"a\",\"asize\":12x}]]\n");
    const std::vector<SCase> cases = {
        {"damaged", damaged, "The scan file is damaged at line 3, column "},
        {"missing", m_tree.Path("scans/none.json"),
         "Cannot read the scan file " + m_tree.Path("scans/none.json") + ": No such file or directory"},
        {"a folder", m_tree.Path("scans"),
         "Cannot read the scan file " + m_tree.Path("scans") + ": Is a directory"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        MakeApp();
        StartImport(c.file);
        ASSERT_EQ(m_boxes.texts.size(), 1u);
        EXPECT_THAT(m_boxes.texts.front(), ::testing::StartsWith(c.message));
        EXPECT_THAT(Message(), ::testing::StartsWith(c.message));
        EXPECT_TRUE(Rows().empty());
        EXPECT_FALSE(m_pApp->Document().IsImported());
        EXPECT_THAT(Frame()->windowTitle().toStdString(), ::testing::Not(::testing::HasSubstr("imported")));
        EXPECT_TRUE(m_pApp->RecentFiles().empty());
    }
}

// A scan of root holding one file, name, as program writes it.
std::string OneFileScan(const std::string& program, const std::string& root, const std::string& name) {
    return "[1,2,{\"progname\":\"" + program +
           "\",\"progver\":\"1.0\",\"timestamp\":1700000000},\n"
           "[{\"name\":\"" +
           root +
           "\",\"asize\":4096,\"dsize\":4096},\n"
           "{\"name\":\"" +
           name + "\",\"asize\":100,\"dsize\":4096}]]\n";
}

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

// File, Open reads a scan file chosen there as --import does: ncdu's, gdu's
// or tavrin's export, plain or compressed, told by what it holds and never
// by its name; the disk is not walked. A file that is no scan says why and
// the window keeps what it showed.
TEST_F(CImportWindowTest, OpenReadsAScanFileChosenThereByItsContent) {
    StartImport(m_strScan);
    struct SCase {
        const char* what;
        std::string file;
        std::string row; // the one row its scan lists
    };
    const std::string plain = WriteScan("scans/plain.json", OneFileScan("ncdu", m_tree.Root(), "from-ncdu"));
    const std::vector<SCase> cases = {
        {"ncdu's", plain, "from-ncdu"},
        {"gdu's, without a name that says so",
         WriteScan("scans/export", OneFileScan("gdu", m_tree.Root(), "from-gdu")), "from-gdu"},
        {"tavrin's", WriteScan("scans/own.dat", OneFileScan("tavrin", m_tree.Root(), "from-tavrin")),
         "from-tavrin"},
        {"gzip, named as zstd", m_tree.Path("scans/packed.zst"), "from-ncdu"},
        {"zstd, named as gzip", m_tree.Path("scans/packed.gz"), "from-ncdu"},
    };
    ASSERT_EQ(
        std::system(("gzip -c " + Quoted(plain) + " >" + Quoted(m_tree.Path("scans/packed.zst"))).c_str()),
        0);
    ASSERT_EQ(
        std::system(("zstd -q -c " + Quoted(plain) + " >" + Quoted(m_tree.Path("scans/packed.gz"))).c_str()),
        0);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_dialogs.openAnswers.push_back(c.file);
        RunAndWait(ID_FILE_OPEN);
        ASSERT_TRUE(m_boxes.texts.empty()) << m_boxes.texts.front();
        EXPECT_EQ(Rows(), std::vector<std::string>{c.row});
        EXPECT_TRUE(m_pApp->Document().IsImported());
        EXPECT_EQ(Frame()->windowTitle().toStdString(),
                  CTavrinApp::FileTitle(c.file) + " - " + m_tree.Root() + " (imported) - tavrin");
    }

    const std::string notes = WriteScan("scans/notes.txt", "hello\n");
    m_dialogs.openAnswers.push_back(notes);
    RunAndWait(ID_FILE_OPEN);
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(m_boxes.kinds.front(), std::make_pair(EMessageButtons::Ok, EMessageIcon::Stop));
    EXPECT_EQ(Rows(), std::vector<std::string>{"from-ncdu"});
    EXPECT_TRUE(m_pApp->Document().IsImported());
}

// A scan read joins the recent list as a scan: marked so in the File menu,
// kept so in the profile, and read again from its file when chosen, never
// walked. One whose file has gone says so and leaves the list; the window
// keeps what it showed.
TEST_F(CImportWindowTest, ScansJoinTheRecentListAsScans) {
    StartImport(m_strScan);
    EXPECT_EQ(m_pApp->RecentEntries(), (std::vector<SRecentFile>{{m_strScan, true}}));
    EXPECT_TRUE(Frame()->CommandAction(ID_FILE_MRU_FILE1)->text().endsWith(" (scan)"))
        << Frame()->CommandAction(ID_FILE_MRU_FILE1)->text().toStdString();

    m_guardedWalker.allowed = true;
    m_guardedDisk.allowed = true;
    m_dialogs.openAnswers.push_back(m_tree.Path("sub"));
    RunAndWait(ID_FILE_OPEN);
    ASSERT_EQ(Rows(), std::vector<std::string>{"x"});
    EXPECT_FALSE(Frame()->CommandAction(ID_FILE_MRU_FILE1)->text().endsWith(" (scan)"));
    EXPECT_TRUE(Frame()->CommandAction(ID_FILE_MRU_FILE1 + 1)->text().endsWith(" (scan)"));
    m_guardedWalker.allowed = false;
    m_guardedDisk.allowed = false;

    RunAndWait(ID_FILE_MRU_FILE1 + 1);
    ASSERT_TRUE(m_boxes.texts.empty()) << m_boxes.texts.front();
    EXPECT_TRUE(m_pApp->Document().IsImported());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"big", "sub"}));
    const std::vector<SRecentFile> recent{{m_strScan, true}, {m_tree.Path("sub"), false}};
    EXPECT_EQ(m_pApp->RecentEntries(), recent);
    EXPECT_EQ(CProfile().RecentEntries(), recent);

    ASSERT_EQ(::rename(m_strScan.c_str(), (m_strScan + ".moved").c_str()), 0);
    Frame()->ExecuteCommand(ID_FILE_MRU_FILE1);
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(m_boxes.texts.front(),
              "The scan file " + m_strScan +
                  " is no longer there: it was moved or deleted since it was read. It is "
                  "taken off the recent list.");
    EXPECT_FALSE(Frame()->IsWatchingRefresh());
    EXPECT_EQ(Rows(), (std::vector<std::string>{"big", "sub"}));
    EXPECT_EQ(m_pApp->RecentEntries(), (std::vector<SRecentFile>{{m_tree.Path("sub"), false}}));
}

} // namespace
