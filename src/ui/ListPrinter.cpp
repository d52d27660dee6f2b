/*
 * Prints a listing model onto a QPrinter as pages of text. Measure fixes one layout per printer:
 * the printable area, a line height from the print font, and how many body lines fit between
 * header and footer. Pages and ColumnBands derive the page count and the column strips from that
 * layout. CPageWriter holds the printer, the model and the two texts; Run walks the requested page
 * range and calls DrawPage for each page, which draws the header, that page's slice of body lines
 * and the footer. PageCount reuses Measure and Pages, so its count matches what Print produces.
 */
#include "ui/ListPrinter.h"

#include "ui/ListingModel.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

// Measure and the painter both use PrintFont, so the measured line height fits the text actually
// drawn.
constexpr int kFontPoints = 9;

// What every page shares, measured once for the printer.
struct SLayout {
    QRect area;          // the printable area, in the painter's coordinates
    int lineHeight = 0;  // one row
    int headerLines = 3; // path, headings, a gap with the rule in it
    int footerLines = 2; // a gap, then the page number
    int bodyLines = 1;   // rows (or the summary and its gap) per page
};

QFont PrintFont() {
    QFont font("Sans Serif");
    font.setPointSize(kFontPoints);
    font.setStyleHint(QFont::SansSerif);
    // No ligatures: a name is printed letter by letter, as it is spelt.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// Body lines are what is left of the area after the header and footer lines. For example, an area
// 3000 high with a line height of 50 holds 60 lines, which leaves 55 body lines. The minimum of 1
// keeps Pages from dividing by zero on a tiny page.
SLayout Measure(QPrinter& printer) {
    SLayout layout;
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    layout.area = QRect(0, 0, static_cast<int>(page.width()), static_cast<int>(page.height()));
    const QFontMetrics metrics(PrintFont(), &printer);
    // A quarter of the spacing is added between rows, so a spacing of 40 gives 50; the minimum of
    // 1 guards a zero metric.
    layout.lineHeight = std::max(1, metrics.lineSpacing() * 5 / 4);
    layout.bodyLines =
        std::max(1, layout.area.height() / layout.lineHeight - layout.headerLines - layout.footerLines);
    return layout;
}

// The body's lines: every row, then a gap and the summary.
int LineCount(int rowCount) {
    // DrawPage leaves line rowCount blank as the gap and puts the summary on line rowCount + 1.
    return rowCount + 2;
}

int Pages(const SLayout& layout, int rowCount) {
    // This is a ceiling division. For example, 108 rows make 110 lines, which at 55 lines a page
    // is 2 pages. With 0 rows there are still 2 lines, so 1 page.
    return std::max(1, (LineCount(rowCount) + layout.bodyLines - 1) / layout.bodyLines);
}

// The columns' left edges and widths across the page, in the proportions
// the list gives them in Details.
std::vector<QRect> ColumnBands(const SLayout& layout, int columns) {
    // Each column but the last gets the area's width times its share of the summed list widths.
    // The last column takes whatever remains, so the bands reach the right edge despite rounding.
    // For example, widths 280, 32, 128 and 160 (total 600) on an area 1200 wide give 560, 64, 256
    // and 320. The product is taken in long long so a wide page cannot overflow int.
    int total = 0;
    for (int column = 0; column < columns; ++column)
        total += CListingModel::ColumnWidth(column);
    const int gap = layout.lineHeight / 2;
    std::vector<QRect> bands;
    int left = 0;
    for (int column = 0; column < columns; ++column) {
        const int width = column + 1 == columns
                              ? layout.area.width() - left
                              : static_cast<int>(static_cast<long long>(layout.area.width()) *
                                                 CListingModel::ColumnWidth(column) / std::max(total, 1));
        // Each band is narrowed by half a line to leave a gap before the next column.
        bands.emplace_back(left, 0, std::max(0, width - gap), layout.lineHeight);
        left += width;
    }
    return bands;
}

// This is the fallback when the model gives no alignment: Name to the left, every other column to
// the right.
Qt::Alignment AlignmentOf(const QVariant& value, int column) {
    if (value.isValid())
        return value.value<Qt::Alignment>();
    return (column == 0 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
}

// The text is cut with an ellipsis on the right to fit the band. Only the horizontal part of the
// alignment is kept, so every cell is centred vertically in its line.
void DrawCell(QPainter& painter, const QRect& band, int top, const QString& text, Qt::Alignment alignment) {
    const QRect cell(band.left(), top, band.width(), band.height());
    const QString shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, cell.width());
    painter.drawText(cell, static_cast<int>((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter),
                     shown);
}

class CPageWriter {
  public:
    // m_layout is declared before m_bands, so it is built first; ColumnBands reads it.
    CPageWriter(QPrinter& printer, const QAbstractItemModel& model, const QString& path,
                const QString& summary)
        : m_printer(printer), m_model(model), m_strPath(path), m_strSummary(summary),
          m_layout(Measure(printer)),
          // The page has the four columns every view style shares; the bars
          // and counts of Details are for the screen.
          m_bands(ColumnBands(m_layout, std::min(model.columnCount(), CListingModel::BaseColumnCount))) {}

    // pages always counts the whole listing, and that total is what is returned even when only a
    // range is printed. For example, a range of 2–9 on a 3-page listing clamps to pages 2 and 3.
    int Run() {
        const int rows = m_model.rowCount();
        const int pages = Pages(m_layout, rows);
        // A page range from the print dialog, 0 for none.
        const int first = m_printer.fromPage() > 0 ? std::min(m_printer.fromPage(), pages) : 1;
        const int last = m_printer.toPage() > 0 ? std::min(m_printer.toPage(), pages) : pages;

        QPainter painter;
        if (!painter.begin(&m_printer))
            throw std::runtime_error("The printer could not be started.");
        painter.setFont(PrintFont());
        for (int page = first; page <= last; ++page) {
            // The printer is already on a page once begin succeeds; calling newPage before the
            // first page would leave a blank sheet.
            if (page != first)
                m_printer.newPage();
            DrawPage(painter, page, pages, rows);
        }
        // The printer says only now whether the job went out.
        if (!painter.end() || m_printer.printerState() == QPrinter::Error)
            throw std::runtime_error("The printing failed.");
        return pages;
    }

  private:
    void DrawPage(QPainter& painter, int page, int pages, int rows) {
        const int lineHeight = m_layout.lineHeight;
        const int width = m_layout.area.width();
        QFont bold = painter.font();
        bold.setBold(true);
        const QFont plain = painter.font();

        painter.setFont(bold);
        painter.drawText(QRect(0, 0, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(m_strPath, Qt::ElideMiddle, width));
        for (int column = 0; column < static_cast<int>(m_bands.size()); ++column)
            DrawCell(painter, m_bands[static_cast<std::size_t>(column)], lineHeight,
                     m_model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                     AlignmentOf(m_model.headerData(column, Qt::Horizontal, Qt::TextAlignmentRole), column));
        painter.setFont(plain);
        // With a line height of 50 this puts the rule at y 112, a quarter of the way into the gap
        // line.
        const int rule = 2 * lineHeight + lineHeight / 4;
        painter.drawLine(0, rule, width, rule);

        const int firstLine = (page - 1) * m_layout.bodyLines;
        const int endLine = std::min(firstLine + m_layout.bodyLines, LineCount(rows));
        for (int line = firstLine; line < endLine; ++line) {
            const int top = (m_layout.headerLines + line - firstLine) * lineHeight;
            // Line rows itself is neither a row nor the summary, so it stays blank as the gap.
            if (line < rows) {
                for (int column = 0; column < static_cast<int>(m_bands.size()); ++column) {
                    const QModelIndex index = m_model.index(line, column);
                    DrawCell(painter, m_bands[static_cast<std::size_t>(column)], top,
                             m_model.data(index, Qt::DisplayRole).toString(),
                             AlignmentOf(m_model.data(index, Qt::TextAlignmentRole), column));
                }
            } else if (line == rows + 1) {
                painter.drawText(QRect(0, top, width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                                 painter.fontMetrics().elidedText(m_strSummary, Qt::ElideRight, width));
            }
        }

        // The page number sits on the area's last line; the other reserved footer line above it
        // stays empty.
        const int foot = m_layout.area.height() - lineHeight;
        painter.drawText(QRect(0, foot, width, lineHeight), Qt::AlignHCenter | Qt::AlignVCenter,
                         QString("Page %1 of %2").arg(page).arg(pages));
    }

    QPrinter& m_printer;
    const QAbstractItemModel& m_model;
    const QString m_strPath;
    const QString m_strSummary;
    const SLayout m_layout;
    const std::vector<QRect> m_bands;
};

} // namespace

int CListPrinter::Print(QPrinter& printer, const QAbstractItemModel& model, const QString& path,
                        const QString& summary) {
    // The writer is a temporary that lives only for this one call.
    return CPageWriter(printer, model, path, summary).Run();
}

int CListPrinter::PageCount(QPrinter& printer, int rowCount) {
    // Measures afresh for this printer, with the same formula Print uses.
    return Pages(Measure(printer), rowCount);
}

void CListPrinter::PrintEmptyPage(QPrinter& printer) {
    // Beginning and ending a painter with nothing drawn gives a single blank page; failures throw
    // with the same messages Print uses.
    QPainter painter;
    if (!painter.begin(&printer))
        throw std::runtime_error("The printer could not be started.");
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        throw std::runtime_error("The printing failed.");
}
