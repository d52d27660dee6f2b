#pragma once

// Print, Print Direct, Print Preview and Print Setup over one printer that
// the whole run shares, so that what the user chose in Print Setup or in the
// Print dialog (printer, paper, orientation) stays for the next print.

#include <QtGlobal>

#include <functional>
#include <memory>

class QPrinter;
class QWidget;

// The dialogs of printing. The desktop shows Qt's; tests answer without a
// modal loop. owner is the main window.
class IPrintDialogs {
  public:
    virtual ~IPrintDialogs() = default;
    // The Print dialog on printer: true on Print (printer then carries the
    // choices), false on Cancel.
    virtual bool AskPrint(QWidget* owner, QPrinter& printer) = 0;
    // The preview of what paint puts on printer; paint may be called any
    // number of times (once per redraw of the preview).
    virtual void ShowPreview(QWidget* owner, QPrinter& printer,
                             const std::function<void(QPrinter&)>& paint) = 0;
    // Print Setup on printer: true on OK.
    virtual bool AskSetup(QWidget* owner, QPrinter& printer) = 0;
};

// QPrintDialog, QPrintPreviewDialog and QPageSetupDialog.
std::unique_ptr<IPrintDialogs> MakeDesktopPrintDialogs();

class CPrintCommands {
  public:
    // dialogs outlives the object.
    explicit CPrintCommands(IPrintDialogs& dialogs);
    ~CPrintCommands();
    CPrintCommands(const CPrintCommands&) = delete;
    CPrintCommands& operator=(const CPrintCommands&) = delete;

    // The shared printer, made on first use for the default printer (or for
    // a PDF file when none is installed).
    QPrinter& Printer();

    // id ID_FILE_PRINT: the Print dialog, then paint on OK; ID_FILE_PRINT_DIRECT:
    // paint at once on the shared printer; ID_FILE_PRINT_PREVIEW: the
    // preview. Other ids: nothing. Throws std::runtime_error ("No printer is
    // installed.") when the printer chosen cannot print, and whatever paint throws.
    void Run(int id, QWidget* owner, const std::function<void(QPrinter&)>& paint);

    // Print Setup: the setup dialog on the shared printer.
    void OnPrintSetup(QWidget* owner);

  private:
    IPrintDialogs& m_dialogs;
    std::unique_ptr<QPrinter> m_pPrinter;
};
