#include "app/TavrinApp.h"

#include "analysis/NameText.h"
#include "analysis/ScanImport.h"
#include "analysis/SummaryLine.h"
#include "commands/FullPath.h"
#include "platform/ExportFile.h"
#include "platform/MemoryQuery.h"
#include "platform/ProcessStarter.h"
#include "platform/ScanSource.h"
#include "resources/Resources.h"
#include "resources/Version.h"
#include "shell/CommandIds.h"
#include "shell/FailureReport.h"
#include "shell/WaitCursor.h"
#include "ui/AboutDlg.h"
#include "ui/AsideWork.h"
#include "ui/DeleteWatch.h"
#include "ui/FrameLayout.h"
#include "ui/KeysDlg.h"
#include "ui/LeftView.h"
#include "ui/ListPrinter.h"
#include "ui/ListingModel.h"
#include "ui/MainFrame.h"
#include "ui/OpenDlg.h"
#include "ui/PrintCommands.h"
#include "ui/SelectDiskDlg.h"
#include "ui/TavrinView.h"

#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Writes the document, which holds nothing: a file of zero bytes. Writing it
// over a file that holds something would only destroy that file (and every
// hard link to it), so only a new or already empty regular file is taken.
// The check is made on the file opened, never truncated, so nothing can slip
// in between: a link put at the name is not followed, and a FIFO or a device
// is neither waited for nor written.
void WriteEmptyFile(const std::string& path) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP)
            throw std::runtime_error("Cannot save to " + EscapeName(path) +
                                     ": it is a symbolic link. Nothing was written.");
        if (error == ENXIO) // a FIFO nobody reads, a device that is not there
            throw std::runtime_error("Cannot save to " + EscapeName(path) +
                                     ": it is not a regular file. Nothing was written.");
        throw std::runtime_error("Cannot save to " + EscapeName(path) + ": " + std::strerror(error) +
                                 ". Nothing was written.");
    }
    struct stat status {};
    const bool statted = ::fstat(fd, &status) == 0;
    const int statError = errno;
    ::close(fd);
    if (!statted)
        throw std::runtime_error("Cannot save to " + EscapeName(path) + ": " + std::strerror(statError) +
                                 ".");
    if (!S_ISREG(status.st_mode))
        throw std::runtime_error("Cannot save to " + EscapeName(path) +
                                 ": it is not a regular file. Nothing was written.");
    if (status.st_size != 0)
        throw std::runtime_error("Cannot save to " + EscapeName(path) +
                                 ": the file is not empty, and saving writes an empty file over it. Nothing "
                                 "was written. Choose a new name.");
}

// Whether the PDF file at path was written to its end: Qt's PDF writer does
// not report a failed write, but a file cut short (a full disk, a device
// that takes no bytes) lacks the trailer a PDF ends with.
bool IsCompletePdf(const std::string& path) {
    QFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::ReadOnly) || file.isSequential() || file.size() <= 0)
        return false;
    file.seek(std::max<qint64>(0, file.size() - 1024));
    return file.read(1024).contains("%%EOF");
}

// The proposed name of Save As: the title cut at its first ':', '/' or '\\'.
std::string ProposedName(const std::string& title) {
    return title.substr(0, title.find_first_of(":/\\"));
}

std::string ToPath(const QString& name) {
    const QByteArray bytes = QFile::encodeName(name);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A file to write, chosen in the desktop's dialog (which confirms replacing
// one), nullopt on Cancel.
std::optional<std::string> AskFileToWrite(QWidget* owner, const char* title, const char* filters,
                                          const std::string& proposedName) {
    QFileDialog dialog(owner, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filters);
    dialog.selectFile(QFile::decodeName(proposedName.c_str()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return ToPath(dialog.selectedFiles().front());
}

// The listed folder's path as an export names it: without the trailing
// separator, but "/" for the root.
std::string ExportedFolderPath(const std::string& listedPath) {
    const std::size_t end = listedPath.find_last_not_of('/');
    return end == std::string::npos ? std::string("/") : listedPath.substr(0, end + 1);
}

class CDesktopDialogs : public IAppDialogs {
  public:
    explicit CDesktopDialogs(const IDiskQuery& disk) : m_disk(disk) {}

    std::optional<std::string> AskDisk(QWidget* owner, const std::string& path) override {
        return CSelectDiskDlg::Ask(path, owner);
    }
    std::optional<std::string> AskOpenFile(QWidget* owner, const std::string& startFolder) override {
        return COpenDlg::Ask(owner, startFolder);
    }
    std::optional<std::string> AskSaveFile(QWidget* owner, const std::string& proposedName) override {
        return AskFileToWrite(owner, "Save As", "All Files (*)", proposedName);
    }
    std::optional<std::string> AskExportFile(QWidget* owner, const std::string& proposedName) override {
        return AskFileToWrite(owner, "Export Scan", "ncdu Exports (*.json);;All Files (*)", proposedName);
    }
    void ShowAbout(QWidget* owner, const std::string& currentFolder) override {
        CAboutDlg dialog(currentFolder, &QueryMemory, m_disk, owner);
        dialog.exec();
    }

  private:
    const IDiskQuery& m_disk;
};

// Message boxes of a run without a window: the text goes to standard error.
class CStandardErrorBoxes : public IMessageBoxes {
  public:
    EMessageAnswer Show(const QString& text, EMessageButtons, EMessageIcon) override {
        std::fprintf(stderr, "tavrin: %s\n", text.toLocal8Bit().constData());
        m_bShown = true;
        return EMessageAnswer::Ok;
    }
    bool Shown() const { return m_bShown; }

  private:
    bool m_bShown = false;
};

// The printer -p (no name) or -pt (a name) asks for, or null after saying on
// standard error why there is none.
std::unique_ptr<QPrinter> StartupPrinter(const std::optional<std::string>& name) {
    QPrinterInfo info;
    if (name) {
        info = QPrinterInfo::printerInfo(QString::fromLocal8Bit(name->c_str()));
        if (info.isNull()) {
            std::fprintf(stderr, "tavrin: there is no printer named '%s'\n", EscapeName(*name).c_str());
            return nullptr;
        }
    } else {
        info = QPrinterInfo::defaultPrinter();
        if (info.isNull()) {
            std::fputs(QPrinterInfo::availablePrinterNames().isEmpty()
                           ? "tavrin: no printer is installed\n"
                           : "tavrin: no default printer is set; name one with -pt\n",
                       stderr);
            return nullptr;
        }
    }
    return std::make_unique<QPrinter>(info, QPrinter::HighResolution);
}

// The question before a delete, as a message box.
class CDeleteQuestionBox : public IDeleteQuestion {
  public:
    explicit CDeleteQuestionBox(IMessageBoxes& boxes) : m_boxes(boxes) {}
    bool AskToDelete(const SDeleteQuestion& question) override {
        // A path may hold any bytes: it is shown the way the list shows names.
        const QString text = QString::fromStdString(DeleteQuestion(EscapeName(question.firstPath), question));
        return m_boxes.Show(text, EMessageButtons::YesNo, EMessageIcon::Exclamation) == EMessageAnswer::Yes;
    }

  private:
    IMessageBoxes& m_boxes;
};

// The question before a move to the trash: nothing is lost, so it asks
// rather than warns.
class CTrashQuestionBox : public IDeleteQuestion {
  public:
    explicit CTrashQuestionBox(IMessageBoxes& boxes) : m_boxes(boxes) {}
    bool AskToDelete(const SDeleteQuestion& question) override {
        const QString text = QString::fromStdString(
            TrashQuestion(EscapeName(question.firstPath), question.others, question.totalSize));
        return m_boxes.Show(text, EMessageButtons::YesNo, EMessageIcon::Question) == EMessageAnswer::Yes;
    }

  private:
    IMessageBoxes& m_boxes;
};

} // namespace

std::unique_ptr<IAppDialogs> MakeDesktopDialogs(const IDiskQuery& disk) {
    return std::make_unique<CDesktopDialogs>(disk);
}

// The document's place on the route: go up, rescan, delete, Save, Save As.
class CTavrinApp::CDocumentCommands : public ICommandTarget {
  public:
    explicit CDocumentCommands(CTavrinApp& app) : m_app(app) {}

    bool OnCommand(int id) override {
        switch (id) {
        case ID_GO_UP:
            if (m_app.m_doc.OnGoUp())
                m_app.m_pFrame->WatchRefresh();
            return true;
        case ID_RESCAN:
            // Rescan lists again what is shown; with nothing shown (Cancel
            // at start, a failed first open or import) there is nothing to
            // walk, and above all not the document's first path, the root.
            if (!m_app.IsListingShown())
                return true;
            m_app.m_doc.OnRescan();
            m_app.m_pFrame->WatchRefresh();
            return true;
        case ID_DELETE_ENTRY:
            m_app.OnDeleteEntry();
            return true;
        case ID_TRASH_ENTRY:
            m_app.OnTrashEntry();
            return true;
        case ID_FILE_SAVE:
            m_app.OnFileSave();
            return true;
        case ID_FILE_SAVE_AS:
            m_app.OnFileSaveAs();
            return true;
        case ID_FILE_EXPORT_SCAN:
            m_app.OnExportScan();
            return true;
        case ID_VIEW_ALLOCATED:
            // The folder shown is listed again with the other measure (from
            // the walk's tree where there is one); the list, the summary and
            // the tree pane follow when it arrives.
            m_app.m_doc.SetMeasure(m_app.m_doc.GetMeasure() == ESizeMeasure::Allocated
                                       ? ESizeMeasure::Listing
                                       : ESizeMeasure::Allocated);
            m_app.m_pFrame->WatchRefresh();
            // Kept at once, like the treemap's switch.
            if (m_app.m_pProfile) {
                SFrameLayout measure;
                measure.allocatedSizes = m_app.m_doc.GetMeasure() == ESizeMeasure::Allocated;
                m_app.m_pProfile->SetLayout(measure);
                m_app.m_pProfile->Save();
            }
            return true;
        default:
            return false;
        }
    }

    bool OnUpdateCommand(int id, SCommandUI& ui) override {
        if (id == ID_VIEW_ALLOCATED) {
            ui.SetCheck(m_app.m_doc.GetMeasure() == ESizeMeasure::Allocated);
            return true;
        }
        if (id == ID_FILE_EXPORT_SCAN) {
            ui.enabled = m_app.CanExportScan();
            return true;
        }
        if (id == ID_RESCAN) {
            ui.enabled = m_app.IsListingShown();
            return true;
        }
        if (id == ID_TRASH_ENTRY) {
            // A menu item: greyed while there is nothing to move.
            ui.enabled = m_app.m_pFrame && m_app.m_pFrame->ListView().Model().GetNextSelected(-1) >= 0;
            return true;
        }
        if (id == ID_DELETE_ENTRY) {
            ui.enabled = true;
            return true;
        }
        // No other update handlers: the document keeps its commands enabled.
        return id == ID_GO_UP || id == ID_FILE_SAVE || id == ID_FILE_SAVE_AS;
    }

  private:
    CTavrinApp& m_app;
};

CTavrinApp::CTavrinApp(IFolderWalker& walker, const IDiskQuery& disk, IAppDialogs& dialogs,
                       IMessageBoxes& boxes, std::string currentFolder)
    : m_dialogs(dialogs), m_boxes(boxes), m_strCurrentFolder(std::move(currentFolder)), m_doc(walker, disk),
      m_deleter(m_doc, m_remover, CEntryDeleter::EAction::Delete, &disk),
      m_trasher(m_doc, m_trash, CEntryDeleter::EAction::Trash, &disk),
      m_pDocumentCommands(std::make_unique<CDocumentCommands>(*this)),
      m_pOwnStarter(std::make_unique<CProcessStarter>()), m_pStarter(m_pOwnStarter.get()),
      m_pOwnPrintDialogs(MakeDesktopPrintDialogs()),
      m_pPrint(std::make_unique<CPrintCommands>(*m_pOwnPrintDialogs)) {}

void CTavrinApp::SetProcessStarter(IProcessStarter& starter) {
    m_pStarter = &starter;
}

void CTavrinApp::SetPrintDialogs(IPrintDialogs& dialogs) {
    m_pPrint = std::make_unique<CPrintCommands>(dialogs);
}

CTavrinApp::~CTavrinApp() {
    // The frame goes first: it may still watch the document's refresh. The
    // watch of a delete goes before it, as it hands its refresh to the frame.
    m_pTrashWatch.reset();
    m_pDeleteWatch.reset();
    // An export still written ends now, not once it is whole: the frame
    // waits for it.
    if (m_pExportStop)
        m_pExportStop->Request();
    m_pExportStopKeys.reset();
    m_pFrame.reset();
}

std::string CTavrinApp::FileTitle(const std::string& path) {
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return path;
    const std::size_t slash = path.rfind('/', end);
    return path.substr(slash == std::string::npos ? 0 : slash + 1,
                       end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

std::optional<int> CTavrinApp::InitInstance(const SCommandLine& line) {
    if (line.unregister) {
        CProfile::RemoveProfile();
        if (!line.embedded)
            m_boxes.Show("System registry entries have been removed and the INI file (if any) was deleted.",
                         EMessageButtons::Ok, EMessageIcon::None);
        return 0;
    }
    if (line.registerOnly)
        return 0;
    if (line.print)
        return PrintAtStartup(line);
    m_pProfile = std::make_unique<CProfile>();
    m_recentFiles = m_pProfile->RecentEntries();
    CreateFrame(m_boxes);
    m_pFrame->ShowTreemap(m_pProfile->TreemapShown());
    // The window starts as the last one was left: its measure before the
    // first listing is asked for, its place and panes before it is seen.
    const SFrameLayout layout = m_pProfile->Layout();
    if (layout.allocatedSizes.value_or(false))
        m_doc.SetMeasure(ESizeMeasure::Allocated);
    CFrameLayout::RestoreWindow(*m_pFrame, layout);
    if (!line.compareFile.empty() && line.path) {
        // Both scans are read on the worker, the older first; PATH is then
        // walked, or read as a scan when it is a file, as an open or an
        // import would.
        const std::string older =
            line.compareFile == "-" ? line.compareFile : FullPathName(line.compareFile, m_strCurrentFolder);
        std::string full;
        try {
            full = FullPathName(*line.path, m_strCurrentFolder);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "tavrin: %s\n", error.what());
            return 2;
        }
        struct stat status {};
        std::function<std::unique_ptr<INcduSource>()> openNew;
        if (::stat(full.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            openNew = [full] { return OpenScanSource(full); };
        m_doc.OnCompare(
            older, [older] { return OpenScanSource(older); }, full, std::move(openNew));
    } else if (!line.importFile.empty()) {
        // The scan is read on the worker: a large file, or a slow pipe on
        // standard input, never holds the window.
        ImportScan(line.importFile == "-" ? line.importFile
                                          : FullPathName(line.importFile, m_strCurrentFolder));
    } else if (line.path) {
        // The open flow: a path that cannot be made full ends the run.
        try {
            m_doc.OpenPath(*line.path, m_strCurrentFolder);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "tavrin: %s\n", error.what());
            return 2;
        }
    } else {
        OnFileNew(true);
    }
    // The window shows at once, with the walk's progress in it, and takes
    // Esc and closing from the first moment; the listing fills it when it
    // arrives.
    m_pFrame->show();
    CFrameLayout::RestorePanes(*m_pFrame, layout);
    m_pFrame->WatchRefresh();
    return std::nullopt;
}

int CTavrinApp::PrintAtStartup(const SCommandLine& line) {
    // The printer is looked up first: without one there is no reason to walk.
    std::unique_ptr<QPrinter> printer;
    if (m_strPrintToFile.empty()) {
        printer = StartupPrinter(line.printer);
        if (!printer)
            return 1;
    } else {
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QFile::decodeName(m_strPrintToFile.c_str()));
    }
    m_pProfile = std::make_unique<CProfile>();
    m_recentFiles = m_pProfile->RecentEntries();
    // No window is shown, so a failure of the listing goes to standard error.
    CStandardErrorBoxes boxes;
    CreateFrame(boxes);
    bool listed = false;
    const bool printed = RunCommand(
        [&] {
            m_doc.OpenPath(*line.path, m_strCurrentFolder);
            WaitForListing();
            if (boxes.Shown())
                return;
            const SListing& listing = m_doc.GetListing();
            // Paper is not spent on a folder that could not be listed (one
            // that is missing, or unreadable): the listing would be empty or
            // partial, and nothing on the page would say so.
            if (!listing.listed) {
                if (listing.error != 0)
                    std::fprintf(stderr, "tavrin: cannot list %s: %s\n", EscapeName(listing.path).c_str(),
                                 std::strerror(listing.error));
                return;
            }
            listed = true;
            PrintListing(*printer);
        },
        ECommandSource::Other, boxes);
    // The frame outlives this call but not the boxes it reports to.
    m_pFrame.reset();
    if (!printed || !listed || boxes.Shown())
        return 1;
    if (!m_strPrintToFile.empty() && !IsCompletePdf(m_strPrintToFile)) {
        std::fprintf(stderr, "tavrin: the listing could not be written to %s\n",
                     EscapeName(m_strPrintToFile).c_str());
        return 1;
    }
    return 0;
}

void CTavrinApp::PrintListing(QPrinter& printer) {
    // What is printed is what the list shows: its rows, with the folder and
    // summary of the listing they are, never the document's path of a walk
    // still running or one that failed.
    CListingModel& model = m_pFrame->ListView().Model();
    const std::shared_ptr<const SListing>& shown = model.Shown();
    CListPrinter::Print(printer, model,
                        QString::fromStdString(shown ? EscapeName(shown->path) : std::string()),
                        QString::fromStdString(shown ? MeasuredSummary(*shown) : std::string()));
}

void CTavrinApp::CreateFrame(IMessageBoxes& boxes) {
    m_pFrame = std::make_unique<CMainFrame>(m_doc, *m_pDocumentCommands, *this, boxes);
    m_pFrame->SetRecentFiles(m_recentFiles);

    CTavrinView& list = m_pFrame->ListView();
    list.SetEnterFolderHandler([this](const SListing& shown, std::size_t row) {
        // A new window would walk a path of this machine: a folder of a
        // scan is opened from the scan, here.
        if (m_doc.IsImported()) {
            if (m_doc.ShowRowFolder(shown, row))
                m_pFrame->WatchRefresh();
            return;
        }
        // The new window is a process of its own that reads the profile:
        // it starts as this one looks now.
        SaveLayout();
        CTavrinDoc::OpenInNewWindow(shown, row, *m_pStarter);
    });
    // A double click arrives as a signal, not through the command route: it
    // gets the route's failure reporting here.
    QObject::connect(&list, &CTavrinView::DoubleClicked, m_pFrame.get(), [this] {
        RunCommand([this] { m_pFrame->ListView().OnEnterFolder(); }, ECommandSource::Other, m_boxes);
    });
    list.SetPrintHandler([this](int id) {
        m_pPrint->Run(id, m_pFrame.get(), [this](QPrinter& printer) { PrintListing(printer); });
    });
    m_pFrame->TreeView().SetPrintHandler(
        [this](int id) { m_pPrint->Run(id, m_pFrame.get(), &CListPrinter::PrintEmptyPage); });
    m_pDeleteWatch = std::make_unique<CDeleteWatch>(m_deleter, *m_pFrame, boxes);
    m_pTrashWatch = std::make_unique<CDeleteWatch>(m_trasher, *m_pFrame, boxes, kTrashTexts);
    QObject::connect(m_pFrame.get(), &CMainFrame::RefreshEnded, m_pFrame.get(),
                     [this] { OnListingArrived(); });
    QObject::connect(m_pFrame.get(), &CMainFrame::Closing, m_pFrame.get(), [this] { SaveLayout(); });
    // Written at once, like the recent list.
    QObject::connect(m_pFrame.get(), &CMainFrame::TreemapShownChanged, m_pFrame.get(), [this](bool shown) {
        if (!m_pProfile)
            return;
        m_pProfile->SetTreemapShown(shown);
        m_pProfile->Save();
    });
}

void CTavrinApp::OnListingArrived() {
    const std::optional<SRefreshOutcome>& outcome = m_pFrame->LastOutcome();
    if (!outcome)
        return;
    if (outcome->state == SRefreshOutcome::EState::Failed) {
        // A path that could not be listed is no folder to come back to.
        if (outcome->request == ERefreshRequest::Open && m_pProfile)
            DropRecent(outcome->path);
        return;
    }
    // The title and the recent list follow the listing shown, not the
    // command that asked for it.
    switch (outcome->request) {
    case ERefreshRequest::Open:
        m_strSavedFile.clear();
        SetTitle(FileTitle(m_doc.GetPathName()));
        if (m_pProfile)
            AddRecent(m_doc.GetPathName());
        break;
    case ERefreshRequest::SelectDisk:
        m_strSavedFile.clear();
        SetTitle(UntitledTitle());
        break;
    case ERefreshRequest::Import:
        m_strSavedFile.clear();
        SetTitle(ImportTitle(m_doc.GetPathName(),
                             m_doc.ImportedScan() ? m_doc.ImportedScan()->path : std::string()));
        // A scan file joins the list as a scan, to be read again, never
        // walked; standard input is nothing to come back to.
        if (m_pProfile && m_doc.GetPathName() != "-")
            AddRecent(m_doc.GetPathName(), true);
        break;
    case ERefreshRequest::GoUp:
    case ERefreshRequest::Rescan:
    case ERefreshRequest::Browse:
        break;
    }
}

void CTavrinApp::SaveLayout() {
    // A window that was never shown (a print run) has no layout to keep.
    if (!m_pProfile || !m_pFrame || !m_pFrame->isVisible())
        return;
    SFrameLayout layout = CFrameLayout::Capture(*m_pFrame);
    layout.allocatedSizes = m_doc.GetMeasure() == ESizeMeasure::Allocated;
    m_pProfile->SetLayout(layout);
    m_pProfile->Save();
}

void CTavrinApp::SetTitle(const std::string& title) {
    m_strTitle = title;
    m_pFrame->SetDocumentTitle(title);
}

// The list is written at once, not only at exit, so that a run that ends
// abnormally keeps what it recorded.
void CTavrinApp::AddRecent(const std::string& path, bool scan) {
    m_pProfile->AddRecentFile(path, scan);
    m_pProfile->Save();
    m_recentFiles = m_pProfile->RecentEntries();
    m_pFrame->SetRecentFiles(m_recentFiles);
}

void CTavrinApp::DropRecent(const std::string& path) {
    m_pProfile->RemoveRecentFile(path);
    m_pProfile->Save();
    m_recentFiles = m_pProfile->RecentEntries();
    m_pFrame->SetRecentFiles(m_recentFiles);
}

void CTavrinApp::WaitForListing() {
    if (!m_doc.IsRefreshing())
        return;
    QEventLoop loop;
    QObject::connect(m_pFrame.get(), &CMainFrame::RefreshEnded, &loop, &QEventLoop::quit);
    m_pFrame->WatchRefresh();
    if (m_pFrame->IsWatchingRefresh())
        loop.exec();
}

std::string CTavrinApp::UntitledTitle() {
    return LoadString(61443).isEmpty() ? "Untitled" : LoadString(61443).toStdString();
}

void CTavrinApp::OnFileNew(bool atStartup) {
    // Nothing changes until a listing arrives: Cancel leaves the window as
    // it was, title included.
    const std::optional<std::string> typed =
        m_dialogs.AskDisk(atStartup ? nullptr : m_pFrame.get(), m_doc.GetPath());
    if (!typed)
        return;
    if (atStartup && typed->empty()) {
        // Nothing encloses start-up to report a failure, so it is reported
        // here and the run goes on as after Cancel.
        m_boxes.Show("The parameter is incorrect.", EMessageButtons::Ok, EMessageIcon::Stop);
        return;
    }
    m_doc.OnSelectDisk(*typed);
    if (!atStartup)
        m_pFrame->WatchRefresh();
}

std::vector<std::string> CTavrinApp::RecentFiles() const {
    std::vector<std::string> paths;
    for (const SRecentFile& entry : m_recentFiles)
        paths.push_back(entry.path);
    return paths;
}

void CTavrinApp::ImportScan(const std::string& file) {
    // The scan is read on the worker: a large file, or a slow pipe on
    // standard input, never holds the window.
    m_doc.OnImport(file, [file] { return OpenScanSource(file); });
}

std::string CTavrinApp::OpenStartFolder() const {
    // A scan's folders are not this disk's: the dialog starts beside the
    // scan file instead.
    if (m_doc.IsImported() && m_doc.GetPathName() != "-") {
        const std::string& file = m_doc.GetPathName();
        const std::size_t slash = file.rfind('/');
        return slash == std::string::npos ? m_strCurrentFolder : file.substr(0, slash + 1);
    }
    return IsListingShown() ? m_pFrame->ListView().Model().Shown()->path : m_strCurrentFolder;
}

void CTavrinApp::OpenChosen(const std::string& path) {
    // A folder, or a link to one, is listed; a file of any name is read as
    // a scan, and one that is none says why. What cannot be looked at is
    // left to the open, which says what is wrong with it.
    struct stat status {};
    if (!path.empty() && ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
        ImportScan(FullPathName(path, m_strCurrentFolder));
        m_pFrame->WatchRefresh();
        return;
    }
    OpenDocument(path);
}

void CTavrinApp::OpenRecentScan(const std::string& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
        if (m_pProfile)
            DropRecent(file);
        const std::string text =
            "The scan file " + EscapeName(file) +
            " is no longer there: it was moved or deleted since it was read. It is taken "
            "off the recent list.";
        m_pFrame->ShowNotice(text + " ");
        throw std::runtime_error(text);
    }
    ImportScan(file);
    m_pFrame->WatchRefresh();
}

bool CTavrinApp::OpenDocument(const std::string& path) {
    if (!m_doc.OpenPath(path, m_strCurrentFolder)) {
        m_pFrame->activateWindow(); // already the document's path name
        return true;
    }
    m_pFrame->WatchRefresh();
    return true;
}

void CTavrinApp::OnFileSave() {
    // Only a file this program wrote is written again without asking: a
    // path that came from an open (a folder, someone's file) is never touched.
    if (!m_strSavedFile.empty() && m_doc.GetPathName() == m_strSavedFile) {
        WriteEmptyFile(m_strSavedFile);
        return;
    }
    OnFileSaveAs();
}

void CTavrinApp::OnFileSaveAs() {
    // The title of a document that came from an open names the file or
    // folder opened: proposing it would invite writing over it.
    const bool opened = !m_doc.GetPathName().empty() && m_doc.GetPathName() != m_strSavedFile;
    const std::optional<std::string> chosen =
        m_dialogs.AskSaveFile(m_pFrame.get(), opened ? std::string() : ProposedName(m_strTitle));
    if (!chosen || chosen->empty())
        return;
    WriteEmptyFile(*chosen);
    m_strSavedFile = *chosen;
    m_doc.SetPathName(*chosen);
    SetTitle(FileTitle(*chosen));
    AddRecent(*chosen);
}

std::string CTavrinApp::ImportTitle(const std::string& file, const std::string& scannedPath) {
    return (file == "-" ? std::string("standard input") : FileTitle(file)) + " - " + scannedPath +
           " (imported)";
}

bool CTavrinApp::IsListingShown() const {
    if (!m_pFrame)
        return false;
    const std::shared_ptr<const SListing>& shown = m_pFrame->ListView().Model().Shown();
    return shown && !shown->path.empty();
}

// Only a listing that came from a walk's tree can be exported, and not
// while a refresh may still replace it.
bool CTavrinApp::CanExportScan() const {
    if (!m_pFrame || m_doc.IsRefreshing() || m_pFrame->IsReadingTreeAside())
        return false;
    const std::shared_ptr<const SListing>& shown = m_pFrame->ListView().Model().Shown();
    return shown && shown->tree;
}

void CTavrinApp::OnExportScan() {
    if (!CanExportScan())
        return;
    // Held: the tree stays whole whatever is shown after the dialog.
    const std::shared_ptr<const SListing> shown = m_pFrame->ListView().Model().Shown();
    const std::string folder = ExportedFolderPath(shown->path);
    const std::string title = FileTitle(folder);
    const std::optional<std::string> chosen =
        m_dialogs.AskExportFile(m_pFrame.get(), (title == "/" ? std::string("root") : title) + ".json");
    if (!chosen || chosen->empty())
        return;
    // Writing a large tree takes a while, and a slow disk longer: it is
    // written on a thread of its own while the window goes on, and Esc or
    // closing the window stops it. The listing held keeps the tree, an
    // immutable value, alive whatever is shown or deleted meanwhile.
    const std::string file = *chosen;
    auto failure = std::make_shared<std::string>();
    auto stopped = std::make_shared<bool>(false);
    m_pExportStop = std::make_shared<CStopSignal>();
    m_pExportStopKeys = std::make_unique<CAsideStopKeys>(*m_pFrame, m_pExportStop);
    m_pFrame->ShowNotice("Writing the export to " + EscapeName(file) + " (Esc stops it). ");
    m_pFrame->RunAside(
        [shown, file, folder, failure, stopped, stop = m_pExportStop] {
            *failure = SaveTreeExportFile(file, *shown->tree, shown->treeFolder, folder, kTavrinVersion,
                                          stop.get(), stopped.get());
        },
        [this, file, failure, stopped](const std::string& thrown) {
            m_pExportStopKeys.reset();
            m_pExportStop.reset();
            const std::string why = thrown.empty() ? *failure : thrown;
            m_pFrame->ShowNotice(*stopped && why.empty()
                                     ? "Export stopped: " + EscapeName(file) + " was left as it was. "
                                     : std::string());
            if (!why.empty())
                throw std::runtime_error("Cannot write the export to " + EscapeName(file) + ": " + why + ".");
        },
        true);
}

void CTavrinApp::OnDeleteEntry() {
    // The route disables it for a scan; its rows are no paths of this disk.
    if (m_trasher.IsDeleting() || m_doc.IsImported())
        return;
    CDeleteQuestionBox question(m_boxes);
    const CListingModel& model = m_pFrame->ListView().Model();
    if (m_deleter.OnDeleteEntry(model.Shown(), model.SelectedRows(), question))
        m_pDeleteWatch->Watch();
}

void CTavrinApp::OnTrashEntry() {
    if (m_deleter.IsDeleting() || m_doc.IsImported())
        return;
    CTrashQuestionBox question(m_boxes);
    const CListingModel& model = m_pFrame->ListView().Model();
    if (m_trasher.OnDeleteEntry(model.Shown(), model.SelectedRows(), question))
        m_pTrashWatch->Watch();
}

bool CTavrinApp::OnCommand(int id) {
    if (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST) {
        const std::size_t index = static_cast<std::size_t>(id - ID_FILE_MRU_FILE1);
        if (index >= m_recentFiles.size())
            return true;
        const SRecentFile entry = m_recentFiles[index];
        if (entry.scan)
            OpenRecentScan(entry.path);
        else
            OpenDocument(entry.path);
        return true;
    }
    switch (id) {
    case ID_FILE_NEW:
        OnFileNew(false);
        return true;
    case ID_FILE_OPEN:
        if (const std::optional<std::string> path = m_dialogs.AskOpenFile(m_pFrame.get(), OpenStartFolder()))
            OpenChosen(*path);
        return true;
    case ID_FILE_PRINT_SETUP:
        m_pPrint->OnPrintSetup(m_pFrame.get());
        return true;
    case ID_APP_EXIT:
        m_pFrame->close();
        return true;
    case ID_APP_ABOUT:
        // The process's own current folder, not the folder analysed.
        m_dialogs.ShowAbout(m_pFrame.get(), m_strCurrentFolder);
        return true;
    case ID_HELP_KEYS:
        CKeysDlg::ShowFor(*m_pFrame);
        return true;
    default:
        return false;
    }
}

bool CTavrinApp::OnUpdateCommand(int id, SCommandUI& ui) {
    if (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_LAST) {
        ui.enabled = static_cast<std::size_t>(id - ID_FILE_MRU_FILE1) < m_recentFiles.size();
        return true;
    }
    switch (id) {
    case ID_FILE_NEW:
    case ID_FILE_OPEN:
    case ID_FILE_PRINT_SETUP:
    case ID_APP_EXIT:
    case ID_APP_ABOUT:
    case ID_HELP_KEYS:
        return true;
    default:
        return false;
    }
}
