// Writes the manual page with its list of keys and mouse gestures made from
// the table the window takes its keys from, so that the two cannot drift.
//   manual_keys IN OUT
// copies IN to OUT with the line ".\" keys and mouse" replaced by the list,
// one tagged paragraph per line of the keys page. Fails, writing nothing,
// when IN lacks that line or OUT cannot be written.

#include "resources/Resources.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

constexpr const char* kPlaceholder = ".\\\" keys and mouse";

// Text as roff reads it literally: backslashes and hyphens escaped, and a
// line that would start with a control character guarded.
std::string RoffText(const QString& text) {
    std::string roff;
    for (const char c : text.toStdString()) {
        if (c == '\\')
            roff += "\\e";
        else if (c == '-')
            roff += "\\-";
        else
            roff += c;
    }
    if (!roff.empty() && (roff.front() == '.' || roff.front() == '\''))
        roff.insert(0, "\\&");
    return roff;
}

std::string KeyList() {
    std::string list;
    for (const SKeyGuideLine& line : KeyGuide()) {
        list += ".TP\n.B " + RoffText(line.keys) + "\n";
        list += RoffText(line.what) + "\n";
    }
    return list;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: manual_keys IN OUT\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "manual_keys: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream page;
    std::string line;
    bool replaced = false;
    while (std::getline(in, line)) {
        if (line == kPlaceholder) {
            page << KeyList();
            replaced = true;
        } else {
            page << line << '\n';
        }
    }
    if (!replaced) {
        std::cerr << "manual_keys: " << argv[1] << " has no line '" << kPlaceholder << "'\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << page.str();
    out.close();
    if (!out) {
        std::cerr << "manual_keys: cannot write " << argv[2] << "\n";
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
