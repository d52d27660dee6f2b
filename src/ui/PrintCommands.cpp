/*
 * Runs the print commands against one high-resolution QPrinter that CPrintCommands makes on first
 * use and keeps, so choices made in Print Setup or the Print dialog carry over to later prints.
 * Dialogs go through IPrintDialogs, whose desktop implementation runs Qt's modal dialogs on that
 * shared printer. Run checks the printer after any dialog and just before calling paint.
 */
#include "ui/PrintCommands.h"

#include "shell/CommandIds.h"

#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <stdexcept>

namespace {

class CDesktopPrintDialogs : public IPrintDialogs {
  public:
    bool AskPrint(QWidget* owner, QPrinter& printer) override {
        QPrintDialog dialog(&printer, owner);
        return dialog.exec() == QDialog::Accepted;
    }
    void ShowPreview(QWidget* owner, QPrinter& printer,
                     const std::function<void(QPrinter&)>& paint) override {
        QPrintPreviewDialog dialog(&printer, owner);
        // paint is captured by reference; this holds because exec() blocks while Run's argument is
        // alive, and the preview calls it on each redraw.
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                         [&paint](QPrinter* target) { paint(*target); });
        dialog.exec();
    }
    bool AskSetup(QWidget* owner, QPrinter& printer) override {
        QPageSetupDialog dialog(&printer, owner);
        return dialog.exec() == QDialog::Accepted;
    }
};

// A printer that leads nowhere: no installed printer behind it, or a PDF
// output without a file.
bool CanPrint(const QPrinter& printer) {
    // A PDF printer counts only with a target file; any other format needs a printer name.
    if (printer.outputFormat() == QPrinter::PdfFormat)
        return !printer.outputFileName().isEmpty();
    return !printer.printerName().isEmpty();
}

} // namespace

std::unique_ptr<IPrintDialogs> MakeDesktopPrintDialogs() {
    return std::make_unique<CDesktopPrintDialogs>();
}

CPrintCommands::CPrintCommands(IPrintDialogs& dialogs) : m_dialogs(dialogs) {}

CPrintCommands::~CPrintCommands() = default;

QPrinter& CPrintCommands::Printer() {
    // Made once and kept, so later commands reuse its settings.
    if (!m_pPrinter)
        m_pPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_pPrinter;
}

void CPrintCommands::Run(int id, QWidget* owner, const std::function<void(QPrinter&)>& paint) {
    QPrinter& printer = Printer();
    switch (id) {
    case ID_FILE_PRINT:
        if (!m_dialogs.AskPrint(owner, printer))
            return;
        break;
    // Print Direct skips the dialog and uses whatever the printer carries already.
    case ID_FILE_PRINT_DIRECT:
        break;
    case ID_FILE_PRINT_PREVIEW:
        // The preview draws on its own pages; it needs no printer behind it.
        m_dialogs.ShowPreview(owner, printer, paint);
        return;
    default:
        return;
    }
    // Checked after the dialog, which may have changed the printer or its output.
    if (!CanPrint(printer))
        throw std::runtime_error("No printer is installed.");
    paint(printer);
}

void CPrintCommands::OnPrintSetup(QWidget* owner) {
    m_dialogs.AskSetup(owner, Printer());
}
