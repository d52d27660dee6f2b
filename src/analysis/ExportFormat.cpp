/*
 * Builds ncdu JSON export text by appending to a caller's string: a header, then one object per
 * entry, every name going through the same escaping routine. The header ends with a comma and a
 * newline so that the walked folder's array can follow; the callers open and close the folder
 * arrays themselves. Each entry writer leaves out the fields its flags mark as not applying.
 */
#include "analysis/ExportFormat.h"

namespace {

// Writes ,"key":value with a leading comma, which works because every object starts with its name.
void AppendNumber(std::string& out, std::string_view key, std::uint64_t value) {
    out += ",\"";
    out += key;
    out += "\":";
    out += std::to_string(value);
}

} // namespace

void AppendExportHeader(std::string& out, std::string_view version, std::int64_t timestamp,
                        std::int32_t clusterSize) {
    out += "[1,2,{\"progname\":\"tavrin\",\"progver\":";
    // The version goes through the name escaping, so quotes in it cannot break the JSON.
    AppendExportName(out, version);
    out += ",\"timestamp\":";
    out += std::to_string(timestamp);
    // A cluster size of 0, the default, leaves the field out.
    if (clusterSize > 0) {
        out += ",\"cluster_size\":";
        out += std::to_string(clusterSize);
    }
    out += "},\n";
}

void AppendExportName(std::string& out, std::string_view name) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : name) {
        // The range test uses the unsigned byte: with a signed char, bytes above 0x7F would be
        // negative and fall under the < 0x20 test.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void AppendExportInfo(std::string& out, const SExportInfo& info) {
    out += "{\"name\":";
    AppendExportName(out, info.name);
    if (info.hasLength)
        AppendNumber(out, "asize", info.length);
    // dsize is written even when it is 0; 8 blocks give 4096.
    AppendNumber(out, "dsize", info.blocks * 512);
    if (info.writeDevice)
        AppendNumber(out, "dev", info.device);
    if (info.hardLinks) {
        AppendNumber(out, "ino", info.inode);
        out += ",\"hlnkc\":true";
        AppendNumber(out, "nlink", info.links);
    }
    if (info.readError)
        out += ",\"read_error\":true";
    if (info.notRegular)
        out += ",\"notreg\":true";
    if (info.hasOwner) {
        AppendNumber(out, "uid", info.uid);
        AppendNumber(out, "gid", info.gid);
    }
    // A mode of 0 means none is known, so the field is left out.
    if (info.mode != 0)
        AppendNumber(out, "mode", info.mode);
    if (info.hasModified) {
        out += ",\"mtime\":";
        out += std::to_string(info.modified);
    }
    out += '}';
}

void AppendExportUnreadable(std::string& out, std::string_view name) {
    out += "{\"name\":";
    AppendExportName(out, name);
    out += ",\"read_error\":true}";
}

void AppendExportMountPoint(std::string& out, std::string_view name) {
    out += "{\"name\":";
    AppendExportName(out, name);
    out += ",\"excluded\":\"otherfs\"}";
}
