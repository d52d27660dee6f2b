#include "app/WindowFixture.h"

#include <gmock/gmock.h>

#include "shell/CommandIds.h"
#include "ui/PathBar.h"
#include "ui/TavrinView.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

std::vector<std::string> CWindowTest::Rows() const {
    IListControl& list = Frame()->ListView().List();
    std::vector<std::string> rows;
    for (int i = 0; i < list.GetItemCount(); ++i)
        rows.push_back(list.GetItemText(i, 0));
    return rows;
}

namespace {

std::string WindowTitle(const CMainFrame& frame) {
    return frame.windowTitle().toStdString();
}

off_t FileLength(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

// With a path, the window comes up after that path's listing, titled by the
// path's last component, and the path enters the recent list.
TEST_F(CWindowTest, StartWithAPathShowsItsListing) {
    m_tree.Folder("docs");
    m_tree.File("docs/big", 100000);
    m_tree.File("docs/small", 10);
    Start({m_tree.Path("docs")});

    EXPECT_EQ(Rows(), (std::vector<std::string>{"big", "small"}));
    EXPECT_EQ(WindowTitle(*Frame()), "docs - tavrin");
    EXPECT_EQ(Frame()->PathBar().CurrentPath(), m_tree.Path("docs") + "/");
    EXPECT_EQ(m_pApp->RecentFiles(), (std::vector<std::string>{m_tree.Path("docs")}));
    EXPECT_TRUE(m_dialogs.diskAsked.empty());
    EXPECT_THAT(Frame()->MessageText().toStdString(), ::testing::HasSubstr(" in 2 files"));
    // The listing made the list the active view.
    EXPECT_EQ(Frame()->ActiveView(), &Frame()->ListView());
}

// Without a path, Select disk comes first, pre-filled with the document's
// path; Cancel and an empty text both leave an empty list and go on.
TEST_F(CWindowTest, StartWithoutAPathAsksForADisk) {
    m_tree.File("only", 5);
    struct SCase {
        std::optional<std::string> answer;
        std::size_t rows;
        std::vector<std::string> boxes;
    };
    const std::vector<SCase> cases = {
        {std::nullopt, 0, {}},
        {std::string(), 0, {"The parameter is incorrect."}},
        {m_tree.Root(), 1, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.answer.value_or("(Cancel)"));
        m_boxes.texts.clear();
        m_dialogs.diskAsked.clear();
        m_pApp = std::make_unique<CTavrinApp>(m_walker, m_disk, m_dialogs, m_boxes, m_tree.Root());
        m_dialogs.diskAnswers = {c.answer};
        Start({});
        EXPECT_EQ(m_dialogs.diskAsked, (std::vector<std::string>{"/"}));
        EXPECT_EQ(Rows().size(), c.rows);
        EXPECT_EQ(m_boxes.texts, c.boxes);
        EXPECT_EQ(WindowTitle(*Frame()), "Untitled - tavrin");
        // Nothing was opened: the recent list is the greyed placeholder.
        Frame()->UpdateCommands();
        EXPECT_EQ(Frame()->CommandAction(ID_FILE_MRU_FILE1)->text(), "Recent File");
        EXPECT_FALSE(Frame()->CommandAction(ID_FILE_MRU_FILE1)->isEnabled());
    }
}

// With nothing listed (Cancel in Select disk at start, an import that
// failed) Rescan has nothing to act on: F5 walks nothing, above all not the
// root, and the command's item and button are greyed.
TEST_F(CWindowTest, RescanWithNothingListedDoesNothing) {
    struct SCase {
        const char* what;
        std::vector<std::string> arguments;
    };
    const std::vector<SCase> cases = {
        {"Cancel in Select disk", {}},
        {"a failed import", {"--import", m_tree.Path("missing.json")}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_pApp = std::make_unique<CTavrinApp>(m_walker, m_disk, m_dialogs, m_boxes, m_tree.Root());
        m_pApp->SetProcessStarter(m_starter);
        m_dialogs.diskAnswers = {std::nullopt};
        Start(c.arguments);
        ASSERT_TRUE(Rows().empty());
        ASSERT_TRUE(ActivateWindow(*Frame()));
        QTest::keyClick(Frame(), Qt::Key_F5);
        EXPECT_FALSE(m_pApp->Document().IsRefreshing());
        EXPECT_FALSE(Frame()->IsWatchingRefresh());
        Frame()->ExecuteCommand(ID_RESCAN);
        EXPECT_FALSE(m_pApp->Document().IsRefreshing());
        EXPECT_FALSE(Frame()->CommandAction(ID_RESCAN)->isEnabled());
        EXPECT_FALSE(Frame()->ButtonAction(ID_RESCAN)->isEnabled());
        m_pApp.reset();
    }
}

// What cannot be listed (nothing there, a file, "~" typed as it is, which
// names no folder here) is said where the user looks, with the system's
// reason, in a box and in the message pane; it never shows as an empty
// folder and never enters the recent list.
TEST_F(CWindowTest, AFolderThatCannotBeListedIsSaidAndNotRemembered) {
    m_tree.File("file", 5);
    struct SCase {
        const char* what;
        std::vector<std::string> arguments; // the command line
        std::optional<std::string> typed;   // or "Select disk" answered with this
        std::string failure;
    };
    const std::vector<SCase> cases = {
        {"missing",
         {m_tree.Path("missing")},
         std::nullopt,
         "Cannot list " + m_tree.Path("missing") + "/: No such file or directory"},
        {"a file",
         {m_tree.Path("file")},
         std::nullopt,
         "Cannot list " + m_tree.Path("file") + "/: Not a directory"},
        {"a tilde", {}, std::string("~"), "Cannot list ~/: No such file or directory"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_boxes.texts.clear();
        m_pApp = std::make_unique<CTavrinApp>(m_walker, m_disk, m_dialogs, m_boxes, m_tree.Root());
        m_dialogs.diskAnswers = {c.typed};
        Start(c.arguments);
        EXPECT_EQ(m_boxes.texts, std::vector<std::string>{c.failure});
        EXPECT_EQ(Frame()->MessageText().toStdString(), c.failure);
        EXPECT_TRUE(Rows().empty());
        EXPECT_TRUE(m_pApp->RecentFiles().empty());
        EXPECT_EQ(WindowTitle(*Frame()), "Untitled - tavrin");
    }
}

// New, then Cancel: nothing changes, the title included (it would otherwise
// name no listing at all while the list still shows the folder).
TEST_F(CWindowTest, NewThenCancelChangesNothing) {
    m_tree.File("kept", 5);
    Start({m_tree.Root()});
    const std::vector<std::string> before = Rows();
    ASSERT_EQ(before.size(), 1u);
    const std::string path = m_pApp->Document().GetPath();

    m_dialogs.diskAnswers = {std::nullopt};
    RunAndWait(ID_FILE_NEW);
    EXPECT_EQ(m_dialogs.diskAsked, (std::vector<std::string>{path}));
    EXPECT_EQ(Rows(), before);
    EXPECT_EQ(m_pApp->Document().GetPath(), path);
    EXPECT_EQ(WindowTitle(*Frame()), CTavrinApp::FileTitle(m_tree.Root()) + " - tavrin");
}

// Save after an open never writes to the opened path: it asks for a name as
// Save As does. Save As writes a file of zero bytes that becomes the title
// and a recent entry; only that file is saved again without asking.
TEST_F(CWindowTest, SaveNeverWritesToAnOpenedPath) {
    m_tree.Folder("out");
    m_tree.Folder("notes.txt");
    { std::ofstream(m_tree.Path("notes.txt/inside")) << "keep me"; }
    Start({m_tree.Path("notes.txt")});
    const std::string listed = m_pApp->Document().GetPath();

    m_dialogs.saveAnswers = {std::nullopt};
    RunAndWait(ID_FILE_SAVE);
    // The opened file's name is not proposed: accepting it would replace it.
    EXPECT_EQ(m_dialogs.saveAsked, (std::vector<std::string>{""}));
    EXPECT_EQ(FileLength(m_tree.Path("notes.txt/inside")), 7);

    const std::string saved = m_tree.Path("out/saved.tvr");
    m_dialogs.saveAnswers = {saved};
    RunAndWait(ID_FILE_SAVE);
    EXPECT_EQ(FileLength(saved), 0);
    EXPECT_EQ(FileLength(m_tree.Path("notes.txt/inside")), 7);
    EXPECT_EQ(WindowTitle(*Frame()), "saved.tvr - tavrin");
    EXPECT_EQ(m_pApp->RecentFiles().front(), saved);
    EXPECT_EQ(m_pApp->Document().GetPath(), listed);

    // Our own file is written again without a question, as long as nothing
    // else has filled it meanwhile.
    RunAndWait(ID_FILE_SAVE);
    EXPECT_EQ(m_dialogs.saveAsked.size(), 2u);
    EXPECT_EQ(FileLength(saved), 0);
    EXPECT_TRUE(m_boxes.texts.empty());
    std::ofstream(saved) << "x";
    RunAndWait(ID_FILE_SAVE);
    EXPECT_EQ(m_dialogs.saveAsked.size(), 2u);
    EXPECT_EQ(FileLength(saved), 1);
    EXPECT_EQ(m_boxes.texts.size(), 1u);
}

// A save writes an empty file, so it never takes the place of one that holds
// something, nor of anything that is not a regular file: a clear message, and
// the target, its hard links and the document stay as they were.
TEST_F(CWindowTest, SaveRefusesToReplaceWhatIsNotAnEmptyFile) {
    { std::ofstream(m_tree.Path("big")) << "precious bytes"; }
    ASSERT_EQ(::link(m_tree.Path("big").c_str(), m_tree.Path("big-link").c_str()), 0);
    { std::ofstream(m_tree.Path("empty")); }
    m_tree.Link("to-empty", m_tree.Path("empty"));
    m_tree.Fifo("fifo");
    m_tree.Folder("folder");
    struct SCase {
        std::string name;
        std::string message; // empty when the save goes ahead
    };
    const std::vector<SCase> cases = {
        {"big", "the file is not empty"},
        {"to-empty", "it is a symbolic link"},
        {"fifo", "it is not a regular file"},
        {"folder", "Is a directory"},
        {"empty", ""},
        {"new", ""},
    };
    Start({m_tree.Path("big")});
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes.texts.clear();
        const std::string title = WindowTitle(*Frame());
        m_dialogs.saveAnswers = {m_tree.Path(c.name)};
        RunAndWait(ID_FILE_SAVE_AS);
        EXPECT_EQ(FileLength(m_tree.Path("big")), 14);
        EXPECT_EQ(FileLength(m_tree.Path("big-link")), 14);
        if (c.message.empty()) {
            EXPECT_TRUE(m_boxes.texts.empty());
            EXPECT_EQ(FileLength(m_tree.Path(c.name)), 0);
            EXPECT_EQ(WindowTitle(*Frame()), c.name + " - tavrin");
        } else {
            ASSERT_EQ(m_boxes.texts.size(), 1u);
            EXPECT_THAT(m_boxes.texts[0], ::testing::HasSubstr(c.message));
            EXPECT_THAT(m_boxes.texts[0], ::testing::HasSubstr("Nothing was written"));
            EXPECT_EQ(WindowTitle(*Frame()), title);
        }
    }
    struct stat status {};
    ASSERT_EQ(::lstat(m_tree.Path("to-empty").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

// The recent list survives a restart byte for byte, a name that is not UTF-8
// included, and its entry opens that very folder.
TEST_F(CWindowTest, RecentEntriesSurviveARestartExactly) {
    const std::string odd = "caf\xE9";
    m_tree.Folder(odd);
    m_tree.File(odd + "/inside", 3);
    m_tree.Folder("plain");
    Start({m_tree.Path(odd)});
    m_dialogs.openAnswers = {m_tree.Path("plain")};
    RunAndWait(ID_FILE_OPEN);
    ASSERT_EQ(m_pApp->RecentFiles(), (std::vector<std::string>{m_tree.Path("plain"), m_tree.Path(odd)}));

    m_pApp = std::make_unique<CTavrinApp>(m_walker, m_disk, m_dialogs, m_boxes, m_tree.Root());
    m_dialogs.diskAnswers = {std::nullopt};
    Start({});
    ASSERT_EQ(m_pApp->RecentFiles(), (std::vector<std::string>{m_tree.Path("plain"), m_tree.Path(odd)}));
    RunAndWait(ID_FILE_MRU_FILE1 + 1);
    EXPECT_EQ(Frame()->PathBar().CurrentPath(), m_tree.Path(odd) + "/");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"inside"}));
    EXPECT_EQ(m_pApp->RecentFiles().front(), m_tree.Path(odd));
}

// -Unregister removes the profile and says so, unless the run is embedded.
TEST_F(CWindowTest, UnregisterRemovesTheProfile) {
    for (const bool embedded : {false, true}) {
        SCOPED_TRACE(embedded);
        m_boxes.texts.clear();
        {
            CProfile profile;
            profile.AddRecentFile("/tmp");
            ASSERT_TRUE(profile.Save());
        }
        m_pApp = std::make_unique<CTavrinApp>(m_walker, m_disk, m_dialogs, m_boxes, m_tree.Root());
        std::vector<std::string> arguments = {"-Unregister"};
        if (embedded)
            arguments.push_back("-Embedding");
        EXPECT_EQ(m_pApp->InitInstance(ParseCommandLine(arguments)), std::optional<int>(0));
        EXPECT_EQ(m_pApp->MainFrame(), nullptr);
        EXPECT_TRUE(CProfile().RecentFiles().empty());
        const std::vector<std::string> expected =
            embedded
                ? std::vector<std::string>{}
                : std::vector<std::string>{
                      "System registry entries have been removed and the INI file (if any) was deleted."};
        EXPECT_EQ(m_boxes.texts, expected);
    }
}

struct SProgramRun {
    int status = -1;
    std::string output;
};

// Runs the program with arguments; without a display when noDisplay.
SProgramRun RunProgram(const std::string& arguments, bool noDisplay = false) {
    SProgramRun run;
    const std::string command =
        std::string(noDisplay ? "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " : "") + "'" +
        TAVRIN_BINARY + "' " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        run.output += buffer;
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The switches that end the run, and a run without a display, through the
// program: none opens a window.
TEST(StartupProgramTest, SwitchesThatEndTheRun) {
    struct SCase {
        std::string arguments;
        bool succeeds;
        std::string output;
        bool noDisplay = false;
    };
    const std::vector<SCase> cases = {
        {"-Register", true, ""},
        {"-regserver", true, ""},
        {"-Unregister -Embedding", true, ""},
        {"-pt / 'no such printer' driver port", false, "there is no printer named 'no such printer'"},
        // Without a display there is no window to show: a clear word, no abort.
        {"/", false, "tavrin: no display found; use --list PATH to list a folder without a window\n", true},
        {"-Register", true, "", true},
        {"-Unregister -Embedding", true, "", true},
        // Qt's own switches are ours to read: after "--" this is a path.
        {"-pt -- -platform nonexistent driver port", false, "there is no printer named 'nonexistent'"},
    };
    for (const SCase& c : cases) {
        const SProgramRun run = RunProgram(c.arguments, c.noDisplay);
        EXPECT_EQ(run.status == 0, c.succeeds) << c.arguments << ": " << run.status;
        if (c.noDisplay && !c.output.empty()) {
            EXPECT_EQ(run.output, c.output) << c.arguments;
        }
        EXPECT_THAT(run.output, ::testing::HasSubstr(c.output)) << c.arguments;
    }
}

} // namespace
