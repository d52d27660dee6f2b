// File > Export Scan...: the walk of the listed folder written as an ncdu
// export, the failures it reports, and when it is offered.

#include "app/WindowFixture.h"

#include "FileSizeLimit.h"
#include "TempTree.h"
#include "TextSource.h"
#include "analysis/ScanImport.h"
#include "shell/CommandIds.h"
#include "ui/ListingModel.h"

#include <QAction>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A walker that keeps no tree, as a listing may come without one.
class CTreelessWalker : public IFolderWalker {
  public:
    TByteCount FolderSizeOnDisk(const std::string& path, const SWalkControl& control) override {
        return m_walker.FolderSizeOnDisk(path, control);
    }
    SFolderListing ListFolder(const std::string& path, const SWalkControl& control) override {
        SWalkControl without = control;
        without.keepTree = false;
        return m_walker.ListFolder(path, without);
    }

  private:
    CSequentialWalker m_walker;
};

class CExportScanTest : public CWindowTest {
  protected:
    bool ExportEnabled() {
        Frame()->UpdateCommands();
        return Frame()->CommandAction(ID_FILE_EXPORT_SCAN)->isEnabled();
    }
    // Outlives the application TearDown ends.
    CTreelessWalker m_treeless;
};

TEST_F(CExportScanTest, WritesTheListedFolderAsTheImportReadsIt) {
    m_tree.Folder("docs");
    m_tree.File("docs/big", 300000);
    m_tree.Folder("docs/sub");
    m_tree.File("docs/sub/inner", 700);
    m_tree.File("docs/small", 10);
    m_tree.Folder("out");
    Start({m_tree.Path("docs")});
    ASSERT_TRUE(ExportEnabled());

    // Cancel writes nothing.
    RunAndWait(ID_FILE_EXPORT_SCAN);
    ASSERT_TRUE(WaitUntil([this] { return !Frame()->IsWorkingAside(); }));
    EXPECT_EQ(m_dialogs.exportAsked, (std::vector<std::string>{"docs.json"}));
    const std::string file = m_tree.Path("out/docs.json");
    EXPECT_TRUE(ReadWhole(file).empty());

    m_dialogs.exportAnswers = {file};
    RunAndWait(ID_FILE_EXPORT_SCAN);
    ASSERT_TRUE(WaitUntil([this] { return !Frame()->IsWorkingAside(); }));
    EXPECT_TRUE(m_boxes.texts.empty());
    CTextSource source(ReadWhole(file));
    const SImportedScan scan = ImportScan(source);
    EXPECT_EQ(scan.path, m_tree.Path("docs"));
    EXPECT_EQ(scan.progname, "tavrin");
    const SListing read = ImportedListing(scan, 0, ESizeMeasure::Listing);
    const std::shared_ptr<const SListing> shown = Frame()->ListView().Model().Shown();
    ASSERT_TRUE(shown);
    std::vector<std::string> names;
    for (const SFolderEntry& row : read.rows)
        names.push_back(std::string(read.Name(row)));
    EXPECT_EQ(names, Rows());
    EXPECT_EQ(names, (std::vector<std::string>{"big", "sub", "small"}));
    ASSERT_EQ(read.rows.size(), shown->rows.size());
    for (std::size_t i = 0; i < read.rows.size(); ++i)
        EXPECT_TRUE(read.rows[i].size == shown->rows[i].size) << names[i];
    EXPECT_TRUE(read.total == shown->total);
    // The document is not the file written: Save keeps its own.
    EXPECT_EQ(m_pApp->Document().GetPathName(), m_tree.Path("docs"));
}

TEST_F(CExportScanTest, AFileThatCannotBeWrittenIsReported) {
    m_tree.Folder("docs");
    m_tree.File("docs/a", 10);
    { std::ofstream(m_tree.Path("target")) << "keep me"; }
    m_tree.Link("link.json", m_tree.Path("target"));
    m_tree.Fifo("fifo.json");
    struct SCase {
        std::string path;
        std::string reason;
    };
    const std::vector<SCase> cases = {
        {m_tree.Path("link.json"), "it is a symbolic link"},
        {m_tree.Path("fifo.json"), "not a regular file"},
        {m_tree.Path("docs"), "Is a directory"},
        {m_tree.Path("none/x.json"), "No such file or directory"},
    };
    Start({m_tree.Path("docs")});
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.path);
        m_boxes.texts.clear();
        m_dialogs.exportAnswers = {c.path};
        RunAndWait(ID_FILE_EXPORT_SCAN);
        ASSERT_TRUE(WaitUntil([this] { return !Frame()->IsWorkingAside(); }));
        ASSERT_EQ(m_boxes.texts.size(), 1u);
        EXPECT_EQ(m_boxes.texts[0], "Cannot write the export to " + c.path + ": " + c.reason + ".");
    }
    EXPECT_EQ(ReadWhole(m_tree.Path("target")), "keep me");
}

// A disk too small for the export: the failure is said, and the partial
// file goes.
TEST_F(CExportScanTest, AnExportCutShortLeavesNoFile) {
    m_tree.Folder("small");
    if (!m_tree.MountTmpfs("small"))
        GTEST_SKIP() << "no mount allowed here";
    m_tree.Folder("many");
    const std::string longName(200, 'm');
    for (int i = 0; i < 6000; ++i)
        m_tree.File("many/" + longName + std::to_string(i), 0);
    Start({m_tree.Path("many")});
    const std::string file = m_tree.Path("small/many.json");
    m_dialogs.exportAnswers = {file};
    RunAndWait(ID_FILE_EXPORT_SCAN);
    ASSERT_TRUE(WaitUntil([this] { return !Frame()->IsWorkingAside(); }));
    EXPECT_EQ(m_boxes.texts, (std::vector<std::string>{"Cannot write the export to " + file +
                                                       ": No space left on device."}));
    EXPECT_NE(::access(file.c_str(), F_OK), 0) << "the partial file is removed";
}

// An export that fails half way leaves the file it was to replace as it
// was, and nothing of its own beside it.
TEST_F(CExportScanTest, AFailedExportKeepsTheEarlierFile) {
    m_tree.Folder("many");
    for (int i = 0; i < 100; ++i)
        m_tree.File("many/" + std::string(50, 'm') + std::to_string(i), 0);
    m_tree.Folder("out");
    const std::string file = m_tree.Path("out/many.json");
    { std::ofstream(file) << "the earlier export"; }
    Start({m_tree.Path("many")});
    m_dialogs.exportAnswers = {file};
    {
        const CFileSizeLimit limit(2000);
        ASSERT_TRUE(limit.IsSet());
        RunAndWait(ID_FILE_EXPORT_SCAN);
        // The limit is the process's: it must hold until the writing ends.
        ASSERT_TRUE(WaitUntil([this] { return !Frame()->IsWorkingAside(); }));
    }
    EXPECT_EQ(m_boxes.texts,
              (std::vector<std::string>{"Cannot write the export to " + file + ": File too large."}));
    EXPECT_EQ(ReadWhole(file), "the earlier export");
    EXPECT_EQ(Names(m_tree.Path("out")), std::vector<std::string>{"many.json"});
}

// Esc in the window and closing it stop an export under way: the file it
// was to replace stays as it was, nothing of its own is left beside it, and
// the message pane says so.
TEST_F(CExportScanTest, EscAndClosingStopTheExport) {
    // Some megabytes of export: far more than is written before the stop.
    m_tree.Folder("many");
    const std::string longName(240, 'm');
    for (int i = 0; i < 12000; ++i)
        m_tree.File("many/" + longName + std::to_string(i), 0);
    m_tree.Folder("out");
    const std::string file = m_tree.Path("out/many.json");
    { std::ofstream(file) << "the earlier export"; }
    Start({m_tree.Path("many")});
    const std::vector<std::function<void()>> stops = {
        [this] {
            QTest::keyClick(Frame()->focusWidget() ? Frame()->focusWidget() : Frame(), Qt::Key_Escape);
        },
        [this] { Frame()->close(); },
    };
    for (std::size_t i = 0; i < stops.size(); ++i) {
        SCOPED_TRACE(i);
        m_dialogs.exportAnswers = {file};
        RunAndWait(ID_FILE_EXPORT_SCAN);
        ASSERT_TRUE(Frame()->IsWorkingAside());
        stops[i]();
        ASSERT_TRUE(WaitUntil([this] { return !Frame()->IsWorkingAside(); }));
        EXPECT_TRUE(m_boxes.texts.empty());
        EXPECT_EQ(Frame()->MessageText().toStdString().rfind(
                      "Export stopped: " + file + " was left as it was. ", 0),
                  0u)
            << Frame()->MessageText().toStdString();
        EXPECT_EQ(ReadWhole(file), "the earlier export");
        EXPECT_EQ(Names(m_tree.Path("out")), std::vector<std::string>{"many.json"});
    }
}

// Deleting while an export is written changes no tree the export reads:
// the export is whole, and Delete is offered all along.
TEST_F(CExportScanTest, DeleteIsOfferedWhileAnExportIsWritten) {
    m_tree.Folder("many");
    const std::string longName(240, 'm');
    for (int i = 0; i < 12000; ++i)
        m_tree.File("many/" + longName + std::to_string(i), 0);
    m_tree.Folder("out");
    const std::string file = m_tree.Path("out/many.json");
    Start({m_tree.Path("many")});
    Frame()->ActivateList();
    Select({0});
    m_dialogs.exportAnswers = {file};
    RunAndWait(ID_FILE_EXPORT_SCAN);
    ASSERT_TRUE(Frame()->IsWorkingAside());
    Frame()->UpdateCommands();
    EXPECT_TRUE(Frame()->CommandAction(ID_DELETE_ENTRY)->isEnabled());
    EXPECT_TRUE(Frame()->CommandAction(ID_TRASH_ENTRY)->isEnabled());
    EXPECT_FALSE(ExportEnabled()) << "one export at a time";
    ASSERT_TRUE(WaitUntil([this] { return !Frame()->IsWorkingAside(); }));
    EXPECT_TRUE(m_boxes.texts.empty());
    CTextSource source(ReadWhole(file));
    const SListing read = ImportedListing(ImportScan(source), 0, ESizeMeasure::Listing);
    EXPECT_EQ(read.rows.size(), 12000u);
}

TEST_F(CExportScanTest, OfferedOnlyForAWalkedTreeWithNoRefreshRunning) {
    m_tree.Folder("docs");
    m_tree.File("docs/a", 10);
    Start({m_tree.Path("docs")});
    EXPECT_TRUE(ExportEnabled());
    // A refresh the frame does not follow yet may still replace the listing.
    m_pApp->Document().OnRescan();
    EXPECT_FALSE(ExportEnabled());
    QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
    Frame()->WatchRefresh();
    WaitFor(ended);
    EXPECT_TRUE(ExportEnabled());
}

TEST_F(CExportScanTest, OfferedOnlyForAListingWithATree) {
    m_tree.Folder("docs");
    m_tree.File("docs/a", 10);
    m_pApp.reset();
    m_pApp = std::make_unique<CTavrinApp>(m_treeless, m_disk, m_dialogs, m_boxes, m_tree.Root());
    m_pApp->SetProcessStarter(m_starter);
    m_pApp->SetPrintDialogs(m_printDialogs);
    Start({m_tree.Path("docs")});
    ASSERT_EQ(Rows(), (std::vector<std::string>{"a"}));
    EXPECT_FALSE(ExportEnabled());
    // The command, sent anyway, asks nothing.
    RunAndWait(ID_FILE_EXPORT_SCAN);
    ASSERT_TRUE(WaitUntil([this] { return !Frame()->IsWorkingAside(); }));
    EXPECT_TRUE(m_dialogs.exportAsked.empty());
}

} // namespace
