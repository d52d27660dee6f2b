#include "analysis/ScanImport.h"

#include "analysis/NameText.h"
#include "analysis/PathRules.h"
#include "analysis/SizeText.h"
#include "analysis/TimeText.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

// A name the reader lets through fits a listing's row whole.
static_assert(kMaxNcduNameBytes <= std::numeric_limits<decltype(SFolderEntry::nameLength)>::max());

namespace {

std::uint64_t Blocks(std::uint64_t bytes) {
    return bytes / 512 + (bytes % 512 != 0 ? 1 : 0);
}

ETreeKind KindOf(const SNcduEntry& entry) {
    if (entry.Has(kNcduMode)) {
        switch (entry.mode & S_IFMT) {
        case S_IFDIR:
            return ETreeKind::Folder;
        case S_IFLNK:
            return ETreeKind::Link;
        case S_IFREG:
            return ETreeKind::File;
        default:
            return ETreeKind::Other;
        }
    }
    return entry.notreg ? ETreeKind::Other : ETreeKind::File;
}

class CImportHandler : public INcduHandler {
  public:
    CImportHandler(SImportedScan& scan, const CStopSignal* stop, std::atomic<std::uint64_t>* counted)
        : m_scan(scan), m_stop(stop), m_counted(counted) {}

    void Header(const SNcduHeader& header) override {
        m_scan.progname = header.progname;
        m_scan.progver = header.progver;
        m_scan.hasTimestamp = header.hasTimestamp;
        m_scan.timestamp = header.timestamp;
        if (header.hasClusterSize) {
            m_scan.clusterSize = static_cast<std::int32_t>(header.clusterSize);
            m_scan.clusterSizeRecorded = true;
        }
        m_gdu = header.progname == "gdu";
    }

    void BeginFolder(const SNcduEntry& info) override {
        Count();
        std::uint32_t index = 0;
        std::uint64_t device = info.dev;
        if (m_depth == 0) {
            m_scan.path = info.name;
            m_builder = std::make_unique<CTreeBuilder>(m_scan.timestamp, info.dev,
                                                       static_cast<TByteCount>(m_scan.clusterSize));
            m_builder->DepthFirst();
        } else {
            SFrame& parent = *m_frames[m_depth - 1];
            parent.writer.AddFolder(info.name);
            index = parent.writer.OpenLastFolder();
            parent.entriesDsize += info.dsize;
            ++parent.entries;
            if (!info.Has(kNcduDev))
                device = parent.device;
            KeepDevice(index, device);
        }
        SFrame& frame = Push();
        frame.index = index;
        frame.device = device;
        frame.info = info;
        frame.info.name = {};
        frame.entriesDsize = 0;
        frame.entries = 0;
        frame.writer.Begin(index);
    }

    void Entry(const SNcduEntry& entry) override {
        Count();
        SFrame& frame = *m_frames[m_depth - 1];
        const ETreeKind kind = KindOf(entry);
        frame.entriesDsize += entry.dsize;
        ++frame.entries;
        if (entry.excluded == ENcduExcluded::OtherFs || entry.excluded == ENcduExcluded::KernFs) {
            frame.writer.AddFolder(entry.name, true);
            return;
        }
        if (entry.readError) {
            frame.writer.AddUnread(entry.name, kind);
            if (kind == ETreeKind::Folder) {
                const std::uint32_t index = frame.writer.OpenLastFolder();
                m_builder->MarkUnreadable(index);
            }
            return;
        }
        if (kind == ETreeKind::Folder) {
            // A folder the file holds no entries of (left out by a pattern,
            // or written as an object): empty, and whole as far as is known.
            frame.writer.AddFolder(entry.name);
            const std::uint32_t index = frame.writer.OpenLastFolder();
            KeepDevice(index, entry.Has(kNcduDev) ? entry.dev : frame.device);
            SFrame& empty = Push();
            empty.writer.Begin(index);
            empty.writer.AddDots(2);
            empty.writer.End(true);
            --m_depth;
            SetStatus(index, entry, OwnBlocks(entry, 0));
            return;
        }
        std::uint32_t links = 1;
        if (entry.hlnkc && entry.Has(kNcduIno))
            links = entry.Has(kNcduNlink) && entry.nlink > 1
                        ? static_cast<std::uint32_t>(std::min<std::uint64_t>(entry.nlink, UINT32_MAX))
                        : 2;
        // An entry without a device is on its folder's.
        frame.writer.AddStatus(entry.name, kind, entry.asize, Blocks(entry.dsize), entry.mtime, entry.ino,
                               links, entry.Has(kNcduDev) ? entry.dev : frame.device, entry.Has(kNcduMtime));
    }

    void EndFolder() override {
        SFrame& frame = *m_frames[m_depth - 1];
        // A folder that could not be read and holds nothing could not be
        // opened: a walk counts no "." and ".." for it.
        if (!frame.info.readError || frame.entries != 0)
            frame.writer.AddDots(2);
        frame.writer.End(!frame.info.readError);
        SetStatus(frame.index, frame.info, OwnBlocks(frame.info, frame.entriesDsize));
        --m_depth;
    }

    std::shared_ptr<CFolderTree> Finish() { return m_builder->Finish(); }

  private:
    struct SFrame {
        explicit SFrame(CTreeBuilder& builder) : writer(builder) {}
        CTreeBuilder::CFolderWriter writer;
        std::uint32_t index = 0;
        std::uint64_t device = 0;
        SNcduEntry info;
        std::uint64_t entriesDsize = 0; // what the entries' dsize fields add up to
        std::uint64_t entries = 0;
    };

    SFrame& Push() {
        if (m_depth == m_frames.size())
            m_frames.push_back(std::make_unique<SFrame>(*m_builder));
        return *m_frames[m_depth++];
    }

    // Every entry: a stop costs a relaxed load to look at.
    void Count() {
        if (m_stop != nullptr && m_stop->Requested())
            throw CImportStopped();
        ++m_entries;
        if (m_counted != nullptr && (m_entries & 0xFFF) == 0)
            m_counted->store(m_entries, std::memory_order_relaxed);
    }

    // The folder's own blocks. gdu's older files give a folder the total of
    // what it holds (and mark it with "items"): take the entries' part off.
    // A folder without "dsize" takes one cluster, as a small folder does.
    std::uint64_t OwnBlocks(const SNcduEntry& info, std::uint64_t entriesDsize) const {
        if (!info.Has(kNcduDsize))
            return Blocks(static_cast<std::uint64_t>(m_scan.clusterSize));
        if (m_gdu && info.Has(kNcduItems))
            return Blocks(info.dsize > entriesDsize ? info.dsize - entriesDsize : 0);
        return Blocks(info.dsize);
    }

    // A folder on another device than the scan's root that is not a mount
    // point (a subvolume) keeps its own, as a walk keeps it. A scan of more
    // devices than a tree numbers is still read: the folders past that keep
    // the root's (no command acts on a scan's entries by their identity).
    void KeepDevice(std::uint32_t index, std::uint64_t device) {
        try {
            m_builder->SetFolderDevice(index, device);
        } catch (const std::length_error&) {
        }
    }

    void SetStatus(std::uint32_t index, const SNcduEntry& info, std::uint64_t blocks) {
        m_builder->SetFolderStatus(index, info.mtime, info.ino, blocks, info.Has(kNcduMtime));
    }

    SImportedScan& m_scan;
    const CStopSignal* m_stop;
    std::atomic<std::uint64_t>* m_counted;
    bool m_gdu = false;
    std::unique_ptr<CTreeBuilder> m_builder;
    std::vector<std::unique_ptr<SFrame>> m_frames;
    std::size_t m_depth = 0;
    std::uint64_t m_entries = 0;
};

} // namespace

SImportedScan ImportScan(INcduSource& source, const CStopSignal* stop, std::atomic<std::uint64_t>* counted,
                         SNcduLimits limits) {
    SImportedScan scan;
    CImportHandler handler(scan, stop, counted);
    CNcduReader reader(source, limits, stop);
    reader.Read(handler);
    scan.tree = handler.Finish();
    if (counted)
        counted->store(scan.tree->Entries(), std::memory_order_relaxed);
    return scan;
}

namespace {

// No disk stands behind an imported scan: its listing asks none.
class CNoDisk : public IDiskQuery {
  public:
    std::optional<SDiskSpace> QueryDisk(const std::string&) const override { return std::nullopt; }
};

} // namespace

std::string ImportedSummary(TByteCount total, std::uint64_t count, const SImportedScan& scan,
                            ESizeMeasure measure) {
    std::string line = FormatSize(total);
    line += measure == ESizeMeasure::Allocated ? " allocated in " : " in ";
    line += std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(count)));
    line += " files / imported scan of ";
    line += EscapeName(scan.path);
    const std::string when = scan.hasTimestamp ? FormatModifiedTime(scan.timestamp) : std::string();
    line += when.empty() ? std::string(" (not dated)") : ", " + when;
    line += "  [cluster size=";
    line += std::to_string(scan.clusterSize);
    line += scan.clusterSizeRecorded ? "]" : " assumed]";
    return line;
}

SListing ImportedListing(const SImportedScan& scan, std::uint32_t folder, ESizeMeasure measure) {
    std::string path = scan.path;
    const std::string relative = scan.tree->RelativePath(folder);
    if (!relative.empty())
        path = WithTrailingSeparator(path, kNativeSeparator) + relative;
    SListing listing = ListingFromTree(scan.tree, folder, path, scan.clusterSize, measure, CNoDisk());
    listing.summary = ImportedSummary(listing.total, listing.count, scan, measure);
    return listing;
}
