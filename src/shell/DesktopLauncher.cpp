#include "shell/DesktopLauncher.h"

#include "analysis/NameText.h"
#include "platform/ProcessStarter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>

#include <cstring>

namespace {

constexpr const char* kFileManagerService = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// A file manager started by the bus for the call needs a moment; one that
// hangs must not hold the window for longer.
constexpr int kFileManagerTimeoutMs = 4000;

// A call to the bus itself, with no more than the file manager's time: the
// interface's own calls would wait for the bus's default timeout.
QDBusMessage AskBus(const QDBusConnection& bus, const char* method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                       "org.freedesktop.DBus", method);
    call.setArguments(arguments);
    return bus.call(call, QDBus::Block, kFileManagerTimeoutMs);
}

bool ShowItemsOnSessionBus(const QByteArray& url) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Registered now, or startable by the bus on the first call.
    const QString service = kFileManagerService;
    const QDBusMessage owner = AskBus(bus, "NameHasOwner", {service});
    const bool registered = owner.type() == QDBusMessage::ReplyMessage && owner.arguments().value(0).toBool();
    if (!registered) {
        const QDBusMessage names = AskBus(bus, "ListActivatableNames", {});
        if (names.type() != QDBusMessage::ReplyMessage ||
            !names.arguments().value(0).toStringList().contains(service))
            return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, kFileManagerPath, service, "ShowItems");
    // The URL is ASCII: every other byte is percent-encoded.
    call << QStringList{QString::fromLatin1(url)} << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, kFileManagerTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

int StartDetached(const std::string& executable, const std::vector<std::string>& arguments) {
    return StartProgram(executable, executable, arguments);
}

std::string FindXdgOpen() {
    const QString found = QStandardPaths::findExecutable("xdg-open");
    const QByteArray bytes = QFile::encodeName(found);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string ParentOf(const std::string& path) {
    const std::size_t end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return "/";
    const std::size_t slash = path.rfind('/', end);
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

} // namespace

QByteArray FileUrl(const std::string& path) {
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    return "file://" + bytes.toPercentEncoding("/");
}

CDesktopLauncher::CDesktopLauncher()
    : CDesktopLauncher(&StartDetached, &ShowItemsOnSessionBus, FindXdgOpen()) {}

CDesktopLauncher::CDesktopLauncher(TStart start, TShowItems showItems, std::string xdgOpen)
    : m_fnStart(std::move(start)), m_fnShowItems(std::move(showItems)), m_strXdgOpen(std::move(xdgOpen)) {}

std::string CDesktopLauncher::StartXdgOpen(const std::string& path, const std::string& shown) {
    if (m_strXdgOpen.empty())
        return "Cannot open " + EscapeName(shown) +
               ": xdg-open was not found. Install xdg-utils to open entries with their application.";
    // An absolute path: xdg-open cannot take it for one of its switches.
    if (path.empty() || path.front() != '/')
        return "Cannot open " + EscapeName(shown) + ": not an absolute path.";
    const int error = m_fnStart(m_strXdgOpen, {path});
    if (error != 0)
        return "Cannot open " + EscapeName(shown) +
               ": xdg-open could not be started: " + std::strerror(error) + ".";
    return {};
}

std::string CDesktopLauncher::Open(const std::string& path) {
    return StartXdgOpen(path, path);
}

std::string CDesktopLauncher::ShowInFileManager(const std::string& path) {
    if (path.empty() || path.front() != '/')
        return "Cannot show " + EscapeName(path) + ": not an absolute path.";
    if (m_fnShowItems && m_fnShowItems(FileUrl(path)))
        return {};
    return StartXdgOpen(ParentOf(path), path);
}
