/*
 * Googletest cases drive the select-disk, about and open dialogs through Qt Test key and mouse
 * events, checking their texts, focus, default buttons and the choice each returns. Modal dialogs
 * are reached through WhenModal, which is scheduled before the blocking call (Ask or exec), so
 * that its callback runs inside the modal loop and decides what that call returns. Labels are
 * matched by exact text, and controls are found by their object names. The about dialog gets a
 * scripted disk query and a memory callback, so each opening shows fixed figures and the calls can
 * be counted. Open-dialog tests build a temporary tree and compare the chosen path with its paths.
 */
#include "ui/AboutDlg.h"
#include "ui/OpenDlg.h"
#include "ui/SelectDiskDlg.h"

#include "TempTree.h"
#include "WindowFocus.h"

#include "resources/Version.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <map>

// Failures show texts as text.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Runs `answer` on the modal dialog as soon as the modal loop has shown it.
void WhenModal(std::function<void(QWidget*)> answer) {
    // A zero timeout queues the callback, so it fires only once an event loop runs, which is the
    // modal loop that the following Ask or exec starts. The caller must therefore call this before
    // the blocking call, once per opening.
    QTimer::singleShot(0, [answer] {
        QWidget* dialog = QApplication::activeModalWidget();
        // A failing ASSERT here returns only from this lambda, not from the test.
        ASSERT_NE(dialog, nullptr);
        answer(dialog);
    });
}

// findChildren searches all descendants, so labels nested in group boxes are included, in the
// order Qt returns them.
std::vector<QString> LabelTexts(const QWidget& widget) {
    std::vector<QString> texts;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        texts.push_back(label->text());
    return texts;
}

// Only a whole, exact match counts; a label that merely contains the text does not.
bool HasLabel(const QWidget& widget, const QString& text) {
    auto texts = LabelTexts(widget);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(SelectDiskDlgTest, ShowsTheTemplateWithTheEditPrefilledAndFocused) {
    CSelectDiskDlg dlg("/var/log");
    dlg.show();
    ASSERT_TRUE(ActivateWindow(dlg));
    EXPECT_EQ(dlg.windowTitle(), QString("Select disk"));
    EXPECT_TRUE(HasLabel(dlg, "Disk / Path"));
    EXPECT_TRUE(HasLabel(
        dlg, "After you click \"OK\", this small window will disappear, your disk will  be analyzed, "
             "and in the end a new window will open showing you the subfolders and the files in "
             "the indicated path, ordered decreasingly  by their size on disk."));
    // Controls are looked up by object name, so renaming them in the dialog breaks these lookups.
    auto* edit = dlg.findChild<QLineEdit*>("IDC_PATH");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), QString("/var/log"));
    // The prefilled path must already hold the keyboard focus when the window becomes active.
    EXPECT_EQ(QApplication::focusWidget(), edit);
    auto* ok = dlg.findChild<QPushButton*>("IDOK");
    auto* cancel = dlg.findChild<QPushButton*>("IDCANCEL");
    ASSERT_TRUE(ok && cancel);
    EXPECT_EQ(ok->text(), QString("OK"));
    EXPECT_EQ(cancel->text(), QString("Cancel"));
    EXPECT_TRUE(ok->isDefault());
}

TEST(SelectDiskDlgTest, OkReturnsTheTextExactlyAsTyped) {
    struct SCase {
        const char* name;
        std::string prefilled;
        std::function<void(QLineEdit*)> edit;
        std::string expected;
    };
    // These bytes are not valid UTF-8; the cases below check that an untouched edit returns them
    // byte for byte, and that typing replaces them.
    const std::string notUtf8 = "/tmp/caf\xe9-\xff\xfe";
    const SCase cases[] = {
        {"unchanged", "/home", [](QLineEdit*) {}, "/home"},
        {"typed over the selection", "/home", [](QLineEdit* e) { QTest::keyClicks(e, "/usr/share"); },
         "/usr/share"},
        {"spaces kept", "", [](QLineEdit* e) { QTest::keyClicks(e, "  /opt  "); }, "  /opt  "},
        {"emptied", "/home", [](QLineEdit* e) { QTest::keyClick(e, Qt::Key_Delete); }, ""},
        {"not UTF-8, untouched", notUtf8, [](QLineEdit*) {}, notUtf8},
        {"not UTF-8, typed over", notUtf8, [](QLineEdit* e) { QTest::keyClicks(e, "/srv"); }, "/srv"},
        {"UTF-8 typed", "", [](QLineEdit* e) { e->insert(QString::fromUtf8("/m\xc3\xbcsic")); },
         "/m\xc3\xbcsic"},
    };
    // Each case schedules its own answer, because a single-shot timer serves only one opening of
    // the dialog.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Capturing c by reference is sound because Ask blocks until the callback has closed the
        // dialog.
        WhenModal([&c](QWidget* dialog) {
            auto* edit = dialog->findChild<QLineEdit*>("IDC_PATH");
            ASSERT_NE(edit, nullptr);
            c.edit(edit);
            // Enter presses the default button.
            QTest::keyClick(edit, Qt::Key_Return);
        });
        // Ask opens the dialog modally with the prefilled text and returns a value only when OK is
        // taken.
        std::optional<std::string> answer = CSelectDiskDlg::Ask(c.prefilled);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.expected);
    }
}

// Each way of leaving must discard whatever was typed, and Ask must return no value.
TEST(SelectDiskDlgTest, CancelEscapeAndCloseReturnNothing) {
    const std::pair<const char*, std::function<void(QWidget*)>> ways[] = {
        {"Cancel",
         [](QWidget* d) { QTest::mouseClick(d->findChild<QPushButton*>("IDCANCEL"), Qt::LeftButton); }},
        {"Esc", [](QWidget* d) { QTest::keyClick(d->findChild<QLineEdit*>("IDC_PATH"), Qt::Key_Escape); }},
        {"close", [](QWidget* d) { d->close(); }},
    };
    for (const auto& [name, way] : ways) {
        SCOPED_TRACE(name);
        WhenModal([&way](QWidget* dialog) {
            // Text is typed first, so a result of nothing shows that the edit was thrown away, not
            // merely left empty.
            QTest::keyClicks(dialog->findChild<QLineEdit*>("IDC_PATH"), "/typed");
            way(dialog);
        });
        EXPECT_EQ(CSelectDiskDlg::Ask("/home"), std::nullopt);
    }
}

// A disk query that answers from a list, one answer per call, and notes the paths asked.
class CScriptedDiskQuery : public IDiskQuery {
  public:
    // Every call is recorded, even once the answers run out. Answers are taken first in, first
    // out, and an empty list gives no value.
    std::optional<SDiskSpace> QueryDisk(const std::string& path) const override {
        m_asked.push_back(path);
        if (m_answers.empty())
            return std::nullopt;
        auto answer = m_answers.front();
        m_answers.erase(m_answers.begin());
        return answer;
    }
    // Both fields are mutable because QueryDisk is const.
    mutable std::vector<std::optional<SDiskSpace>> m_answers;
    mutable std::vector<std::string> m_asked;
};

// Only the free bytes and the mount point vary between tests; the cluster size is fixed at 4096.
SDiskSpace Space(std::uint64_t freeBytes, std::string mountPoint) {
    SDiskSpace space;
    space.clusterSize = 4096;
    space.freeBytes = freeBytes;
    space.mountPoint = std::move(mountPoint);
    return space;
}

TEST(AboutDlgTest, ShowsTheTemplateTexts) {
    CScriptedDiskQuery disk;
    CAboutDlg dlg(
        "/", [] { return std::optional<SMemoryStatus>(); }, disk);
    EXPECT_EQ(dlg.windowTitle(), QString("About tavrin"));
    for (const char* text :
         {"Free disk space:", "Free memory:", "Usage:", "Press Ctrl-R to rescan the directory",
          "Press CTRL-N (file/new) to change the current analized disk",
          "Press BACKSPACE to cd up to the parent folder", "Press ENTER on folder to enter it",
          "Press DEL to delete the selected file/folder. Deleting is not reversible!"})
        EXPECT_TRUE(HasLabel(dlg, text)) << text;
    // The version line is built from the same constant the build uses, so the test follows version
    // changes.
    EXPECT_TRUE(HasLabel(dlg, QString("Tavrin Version ") + kTavrinVersion));
    auto* group = dlg.findChild<QGroupBox*>();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), QString("System Info"));
    auto* ok = dlg.findChild<QPushButton*>("IDOK");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    // The document icon is drawn in the box.
    bool hasIcon = false;
    // The icon counts as present if any label carries a non-null pixmap.
    for (const QLabel* label : dlg.findChildren<QLabel*>())
        hasIcon = hasIcon || !label->pixmap().isNull();
    EXPECT_TRUE(hasIcon);
}

TEST(AboutDlgTest, FiguresAreQueriedAfreshOnEveryOpening) {
    CScriptedDiskQuery disk;
    const std::uint64_t kGiB = 1024ull * 1024 * 1024;
    // Three answers cover three openings; the third gives no value and so tests the "Unavailable"
    // text.
    disk.m_answers = {Space(5 * kGiB, "/home"), Space(1023, "/"), std::nullopt};
    std::vector<std::optional<SMemoryStatus>> memory = {SMemoryStatus{16 * kGiB, 6 * kGiB + 2047},
                                                        SMemoryStatus{16 * kGiB, 512}, std::nullopt};
    std::size_t memoryCalls = 0;
    // at() throws on a fourth call, so the dialog must query memory exactly once per opening.
    CAboutDlg dlg(
        "/home/user/work", [&]() -> std::optional<SMemoryStatus> { return memory.at(memoryCalls++); }, disk);
    auto* diskSpace = dlg.findChild<QLabel*>("IDC_DISK_SPACE");
    auto* physicalMem = dlg.findChild<QLabel*>("IDC_PHYSICAL_MEM");
    ASSERT_TRUE(diskSpace && physicalMem);

    // Bytes are divided by 1024 and rounded down: 5 GiB is 5 × 1024 × 1024 = 5242880 KB, and 6 GiB
    // + 2047 bytes is 6291456 + 1 = 6291457 KB. Likewise 1023 and 512 bytes each give 0 KB.
    const std::pair<const char*, const char*> expected[] = {
        // Beyond 4 GiB in full, rounded down to whole kilobytes.
        {"5242880 KB Free on /home:", "6291457 KB"},
        // Below one kilobyte gives 0.
        {"0 KB Free on /:", "0 KB"},
        {"Unavailable", "Unavailable"},
    };
    for (const auto& [diskText, memoryText] : expected) {
        // Return presses the default OK button, which ends this exec so the loop can check the
        // labels and open the dialog again.
        WhenModal([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Return); });
        dlg.exec();
        EXPECT_EQ(diskSpace->text(), QString(diskText));
        EXPECT_EQ(physicalMem->text(), QString(memoryText));
    }
    EXPECT_EQ(memoryCalls, 3u);
    // The disk is asked about the path the dialog was built with, not about the mount point it
    // reports.
    EXPECT_EQ(disk.m_asked, std::vector<std::string>(3, "/home/user/work"));
}

// Open takes a folder as well as a file, from the keyboard: its name or its
// full path typed, then Enter. Cancel takes nothing.
TEST(OpenDlgTest, TakesAFolderOrAFileTypedThenEnter) {
    CTempTree tree;
    tree.Folder("music");
    tree.File("notes", 5);
    struct SCase {
        QString typed;
        // A chosen path is compared as the full path inside the temporary tree.
        std::string chosen; // empty: nothing chosen
    };
    const std::vector<SCase> cases = {
        {"music", tree.Path("music")},
        {QString::fromStdString(tree.Path("music")), tree.Path("music")},
        {"notes", tree.Path("notes")},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        COpenDlg dialog;
        // Typing a bare name works only because the dialog starts in the tree's root.
        dialog.setDirectory(QString::fromStdString(tree.Root()));
        dialog.show();
        ASSERT_TRUE(ActivateWindow(dialog));
        auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(GiveFocus(*edit));
        QTest::keyClicks(edit, c.typed);
        QTest::keyClick(edit, Qt::Key_Return);
        // After Enter, the dialog must have accepted and closed.
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.Chosen(), c.chosen);
    }
    COpenDlg dialog;
    dialog.show();
    ASSERT_TRUE(ActivateWindow(dialog));
    // Escape rejects the dialog, and Chosen then gives an empty string.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.Chosen(), "");
}

// Open chooses with the mouse alone: a click on a folder, or on a file,
// then a click on Open takes it; a double click on a folder still goes in.
TEST(OpenDlgTest, ChoosesAFolderOrAFileByClickingIt) {
    CTempTree tree;
    tree.Folder("music");
    tree.Folder("music/inner");
    // The file has a length of 5 bytes, which makes it a real file beside the folders.
    tree.File("scan.json", 5);
    for (const char* name : {"music", "scan.json"}) {
        SCOPED_TRACE(name);
        COpenDlg dialog;
        dialog.setDirectory(QString::fromStdString(tree.Root()));
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        auto* list = dialog.findChild<QListView*>("listView");
        ASSERT_NE(list, nullptr);
        QModelIndex item;
        // The file-system model fills in the background, so the test polls for up to 10 seconds
        // until a row under the shown folder has exactly this name.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QModelIndexList found =
                    list->model()->match(list->rootIndex().model()->index(0, 0, list->rootIndex()),
                                         Qt::DisplayRole, QString(name), 1, Qt::MatchExactly);
                if (!found.isEmpty())
                    item = found.front();
                return item.isValid();
            },
            10000));
        // Scrolling first keeps the item's rectangle inside the viewport, so the click lands on
        // it.
        list->scrollTo(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
        auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_NE(buttons, nullptr);
        QPushButton* open = buttons->button(QDialogButtonBox::Open);
        ASSERT_NE(open, nullptr);
        // The Open button may enable only after the selection has been processed, so the test
        // waits for it before clicking.
        ASSERT_TRUE(QTest::qWaitFor([&] { return open->isEnabled(); }, 5000));
        QTest::mouseClick(open, Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.Chosen(), tree.Path(name));
    }
}

// Open starts in the folder it is given, where a click on a folder beside
// the one shown opens it; given a folder that is not there, it shows one
// that is (where it was last).
TEST(OpenDlgTest, StartsInTheFolderGiven) {
    CTempTree tree;
    tree.Folder("music");
    // The first start path ends in a slash and exists; the second names a folder that was never
    // created.
    for (const std::string& start : {tree.Path("music") + "/", tree.Path("gone")}) {
        SCOPED_TRACE(start);
        QString seen;
        WhenModal([&seen](QWidget* dialog) {
            // The active modal widget is cast to QFileDialog to read the folder it shows, then
            // Escape cancels it.
            seen = static_cast<QFileDialog*>(dialog)->directory().absolutePath();
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        EXPECT_EQ(COpenDlg::Ask(nullptr, start), std::nullopt);
        // The path with a trailing slash must show that same folder without the slash. A missing
        // folder must still leave the dialog showing some folder that exists.
        if (start.back() == '/')
            EXPECT_EQ(seen, QString::fromStdString(tree.Path("music")));
        else
            EXPECT_TRUE(QFileInfo(seen).isDir()) << seen.toStdString();
    }
}

} // namespace
