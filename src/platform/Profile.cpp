#include "platform/Profile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

#include <algorithm>
#include <memory>

namespace {

const char* const kOrganisation = "Local AppWizard-Generated Applications";
const char* const kApplication = "tavrin";
const char* const kRecentGroup = "Recent File List";
const char* const kSettingsGroup = "Settings";
const char* const kPreviewPages = "PreviewPages";

std::unique_ptr<QSettings> OpenSettings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, kOrganisation,
                                       kApplication);
}

QString RecentKey(int index) {
    return QStringLiteral("File%1").arg(index + 1);
}

bool IsStorablePath(const std::string& path) {
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string::npos;
}

// A path is stored as percent-encoded ASCII text ("/tmp/caf%E9"), not as a
// byte array: Qt's reader quietly turns a stray non-ASCII byte inside a
// stored byte array into '?', which would give back a path nobody stored,
// while damage to ASCII text shows and is refused. A plain ASCII path written
// by hand reads as itself.
QString StoredText(const std::string& path) {
    return QString::fromLatin1(
        QByteArray(path.data(), static_cast<qsizetype>(path.size())).toPercentEncoding("/"));
}

// The path a stored value stands for, or an empty string when it stands for
// none: the value must be one text of printable ASCII that decodes to an
// absolute path without NUL.
std::string PathOf(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) {
        return {};
    }
    const QString text = value.toString();
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e) {
            return {};
        }
    }
    const std::string path = QByteArray::fromPercentEncoding(text.toLatin1()).toStdString();
    return IsStorablePath(path) ? path : std::string();
}

} // namespace

CProfile::CProfile() {
    Load();
}

void CProfile::Load() {
    auto settings = OpenSettings();
    settings->beginGroup(kRecentGroup);
    for (int i = 0; i < kRecentCount; ++i) {
        const std::string path = PathOf(settings->value(RecentKey(i)));
        if (!path.empty() && std::find(m_recent.begin(), m_recent.end(), path) == m_recent.end()) {
            m_recent.push_back(path);
        }
    }
    settings->endGroup();

    bool isNumber = false;
    const int pages =
        settings->value(QStringLiteral("%1/%2").arg(kSettingsGroup, kPreviewPages)).toInt(&isNumber);
    m_nPreviewPages = isNumber && pages > 0 ? pages : 0;
}

void CProfile::AddRecentFile(const std::string& path) {
    if (!IsStorablePath(path)) {
        return;
    }
    RemoveRecentFile(path);
    m_recent.insert(m_recent.begin(), path);
    if (m_recent.size() > kRecentCount) {
        m_recent.resize(kRecentCount);
    }
}

void CProfile::RemoveRecentFile(const std::string& path) {
    m_recent.erase(std::remove(m_recent.begin(), m_recent.end(), path), m_recent.end());
}

bool CProfile::Save() const {
    auto settings = OpenSettings();
    settings->beginGroup(kRecentGroup);
    for (int i = 0; i < kRecentCount; ++i) {
        if (i < static_cast<int>(m_recent.size())) {
            const std::string& path = m_recent[static_cast<std::size_t>(i)];
            settings->setValue(RecentKey(i), StoredText(path));
        } else {
            settings->remove(RecentKey(i));
        }
    }
    settings->endGroup();
    if (m_nPreviewPages != 0) {
        settings->setValue(QStringLiteral("%1/%2").arg(kSettingsGroup, kPreviewPages), m_nPreviewPages);
    }
    settings->sync();
    return settings->status() == QSettings::NoError;
}

bool CProfile::RemoveProfile() {
    auto settings = OpenSettings();
    const QString file = settings->fileName();
    settings->clear();
    settings->sync();
    settings.reset();
    if (QFile::exists(file) && !QFile::remove(file)) {
        return false;
    }
    // rmdir removes the organisation's folder only when it is empty, so other
    // programs' profiles in it stay.
    QDir().rmdir(QFileInfo(file).absolutePath());
    return true;
}
