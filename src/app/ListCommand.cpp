#include "app/ListCommand.h"

#include "analysis/Errors.h"
#include "analysis/LargestFiles.h"
#include "analysis/NameText.h"
#include "analysis/SizeText.h"
#include "analysis/TimeText.h"
#include "commands/FullPath.h"
#include "commands/TavrinDoc.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// Collects the output and hands it to the stream in large pieces: one call
// per row would cost more than building the row.
class CBufferedWriter {
  public:
    explicit CBufferedWriter(std::FILE* out) : m_pOut(out) { m_strBuffer.reserve(kFlushAt + 4096); }
    ~CBufferedWriter() { Flush(); }
    CBufferedWriter(const CBufferedWriter&) = delete;
    CBufferedWriter& operator=(const CBufferedWriter&) = delete;

    std::string& Buffer() { return m_strBuffer; }
    void Maybe() {
        if (m_strBuffer.size() >= kFlushAt)
            Flush();
    }
    void Flush() {
        if (!m_strBuffer.empty())
            std::fwrite(m_strBuffer.data(), 1, m_strBuffer.size(), m_pOut);
        m_strBuffer.clear();
    }

  private:
    static constexpr std::size_t kFlushAt = std::size_t{1} << 16;
    std::FILE* m_pOut;
    std::string m_strBuffer;
};

// Appends a name as EscapeName writes it, without building a string for the
// names that need no escape (most of them).
void AppendName(std::string& text, std::string_view name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '\\') {
            text += EscapeName(name);
            return;
        }
    }
    text += name;
}

// The Modified texts of a listing. Entries of one folder often share their
// time to the second, also when the rows, sorted by size and name, do not
// stand together: each second's texts are made once and kept (a bounded
// number of them, so that a folder of a million times costs no more).
class CModifiedTexts {
  public:
    const std::string& Of(const SFolderEntry& row) {
        if (!row.hasModified)
            return m_strNone;
        return Texts(row.modified).text;
    }

    // The same time as ISO 8601 UTC, "" when there is none or it cannot be
    // written so; made only when asked: the text listing never is.
    const std::string& IsoOf(const SFolderEntry& row) {
        if (!row.hasModified)
            return m_strNone;
        STexts& texts = Texts(row.modified);
        if (!texts.isoKnown) {
            texts.iso = FormatIsoTime(row.modified);
            texts.isoKnown = true;
        }
        return texts.iso;
    }

  private:
    struct STexts {
        std::string text;
        std::string iso;
        bool isoKnown = false;
    };
    static constexpr std::size_t kKept = 1 << 16;

    STexts& Texts(std::int64_t seconds) {
        if (const auto found = m_texts.find(seconds); found != m_texts.end())
            return found->second;
        if (m_texts.size() >= kKept)
            m_texts.clear(); // what was handed out has been used by now
        STexts& texts = m_texts[seconds];
        texts.text = FormatModifiedTime(seconds);
        return texts;
    }

    const std::string m_strNone;
    std::unordered_map<std::int64_t, STexts> m_texts;
};

// The Attr text of an entry only the older scan has.
const char* GoneAttrText(const SGoneEntry& gone) {
    switch (gone.kind) {
    case ETreeKind::Folder:
        return gone.mountPoint ? "dm" : "d";
    case ETreeKind::Link:
        return "l";
    default:
        return "";
    }
}

// The summary line of a text listing, with its newline.
std::string TextSummary(const SListing& listing, const SListingComparison* comparison) {
    std::string summary = listing.summary; // escaped where it was made
    if (comparison)
        summary += ChangeSummary(comparison->changes, comparison->hasTimestamp, comparison->timestamp);
    return summary + '\n';
}

// The rows, then summary when there is one to put after them.
void WriteText(std::FILE* out, const SListing& listing, const SListingComparison* comparison,
               const std::string* summary) {
    CBufferedWriter writer(out);
    std::string& text = writer.Buffer();
    CModifiedTexts modified;
    for (std::size_t i = 0; i < listing.rows.size(); ++i) {
        const SFolderEntry& row = listing.rows[i];
        AppendName(text, listing.Name(row));
        text += '\t';
        if (row.isFolder)
            text += 'd';
        if (!row.complete)
            text += '?'; // the walk was stopped in it: its size is what was counted
        text += '\t';
        text += FormatSize(row.size);
        text += '\t';
        text += modified.Of(row);
        if (comparison) {
            text += '\t';
            text += RowChangeText(comparison->changes.rows[i]);
        }
        text += '\n';
        writer.Maybe();
    }
    if (comparison) {
        // After the rows, so that nothing reading the lines for entries on
        // disk takes one: no size now, no time, and a Change saying so.
        for (const SGoneEntry& gone : comparison->changes.gone) {
            AppendName(text, gone.name);
            text += '\t';
            text += GoneAttrText(gone);
            text += "\t0\t\t";
            text += GoneChangeText(gone);
            text += '\n';
            writer.Maybe();
        }
    }
    if (summary)
        text += *summary;
}

void WriteJson(std::FILE* out, const SListing& listing, const SListingComparison* comparison) {
    CBufferedWriter writer(out);
    std::string& text = writer.Buffer();
    text += "{\"path\": " + JsonString(EscapeName(listing.path));
    text += ", \"clusterSize\": " + std::to_string(listing.clusterSize);
    text += listing.measure == ESizeMeasure::Allocated ? ", \"measure\": \"allocated\""
                                                       : ", \"measure\": \"listing\"";
    text += ", \"total\": " + ToDecimal(listing.total);
    text += ", \"count\": " + std::to_string(listing.count);
    text += ", \"unreadable\": " + std::to_string(listing.unreadable);
    if (listing.incomplete != 0)
        text += ", \"incomplete\": " + std::to_string(listing.incomplete);
    if (comparison) {
        const SListingChanges& changes = comparison->changes;
        text +=
            ", \"summary\": " + JsonString(listing.summary + ChangeSummary(changes, comparison->hasTimestamp,
                                                                           comparison->timestamp));
        // Exact digits: a 128-bit change may be beyond what a reader keeps
        // of a number in a double, but never loses a digit here.
        text += ", \"change\": " + ChangeDecimal(changes.total);
        text += ", \"changeText\": \"" + FormatChange(changes.total) + "\"";
        text += ", \"compared\": {\"file\": " + JsonString(EscapeName(comparison->file));
        text += ", \"path\": " + JsonString(EscapeName(comparison->path));
        text += ", \"timestamp\": ";
        text += comparison->hasTimestamp ? std::to_string(comparison->timestamp) : std::string("null");
        text += changes.folderFound ? ", \"folderFound\": true" : ", \"folderFound\": false";
        text += ", \"total\": " + ToDecimal(changes.totalBefore) + "}";
    } else {
        text += ", \"summary\": " + JsonString(listing.summary);
    }
    text += ", \"rows\": [";
    bool first = true;
    CModifiedTexts modified;
    // Only the folders have a count: a cursor through them in row order.
    const std::vector<std::pair<std::size_t, std::uint64_t>> items = RowItems(listing);
    std::size_t nextItem = 0;
    for (std::size_t i = 0; i < listing.rows.size(); ++i) {
        const SFolderEntry& row = listing.rows[i];
        text += first ? "\n  " : ",\n  ";
        first = false;
        text += "{\"name\": ";
        text += JsonString(EscapeName(listing.Name(row)));
        text += ", \"attr\": \"";
        if (row.isFolder)
            text += 'd';
        if (!row.complete)
            text += '?';
        text += '"';
        // What the size alone would hide: a link is not its target, a file
        // of several names frees nothing until the last goes, and nothing
        // below a mount point was counted.
        if (row.isLink)
            text += ", \"link\": true";
        if (row.multiLink)
            text += ", \"hardLinks\": true";
        if (row.mountPoint)
            text += ", \"mountPoint\": true";
        // A stopped walk's row of what was counted before the stop.
        if (!row.complete)
            text += ", \"incomplete\": true";
        text += ", \"size\": ";
        text += ToDecimal(row.size);
        text += ", \"sizeText\": \"";
        text += FormatSize(row.size); // digits, units and a point: nothing to escape
        // The key as the list compares it: an unsigned 32-bit number.
        text += "\", \"key\": ";
        text += std::to_string(row.key);
        text += ", \"modified\": \"";
        text += modified.Of(row); // digits, an English month, '/', ':' and ' '
        // The same time for a reader that parses dates; null rather than a
        // missing key, so that every row has the same keys.
        if (const std::string& iso = modified.IsoOf(row); !iso.empty()) {
            text += "\", \"mtime\": \"";
            text += iso; // digits, '-', ':', 'T' and 'Z'
            text += "\", \"unreadable\": ";
        } else {
            text += "\", \"mtime\": null, \"unreadable\": ";
        }
        text += std::to_string(row.unreadable);
        // Entries at any depth below a walked folder; a file has none to give.
        if (nextItem < items.size() && items[nextItem].first == i) {
            text += ", \"items\": ";
            text += std::to_string(items[nextItem++].second);
        }
        if (comparison) {
            const SRowChange& change = comparison->changes.rows[i];
            text += ", \"change\": ";
            text += ChangeDecimal(change.change);
            text += ", \"changeText\": \"";
            text += RowChangeText(change); // sign, digits, units and words
            text += "\", \"changeKind\": \"";
            text += ChangeKindName(change.kind);
            text += '"';
            if (change.kindChanged) {
                text += ", \"wasKind\": \"";
                text += TreeKindName(change.was);
                text += '"';
            }
        }
        text += '}';
        writer.Maybe();
    }
    text += listing.rows.empty() ? "]" : "\n]";
    if (comparison) {
        // Entries of the older scan not on disk now: apart from the rows.
        const std::vector<SGoneEntry>& gone = comparison->changes.gone;
        text += ", \"gone\": [";
        for (std::size_t i = 0; i < gone.size(); ++i) {
            text += i == 0 ? "\n  " : ",\n  ";
            text += "{\"name\": ";
            text += JsonString(EscapeName(gone[i].name));
            text += ", \"attr\": \"";
            text += GoneAttrText(gone[i]);
            text += "\", \"kind\": \"";
            text += TreeKindName(gone[i].kind);
            text += "\", \"size\": ";
            text += ToDecimal(gone[i].size);
            text += ", \"sizeText\": \"";
            text += FormatSize(gone[i].size);
            text += "\", \"change\": ";
            text += ChangeDecimal(Difference(0, gone[i].size));
            text += ", \"changeText\": \"";
            text += GoneChangeText(gone[i]);
            text += "\", \"changeKind\": \"gone\"}";
            writer.Maybe();
        }
        text += gone.empty() ? "]" : "\n]";
    }
    text += "}\n";
}

// Size<TAB>Path, largest first; the path relative to the listed folder.
void WriteLargestText(std::FILE* out, const std::vector<SLargeFile>& files) {
    CBufferedWriter writer(out);
    std::string& text = writer.Buffer();
    for (const SLargeFile& file : files) {
        text += FormatSize(file.size);
        text += '\t';
        AppendName(text, file.path);
        text += '\n';
        writer.Maybe();
    }
}

void WriteLargestJson(std::FILE* out, const SListing& listing, const std::vector<SLargeFile>& files) {
    CBufferedWriter writer(out);
    std::string& text = writer.Buffer();
    text += "{\"path\": " + JsonString(EscapeName(listing.path));
    text += listing.measure == ESizeMeasure::Allocated ? ", \"measure\": \"allocated\""
                                                       : ", \"measure\": \"listing\"";
    text += ", \"count\": " + std::to_string(files.size());
    text += ", \"files\": [";
    for (std::size_t i = 0; i < files.size(); ++i) {
        text += i == 0 ? "\n  " : ",\n  ";
        text += "{\"path\": ";
        text += JsonString(EscapeName(files[i].path));
        text += ", \"size\": ";
        text += ToDecimal(files[i].size);
        text += ", \"sizeText\": \"";
        text += FormatSize(files[i].size);
        text += "\"}";
        writer.Maybe();
    }
    text += files.empty() ? "]}\n" : "\n]}\n";
}

// What the document says when memory ran out, for a text that says more.
constexpr std::string_view kOutOfMemory = "Out of memory.";

// The progress line on a terminal. Ctrl-C must still end the program at once:
// the handler only erases the line with write(), then lets the signal do what
// it would have done.
constexpr char kEraseLine[] = "\r\033[K";
volatile std::sig_atomic_t g_nProgressFd = -1;

extern "C" void OnInterruptWithProgress(int signal) {
    const int fd = g_nProgressFd;
    if (fd >= 0) {
        const ssize_t written = ::write(fd, kEraseLine, sizeof kEraseLine - 1);
        (void)written;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

class CProgressLine {
  public:
    // catchInterrupt false: the caller handles SIGINT and erases the line
    // itself before the program ends.
    CProgressLine(std::FILE* err, bool catchInterrupt) : m_pErr(err) {
        const int fd = ::fileno(err);
        if (fd < 0 || ::isatty(fd) != 1)
            return;
        m_bShown = true;
        std::fflush(err);
        if (!catchInterrupt)
            return;
        g_nProgressFd = fd;
        struct sigaction action {};
        action.sa_handler = OnInterruptWithProgress;
        sigemptyset(&action.sa_mask);
        m_bHandler = ::sigaction(SIGINT, &action, &m_previous) == 0;
    }
    ~CProgressLine() { Erase(); }
    CProgressLine(const CProgressLine&) = delete;
    CProgressLine& operator=(const CProgressLine&) = delete;

    bool Shown() const { return m_bShown; }

    void Show(std::uint64_t entries) {
        if (!m_bShown)
            return;
        std::fprintf(m_pErr, "\r%llu %s counted", static_cast<unsigned long long>(entries),
                     entries == 1 ? "entry" : "entries");
        std::fflush(m_pErr);
    }

    // Erases the line and puts back what SIGINT did before.
    void Erase() {
        if (!m_bShown)
            return;
        std::fputs(kEraseLine, m_pErr);
        std::fflush(m_pErr);
        if (m_bHandler)
            ::sigaction(SIGINT, &m_previous, nullptr);
        g_nProgressFd = -1;
        m_bShown = false;
    }

  private:
    std::FILE* m_pErr;
    bool m_bShown = false;
    bool m_bHandler = false;
    struct sigaction m_previous {};
};

} // namespace

std::string UnreadableLine(std::uint64_t unreadable) {
    // The count holds folders that could not be read to their end and
    // entries whose status could not be read: the words fit both.
    if (unreadable == 1)
        return "1 entry below could not be read in full; what it holds is not counted";
    return std::to_string(unreadable) +
           " entries below could not be read in full; what they hold is not counted";
}

std::shared_ptr<const SListing> WalkListing(const std::string& path, const std::string& currentFolder,
                                            IFolderWalker& walker, const IDiskQuery& disk, std::FILE* err,
                                            ESizeMeasure measure, const std::atomic<bool>* stop) {
    CTavrinDoc doc(walker, disk);
    CProgressLine progress(err, stop == nullptr);
    doc.SetMeasure(measure);
    doc.OnOpenDocument(FullPathName(path, currentFolder));
    std::optional<SRefreshOutcome> outcome;
    const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
    if (progress.Shown() || stop) {
        // A signal wakes no waiting thread: the stop is looked at often
        // enough that it takes effect at once to the user.
        const auto wait = std::chrono::milliseconds(stop ? 20 : 250);
        constexpr auto kShowEvery = std::chrono::milliseconds(250);
        progress.Show(0);
        auto shown = std::chrono::steady_clock::now();
        while (!(outcome = doc.WaitOutcomeFor(wait))) {
            if (stopped()) {
                doc.StopRefresh();
                outcome = doc.WaitOutcome();
                break;
            }
            if (const auto now = std::chrono::steady_clock::now(); now - shown >= kShowEvery) {
                progress.Show(doc.Progress());
                shown = now;
            }
        }
    } else {
        outcome = doc.WaitOutcome();
    }
    progress.Erase();
    if (stopped())
        return nullptr;

    // A folder that could not be listed comes back as a listing not listed,
    // whose writer says why; any other failure is said here.
    if (outcome && outcome->failure == kOutOfMemory) {
        std::fprintf(err, "tavrin: out of memory while walking %s; nothing was listed\n",
                     EscapeName(FullPathName(path, currentFolder)).c_str());
        return nullptr;
    }
    if (!outcome || !outcome->listing) {
        std::fprintf(err, "tavrin: %s\n", outcome ? outcome->failure.c_str() : "Internal application error.");
        return nullptr;
    }
    // Without a window a message has nobody to wait for: it goes to standard error.
    if (outcome->listing->clusterSizeFellBack)
        std::fprintf(err, "%s\n", kClusterSizeFailure);
    return outcome->listing;
}

int RunListCommand(const std::string& path, bool json, const std::string& currentFolder,
                   IFolderWalker& walker, const IDiskQuery& disk, std::FILE* out, std::FILE* err,
                   ESizeMeasure measure, std::size_t largest, ESummaryPlace summaryPlace) {
    if (path.empty()) {
        std::fprintf(err, "%s\n", CInvalidArgException().what());
        return 2;
    }
    const std::shared_ptr<const SListing> listing =
        WalkListing(path, currentFolder, walker, disk, err, measure);
    if (!listing)
        return 1;
    return WriteListingOut(*listing, json, largest, out, err, nullptr, summaryPlace);
}

int WriteListingOut(const SListing& listing, bool json, std::size_t largest, std::FILE* out, std::FILE* err,
                    const SListingComparison* comparison, ESummaryPlace summaryPlace) {
    // What could be written of a folder not listed in full would pass for
    // all of it in a pipe: nothing goes to out, and the status says why.
    if (!listing.listed) {
        std::fprintf(err, "tavrin: cannot list %s: %s\n", EscapeName(listing.path).c_str(),
                     std::strerror(listing.error));
        return 1;
    }
    if (largest != 0 && !comparison) {
        // The walk keeps its tree whenever it lists; without one there is
        // nothing below to rank, and an empty answer would pass for none.
        if (!listing.tree) {
            std::fprintf(err, "tavrin: the walk of %s kept no tree to find the largest files in\n",
                         EscapeName(listing.path).c_str());
            return 1;
        }
        const std::vector<SLargeFile> files =
            LargestFiles(*listing.tree, listing.treeFolder, largest, listing.measure);
        if (json)
            WriteLargestJson(out, listing, files);
        else
            WriteLargestText(out, files);
    } else if (json) {
        WriteJson(out, listing, comparison);
    } else {
        const std::string summary = TextSummary(listing, comparison);
        if (summaryPlace == ESummaryPlace::WithRows) {
            WriteText(out, listing, comparison, &summary);
        } else {
            WriteText(out, listing, comparison, nullptr);
            std::fputs(summary.c_str(), err);
        }
    }

    int status = 0;
    if (listing.unreadable != 0)
        std::fprintf(err, "%s\n", UnreadableLine(listing.unreadable).c_str());
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "tavrin: cannot write the listing: %s\n", std::strerror(errno));
        status = 1;
    }
    return status;
}
