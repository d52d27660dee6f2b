#include "app/ListCommand.h"

#include "analysis/Errors.h"
#include "commands/FullPath.h"
#include "analysis/ListingRefresh.h"
#include "analysis/MemoryListControl.h"
#include "analysis/NameText.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

class CRecordedPath : public IPathBar {
  public:
    void SetCurrentPath(const std::string& path) override { m_strPath = path; }
    std::string m_strPath;
};

class CIgnoredPane : public IMessagePane {
  public:
    void SetMessageText(const std::string&) override {}
};

// Without a window a message has nobody to wait for: it goes to standard error.
class CErrorStreamMessages : public IMessageBox {
  public:
    explicit CErrorStreamMessages(std::FILE* err) : m_pErr(err) {}
    void ShowMessage(const std::string& text) override { std::fprintf(m_pErr, "%s\n", text.c_str()); }

  private:
    std::FILE* m_pErr;
};

void Write(std::FILE* out, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

void WriteText(std::FILE* out, std::vector<CMemoryListControl::SRow>& rows, const SRescanResult& result) {
    std::string line;
    for (const auto& row : rows) {
        line = EscapeName(row.texts[0]);
        for (std::size_t column = 1; column < row.texts.size(); ++column) {
            line += '\t';
            line += row.texts[column];
        }
        line += '\n';
        Write(out, line);
    }
    Write(out, EscapeName(result.summary) + "\n");
}

void WriteJson(std::FILE* out, std::vector<CMemoryListControl::SRow>& rows, const SRescanResult& result,
               const std::string& path, std::int32_t clusterSize) {
    std::unordered_map<std::string_view, TByteCount> sizes;
    sizes.reserve(result.listing.entries.size());
    for (const SFolderEntry& entry : result.listing.entries)
        sizes.emplace(result.listing.Name(entry), entry.size);

    std::string text = "{\"path\": " + JsonString(EscapeName(path));
    text += ", \"clusterSize\": " + std::to_string(clusterSize);
    text += ", \"total\": " + ToDecimal(result.total);
    text += ", \"count\": " + std::to_string(result.count);
    text += ", \"summary\": " + JsonString(EscapeName(result.summary));
    text += ", \"rows\": [";
    Write(out, text);
    bool first = true;
    for (const auto& row : rows) {
        const auto size = sizes.find(row.texts[0]);
        text = first ? "\n  " : ",\n  ";
        first = false;
        text += "{\"name\": " + JsonString(EscapeName(row.texts[0]));
        text += ", \"attr\": " + JsonString(row.texts[1]);
        text += ", \"size\": " + ToDecimal(size == sizes.end() ? 0 : size->second);
        text += ", \"sizeText\": " + JsonString(row.texts[2]);
        // The key as the list compares it: an unsigned 32-bit number.
        text += ", \"key\": " + std::to_string(static_cast<std::uint32_t>(row.param));
        text += ", \"modified\": " + JsonString(row.texts[3]) + "}";
        Write(out, text);
    }
    Write(out, rows.empty() ? "]}\n" : "\n]}\n");
}

} // namespace

int RunListCommand(const std::string& path, bool json, const std::string& currentFolder,
                   IFolderWalker& walker, const IDiskQuery& disk, std::FILE* out, std::FILE* err) {
    if (path.empty()) {
        std::fprintf(err, "%s\n", CInvalidArgException().what());
        return 2;
    }
    std::string strPath = FullPathName(path, currentFolder);
    std::int32_t clusterSize = kDefaultClusterSize;

    CMemoryListControl list;
    CRecordedPath pathBar;
    CIgnoredPane pane;
    CErrorStreamMessages messages(err);
    SRefreshServices services{walker, disk, {}, nullptr};
    SRefreshTargets targets{list, pathBar, pane, messages, nullptr};
    const SRescanResult result = Rescan(strPath, clusterSize, services, targets);

    std::vector<CMemoryListControl::SRow> rows = list.TakeRows();
    if (json)
        WriteJson(out, rows, result, strPath, clusterSize);
    else
        WriteText(out, rows, result);

    int status = 0;
    if (!result.listed) {
        std::fprintf(err, "tavrin: cannot list %s: %s\n", EscapeName(strPath).c_str(),
                     std::strerror(result.error));
        status = 1;
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(err, "tavrin: cannot write the listing: %s\n", std::strerror(errno));
        status = 1;
    }
    return status;
}
