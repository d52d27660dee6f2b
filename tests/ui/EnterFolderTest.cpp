#include "app/WindowFixture.h"

#include "shell/CommandIds.h"
#include "ui/ListingModel.h"
#include "ui/TavrinView.h"

#include <QAbstractItemView>
#include <QtTest/QTest>

#include <unistd.h>

namespace {

class CEnterFolderTest : public CWindowTest {
  protected:
    void SetUp() override {
        CWindowTest::SetUp();
        // Largest first: the file, then the folders in the order of their sizes.
        m_tree.File("big file", 1 << 20);
        m_tree.Folder("a b \"c\" -d \xff");
        m_tree.File("a b \"c\" -d \xff/inside", 64 << 10);
        m_tree.Folder("-empty");
        Start({m_tree.Root()});
        ASSERT_EQ(Rows(), (std::vector<std::string>{"big file", "a b \"c\" -d \xff", "-empty"}));
    }

    void Select(std::vector<int> rows) {
        QItemSelectionModel* selection = Frame()->ListView().Model().SelectionModel();
        selection->clearSelection();
        for (int row : rows)
            selection->select(Frame()->ListView().Model().index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    void DoubleClickRow(int row) {
        QAbstractItemView* view = Frame()->ListView().CurrentView();
        const QRect rect = view->visualRect(Frame()->ListView().Model().index(row, 0));
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    }
};

// Enter and a double click open the first selected row, when it is a folder,
// with the exact bytes of its name; the window keeps its folder and rows.
TEST_F(CEnterFolderTest, OpensTheFirstSelectedFolder) {
    const std::string folder = m_tree.Root() + "/a b \"c\" -d \xff/";
    struct SCase {
        const char* what;
        std::vector<int> selected;
        std::vector<std::string> started;
    };
    const std::vector<SCase> cases = {
        {"a folder", {1}, {folder}},
        {"a second folder after it", {1, 2}, {folder}},
        {"a file first", {0, 1}, {}},
        {"no row", {}, {}},
    };
    const std::vector<std::string> rows = Rows();
    for (const SCase& c : cases) {
        Select(c.selected);
        m_starter.m_arguments.clear();
        Frame()->ExecuteCommand(ID_ENTER_FOLDER);
        EXPECT_EQ(m_starter.m_arguments, c.started) << c.what;
    }
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(m_pApp->Document().GetPath(), m_tree.Root() + "/");
    EXPECT_TRUE(m_boxes.texts.empty());

    ASSERT_TRUE(ActivateWindow(*Frame()));
    m_starter.m_arguments.clear();
    Select({2}); // the first click of a double click selects the row
    DoubleClickRow(2);
    EXPECT_EQ(m_starter.m_arguments, std::vector<std::string>{m_tree.Root() + "/-empty/"});

    // A folder removed since the listing starts nothing and says nothing.
    ::rmdir(m_tree.Path("-empty").c_str());
    m_starter.m_arguments.clear();
    Select({2});
    Frame()->ExecuteCommand(ID_ENTER_FOLDER);
    EXPECT_TRUE(m_starter.m_arguments.empty());
    EXPECT_TRUE(m_boxes.texts.empty());
}

// After a sort the first selected row is the first on screen: Enter opens
// the folder shown there, not the one the listing has at that row.
TEST_F(CEnterFolderTest, AfterSortingEnterOpensTheRowShown) {
    Frame()->ListView().Model().sort(CListingModel::NameColumn, Qt::AscendingOrder);
    ASSERT_EQ(Rows(), (std::vector<std::string>{"-empty", "a b \"c\" -d \xff", "big file"}));
    Select({0, 2});
    m_starter.m_arguments.clear();
    Frame()->ExecuteCommand(ID_ENTER_FOLDER);
    EXPECT_EQ(m_starter.m_arguments, std::vector<std::string>{m_tree.Root() + "/-empty/"});
}

} // namespace
