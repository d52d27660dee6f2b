#pragma once

// Handing an entry to the desktop: its default application, or the file
// manager showing it. Paths are exact bytes; what the desktop is given is
// built from those bytes, never from text that could lose some.

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>
#include <vector>

// The file URL of an absolute path: "file://" then every byte that is not
// unreserved or '/' percent-encoded ("%FF" for a byte that is no UTF-8).
QByteArray FileUrl(const std::string& path);

class IDesktopLauncher {
  public:
    virtual ~IDesktopLauncher() = default;
    // Opens path (absolute) with the desktop's default application. Returns
    // "" once it was handed on, or the failure's text.
    virtual std::string Open(const std::string& path) = 0;
    // Shows path (absolute) selected in the file manager; where no file
    // manager answers, opens its folder with the default application.
    // Returns "" or the failure's text.
    virtual std::string ShowInFileManager(const std::string& path) = 0;
};

// The freedesktop.org ways: xdg-open for Open, the FileManager1 D-Bus
// interface (ShowItems) for ShowInFileManager, with xdg-open on the
// containing folder when that interface is not on the session bus or does
// not answer within a few seconds.
class CDesktopLauncher : public IDesktopLauncher {
  public:
    // Starts executable with arguments (no shell, nothing added); 0 or errno.
    using TStart =
        std::function<int(const std::string& executable, const std::vector<std::string>& arguments)>;
    // Asks the file manager to show the item of the file URL; true when it
    // answered without an error.
    using TShowItems = std::function<bool(const QByteArray& url)>;

    // The desktop's own: xdg-open as found on PATH, the session bus.
    CDesktopLauncher();
    // For tests. xdgOpen: the program to start, "" when there is none.
    CDesktopLauncher(TStart start, TShowItems showItems, std::string xdgOpen);

    std::string Open(const std::string& path) override;
    std::string ShowInFileManager(const std::string& path) override;

  private:
    std::string StartXdgOpen(const std::string& path, const std::string& shown);

    TStart m_fnStart;
    TShowItems m_fnShowItems;
    std::string m_strXdgOpen;
};
