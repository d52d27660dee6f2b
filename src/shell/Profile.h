#pragma once

// The program's profile: the recently used list of four, the print-preview
// page count and how the window was laid out when it was last left (see
// SFrameLayout), in the INI file that QSettings' native format uses for the
// organisation and the application
// ($XDG_CONFIG_HOME/Local AppWizard-Generated Applications/tavrin.conf).
//
// The file is read and written here, not through QSettings, because the
// program must keep what it did not write: saving rewrites only the lines it
// owns ("Recent File List" File1..File4, "Settings" PreviewPages, Treemap
// and the layout's keys) and keeps every other byte as it was. What it writes, QSettings reads alike.
//
// Several windows share the file: a save re-reads it and applies this
// window's changes to what is there now, under a lock (flock on a lock file
// beside it), and replaces it in one rename, so no window's update is lost
// and no reader sees half a file.
//
// Anything that is not a profile is left alone and the program goes on
// without it, saying so on standard error: a file that is not a regular file
// (a FIFO would hang the read), a link, a file larger than kMaxBytes.
//
// Paths are bytes, not text: each is stored percent-encoded, so that a path
// that is not valid UTF-8 reads back byte for byte; a scan file's entry is
// its path after "scan:" (which a path, always absolute, never begins with).
// A damaged or hand-edited profile never yields a path nobody stored: an
// entry that is not one text of printable ASCII naming an absolute path
// (after "scan:" or not) is skipped.

#include "shell/RecentFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How the window was laid out, as the profile keeps it for the next start
// and for the windows that Enter opens. Every value is optional: one that is
// missing or not a whole number within int reads as not stored. Numbers are
// as stored, whatever they are (negative, 10^9): the window fits each to the
// screens it has before it uses it.
struct SFrameLayout {
    // At most this many column widths are kept.
    static constexpr std::size_t kMaxColumns = 16;

    std::optional<bool> allocatedSizes; // View, Allocated Sizes
    std::optional<bool> treePaneShown;  // View, Folder Tree
    std::optional<int> treePaneWidth;   // the tree pane's width when open
    std::optional<int> treemapHeight;   // the treemap's height when shown
    // The window's place and size (its frame's top left, its client size),
    // as it is when not maximized, and whether it is maximized.
    std::optional<int> x, y, width, height;
    std::optional<bool> maximized;
    // The list's column widths in model order (Name, Attr, Size, ...);
    // empty when not stored, a width of 0 for one not stored.
    std::vector<int> columnWidths;
};

class CProfile {
  public:
    static constexpr int kRecentCount = 4;
    // A profile holds a few hundred bytes; a larger file is not one.
    static constexpr std::size_t kMaxBytes = 64 * 1024;

    // Reads the profile (nothing is kept open between calls).
    CProfile();

    // The recently used entries, most recent first, at most four.
    const std::vector<SRecentFile>& RecentEntries() const { return m_recent; }
    // Their paths alone.
    std::vector<std::string> RecentFiles() const;

    // Puts path at the top of the list (moving it there when it is already
    // listed, compared byte for byte, and taking the kind given) and drops
    // what falls off the end. scan: path is a scan file. A path that could
    // not be read back (empty, relative, holding NUL) is ignored.
    void AddRecentFile(const std::string& path, bool scan = false);

    // Drops path from the list (an entry whose open failed).
    void RemoveRecentFile(const std::string& path);

    // The print-preview page count, 0 when none is stored.
    int PreviewPages() const { return m_nPreviewPages; }
    void SetPreviewPages(int pages) { m_nPreviewPages = pages; }

    // Whether the treemap is shown below the list; false when none is stored.
    bool TreemapShown() const { return m_bTreemapShown; }
    void SetTreemapShown(bool shown) {
        m_bTreemapShown = shown;
        m_treemapSet = shown;
    }

    // The layout last stored (by this window or, as read at construction,
    // by whichever window was left last).
    const SFrameLayout& Layout() const { return m_layout; }
    // Keeps layout, written by the next Save: each value set replaces the
    // stored one, each unset leaves it as it is.
    void SetLayout(const SFrameLayout& layout);

    // Applies the adds and removes made since the last save to the list as
    // the file holds it now, and writes that list to "Recent File List"
    // (File1..File4, emptied slots removed), when non-zero the page count to
    // "Settings"/PreviewPages, once SetTreemapShown was called
    // "Settings"/Treemap (true or false), and the layout's values set
    // through SetLayout; RecentFiles() is then that list.
    // Returns false when the profile could not be written (or is no profile).
    bool Save();

    // Removes the application's profile, and the organisation's folder when
    // nothing else is left in it. Returns false when the application's
    // profile could not be removed.
    static bool RemoveProfile();

    // Where the profile lives.
    static std::string FilePath();

  private:
    struct SChange {
        bool add;
        SRecentFile entry;
    };

    void Apply(const SChange& change);

    std::vector<SRecentFile> m_recent;
    std::vector<SChange> m_changes; // since the last save
    int m_nPreviewPages = 0;
    bool m_bTreemapShown = false;
    std::optional<bool> m_treemapSet; // what this window chose, to be written
    SFrameLayout m_layout;
    SFrameLayout m_layoutSet; // what this window chose, to be written
};
