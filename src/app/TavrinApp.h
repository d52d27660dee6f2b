#pragma once

// The application: start-up (the command line's switches, the first New or
// Open, the main window shown after the first listing), the recently used
// list, and the commands of the application and of the document's file
// handling: New, Open, the recent entries, Save, Save As, Export Scan, Print
// Setup, Exit, About. Go up and rescan go straight to the document.

#include "analysis/DiskQuery.h"
#include "analysis/FolderWalker.h"
#include "analysis/ListingRefresh.h"
#include "analysis/StopSignal.h"
#include "app/CommandLine.h"
#include "commands/EntryDeleter.h"
#include "commands/TavrinDoc.h"
#include "platform/Trash.h"
#include "platform/TreeRemover.h"
#include "shell/CommandTarget.h"
#include "shell/MessageBox.h"
#include "shell/Profile.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CAsideStopKeys;
class CDeleteWatch;
class CMainFrame;
class CPrintCommands;
class IPrintDialogs;
class IProcessStarter;
class QPrinter;
class QWidget;

// What the application asks the user. The desktop answers with dialogs; tests
// answer without a modal loop. owner is the main window, or null before it
// exists.
class IAppDialogs {
  public:
    virtual ~IAppDialogs() = default;
    // "Select disk", pre-filled with path: the text exactly as typed on OK,
    // nullopt on Cancel.
    virtual std::optional<std::string> AskDisk(QWidget* owner, const std::string& path) = 0;
    // "Open": an existing folder or file, nullopt on Cancel; it starts in
    // startFolder (what is shown, where a click on a folder near it opens
    // that folder).
    virtual std::optional<std::string> AskOpenFile(QWidget* owner, const std::string& startFolder) = 0;
    // "Save As", proposing proposedName; replacing a file was confirmed.
    virtual std::optional<std::string> AskSaveFile(QWidget* owner, const std::string& proposedName) = 0;
    // "Export Scan": the file to write the export to, proposing
    // proposedName; replacing a file was confirmed.
    virtual std::optional<std::string> AskExportFile(QWidget* owner, const std::string& proposedName) = 0;
    // About, with the free space of currentFolder's filesystem.
    virtual void ShowAbout(QWidget* owner, const std::string& currentFolder) = 0;
};

// The dialogs of the desktop; disk must outlive them (About asks it).
std::unique_ptr<IAppDialogs> MakeDesktopDialogs(const IDiskQuery& disk);

class CTavrinApp : public ICommandTarget {
  public:
    // walker, disk, dialogs and boxes outlive the application.
    // currentFolder: what relative paths are made full against.
    CTavrinApp(IFolderWalker& walker, const IDiskQuery& disk, IAppDialogs& dialogs, IMessageBoxes& boxes,
               std::string currentFolder);
    ~CTavrinApp() override;
    CTavrinApp(const CTavrinApp&) = delete;
    CTavrinApp& operator=(const CTavrinApp&) = delete;

    // Runs start-up for the window mode's line. Returns nullopt when the main
    // window is shown and the event loop should run, or the exit status of a
    // run that ends here (the desktop switches, a path that cannot be opened).
    //
    // -p and -pt list the path with no window shown, print the listing on the
    // default or the named printer and end: 0 when printed; 1, with a line on
    // standard error, when there is no such printer (or none at all), or the
    // path could not be opened or listed, or the printing failed.
    std::optional<int> InitInstance(const SCommandLine& line);

    // What starts a new window (Enter, a double click on a folder); this
    // program's own executable unless set. starter outlives the application.
    void SetProcessStarter(IProcessStarter& starter);
    // The print dialogs; Qt's unless set. dialogs outlives the application.
    // Set before InitInstance.
    void SetPrintDialogs(IPrintDialogs& dialogs);
    // Print, Print Direct, Print Preview and Print Setup, and their printer.
    CPrintCommands& Printing() { return *m_pPrint; }
    // Makes -p and -pt write the listing to this PDF file instead of a
    // printer (the printer's name is then not looked up). For tests.
    void SetPrintToFile(std::string pdfPath) { m_strPrintToFile = std::move(pdfPath); }

    CMainFrame* MainFrame() const { return m_pFrame.get(); }
    // Whether a delete or a move to the trash was started whose end has not
    // been shown yet.
    bool IsDeleting() const { return m_deleter.IsDeleting() || m_trasher.IsDeleting(); }
    CTavrinDoc& Document() { return m_doc; }
    // The document's title: "Untitled" after New, the last component of the
    // path opened or saved, ImportTitle for an imported scan.
    const std::string& Title() const { return m_strTitle; }
    // Most recent first, at most four: the entries, and their paths alone.
    const std::vector<SRecentFile>& RecentEntries() const { return m_recentFiles; }
    std::vector<std::string> RecentFiles() const;

    bool OnCommand(int id) override;
    bool OnUpdateCommand(int id, SCommandUI& ui) override;

    // The last component of path (its trailing separators aside), or path
    // itself when it has none ("/").
    static std::string FileTitle(const std::string& path);
    // The document's title for a scan read from file ("-": standard input)
    // of the folder scannedPath: "scan.json - /srv (imported)".
    static std::string ImportTitle(const std::string& file, const std::string& scannedPath);

  private:
    class CDocumentCommands;

    void CreateFrame(IMessageBoxes& boxes);
    int PrintAtStartup(const SCommandLine& line);
    void PrintListing(QPrinter& printer);
    void SetTitle(const std::string& title);
    // Keeps the window's layout and measure in the profile, for the next
    // start and for the windows Enter opens.
    void SaveLayout();
    void AddRecent(const std::string& path, bool scan = false);
    void DropRecent(const std::string& path);
    void WaitForListing();
    void OnFileNew(bool atStartup);
    void OnListingArrived();
    static std::string UntitledTitle();
    bool OpenDocument(const std::string& path);
    // Open's choice: a folder is listed; anything else is read as a scan
    // file, whatever its name (what it holds tells the format).
    void OpenChosen(const std::string& path);
    // Where Open starts: the folder listed, or the scan file's folder.
    std::string OpenStartFolder() const;
    // Reads file (full, or "-" for standard input) as a scan, on the
    // document's worker.
    void ImportScan(const std::string& file);
    // A recent scan's entry: read again as a scan; one whose file has gone
    // leaves the list, saying so.
    void OpenRecentScan(const std::string& file);
    void OnFileSave();
    void OnFileSaveAs();
    // Whether the list shows a folder's listing (none before the first one
    // arrives, nor after Cancel in "Select disk" at start).
    bool IsListingShown() const;
    bool CanExportScan() const;
    void OnExportScan();
    void OnDeleteEntry();
    void OnTrashEntry();

    IAppDialogs& m_dialogs;
    IMessageBoxes& m_boxes;
    std::string m_strCurrentFolder;
    CTavrinDoc m_doc;
    CTreeRemover m_remover;
    CEntryDeleter m_deleter; // after the document and the remover it uses
    CTrash m_trash;
    CEntryDeleter m_trasher; // Move to Trash: the delete's command over the trash
    std::unique_ptr<CDocumentCommands> m_pDocumentCommands;
    std::unique_ptr<CMainFrame> m_pFrame;
    std::unique_ptr<CDeleteWatch> m_pDeleteWatch;
    std::unique_ptr<CDeleteWatch> m_pTrashWatch;
    // The export being written aside: its stop, and Esc and closing the
    // window asking it.
    std::shared_ptr<CStopSignal> m_pExportStop;
    std::unique_ptr<CAsideStopKeys> m_pExportStopKeys;
    std::string m_strTitle;
    std::unique_ptr<CProfile> m_pProfile;
    std::vector<SRecentFile> m_recentFiles;
    std::unique_ptr<IProcessStarter> m_pOwnStarter;
    IProcessStarter* m_pStarter = nullptr;
    std::unique_ptr<IPrintDialogs> m_pOwnPrintDialogs;
    std::unique_ptr<CPrintCommands> m_pPrint;
    std::string m_strPrintToFile;
    // The file the last Save As wrote; Save writes to the path name only when
    // it is that file, never to a path that came from an open.
    std::string m_strSavedFile;
};
