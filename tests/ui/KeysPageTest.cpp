#include "app/WindowFixture.h"

#include "resources/Resources.h"
#include "shell/CommandIds.h"
#include "ui/KeysDlg.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTableWidget>
#include <QtTest/QTest>

#include <map>
#include <set>
#include <string>

namespace {

class CKeysPageTest : public CWindowTest {
  protected:
    void StartActive(const std::string& path) {
        Start({path});
        ASSERT_TRUE(ActivateWindow(*Frame()));
    }

    // Each key the page names, with the row that names it.
    static std::map<QString, int> RowsOfKeys(CKeysDlg& page) {
        std::map<QString, int> rows;
        QTableWidget& table = page.Table();
        for (int row = 0; row < table.rowCount(); ++row)
            for (const QString& key : table.item(row, 0)->text().split(QStringLiteral(", ")))
                rows.emplace(key, row);
        return rows;
    }
};

// Help, Keys and Mouse opens by the keyboard alone (Alt+H, K), names every
// key of every action of the window, all keys of one command on one line
// with what it does, and the keys and gestures outside the accelerators;
// Esc shuts it.
TEST_F(CKeysPageTest, PageListsEveryKeyOfTheWindowsActions) {
    m_tree.File("x", 1);
    StartActive(m_tree.Root());
    QTest::keyClick(Frame(), Qt::Key_H, Qt::AltModifier);
    auto* help = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(help, nullptr) << "Alt+H opens no menu";
    EXPECT_TRUE(help->actions().contains(Frame()->CommandAction(ID_HELP_KEYS)));
    QTest::keyClick(help, Qt::Key_K);
    auto* page = Frame()->findChild<CKeysDlg*>();
    ASSERT_NE(page, nullptr) << "K in the Help menu shows no page";
    ASSERT_TRUE(page->isVisible());
    // The keyboard is in its lines, so arrows and Esc work at once.
    ASSERT_TRUE(QTest::qWaitFor([page] { return QApplication::focusWidget() == &page->Table(); }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");

    const std::map<QString, int> rows = RowsOfKeys(*page);
    std::set<QString> named;
    int actions = 0;
    for (QAction* action : Frame()->findChildren<QAction*>()) {
        const QList<QKeySequence> keys = action->shortcuts();
        if (keys.isEmpty())
            continue;
        ++actions;
        SCOPED_TRACE(action->text().toStdString());
        std::set<int> rowsOfAction;
        for (const QKeySequence& key : keys) {
            const QString name = KeyName(key);
            named.insert(name);
            const auto row = rows.find(name);
            ASSERT_NE(row, rows.end()) << "the page does not name " << name.toStdString();
            rowsOfAction.insert(row->second);
            EXPECT_FALSE(page->Table().item(row->second, 1)->text().isEmpty());
        }
        EXPECT_EQ(rowsOfAction.size(), 1u) << "one command's keys on one line";
    }
    // Every command of the accelerator table has its action with its keys.
    EXPECT_GE(actions, 14);
    for (const char* key : {"Backspace", "Enter", "F5", "F6", "F8", "F9", "Delete", "Ctrl+R"})
        EXPECT_TRUE(named.count(key)) << key;
    for (const char* key : {"Esc", "Menu key", "Shift+F10", "Double click on a row",
                            "Click on a tile of the treemap", "Double click on a tile", "Right click"})
        EXPECT_TRUE(rows.count(key)) << key;

    QTest::keyClick(&page->Table(), Qt::Key_Escape);
    EXPECT_FALSE(page->isVisible());
    // Shown again, it is the same page, not a second one.
    Frame()->ExecuteCommand(ID_HELP_KEYS);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(Frame()->findChildren<CKeysDlg*>().size(), 1);
}

} // namespace
