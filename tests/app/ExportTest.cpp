/*
 * Tests the export that `tavrin --export` writes, in two ways: by running the built program in a
 * forked child, or by calling RunExportCommand in this process with temporary FILE streams. Each
 * export is read back through a strict JSON reader and compared field by field with lstat of the
 * tree that SetUp builds under "d". The tests cover the header, every entry's fields, mount
 * points, a round trip through ncdu, command errors, replacing an earlier file, the depth limit,
 * signals, failed writes and unreadable entries. Most checks either count the entries CheckFolder
 * returns or ask that the output folder holds no file besides the target.
 */
#include "FileSizeLimit.h"
#include "TavrinCommand.h"
#include "TempTree.h"
#include "analysis/NcduReader.h"
#include "app/ExportCommand.h"
#include "resources/Version.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// A JSON value as the export holds them. Strings keep their bytes as they
// are (the export writes bytes that are not UTF-8 unchanged); numbers keep
// their text, so that no integer loses a digit.
struct SJson {
    // Only the fields matching kind are filled: boolean for Bool, text for Number and String,
    // items for Array, members for Object; a null keeps every field at its default.
    enum class EKind { Null, Bool, Number, String, Array, Object } kind = EKind::Null;
    bool boolean = false;
    std::string text; // a number's digits, a string's bytes
    std::vector<SJson> items;
    // Members are held in a std::map, so a repeated key shows up as a failed emplace. At throws
    // std::out_of_range for a missing key, which gtest reports as an exception in the test.
    std::map<std::string, SJson> members;

    bool Has(const std::string& key) const { return members.count(key) != 0; }
    const SJson& At(const std::string& key) const { return members.at(key); }
    // Unsigned and Signed parse text with stoull and stoll; on a value that is not a number text
    // is empty, and std::invalid_argument is thrown.
    std::uint64_t Unsigned() const { return std::stoull(text); }
    std::int64_t Signed() const { return std::stoll(text); }
};

// Just enough of JSON to read an export back, strictly: anything else
// (a stray comma, an unknown escape, a raw control byte, trailing text)
// fails the parse.
class CJsonReader {
  public:
    explicit CJsonReader(std::string text) : m_text(std::move(text)) {}

    // Reads one value, then allows only whitespace after it. When the value itself fails, value is
    // left untouched; when only trailing text fails, value has already been assigned but false is
    // returned.
    bool Parse(SJson& value, std::string& error) {
        try {
            value = Value();
            Space();
            if (m_pos != m_text.size())
                Fail("text after the value");
            return true;
        } catch (const std::runtime_error& failure) {
            error = failure.what();
            return false;
        }
    }

  private:
    // Always throws, so callers need no return after it; the message names m_pos, the byte the
    // reader had reached.
    [[noreturn]] void Fail(const std::string& what) {
        throw std::runtime_error(what + " at byte " + std::to_string(m_pos));
    }
    void Space() {
        while (m_pos < m_text.size() && std::strchr(" \t\r\n", m_text[m_pos]) != nullptr)
            ++m_pos;
    }
    // Skips whitespace and fails at the end, so every caller gets a real byte. The byte is not
    // consumed; callers advance m_pos themselves.
    char Peek() {
        Space();
        if (m_pos >= m_text.size())
            Fail("unexpected end");
        return m_text[m_pos];
    }
    // Compares at m_pos exactly, without skipping whitespace first; callers that allow space
    // before the word call Space or Peek beforehand.
    void Expect(const std::string& word) {
        if (m_text.compare(m_pos, word.size(), word) != 0)
            Fail("expected " + word);
        m_pos += word.size();
    }
    // Reads from the opening quote to the closing one. Bytes of 0x80 and above are copied
    // unchanged, which is how names that are not UTF-8 survive, while a raw byte below 0x20 fails
    // the parse.
    std::string String() {
        Expect("\"");
        std::string out;
        for (;;) {
            if (m_pos >= m_text.size())
                Fail("unterminated string");
            const char c = m_text[m_pos++];
            if (c == '"')
                return out;
            if (static_cast<unsigned char>(c) < 0x20)
                Fail("raw control byte in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            // When the text ends right after the backslash, e is '\0' and the escape fails as a
            // bad one.
            const char e = m_pos < m_text.size() ? m_text[m_pos++] : '\0';
            // simple and meaning run in parallel: the escape letter's index in simple picks the
            // byte in meaning. For example, 'n' sits at index 5, which gives '\n'.
            const std::string simple = "\"\\/bfnrt";
            const std::string meaning = "\"\\/\b\f\n\r\t";
            if (const auto at = simple.find(e); at != std::string::npos && e != '\0') {
                out += meaning[at];
            } else if (e == 'u' && m_pos + 4 <= m_text.size()) {
                const unsigned code = static_cast<unsigned>(std::stoul(m_text.substr(m_pos, 4), nullptr, 16));
                m_pos += 4;
                if (code >= 0x80)
                    Fail("the export escapes only control bytes");
                out += static_cast<char>(code);
            } else {
                Fail("bad escape");
            }
        }
    }
    // Dispatches on the first byte that is not whitespace. A container that closes at once is
    // returned empty. Otherwise each item or member must be followed by ',' or the closing byte,
    // so after a trailing comma the next Value sees the closing byte and fails as an unexpected
    // byte.
    SJson Value() {
        SJson value;
        const char c = Peek();
        if (c == '[' || c == '{') {
            const bool array = c == '[';
            value.kind = array ? SJson::EKind::Array : SJson::EKind::Object;
            ++m_pos;
            if (Peek() == (array ? ']' : '}')) {
                ++m_pos;
                return value;
            }
            for (;;) {
                if (array) {
                    value.items.push_back(Value());
                } else {
                    // String's Expect does not skip whitespace, so the space before a key is
                    // skipped here.
                    Space();
                    const std::string key = String();
                    if (Peek() != ':')
                        Fail("expected :");
                    ++m_pos;
                    // A key given twice fails the whole parse rather than keeping one of the
                    // values.
                    if (!value.members.emplace(key, Value()).second)
                        Fail("key given twice: " + key);
                }
                const char next = Peek();
                ++m_pos;
                if (next == (array ? ']' : '}'))
                    return value;
                if (next != ',')
                    Fail("expected , or end");
            }
        }
        if (c == '"') {
            value.kind = SJson::EKind::String;
            value.text = String();
        } else if (c == 't' || c == 'f') {
            value.kind = SJson::EKind::Bool;
            value.boolean = c == 't';
            Expect(c == 't' ? "true" : "false");
        } else if (c == 'n') {
            // kind stays Null, its default.
            Expect("null");
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            // Takes the first byte ('-' or a digit) and then only digits, so the text is an
            // integer as written. A '.' or an exponent after it is left unread and fails at the
            // caller.
            value.kind = SJson::EKind::Number;
            const std::size_t start = m_pos++;
            while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
                ++m_pos;
            value.text = m_text.substr(start, m_pos - start);
        } else {
            Fail("unexpected byte");
        }
        return value;
    }

    // m_pos only moves forward and is the index of the next unread byte.
    std::string m_text;
    std::size_t m_pos = 0;
};

// Returns the file's bytes unchanged; a file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A status of -1 means the child did not exit normally or could not be started.
struct SRun {
    int status = -1;
    std::string err;
};

// Starts the built program with arguments; its standard output goes to out
// (a descriptor, or /dev/null when -1), its standard error to err.
pid_t StartTavrin(const std::vector<std::string>& arguments, int out, int err) {
    // The command is built before the fork, so the child only redirects and execs. A child whose
    // redirection fails exits with 125.
    CTavrinCommand command(arguments);
    const pid_t child = ::fork();
    if (child == 0) {
        // /dev/null is opened in the child only when out is -1, so the parent holds no extra
        // descriptor.
        const int sink = out >= 0 ? out : ::open("/dev/null", O_WRONLY);
        if (sink < 0 || ::dup2(sink, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(125);
        command.Exec();
    }
    return child;
}

// Runs the built program with arguments; its standard output goes to out
// (a descriptor, or /dev/null when -1), its standard error is read back.
SRun RunTavrin(const std::vector<std::string>& arguments, int out = -1) {
    // mkstemp fills in the XXXXXX of errName in place, so errName then names the file that is read
    // back.
    char errName[] = "/tmp/tavrin-export-err-XXXXXX";
    const int err = ::mkstemp(errName);
    if (err < 0) {
        ADD_FAILURE() << "mkstemp: " << std::strerror(errno);
        return {};
    }
    SRun run;
    const pid_t child = StartTavrin(arguments, out, err);
    int status = 0;
    // The status is set only for a normal exit. A fork failure (child -1) or a death by signal
    // leaves -1 and adds a failure.
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    else
        ADD_FAILURE() << "tavrin did not exit normally";
    ::close(err);
    // The file is read by name, so the child's write offset on the shared descriptor does not
    // matter.
    run.err = ReadFile(errName);
    ::unlink(errName);
    return run;
}

// Reads an export; fails the test when it is not JSON or not of the format.
SJson ReadExport(const std::string& text) {
    // When the document is not a four-item array, an empty SJson is returned, so callers assert
    // four items before indexing them.
    SJson document;
    std::string error;
    CJsonReader reader(text);
    EXPECT_TRUE(reader.Parse(document, error)) << error;
    EXPECT_EQ(document.kind, SJson::EKind::Array);
    if (document.items.size() != 4) {
        ADD_FAILURE() << "an export is [major, minor, header, tree]";
        return {};
    }
    return document;
}

// Odd names every export must carry through: JSON's own specials, control
// bytes, and bytes that are not UTF-8.
const std::vector<std::string> kOddNames = {"tab\there", "new\nline",   "quote\"d",          "back\\slash",
                                            "esc\x1b",   "bad\xff\xfe", "\xc3\xa9t\xc3\xa9", "del\x7f"};

// SetUp builds "d" with two folders, files of known lengths, a hard-linked pair (d/linked and
// d/sub/linked2, each with nlink 2), a symbolic link to five, a fifo, one file per odd name, and a
// chain of 45 folders.
class ExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_tree.Folder("d");
        m_tree.Folder("d/empty");
        m_tree.Folder("d/sub");
        WriteBytes("d/five", 5);
        WriteBytes("d/sub/data", 70000);
        m_tree.File("d/zero", 0);
        m_tree.File("d/sparse", 10'000'000);
        WriteBytes("d/linked", 3000);
        ASSERT_EQ(::link(m_tree.Path("d/linked").c_str(), m_tree.Path("d/sub/linked2").c_str()), 0);
        m_tree.Link("d/link", "five");
        m_tree.Fifo("d/fifo");
        for (const std::string& name : kOddNames)
            WriteBytes("d/" + name, name.size());
        // Deeper than the folders the walk holds open at once.
        m_tree.DeepChain("d", 45, "n", 1234);
        // Gives five a fixed modification time in seconds, which CheckInfo compares through mtime.
        m_tree.Modified("d/five", 1141722301);
    }

    // Each odd name's file holds as many 'x' bytes as its name has.
    void WriteBytes(const std::string& relative, std::size_t length) {
        std::ofstream(m_tree.Path(relative), std::ios::binary) << std::string(length, 'x');
    }

    // Checks one exported folder (an array) against the folder at path,
    // entry by entry, and its sub-folders the same way. Returns the entries
    // seen at any depth.
    int CheckFolder(const SJson& folder, const std::string& path, const struct stat* parent) {
        // Works depth first. entries starts at 1 for the folder itself, and each sub-folder adds
        // its own count. For example, d/sub returns 3: sub, data and linked2.
        SCOPED_TRACE(path);
        EXPECT_EQ(folder.kind, SJson::EKind::Array);
        if (folder.items.empty() || folder.items[0].kind != SJson::EKind::Object) {
            ADD_FAILURE() << "a folder's array begins with its own information";
            return 0;
        }
        struct stat own {};
        EXPECT_EQ(::lstat(path.c_str(), &own), 0);
        CheckInfo(folder.items[0], own, parent);
        EXPECT_FALSE(folder.items[0].Has("read_error"));
        std::set<std::string> names;
        int entries = 1;
        for (std::size_t i = 1; i < folder.items.size(); ++i) {
            const SJson& item = folder.items[i];
            // A sub-folder is an array whose item 0 carries its name and fields; a plain entry is
            // the object itself.
            const SJson& info = item.kind == SJson::EKind::Array ? item.items.at(0) : item;
            const std::string name = info.At("name").text;
            // The set both catches a name written twice and is compared with the directory listing
            // below.
            EXPECT_TRUE(names.insert(name).second) << "written twice: " << name;
            const std::string entryPath = path + "/" + name;
            if (item.kind == SJson::EKind::Array) {
                entries += CheckFolder(item, entryPath, &own);
                continue;
            }
            SCOPED_TRACE(entryPath);
            struct stat status {};
            EXPECT_EQ(::lstat(entryPath.c_str(), &status), 0);
            EXPECT_FALSE(S_ISDIR(status.st_mode)) << "a folder is written as an array";
            CheckInfo(info, status, &own);
            ++entries;
        }
        // Every entry of the folder is there, and nothing else.
        std::set<std::string> onDisk;
        // The unique_ptr closes the directory on every path. If opendir fails, onDisk stays empty
        // and the comparison below fails unless the export listed nothing either.
        if (const std::unique_ptr<DIR, int (*)(DIR*)> dir{::opendir(path.c_str()), ::closedir}; dir) {
            while (const dirent* entry = ::readdir(dir.get())) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    onDisk.insert(name);
            }
        }
        // Equal sets mean no entry is missing and none was added.
        EXPECT_EQ(names, onDisk);
        return entries;
    }

    // dsize is st_blocks times 512 because st_blocks counts 512-byte units; for example, 8 blocks
    // give 4096.
    static void CheckInfo(const SJson& info, const struct stat& status, const struct stat* parent) {
        EXPECT_EQ(info.At("asize").Unsigned(), static_cast<std::uint64_t>(status.st_size));
        EXPECT_EQ(info.At("dsize").Unsigned(), static_cast<std::uint64_t>(status.st_blocks) * 512);
        EXPECT_EQ(info.At("uid").Unsigned(), status.st_uid);
        EXPECT_EQ(info.At("gid").Unsigned(), status.st_gid);
        EXPECT_EQ(info.At("mode").Unsigned(), status.st_mode);
        EXPECT_EQ(info.At("mtime").Signed(), status.st_mtim.tv_sec);
        const bool folder = S_ISDIR(status.st_mode);
        // notreg is present exactly for entries that are neither folders nor regular files, which
        // here are the symbolic link and the fifo.
        EXPECT_EQ(info.Has("notreg"), !folder && !S_ISREG(status.st_mode));
        if (info.Has("notreg")) {
            EXPECT_TRUE(info.At("notreg").boolean);
        }
        // The hard-link fields appear only for non-folders with nlink above 1, which here is the
        // linked pair. A folder's nlink is not taken as hard links.
        const bool hardLinks = !folder && status.st_nlink > 1;
        EXPECT_EQ(info.Has("hlnkc"), hardLinks);
        EXPECT_EQ(info.Has("ino"), hardLinks);
        EXPECT_EQ(info.Has("nlink"), hardLinks);
        if (hardLinks) {
            EXPECT_EQ(info.At("ino").Unsigned(), status.st_ino);
            EXPECT_EQ(info.At("nlink").Unsigned(), status.st_nlink);
        }
        // dev is expected only on a folder that is the root (parent null) or that sits on a
        // different device than its parent.
        const bool device = parent == nullptr || parent->st_dev != status.st_dev;
        EXPECT_EQ(info.Has("dev"), device && folder);
        if (info.Has("dev")) {
            EXPECT_EQ(info.At("dev").Unsigned(), status.st_dev);
        }
        // No entry of the fixture is excluded; the mount-point test checks excluded on its own.
        EXPECT_FALSE(info.Has("excluded"));
    }

    CTempTree m_tree;
};

TEST_F(ExportTest, EveryEntryIsWrittenFieldByField) {
    const std::string file = m_tree.Path("export.json");
    // before and after bracket the run, so the header's timestamp must fall between them.
    const std::int64_t before = std::time(nullptr);
    const SRun run = RunTavrin({"--export", file, m_tree.Path("d")});
    const std::int64_t after = std::time(nullptr);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string text = ReadFile(file);
    // The export ends with a newline.
    EXPECT_EQ(text.back(), '\n');
    // Made as any new file is: readable and writable for all, less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat made {};
    ASSERT_EQ(::stat(file.c_str(), &made), 0);
    // For example, a umask of 022 gives 0644.
    EXPECT_EQ(made.st_mode & 07777, 0666 & ~mask);
    const SJson document = ReadExport(text);
    ASSERT_EQ(document.items.size(), 4u);
    // The format's major and minor versions, compared as the text of the numbers.
    EXPECT_EQ(document.items[0].text, "1");
    EXPECT_EQ(document.items[1].text, "2");
    const SJson& header = document.items[2];
    EXPECT_EQ(header.At("progname").text, "tavrin");
    EXPECT_EQ(header.At("progver").text, kTavrinVersion);
    EXPECT_GE(header.At("timestamp").Signed(), before);
    EXPECT_LE(header.At("timestamp").Signed(), after);
    const SJson& root = document.items[3];
    ASSERT_FALSE(root.items.empty());
    // The root's name is the folder's full path, not its last component.
    EXPECT_EQ(root.items[0].At("name").text, m_tree.Path("d"));
    // The fixture: d, empty, sub, its two files, the files of d, the odd
    // names, and the chain of 45 folders with its leaf.
    const int expected = 3 + 2 + 6 + static_cast<int>(kOddNames.size()) + 45 + 1;
    // kOddNames holds 8 names, so the count is 3 + 2 + 6 + 8 + 45 + 1 = 65.
    EXPECT_EQ(CheckFolder(root, m_tree.Path("d"), nullptr), expected);
}

TEST_F(ExportTest, StandardOutputAndRelativePathsGiveTheSameExport) {
    const std::string file = m_tree.Path("out.json");
    // The descriptor is close-on-exec, but the copy that dup2 makes as the child's standard output
    // is not, so the export still reaches the file.
    const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    // "-" sends the export to standard output; the ".." in the folder is resolved, so the root is
    // named d/sub.
    const SRun run = RunTavrin({"--export", "-", m_tree.Path("d/sub/../sub")}, out);
    ::close(out);
    ASSERT_EQ(run.status, 0) << run.err;
    const SJson document = ReadExport(ReadFile(file));
    ASSERT_EQ(document.items.size(), 4u);
    EXPECT_EQ(document.items[3].items.at(0).At("name").text, m_tree.Path("d/sub"));
    // 3 counts sub, data and linked2.
    EXPECT_EQ(CheckFolder(document.items[3], m_tree.Path("d/sub"), nullptr), 3);
}

TEST_F(ExportTest, MountPointsAreExcludedAndNotWalked) {
    m_tree.Folder("d/mnt");
    // Mounting needs privileges the run may lack, so the test is skipped rather than failed.
    if (!m_tree.MountTmpfs("d/mnt"))
        GTEST_SKIP() << "no mount allowed here";
    m_tree.File("d/mnt/inside", 100);
    const std::string file = m_tree.Path("export.json");
    ASSERT_EQ(RunTavrin({"--export", file, m_tree.Path("d")}).status, 0);
    const SJson document = ReadExport(ReadFile(file));
    ASSERT_EQ(document.items.size(), 4u);
    int found = 0;
    for (const SJson& item : document.items[3].items) {
        if (item.kind == SJson::EKind::Object && item.At("name").text == "mnt") {
            ++found;
            // The mount point carries only name and excluded.
            EXPECT_EQ(item.members.size(), 2u) << "a mount point is never looked at";
            EXPECT_EQ(item.At("excluded").text, "otherfs");
        }
    }
    EXPECT_EQ(found, 1);
}

// ncdu itself reads the export and writes it again: the names (bytes that
// are not UTF-8 included) and the sizes come back the same.
TEST_F(ExportTest, NcduReadsTheExportBack) {
    if (::access("/usr/bin/ncdu", X_OK) != 0)
        GTEST_SKIP() << "ncdu is not installed";
    const std::string file = m_tree.Path("export.json");
    ASSERT_EQ(RunTavrin({"--export", file, m_tree.Path("d")}).status, 0);
    const std::string again = m_tree.Path("again.json");
    // Both paths are put in single quotes for the shell; stderr is merged into the pipe so that
    // ncdu's complaints appear in the failure message.
    const std::string command = "ncdu -f '" + file + "' -o '" + again + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        said += buffer;
    // pclose gives 0 only when ncdu exited with status 0.
    ASSERT_EQ(::pclose(pipe), 0) << said;

    // Every entry as path -> asize/dsize, and the totals.
    struct SSums {
        // Keys are paths built from the root name down. A missing asize or dsize counts as 0, so
        // an entry without sizes still matches between the two exports.
        std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> sizes;
        std::uint64_t asize = 0;
        std::uint64_t dsize = 0;
        void Add(const SJson& item, const std::string& above) {
            const bool folder = item.kind == SJson::EKind::Array;
            const SJson& info = folder ? item.items.at(0) : item;
            const std::string path = above + "/" + info.At("name").text;
            const std::uint64_t a = info.Has("asize") ? info.At("asize").Unsigned() : 0;
            const std::uint64_t d = info.Has("dsize") ? info.At("dsize").Unsigned() : 0;
            sizes[path] = {a, d};
            asize += a;
            dsize += d;
            for (std::size_t i = 1; folder && i < item.items.size(); ++i)
                Add(item.items[i], path);
        }
    };
    SSums ours;
    SSums theirs;
    const SJson mine = ReadExport(ReadFile(file));
    const SJson back = ReadExport(ReadFile(again));
    ASSERT_EQ(mine.items.size(), 4u);
    ASSERT_EQ(back.items.size(), 4u);
    ours.Add(mine.items[3], "");
    theirs.Add(back.items[3], "");
    EXPECT_EQ(ours.sizes, theirs.sizes);
    EXPECT_EQ(ours.asize, theirs.asize);
    EXPECT_EQ(ours.dsize, theirs.dsize);
    // More than 60 entries (the fixture has 65) shows that the whole tree was compared, not an
    // empty one.
    EXPECT_GT(ours.sizes.size(), 60u);
}

// Failures of the file or of the walk end with status 1, wrong arguments with status 2, and every
// message starts with "tavrin: ".
TEST_F(ExportTest, AFileThatCannotBeWrittenIsAClearError) {
    const std::string target = m_tree.Path("target");
    WriteBytes("target", 10);
    m_tree.Link("link.json", "target");
    m_tree.Fifo("fifo.json");
    struct SCase {
        std::vector<std::string> arguments;
        int status;
        std::string said;
    };
    const std::string tree = m_tree.Path("d");
    const std::vector<SCase> cases = {
        {{"--export", m_tree.Path("link.json"), tree}, 1, "is a symbolic link"},
        {{"--export", m_tree.Path("fifo.json"), tree}, 1, "not a regular file"},
        {{"--export", m_tree.Path("d"), tree}, 1, "Is a directory"},
        {{"--export", m_tree.Path("none/x.json"), tree}, 1, "No such file or directory"},
        {{"--export", m_tree.Path("x.json"), m_tree.Path("none")}, 1, "cannot read"},
        {{"--export", m_tree.Path("x.json"), m_tree.Path("d/five")}, 1, "Not a directory"},
        {{"--export", m_tree.Path("x.json")}, 2, "needs a file and a folder"},
        {{"--export", m_tree.Path("x.json"), ""}, 2, "needs a folder"},
    };
    for (const SCase& c : cases) {
        // The trace names the last argument, which for the two argument errors is the file or the
        // empty folder.
        SCOPED_TRACE(c.arguments.back());
        const SRun run = RunTavrin(c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find("tavrin: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    // Nothing was written through the link, nor made where the walk failed.
    EXPECT_EQ(ReadFile(target), std::string(10, 'x'));
    // No x.json shows that the failed walks created no file.
    EXPECT_NE(::access(m_tree.Path("x.json").c_str(), F_OK), 0);
    struct stat status {};
    ASSERT_EQ(::lstat(m_tree.Path("link.json").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST_F(ExportTest, AnExistingFileIsReplaced) {
    const std::string file = m_tree.Path("export.json");
    // A 5 MB earlier file is replaced by a far smaller export; any old bytes left after it would
    // make ReadExport fail as trailing text.
    WriteBytes("export.json", 5'000'000);
    ASSERT_EQ(RunTavrin({"--export", file, m_tree.Path("d/sub")}).status, 0);
    EXPECT_EQ(ReadExport(ReadFile(file)).items.size(), 4u);
}

// An export that fails half way leaves the file it was to replace as it
// was, mode and all, and nothing of its own beside it; one that succeeds
// replaces it keeping its mode.
TEST_F(ExportTest, AFailedExportKeepsTheEarlierFile) {
    m_tree.Folder("out");
    const std::string file = m_tree.Path("out/export.json");
    WriteBytes("out/export.json", 10);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const auto names = [&] { return Names(m_tree.Path("out")); };
    // Returns 0 when the file cannot be stat'ed, so a missing file also fails the mode checks.
    const auto mode = [&] {
        struct stat status {};
        return ::stat(file.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    };
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    {
        // The limit holds only within this block, so the second export below runs without it.
        const CFileSizeLimit limit(2000);
        ASSERT_TRUE(limit.IsSet());
        // The arguments are the file, the root, "/", the two streams and, in the depth test, an
        // optional depth limit; the return value is the exit status.
        EXPECT_EQ(RunExportCommand(file, m_tree.Path("d"), "/", out, err), 1);
    }
    const std::string said = ReadStream(err);
    EXPECT_NE(said.find("tavrin: cannot write the export to '" + file + "': File too large"),
              std::string::npos)
        << said;
    EXPECT_EQ(ReadFile(file), std::string(10, 'x'));
    EXPECT_EQ(mode(), 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"export.json"});

    // A successful replacement keeps the earlier file's mode 0640 rather than taking the umask's.
    EXPECT_EQ(RunExportCommand(file, m_tree.Path("d/sub"), "/", out, err), 0);
    EXPECT_EQ(ReadExport(ReadFile(file)).items.size(), 4u);
    EXPECT_EQ(mode(), 0640u);
    EXPECT_EQ(names(), std::vector<std::string>{"export.json"});
    std::fclose(out);
    std::fclose(err);
}

// A tree nested deeper than an import reads is refused with the depth
// named, and the earlier file stays as it was; one at the limit is written.
TEST_F(ExportTest, ATreeDeeperThanTheImportReadsIsRefused) {
    // The static_assert ties the depth argument below to kMaxScanDepth's type.
    static_assert(std::is_same_v<decltype(kMaxScanDepth), const std::size_t>);
    for (const char* folder : {"deep", "deep/a", "deep/a/b", "deep/a/b/c"})
        m_tree.Folder(folder);
    m_tree.Folder("out");
    const std::string file = m_tree.Path("out/export.json");
    WriteBytes("out/export.json", 10);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    // Counting the root as one level, deep/a/b/c is four levels deep, so a limit of 3 refuses it
    // and a limit of 4, further down, writes it.
    EXPECT_EQ(RunExportCommand(file, m_tree.Path("deep"), "/", out, err, 3), 1);
    const std::string said = ReadStream(err);
    EXPECT_NE(
        said.find("tavrin: cannot export '" + m_tree.Path("deep") +
                  "': its folders nest more than 3 levels deep, deeper than an import reads; the file is "
                  "left as it was"),
        std::string::npos)
        << said;
    EXPECT_EQ(ReadFile(file), std::string(10, 'x'));
    EXPECT_EQ(Names(m_tree.Path("out")), std::vector<std::string>{"export.json"});

    // Standard output cannot be taken back: nothing is written to it, not
    // even the pieces before the deepest folder (more than one here).
    const std::string longName(120, 'f');
    for (int i = 0; i < 2500; ++i)
        m_tree.File("deep/" + longName + std::to_string(i), 0);
    EXPECT_EQ(RunExportCommand("-", m_tree.Path("deep"), "/", out, err, 3), 1);
    EXPECT_EQ(ReadStream(out), "");
    EXPECT_NE(ReadStream(err).find("deeper than an import reads; nothing was written"), std::string::npos);

    EXPECT_EQ(RunExportCommand(file, m_tree.Path("deep"), "/", out, err, 4), 0) << ReadStream(err);
    EXPECT_EQ(ReadExport(ReadFile(file)).items.size(), 4u);
    std::fclose(out);
    std::fclose(err);
}

// Waits at most a few seconds for child to end; -1 (the child killed) when
// it does not, else its waitpid status.
int WaitBriefly(pid_t child) {
    // 1000 tries 10 ms apart give at most about ten seconds.
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            return status;
        ::usleep(10'000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
}

// Ctrl-C, a kill or a closed terminal while the walk runs: the program ends
// as the signal would, FILE is as it was and nothing is left beside it.
TEST_F(ExportTest, ASignalDuringTheWalkKeepsTheEarlierFile) {
    // Enough that the walk is still going when the signal comes.
    m_tree.Folder("d/wide");
    // 100 folders of 200 files each, 20000 files in all.
    for (int folder = 0; folder < 100; ++folder) {
        const std::string name = "d/wide/f" + std::to_string(folder);
        m_tree.Folder(name);
        for (int file = 0; file < 200; ++file)
            m_tree.File(name + "/" + std::to_string(file), file);
    }
    m_tree.Folder("out");
    const std::string file = m_tree.Path("out/export.json");
    WriteBytes("out/export.json", 10);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        int status = 0;
        // A walk that ended before the signal came is tried again.
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int err = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
            const pid_t child = StartTavrin({"--export", file, m_tree.Path("d")}, -1, err);
            ::close(err);
            ASSERT_GT(child, 0);
            // The new file is made beside FILE before the walk starts.
            for (int i = 0; i < 5000 && Names(m_tree.Path("out")).size() < 2; ++i)
                ::usleep(200);
            ::kill(child, signal);
            status = WaitBriefly(child);
            ASSERT_NE(status, -1) << "the signal did not stop the export";
            if (!WIFEXITED(status))
                break;
            WriteBytes("out/export.json", 10);
        }
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(ReadFile(file), std::string(10, 'x'));
        EXPECT_EQ(Names(m_tree.Path("out")), std::vector<std::string>{"export.json"});
    }
}

// A reader that takes nothing holds the export in a write; a signal still
// ends it at once.
TEST_F(ExportTest, ASignalStopsAWriteThatWaits) {
    const std::string longName(200, 'w');
    m_tree.Folder("d/many");
    for (int i = 0; i < 2000; ++i)
        m_tree.File("d/many/" + longName + std::to_string(i), 0);
    int ends[2];
    // The write end reaches the child through dup2; close-on-exec keeps the parent's own copies
    // out of the program.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const int err = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t child = StartTavrin({"--export", "-", m_tree.Path("d")}, ends[1], err);
    ::close(err);
    ::close(ends[1]);
    ASSERT_GT(child, 0);
    // Until the pipe is full: the export then waits in its write.
    const int capacity = ::fcntl(ends[0], F_GETPIPE_SZ);
    int held = 0;
    for (int i = 0; i < 2000 && held < capacity; ++i) {
        ::usleep(5000);
        ASSERT_EQ(::ioctl(ends[0], FIONREAD, &held), 0);
    }
    EXPECT_EQ(held, capacity);
    ::kill(child, SIGTERM);
    const int status = WaitBriefly(child);
    ::close(ends[0]);
    ASSERT_NE(status, -1) << "the export went on waiting";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

TEST_F(ExportTest, AFailedWriteIsAnErrorAndLeavesNoPartialFile) {
    // A full device, a reader that went away.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    SRun run = RunTavrin({"--export", "-", m_tree.Path("d")}, full);
    ::close(full);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;

    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    run = RunTavrin({"--export", "-", m_tree.Path("d")}, ends[1]);
    ::close(ends[1]);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Broken pipe"), std::string::npos) << run.err;

    // A filesystem too small for the export: the partial file goes.
    m_tree.Folder("small");
    if (!m_tree.MountTmpfs("small"))
        GTEST_SKIP() << "no mount allowed here";
    // 6000 files with names of over 200 bytes give an export larger than the small mount takes.
    m_tree.Folder("d/many");
    const std::string longName(200, 'm');
    for (int i = 0; i < 6000; ++i)
        m_tree.File("d/many/" + longName + std::to_string(i), 0);
    const std::string file = m_tree.Path("small/export.json");
    run = RunTavrin({"--export", file, m_tree.Path("d")});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    EXPECT_NE(::access(file.c_str(), F_OK), 0) << "the partial file is removed";
}

// Run without the rights to search "locked" or open "shut": the entries of
// the one and the other itself are marked, and standard error counts them.
int ExportUnreadable(const std::string& root) {
    // Run as a child through RunUnprivileged; 0 means every check passed, and 10 to 14 name the
    // first failed step, as spelled out in the test below.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (!out || !err)
        return 10;
    const int status = RunExportCommand("-", root, "/", out, err);
    const std::string text = ReadStream(out);
    const std::string said = ReadStream(err);
    std::fclose(out);
    std::fclose(err);
    if (status != 0)
        return 11;
    // Four marked entries: the three files of locked and the folder shut itself.
    if (said != "tavrin: 4 entries below could not be read in full; the export marks them read_error\n")
        return 12;
    SJson document;
    std::string error;
    if (!CJsonReader(text).Parse(document, error) || document.items.size() != 4)
        return 13;
    int marked = 0;
    for (const SJson& item : document.items[3].items) {
        if (item.kind != SJson::EKind::Array)
            continue;
        const SJson& info = item.items.at(0);
        const std::string name = info.At("name").text;
        // shut cannot be opened, so its array holds only its own information, with read_error and
        // its sizes.
        if (name == "shut" && item.items.size() == 1 && info.Has("read_error") && info.Has("asize"))
            ++marked;
        // locked's names can be listed but not searched, so locked itself is unmarked, and each of
        // its three files carries only a name and read_error.
        if (name == "locked" && !info.Has("read_error") && item.items.size() == 4) {
            for (std::size_t i = 1; i < 4; ++i)
                marked += item.items[i].members.size() == 2 && item.items[i].Has("read_error") ? 1 : 0;
        }
    }
    return marked == 4 ? 0 : 14;
}

// Mode bits do not stop a privileged user, so the export runs unprivileged in a child.
TEST(ExportMarksTest, WhatCannotBeReadIsMarkedReadError) {
    CTempTree tree;
    tree.Folder("locked");
    for (const char* name : {"a", "b", "c"})
        tree.File(std::string("locked/") + name, 10);
    // 0444 gives read without search: the names can be listed but the entries cannot be lstat'ed.
    tree.Mode("locked", 0444);
    tree.Folder("shut");
    tree.File("shut/inside", 10);
    // Mode 0 keeps the folder from being opened at all.
    tree.Mode("shut", 0);
    EXPECT_EQ(RunUnprivileged(tree.Root(), ExportUnreadable), 0)
        << "11: status; 12: standard error; 13: not an export; 14: the marks; 126/-1: the child could not "
           "run";
}

} // namespace
