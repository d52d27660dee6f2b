#include "app/WindowFixture.h"

#include "analysis/NameText.h"
#include "shell/CommandIds.h"
#include "ui/LeftView.h"
#include "ui/ListPrinter.h"
#include "ui/ListingModel.h"
#include "ui/TavrinView.h"

#include <QPrinter>
#include <QPrinterInfo>

#include <gmock/gmock.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// The output of a command, or "" when it could not run.
std::string Output(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return text;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, read);
    ::pclose(pipe);
    return text;
}

// The pages of a PDF as pdftotext lays them out, one string per page.
std::vector<std::string> PdfPages(const std::string& pdf) {
    const std::string text = Output("pdftotext -layout '" + pdf + "' - 2>/dev/null");
    std::vector<std::string> pages;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\f', start)) != std::string::npos; start = end + 1)
        pages.push_back(text.substr(start, end - start));
    return pages;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// text with every run of blanks made one blank: the layout of a PDF's text
// gives the gaps between words, not their exact widths.
std::string Spaced(const std::string& text) {
    std::string spaced;
    for (char c : text)
        if (c != ' ' || spaced.empty() || spaced.back() != ' ')
            spaced += c;
    return spaced;
}

void PrintTo(QPrinter& printer, const std::string& pdf) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
}

class CPrintTest : public CWindowTest {
  protected:
    // The list's texts of a row, as the list shows them.
    std::vector<std::string> RowTexts(int row) const {
        const CListingModel& model = Frame()->ListView().Model();
        std::vector<std::string> texts;
        for (int column = 0; column < CListingModel::ColumnCount; ++column)
            texts.push_back(model.data(model.index(row, column)).toString().toStdString());
        return texts;
    }
    std::string Pdf(const std::string& name) const { return m_output.Path(name); }

    CTempTree m_output; // apart from the listed tree, so the PDFs are not listed
};

// Several hundred rows: every row, in the order shown (here sorted by name),
// with its four columns on one line, the headings and the path on every page, the summary after the
// last row, "Page N of M" on each page. The list is the same afterwards.
TEST_F(CPrintTest, PrintsEveryRowOnNumberedPages) {
    for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "file-%03d", i);
        m_tree.File(name, 1000 * (i + 1));
    }
    m_tree.Folder("folder");
    Start({m_tree.Root()});
    Frame()->ListView().Model().sort(CListingModel::NameColumn, Qt::AscendingOrder);
    const std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), 301u);
    ASSERT_EQ(rows.front(), "file-000");
    Frame()->ListView().List().SelectAndFocus(5);

    PrintTo(m_pApp->Printing().Printer(), Pdf("list.pdf"));
    Frame()->ExecuteCommand(ID_FILE_PRINT_DIRECT);
    ASSERT_TRUE(m_boxes.texts.empty()) << m_boxes.texts.front();

    const std::vector<std::string> pages = PdfPages(Pdf("list.pdf"));
    ASSERT_GE(pages.size(), 3u);
    EXPECT_EQ(static_cast<int>(pages.size()), CListPrinter::PageCount(m_pApp->Printing().Printer(), 301));
    std::vector<std::string> printed; // the row lines, in order
    std::vector<std::size_t> pageOf;  // the page of each
    for (std::size_t page = 0; page < pages.size(); ++page) {
        const std::vector<std::string> lines = Lines(pages[page]);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_THAT(lines[0], HasSubstr(m_tree.Root() + "/"));
        EXPECT_THAT(lines[1], ::testing::MatchesRegex(" *Name +Attr +Size +Modified *"));
        const std::string number = "Page " + std::to_string(page + 1) + " of " + std::to_string(pages.size());
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.find(number) != std::string::npos; }),
            1)
            << number;
        for (const std::string& line : lines)
            if (line.rfind("file-", 0) == 0 || line.rfind("folder", 0) == 0) {
                printed.push_back(line);
                pageOf.push_back(page);
            }
    }
    ASSERT_EQ(printed.size(), rows.size());
    // Name left, the other columns right-aligned: on a page, every row's
    // Modified text ends in the same place.
    std::size_t end = 0;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (row == 0 || pageOf[row] != pageOf[row - 1])
            end = printed[row].find_last_not_of(' ');
        const std::vector<std::string> texts = RowTexts(static_cast<int>(row));
        const std::string expected =
            texts[0] + " +" + (texts[1].empty() ? "" : texts[1] + " +") + texts[2] + " +" + texts[3] + " *";
        EXPECT_THAT(printed[row], ::testing::MatchesRegex(expected)) << row;
        EXPECT_EQ(printed[row].rfind(rows[row], 0), 0u) << printed[row]; // the row the commands see there
        EXPECT_EQ(printed[row].find_last_not_of(' '), end) << printed[row];
    }
    // The summary follows the last row, on the last page.
    const std::string summary = Spaced(Frame()->MessageText().toStdString());
    ASSERT_THAT(summary, HasSubstr(" in 301 files"));
    const std::string last = Spaced(pages.back());
    EXPECT_NE(last.find(summary), std::string::npos);
    EXPECT_GT(last.find(summary), last.find(Spaced(printed.back())));

    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(Frame()->ListView().List().GetNextSelected(-1), 5);
}

// Names are printed as the list shows them: bytes that are not UTF-8 and
// line controls as escapes, so one name stays one line.
TEST_F(CPrintTest, OddNamesArePrintedReadably) {
    m_tree.File("bad \xff\xfe byte", 3000);
    m_tree.File("new\nline", 2000);
    m_tree.File("tab\there", 1000);
    Start({m_tree.Root()});
    PrintTo(m_pApp->Printing().Printer(), Pdf("odd.pdf"));
    Frame()->ExecuteCommand(ID_FILE_PRINT_DIRECT);

    const std::vector<std::string> pages = PdfPages(Pdf("odd.pdf"));
    ASSERT_EQ(pages.size(), 1u);
    const std::vector<std::string> lines = Lines(pages[0]);
    for (const char* name : {"bad \\xFF\\xFE byte ", "new\\nline ", "tab\\there "}) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& line) { return line.rfind(name, 0) == 0; }),
                  1)
            << name << "\n"
            << pages[0];
    }
}

// Print asks first and prints only on OK; Print Setup's choice stays for the
// prints after it; the preview draws the same pages, as often as it likes,
// and the list stays as it was.
TEST_F(CPrintTest, PrintSetupAndPreviewShareOnePrinter) {
    m_tree.File("only", 100);
    Start({m_tree.Root()});
    const std::vector<std::string> rows = Rows();

    Frame()->ExecuteCommand(ID_FILE_PRINT); // Cancel
    EXPECT_EQ(m_printDialogs.printAsked, 1);
    EXPECT_TRUE(PdfPages(Pdf("setup.pdf")).empty());

    m_printDialogs.onSetup = [&](QPrinter& printer) {
        PrintTo(printer, Pdf("setup.pdf"));
        printer.setPageOrientation(QPageLayout::Landscape);
        return true;
    };
    Frame()->ExecuteCommand(ID_FILE_PRINT_SETUP);
    EXPECT_EQ(m_printDialogs.setupAsked, 1);
    m_printDialogs.onPrint = [](QPrinter& printer) {
        return printer.pageLayout().orientation() == QPageLayout::Landscape;
    };
    Frame()->ExecuteCommand(ID_FILE_PRINT);
    ASSERT_TRUE(m_boxes.texts.empty()) << m_boxes.texts.front();
    const std::vector<std::string> pages = PdfPages(Pdf("setup.pdf"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_THAT(pages[0], HasSubstr("only"));
    EXPECT_THAT(Output("pdfinfo '" + Pdf("setup.pdf") + "'"),
                ::testing::ContainsRegex("Page size: +842(\\.[0-9]+)? x 595"));

    m_printDialogs.onPreview = [&](QPrinter&, const std::function<void(QPrinter&)>& paint) {
        for (const char* name : {"preview-1.pdf", "preview-2.pdf"}) {
            QPrinter page(QPrinter::HighResolution);
            PrintTo(page, Pdf(name));
            paint(page);
        }
    };
    Frame()->ExecuteCommand(ID_FILE_PRINT_PREVIEW);
    EXPECT_EQ(m_printDialogs.previewShown, 1);
    for (const char* name : {"preview-1.pdf", "preview-2.pdf"}) {
        const std::vector<std::string> preview = PdfPages(Pdf(name));
        ASSERT_EQ(preview.size(), 1u) << name;
        EXPECT_THAT(preview[0], HasSubstr("only"));
        EXPECT_THAT(preview[0], HasSubstr("Page 1 of 1"));
    }
    EXPECT_EQ(Rows(), rows);
}

// The tree view draws nothing: it prints one empty page.
TEST_F(CPrintTest, TheTreeViewPrintsOneEmptyPage) {
    m_tree.File("listed", 100);
    Start({m_tree.Root()});
    Frame()->ExecuteCommand(ID_NEXT_PANE);
    ASSERT_EQ(Frame()->ActiveView(), static_cast<ICommandTarget*>(&Frame()->TreeView()));
    PrintTo(m_pApp->Printing().Printer(), Pdf("tree.pdf"));
    Frame()->ExecuteCommand(ID_FILE_PRINT_DIRECT);
    ASSERT_TRUE(m_boxes.texts.empty()) << m_boxes.texts.front();
    const std::vector<std::string> pages = PdfPages(Pdf("tree.pdf"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].find_first_not_of(" \n"), std::string::npos) << pages[0];
    EXPECT_EQ(Rows(), std::vector<std::string>{"listed"});
}

// Printing with nowhere to print says so in a box and changes nothing.
TEST_F(CPrintTest, NoPrinterIsReported) {
    if (!QPrinterInfo::availablePrinterNames().isEmpty())
        GTEST_SKIP() << "this system has printers";
    m_tree.File("listed", 100);
    Start({m_tree.Root()});
    Frame()->ExecuteCommand(ID_FILE_PRINT_DIRECT);
    EXPECT_EQ(m_boxes.texts, std::vector<std::string>{"No printer is installed."});
    EXPECT_EQ(Rows(), std::vector<std::string>{"listed"});
}

// -p lists the path without showing a window, prints the listing and ends.
TEST_F(CPrintTest, PrintSwitchPrintsTheListingAndEnds) {
    m_tree.Folder("docs");
    m_tree.File("docs/report", 5000);
    m_tree.File("docs/notes", 100);
    m_pApp->SetPrintToFile(Pdf("p.pdf"));
    EXPECT_EQ(m_pApp->InitInstance(ParseCommandLine({"-p", m_tree.Path("docs")})), std::optional<int>(0));
    EXPECT_EQ(Frame(), nullptr);
    const std::vector<std::string> pages = PdfPages(Pdf("p.pdf"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_THAT(pages[0], HasSubstr(m_tree.Path("docs") + "/"));
    // The fixture's file is sparse: its Attr shows the window's mark.
    EXPECT_THAT(pages[0], ::testing::ContainsRegex("report +s +[0-9.]+k"));
    EXPECT_THAT(pages[0], HasSubstr("notes"));
    EXPECT_THAT(pages[0], HasSubstr(" in 2 files"));
    EXPECT_TRUE(m_boxes.texts.empty());
}

// -p on a folder that cannot be listed prints nothing and says why.
TEST_F(CPrintTest, PrintSwitchOnAMissingFolderPrintsNothing) {
    m_pApp->SetPrintToFile(Pdf("missing.pdf"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(m_pApp->InitInstance(ParseCommandLine({"-p", m_tree.Path("missing")})), std::optional<int>(1));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tavrin: Cannot list " + m_tree.Path("missing") + "/: No such file or directory\n");
    EXPECT_TRUE(PdfPages(Pdf("missing.pdf")).empty());
}

// -p and -pt without the printer they ask for: a clear message, a non-zero
// status, nothing listed.
TEST_F(CPrintTest, PrintSwitchWithoutItsPrinterFails) {
    struct SCase {
        std::vector<std::string> arguments;
        std::string message;
        bool needsNoPrinters;
    };
    const std::vector<SCase> cases = {
        {{"-pt", m_tree.Root(), "no such printer \xff", "driver", "port"},
         "tavrin: there is no printer named 'no such printer \\xFF'\n",
         false},
        {{"-p", m_tree.Root()}, "tavrin: no printer is installed\n", true},
    };
    for (const SCase& c : cases) {
        if (c.needsNoPrinters && !QPrinterInfo::availablePrinterNames().isEmpty())
            continue;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(m_pApp->InitInstance(ParseCommandLine(c.arguments)), std::optional<int>(1));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(Frame(), nullptr);
        EXPECT_TRUE(m_pApp->Document().GetListing().rows.empty());
    }
}

// -p to a target that cannot be written fails with a message: a folder that
// is not there, a folder in the file's place, a device that takes no bytes.
TEST_F(CPrintTest, PrintSwitchToATargetThatCannotBeWrittenFails) {
    m_tree.File("docs", 10);
    m_tree.Folder("taken.pdf");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {m_tree.Path("missing/p.pdf"), "tavrin: The printer could not be started.\n"},
        {m_tree.Path("taken.pdf"), "tavrin: The printer could not be started.\n"},
        {"/dev/full", "tavrin: the listing could not be written to /dev/full\n"},
    };
    for (const auto& [target, message] : cases) {
        SCOPED_TRACE(target);
        m_pApp = std::make_unique<CTavrinApp>(m_walker, m_disk, m_dialogs, m_boxes, m_tree.Root());
        m_pApp->SetPrintToFile(target);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(m_pApp->InitInstance(ParseCommandLine({"-p", m_tree.Root()})), std::optional<int>(1));
        EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr(message));
    }
}

} // namespace
