#pragma once

// What the window's tests share: an application over a real walker, with the
// dialogs and message boxes answered and recorded instead of shown, a fixture
// tree, and a way to wait for a refresh to end.

#include "app/TavrinApp.h"
#include "platform/DiskSpaceQuery.h"
#include "platform/SequentialWalker.h"
#include "ui/ListingModel.h"
#include "ui/MainFrame.h"
#include "ui/PrintCommands.h"
#include "ui/TavrinView.h"

#include "RecordingStarter.h"
#include "TempTree.h"
#include "WindowFocus.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QString>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Lets the event loop run until done() holds, for at most 20 s; whether it
// holds then.
inline bool WaitUntil(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 20000)
        QTest::qWait(10);
    return done();
}

class CScriptedDialogs : public IAppDialogs {
  public:
    std::optional<std::string> AskDisk(QWidget*, const std::string& path) override {
        diskAsked.push_back(path);
        return Next(diskAnswers);
    }
    std::optional<std::string> AskOpenFile(QWidget*, const std::string& startFolder) override {
        openAsked.push_back(startFolder);
        return Next(openAnswers);
    }
    std::optional<std::string> AskSaveFile(QWidget*, const std::string& proposedName) override {
        saveAsked.push_back(proposedName);
        return Next(saveAnswers);
    }
    std::optional<std::string> AskExportFile(QWidget*, const std::string& proposedName) override {
        exportAsked.push_back(proposedName);
        return Next(exportAnswers);
    }
    void ShowAbout(QWidget*, const std::string& currentFolder) override {
        aboutAsked.push_back(currentFolder);
    }

    std::deque<std::optional<std::string>> diskAnswers, openAnswers, saveAnswers, exportAnswers;
    std::vector<std::string> diskAsked, openAsked, saveAsked, exportAsked, aboutAsked;

  private:
    static std::optional<std::string> Next(std::deque<std::optional<std::string>>& answers) {
        if (answers.empty())
            return std::nullopt; // Cancel
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// The print dialogs, answered by hooks: Print and Print Setup are cancelled
// and the preview paints nothing unless a hook says otherwise.
class CScriptedPrintDialogs : public IPrintDialogs {
  public:
    bool AskPrint(QWidget*, QPrinter& printer) override {
        ++printAsked;
        return onPrint ? onPrint(printer) : false;
    }
    void ShowPreview(QWidget*, QPrinter& printer, const std::function<void(QPrinter&)>& paint) override {
        ++previewShown;
        if (onPreview)
            onPreview(printer, paint);
    }
    bool AskSetup(QWidget*, QPrinter& printer) override {
        ++setupAsked;
        return onSetup ? onSetup(printer) : false;
    }

    std::function<bool(QPrinter&)> onPrint, onSetup;
    std::function<void(QPrinter&, const std::function<void(QPrinter&)>&)> onPreview;
    int printAsked = 0, previewShown = 0, setupAsked = 0;
};

class CRecordedBoxes : public IMessageBoxes {
  public:
    EMessageAnswer Show(const QString& text, EMessageButtons buttons, EMessageIcon icon) override {
        texts.push_back(text.toStdString());
        kinds.push_back({buttons, icon});
        // What the world does while the question is open.
        if (buttons == EMessageButtons::YesNo && whileAsked)
            whileAsked();
        return buttons == EMessageButtons::YesNo ? yesNoAnswer : EMessageAnswer::Ok;
    }
    std::function<void()> whileAsked;
    std::vector<std::string> texts;
    std::vector<std::pair<EMessageButtons, EMessageIcon>> kinds; // of each box in texts
    EMessageAnswer yesNoAnswer = EMessageAnswer::No;             // how a Yes/No box is answered
};

class CWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CProfile::RemoveProfile();
        m_pApp = std::make_unique<CTavrinApp>(m_walker, m_disk, m_dialogs, m_boxes, m_tree.Root());
        // Nothing a test does starts a process or shows a modal dialog.
        m_pApp->SetProcessStarter(m_starter);
        m_pApp->SetPrintDialogs(m_printDialogs);
    }
    void TearDown() override {
        m_pApp.reset();
        CProfile::RemoveProfile();
    }

    // Starts the application with the window mode's arguments; expects the
    // window to be shown at once, and waits for its first listing.
    void Start(const std::vector<std::string>& arguments) {
        const std::optional<int> status = m_pApp->InitInstance(ParseCommandLine(arguments));
        ASSERT_FALSE(status.has_value()) << *status;
        ASSERT_NE(Frame(), nullptr);
        ASSERT_TRUE(Frame()->isVisible());
        QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
        WaitFor(ended);
    }

    CMainFrame* Frame() const { return m_pApp->MainFrame(); }

    // Selects exactly these rows of the list (as shown).
    void Select(const std::vector<int>& rows) {
        CListingModel& model = Frame()->ListView().Model();
        model.SelectionModel()->clearSelection();
        for (int row : rows)
            model.SelectionModel()->select(model.index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Runs command id as its key or menu item would and waits for the
    // refresh it started, if any, to be shown.
    void RunAndWait(int id) {
        QSignalSpy ended(Frame(), &CMainFrame::RefreshEnded);
        Frame()->ExecuteCommand(id);
        WaitFor(ended);
    }

    void WaitFor(QSignalSpy& ended) {
        if (Frame()->IsWatchingRefresh() && ended.count() == 0) {
            ASSERT_TRUE(ended.wait(20000));
        }
    }

    // The names of the list's rows, in list order.
    std::vector<std::string> Rows() const;

    CTempTree m_tree;
    CSequentialWalker m_walker;
    CDiskSpaceQuery m_disk;
    CScriptedDialogs m_dialogs;
    CRecordedBoxes m_boxes;
    CRecordingStarter m_starter;
    CScriptedPrintDialogs m_printDialogs;
    std::unique_ptr<CTavrinApp> m_pApp;
};
