#pragma once

// The program's profile: the recently used list of four and the print-preview
// page count, kept by QSettings in the desktop's native place
// ($XDG_CONFIG_HOME/Local AppWizard-Generated Applications/tavrin.conf).
// Paths are bytes, not text: each is stored percent-encoded, so that a path
// that is not valid UTF-8 reads back byte for byte. A damaged or hand-edited profile never
// yields a path nobody stored: an entry that is not one text of printable
// ASCII naming an absolute path is skipped.

#include <string>
#include <vector>

class CProfile {
  public:
    static constexpr int kRecentCount = 4;

    // Reads the profile (nothing is kept open between calls).
    CProfile();

    // The recently used paths, most recent first, at most four.
    const std::vector<std::string>& RecentFiles() const { return m_recent; }

    // Puts path at the top of the list (moving it there when it is already
    // listed, compared byte for byte) and drops what falls off the end.
    // A path that could not be read back (empty, relative, holding NUL) is
    // ignored.
    void AddRecentFile(const std::string& path);

    // Drops path from the list (an entry whose open failed).
    void RemoveRecentFile(const std::string& path);

    // The print-preview page count, 0 when none is stored.
    int PreviewPages() const { return m_nPreviewPages; }
    void SetPreviewPages(int pages) { m_nPreviewPages = pages; }

    // Writes the list to "Recent File List" (File1..File4, emptied slots
    // removed) and, when non-zero, the page count to "Settings"/PreviewPages.
    // Returns false when the profile could not be written.
    bool Save() const;

    // Removes the application's profile, and the organisation's folder when
    // nothing else is left in it. Returns false when the application's
    // profile could not be removed.
    static bool RemoveProfile();

  private:
    void Load();

    std::vector<std::string> m_recent;
    int m_nPreviewPages = 0;
};
