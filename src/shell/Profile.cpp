#include "shell/Profile.h"

#include "analysis/NameText.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>

namespace {

const char* const kOrganisation = "Local AppWizard-Generated Applications";
const char* const kRecentSection = "Recent File List";
const char* const kSettingsSection = "Settings";
const char* const kPreviewPages = "PreviewPages";
const char* const kTreemap = "Treemap";
// What a scan file's recent entry begins with.
constexpr std::string_view kScanMark = "scan:";
// How QSettings writes the section names: a space is "%20".
const char* const kRecentHeader = "[Recent%20File%20List]";
const char* const kSettingsHeader = "[Settings]";
// A save waits this long for another window's save to end.
constexpr auto kLockPatience = std::chrono::seconds(5);

std::string ConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr ? user->pw_dir : "";
    }
    return std::string(home) + "/.config";
}

std::string OrganisationFolder() {
    return ConfigFolder() + "/" + kOrganisation;
}

bool IsStorablePath(const std::string& path) {
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX escapes decoded; anything else as it stands.
std::string PercentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// A path is stored as percent-encoded ASCII text ("/tmp/caf%E9"): only
// letters, digits, "-._~/" and escapes, which QSettings reads as the same
// plain text. A plain ASCII path written by hand reads as itself.
std::string StoredText(const std::string& path) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string text;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 && byte < 0x80)
            text += c;
        else if (c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
            text += c;
        else {
            text += '%';
            text += kHex[byte >> 4];
            text += kHex[byte & 0xF];
        }
    }
    return text;
}

// The path a stored value stands for, or an empty string when it stands for
// none: the value must be one text of printable ASCII that QSettings would
// read as itself (no list, quoting, escape, comment or type marker) and that
// decodes to an absolute path without NUL.
std::string PathOf(std::string_view value) {
    if (value.empty() || value.front() == '@')
        return {};
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7e || c == ',' || c == '"' || c == '\\' || c == ';')
            return {};
    }
    const std::string path = PercentDecoded(value);
    return IsStorablePath(path) ? path : std::string();
}

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// One line of the file: its bytes with their newline, and what it means.
struct SLine {
    std::string_view bytes;
    bool header = false;
    std::string section; // the header's name, or the section the line is in
    std::string key;     // empty for a line that sets nothing
    std::string_view value;
};

std::vector<SLine> SplitLines(std::string_view text) {
    std::vector<SLine> lines;
    std::string section;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t newline = text.find('\n', at);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
        SLine line;
        line.bytes = text.substr(at, end - at);
        const std::string_view content =
            Trimmed(text.substr(at, (newline == std::string_view::npos ? end : newline) - at));
        const std::size_t close = content.find(']');
        if (!content.empty() && content.front() == '[' && close != std::string_view::npos) {
            line.header = true;
            section = PercentDecoded(content.substr(1, close - 1));
        } else if (const std::size_t equals = content.find('=');
                   equals != std::string_view::npos && content.front() != ';' && content.front() != '#') {
            line.key = PercentDecoded(Trimmed(content.substr(0, equals)));
            line.value = Trimmed(content.substr(equals + 1));
        }
        line.section = section;
        lines.push_back(std::move(line));
        at = end;
    }
    return lines;
}

// 0..3 for the keys File1..File4, -1 for any other.
int RecentSlot(const SLine& line) {
    if (line.section != kRecentSection || line.key.size() != 5 || line.key.compare(0, 4, "File") != 0)
        return -1;
    const char digit = line.key[4];
    return digit >= '1' && digit <= '0' + CProfile::kRecentCount ? digit - '1' : -1;
}

// The layout's keys in "Settings".
const char* const kAllocatedSizes = "AllocatedSizes";
const char* const kFolderTree = "FolderTree";
const char* const kFolderTreeWidth = "FolderTreeWidth";
const char* const kTreemapHeight = "TreemapHeight";
const char* const kWindowX = "WindowX";
const char* const kWindowY = "WindowY";
const char* const kWindowWidth = "WindowWidth";
const char* const kWindowHeight = "WindowHeight";
const char* const kWindowMaximized = "WindowMaximized";
const char* const kColumnWidths = "ColumnWidths";

// As QSettings writes a bool; anything else stands for nothing.
std::optional<bool> BoolValue(std::string_view value) {
    if (value == "true")
        return true;
    if (value == "false")
        return false;
    return std::nullopt;
}

// The layout's numbers are read as any int: the window fits each to the
// screens it has (a width of 10^9, a place off every screen).
constexpr int kLeast = std::numeric_limits<int>::min();
constexpr int kMost = std::numeric_limits<int>::max();

// A whole decimal number from low to high; anything else (a sign or a
// space astray, digits beyond int) stands for nothing.
std::optional<int> IntValue(std::string_view value, int low, int high) {
    int number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || end != value.data() + value.size() || number < low || number > high)
        return std::nullopt;
    return number;
}

// Widths separated by spaces ("280 32 128"); nothing at all when any is not
// one, or when there are more than a list has columns.
std::vector<int> WidthsValue(std::string_view value) {
    std::vector<int> widths;
    while (!value.empty()) {
        const std::size_t space = value.find(' ');
        const std::optional<int> width = IntValue(value.substr(0, space), kLeast, kMost);
        if (!width || widths.size() == SFrameLayout::kMaxColumns)
            return {};
        widths.push_back(*width);
        value = space == std::string_view::npos ? std::string_view() : Trimmed(value.substr(space + 1));
    }
    return widths;
}

struct SContents {
    std::vector<SRecentFile> recent;
    int pages = 0;
    std::optional<bool> treemap;
    SFrameLayout layout;
};

SContents Parse(std::string_view text) {
    std::string_view slots[CProfile::kRecentCount];
    SContents contents;
    SFrameLayout& layout = contents.layout;
    for (const SLine& line : SplitLines(text)) {
        if (const int slot = RecentSlot(line); slot >= 0) {
            slots[slot] = line.value; // the last one counts, as for QSettings
            continue;
        }
        if (line.section != kSettingsSection)
            continue;
        const std::string& key = line.key;
        const std::string_view value = line.value;
        if (key == kPreviewPages)
            contents.pages = IntValue(value, 1, std::numeric_limits<int>::max()).value_or(0);
        else if (key == kTreemap)
            contents.treemap = BoolValue(value);
        else if (key == kAllocatedSizes)
            layout.allocatedSizes = BoolValue(value);
        else if (key == kFolderTree)
            layout.treePaneShown = BoolValue(value);
        else if (key == kFolderTreeWidth)
            layout.treePaneWidth = IntValue(value, kLeast, kMost);
        else if (key == kTreemapHeight)
            layout.treemapHeight = IntValue(value, kLeast, kMost);
        else if (key == kWindowX)
            layout.x = IntValue(value, kLeast, kMost);
        else if (key == kWindowY)
            layout.y = IntValue(value, kLeast, kMost);
        else if (key == kWindowWidth)
            layout.width = IntValue(value, kLeast, kMost);
        else if (key == kWindowHeight)
            layout.height = IntValue(value, kLeast, kMost);
        else if (key == kWindowMaximized)
            layout.maximized = BoolValue(value);
        else if (key == kColumnWidths)
            layout.columnWidths = WidthsValue(value);
    }
    for (std::string_view value : slots) {
        const bool scan = value.starts_with(kScanMark);
        if (scan)
            value.remove_prefix(kScanMark.size());
        const std::string path = PathOf(value);
        if (!path.empty() && std::none_of(contents.recent.begin(), contents.recent.end(),
                                          [&](const SRecentFile& entry) { return entry.path == path; }))
            contents.recent.push_back({path, scan});
    }
    return contents;
}

// The "Settings" lines this window has to write: key and value each.
using TSettings = std::vector<std::pair<std::string, std::string>>;

TSettings SettingsLines(int pages, std::optional<bool> treemap, const SFrameLayout& layout) {
    TSettings lines;
    const auto flag = [&lines](const char* key, std::optional<bool> value) {
        if (value)
            lines.emplace_back(key, *value ? "true" : "false");
    };
    const auto number = [&lines](const char* key, std::optional<int> value) {
        if (value)
            lines.emplace_back(key, std::to_string(*value));
    };
    if (pages != 0)
        lines.emplace_back(kPreviewPages, std::to_string(pages));
    flag(kTreemap, treemap);
    flag(kAllocatedSizes, layout.allocatedSizes);
    flag(kFolderTree, layout.treePaneShown);
    number(kFolderTreeWidth, layout.treePaneWidth);
    number(kTreemapHeight, layout.treemapHeight);
    number(kWindowX, layout.x);
    number(kWindowY, layout.y);
    number(kWindowWidth, layout.width);
    number(kWindowHeight, layout.height);
    flag(kWindowMaximized, layout.maximized);
    if (!layout.columnWidths.empty()) {
        std::string widths;
        for (const int width : layout.columnWidths)
            widths += (widths.empty() ? "" : " ") + std::to_string(width);
        lines.emplace_back(kColumnWidths, widths);
    }
    return lines;
}

// text with the lines this program owns replaced by recent and settings;
// every other byte kept where it was.
std::string Rewritten(std::string_view text, const std::vector<SRecentFile>& recent,
                      const TSettings& settings) {
    std::string ownLines;
    for (std::size_t i = 0; i < recent.size(); ++i)
        ownLines += "File" + std::to_string(i + 1) + "=" + (recent[i].scan ? std::string(kScanMark) : "") +
                    StoredText(recent[i].path) + "\n";
    std::string settingsLines;
    for (const auto& [key, value] : settings)
        settingsLines += key + "=" + value + "\n";
    const auto isWritten = [&settings](const SLine& line) {
        return line.section == kSettingsSection &&
               std::any_of(settings.begin(), settings.end(),
                           [&line](const auto& setting) { return setting.first == line.key; });
    };

    std::string out;
    const auto endLine = [&out] {
        if (!out.empty() && out.back() != '\n')
            out += '\n';
    };
    bool recentWritten = false;
    bool settingsWritten = settingsLines.empty();
    for (const SLine& line : SplitLines(text)) {
        if (RecentSlot(line) >= 0 || isWritten(line))
            continue;
        out += line.bytes;
        if (line.header && line.section == kRecentSection && !recentWritten) {
            endLine();
            out += ownLines;
            recentWritten = true;
        } else if (line.header && line.section == kSettingsSection && !settingsWritten) {
            endLine();
            out += settingsLines;
            settingsWritten = true;
        }
    }
    const auto addSection = [&](const char* header, const std::string& lines) {
        endLine();
        if (!out.empty())
            out += '\n';
        out += std::string(header) + "\n" + lines;
    };
    if (!recentWritten && !recent.empty())
        addSection(kRecentHeader, ownLines);
    if (!settingsWritten)
        addSection(kSettingsHeader, settingsLines);
    return out;
}

enum class ERead { Read, Missing, Refused };

struct SFile {
    ERead state = ERead::Missing;
    std::string text;
    std::string why; // when refused
    mode_t mode = 0600;
};

// Reads the profile without ever waiting on it: a FIFO or a device is not
// opened for good, a link is not followed, a file too large is not read.
SFile ReadFile(const std::string& path) {
    SFile file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return file;
        file.state = ERead::Refused;
        file.why = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return file;
    }
    file.state = ERead::Refused;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        file.why = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        file.why = "it is not a regular file";
    } else if (static_cast<std::size_t>(status.st_size) > CProfile::kMaxBytes) {
        file.why = "it is larger than any profile (64 KiB)";
    } else {
        file.mode = status.st_mode & 07777;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                file.why = std::strerror(errno);
                break;
            }
            if (got == 0) {
                file.state = ERead::Read;
                break;
            }
            file.text.append(buffer, static_cast<std::size_t>(got));
            if (file.text.size() > CProfile::kMaxBytes) {
                file.why = "it is larger than any profile (64 KiB)";
                break;
            }
        }
    }
    ::close(fd);
    return file;
}

void SayNotUsed(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "tavrin: the profile %s is not used: %s\n", EscapeName(path).c_str(), why.c_str());
}

// The lock that makes a save's read, change and write one step for all the
// windows: flock on a file beside the profile, waited for a bounded time.
class CProfileLock {
  public:
    explicit CProfileLock(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        struct stat status {};
        if (m_fd < 0 || ::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode))
            return;
        const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > deadline)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_bLocked = true;
    }
    ~CProfileLock() {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    CProfileLock(const CProfileLock&) = delete;
    CProfileLock& operator=(const CProfileLock&) = delete;

    bool Locked() const { return m_bLocked; }

  private:
    int m_fd = -1;
    bool m_bLocked = false;
};

// Replaces path by a file holding text, in one rename: a reader sees the old
// file or the new one, never a part.
bool ReplaceFile(const std::string& path, const std::string& text, mode_t mode) {
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    while (written && done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        written = put > 0;
        if (written)
            done += static_cast<std::size_t>(put);
    }
    written = written && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

void ApplyTo(std::vector<SRecentFile>& recent, bool add, const SRecentFile& entry) {
    recent.erase(std::remove_if(recent.begin(), recent.end(),
                                [&](const SRecentFile& listed) { return listed.path == entry.path; }),
                 recent.end());
    if (add) {
        recent.insert(recent.begin(), entry);
        if (recent.size() > CProfile::kRecentCount)
            recent.resize(CProfile::kRecentCount);
    }
}

} // namespace

std::string CProfile::FilePath() {
    return OrganisationFolder() + "/tavrin.conf";
}

CProfile::CProfile() {
    const std::string path = FilePath();
    const SFile file = ReadFile(path);
    if (file.state == ERead::Refused) {
        SayNotUsed(path, file.why);
        return;
    }
    const SContents contents = Parse(file.text);
    m_recent = contents.recent;
    m_nPreviewPages = contents.pages;
    m_bTreemapShown = contents.treemap.value_or(false);
    m_layout = contents.layout;
}

void CProfile::SetLayout(const SFrameLayout& layout) {
    const auto keep = [](auto& into, auto& set, const auto& value) {
        if (value) {
            into = value;
            set = value;
        }
    };
    keep(m_layout.allocatedSizes, m_layoutSet.allocatedSizes, layout.allocatedSizes);
    keep(m_layout.treePaneShown, m_layoutSet.treePaneShown, layout.treePaneShown);
    keep(m_layout.treePaneWidth, m_layoutSet.treePaneWidth, layout.treePaneWidth);
    keep(m_layout.treemapHeight, m_layoutSet.treemapHeight, layout.treemapHeight);
    keep(m_layout.x, m_layoutSet.x, layout.x);
    keep(m_layout.y, m_layoutSet.y, layout.y);
    keep(m_layout.width, m_layoutSet.width, layout.width);
    keep(m_layout.height, m_layoutSet.height, layout.height);
    keep(m_layout.maximized, m_layoutSet.maximized, layout.maximized);
    if (!layout.columnWidths.empty()) {
        m_layout.columnWidths = layout.columnWidths;
        m_layoutSet.columnWidths = layout.columnWidths;
        if (m_layoutSet.columnWidths.size() > SFrameLayout::kMaxColumns)
            m_layoutSet.columnWidths.resize(SFrameLayout::kMaxColumns);
    }
}

void CProfile::Apply(const SChange& change) {
    ApplyTo(m_recent, change.add, change.entry);
    m_changes.push_back(change);
}

std::vector<std::string> CProfile::RecentFiles() const {
    std::vector<std::string> paths;
    for (const SRecentFile& entry : m_recent)
        paths.push_back(entry.path);
    return paths;
}

void CProfile::AddRecentFile(const std::string& path, bool scan) {
    if (IsStorablePath(path))
        Apply({true, {path, scan}});
}

void CProfile::RemoveRecentFile(const std::string& path) {
    Apply({false, {path, false}});
}

bool CProfile::Save() {
    const std::string path = FilePath();
    ::mkdir(ConfigFolder().c_str(), 0700);
    ::mkdir(OrganisationFolder().c_str(), 0700);
    const CProfileLock lock(path + ".lock");
    if (!lock.Locked())
        return false;
    const SFile file = ReadFile(path);
    if (file.state == ERead::Refused) {
        SayNotUsed(path, file.why);
        return false;
    }
    // Another window may have written since this one read: its entries stay,
    // and this window's changes go on top of them.
    std::vector<SRecentFile> recent = Parse(file.text).recent;
    for (const SChange& change : m_changes)
        ApplyTo(recent, change.add, change.entry);
    const std::string text =
        Rewritten(file.text, recent, SettingsLines(m_nPreviewPages, m_treemapSet, m_layoutSet));
    if (file.state == ERead::Missing || text != file.text) {
        if (!ReplaceFile(path, text, file.mode))
            return false;
    }
    m_recent = std::move(recent);
    m_changes.clear();
    return true;
}

bool CProfile::RemoveProfile() {
    const std::string path = FilePath();
    // Removed without being opened: whatever stands there cannot hang this.
    const bool removed = ::unlink(path.c_str()) == 0 || errno == ENOENT;
    ::unlink((path + ".lock").c_str());
    // rmdir removes the organisation's folder only when it is empty, so other
    // programs' profiles in it stay.
    ::rmdir(OrganisationFolder().c_str());
    return removed;
}
