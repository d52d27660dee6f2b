// What the views are asked to select in the next listing they show: the row
// of a name (exact bytes), or a word that it is gone; or a row by index,
// clamped to the last. Through the real window, headless.

#include "app/WindowFixture.h"

#include "shell/CommandIds.h"
#include "ui/ListingModel.h"
#include "ui/TavrinView.h"

#include <gmock/gmock.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace {

class CViewCoordinatorTest : public CWindowTest {
  protected:
    std::string SelectedName() const {
        const std::vector<std::size_t> rows = Frame()->ListView().Model().SelectedRows();
        if (rows.size() != 1)
            return "<" + std::to_string(rows.size()) + " rows>";
        const SListing& shown = *Frame()->ListView().Model().Shown();
        return std::string(shown.Name(shown.rows[rows.front()]));
    }
};

TEST_F(CViewCoordinatorTest, TheNextListingSelectsTheRowAskedForOrSaysItIsGone) {
    // Listed by size: a, b, the odd name, then its first three bytes.
    const std::string odd = "t\tn\nx\xFF";
    m_tree.File("a", 3000);
    m_tree.File("b", 2000);
    m_tree.File(odd, 1000);
    m_tree.File("t\tn", 10);
    Start({m_tree.Root()});
    const struct {
        const char* what;
        std::optional<std::string> name;
        std::optional<std::size_t> row;
        std::string selected;
        std::string said; // what the message pane starts with
    } cases[] = {
        {"a name of bytes that are no text", odd, std::nullopt, odd, ""},
        {"a name that begins another", std::string("t\tn"), std::nullopt, "t\tn", ""},
        {"a name that is gone", std::string("gone"), std::nullopt, "a", "gone is no longer in this folder. "},
        {"a row", std::nullopt, 1, "b", ""},
        {"a row past the last", std::nullopt, 99, "t\tn", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.name)
            Frame()->SetNextListingSelection(*c.name);
        if (c.row)
            Frame()->SetNextListingSelection(*c.row);
        RunAndWait(ID_RESCAN);
        EXPECT_EQ(SelectedName(), c.selected);
        const std::string message = Frame()->MessageText().toStdString();
        if (c.said.empty())
            EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr("no longer")));
        else
            EXPECT_THAT(message, ::testing::StartsWith(c.said));
    }
}

} // namespace
