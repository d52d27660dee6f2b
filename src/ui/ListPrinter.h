#pragma once

// The listing on paper: a header with the folder's path and the column
// headings on every page, the rows as the list shows them in Details (same
// texts, Name left, Attr, Size and Modified right), the summary line after the
// last row, and "Page N of M" at the foot of each page.

#include <QString>

class QAbstractItemModel;
class QPrinter;

class CListPrinter {
  public:
    // Prints every row of model in its order (its first four columns:
    // horizontal headings, DisplayRole texts and TextAlignmentRole
    // alignments) under path, then summary, on as many
    // pages as it takes; only the pages in the printer's page range when one
    // is set. Reads the model, never changes it. Returns the number of pages
    // of the whole listing. Throws std::runtime_error when the printer cannot
    // be started.
    static int Print(QPrinter& printer, const QAbstractItemModel& model, const QString& path,
                     const QString& summary);

    // How many pages Print gives for rowCount rows on printer.
    static int PageCount(QPrinter& printer, int rowCount);

    // One empty page: what a view that draws nothing prints. Throws like Print.
    static void PrintEmptyPage(QPrinter& printer);
};
