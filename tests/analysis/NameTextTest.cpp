#include "analysis/NameText.h"
#include "analysis/Errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct SEscapeCase {
    std::string name;
    std::string text;
};

TEST(NameTextTest, EscapeNameShowsSpecialAndControlBytes) {
    const std::vector<SEscapeCase> cases = {
        {"plain name.txt", "plain name.txt"},
        {"", ""},
        {"a\\b", "a\\\\b"},
        {"a\tb", "a\\tb"},
        {"line\n", "line\\n"},
        {"\x01", "\\x01"},
        {"\x1F", "\\x1F"},
        {"\r", "\\x0D"},
        {"\x1B[31m", "\\x1B[31m"},
        {"del\x7F", "del\\x7F"},
        {"nul\0end"s, "nul\\x00end"},
        {"~ !\"#'", "~ !\"#'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeName(c.name), c.text) << "name: " << c.text;
}

TEST(NameTextTest, EscapeNameKeepsValidUtf8) {
    const std::vector<std::string> names = {
        "caf\xC3\xA9",              // é
        "\xE6\x97\xA5\xE6\x9C\xAC", // 日本
        "\xF0\x9F\x98\x80",         // an emoji, four bytes
        "\xC2\xA0",                 // U+00A0, the first two-byte form past the C1 controls
        "\xDF\xBF",                 // U+07FF
        "\xD8\x9B",                 // U+061B, beside the Arabic letter mark
        "\xE2\x80\x8D",             // U+200D, beside the marks
        "\xE2\x80\xA7",             // U+2027, just below the line separator
        "\xE2\x80\xAF",             // U+202F, just above the overrides
        "\xE2\x81\xA5",             // U+2065, just below the isolates
        "\xE2\x81\xAA",             // U+206A, just above them
        "\xE0\xA0\x80",             // U+0800, the lowest three-byte form
        "\xED\x9F\xBF",             // U+D7FF, just below the surrogates
        "\xEE\x80\x80",             // U+E000, just above them
        "\xEF\xBF\xBF",             // U+FFFF
        "\xF0\x90\x80\x80",         // U+10000, the lowest four-byte form
        "\xF4\x8F\xBF\xBF",         // U+10FFFF, the highest code point
    };
    for (const auto& name : names)
        EXPECT_EQ(EscapeName(name), name);
}

TEST(NameTextTest, EscapeNameShowsEachByteOfInvalidUtf8) {
    const std::vector<SEscapeCase> cases = {
        {"\xFF", "\\xFF"},
        {"a\xFE"
         "b",
         "a\\xFEb"},
        {"\x80", "\\x80"}, // a continuation byte alone
        {"\xC3", "\\xC3"}, // cut short at the end
        {"\xE6\x97", "\\xE6\\x97"},
        {"\xE6\x97"
         "a",
         "\\xE6\\x97a"},
        {"\xC0\x80", "\\xC0\\x80"}, // overlong NUL
        {"\xC1\xBF", "\\xC1\\xBF"},
        {"\xE0\x9F\xBF", "\\xE0\\x9F\\xBF"},          // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"}, // overlong four-byte form
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},          // a surrogate
        {"\xED\xBF\xBF", "\\xED\\xBF\\xBF"},
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}, // above U+10FFFF
        {"\xF5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},
        // A bad lead byte must not swallow the valid character after it.
        {"\xE6\xE6\x97\xA5", "\\xE6\xE6\x97\xA5"},
        {"\xC3"
         "\xC3\xA9",
         "\\xC3\xC3\xA9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeName(c.name), c.text) << "expected: " << c.text;
}

// Valid characters that break lines or reverse the text around them are
// written byte by byte, like invalid bytes.
TEST(NameTextTest, EscapeNameShowsLineBreakingAndBidiCharacters) {
    const std::vector<SEscapeCase> cases = {
        {"\xC2\x80", "\\xC2\\x80"}, // U+0080, the first C1 control
        {"a\xC2\x85"
         "b",
         "a\\xC2\\x85b"},                                    // U+0085, next line
        {"\xC2\x9F", "\\xC2\\x9F"},                          // U+009F, the last C1 control
        {"\xD8\x9C", "\\xD8\\x9C"},                          // U+061C, Arabic letter mark
        {"\xE2\x80\x8E", "\\xE2\\x80\\x8E"},                 // U+200E, left-to-right mark
        {"\xE2\x80\x8F", "\\xE2\\x80\\x8F"},                 // U+200F, right-to-left mark
        {"\xE2\x80\xA8", "\\xE2\\x80\\xA8"},                 // U+2028, line separator
        {"\xE2\x80\xA9", "\\xE2\\x80\\xA9"},                 // U+2029, paragraph separator
        {"\xE2\x80\xAA", "\\xE2\\x80\\xAA"},                 // U+202A, the first embedding
        {"a\xE2\x80\xAEtxt.exe", "a\\xE2\\x80\\xAEtxt.exe"}, // U+202E, right-to-left override
        {"\xE2\x81\xA6", "\\xE2\\x81\\xA6"},                 // U+2066, the first isolate
        {"\xE2\x81\xA9", "\\xE2\\x81\\xA9"},                 // U+2069, pop directional isolate
        {"caf\xC3\xA9\xE2\x80\xAE\xC3\xA9", "caf\xC3\xA9\\xE2\\x80\\xAE\xC3\xA9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeName(c.name), c.text) << "expected: " << c.text;
    // Through JSON the escape stays an escape: no raw separator reaches a reader.
    EXPECT_EQ(JsonString(EscapeName("\xE2\x80\xA8")), "\"\\\\xE2\\\\x80\\\\xA8\"");
    // The escaped text of such a name and the name spelt with a literal
    // backslash stay apart.
    EXPECT_NE(EscapeName("\xE2\x80\xAE"), EscapeName("\\xE2\\x80\\xAE"));
}

TEST(NameTextTest, NamesThatLookAlikeStayApart) {
    EXPECT_NE(EscapeName("a\\tb"), EscapeName("a\tb"));
    EXPECT_NE(EscapeName("a\\nb"), EscapeName("a\nb"));
    EXPECT_NE(EscapeName("\\x01"), EscapeName("\x01"));
    EXPECT_NE(EscapeName("\\xFF"), EscapeName("\xFF"));
    EXPECT_NE(EscapeName("\\\\"), EscapeName("\\"));
}

// Every name of one or two bytes, and all three-byte names built from the
// bytes that matter most, must give its own text, free of control bytes so
// that a listing line or a JSON string cannot be broken by a name.
TEST(NameTextTest, EveryShortNameHasItsOwnPrintableText) {
    std::vector<std::string> names;
    for (int a = 0; a < 256; ++a) {
        names.emplace_back(1, static_cast<char>(a));
        for (int b = 0; b < 256; ++b)
            names.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
    const std::string tricky = "\\tnx0AF\t\n\x01\x7F\x80\xA9\xC3\xE6\xED\xF0\xFF";
    for (const char a : tricky)
        for (const char b : tricky)
            for (const char c : tricky)
                names.push_back({a, b, c});

    std::set<std::string> texts;
    std::set<std::string> seen;
    for (const auto& name : names) {
        if (!seen.insert(name).second)
            continue;
        const std::string text = EscapeName(name);
        for (const char ch : text) {
            const auto byte = static_cast<unsigned char>(ch);
            ASSERT_TRUE(byte >= 0x20 && byte != 0x7F) << "control byte in the text of a name";
        }
        EXPECT_TRUE(texts.insert(text).second) << "two names give " << text;
    }
}

TEST(NameTextTest, JsonStringQuotesAndEscapes) {
    const std::vector<SEscapeCase> cases = {
        {"", "\"\""},
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"tab\there", "\"tab\\u0009here\""},
        {"\n", "\"\\u000A\""},
        {"\x1F", "\"\\u001F\""},
        {"nul\0"s, "\"nul\\u0000\""},
        {"caf\xC3\xA9 \xE6\x97\xA5", "\"caf\xC3\xA9 \xE6\x97\xA5\""},
        {"/slash", "\"/slash\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonString(c.name), c.text) << "expected: " << c.text;
}

// What a listing writes for a name: escaped, then quoted.
TEST(NameTextTest, EscapedNameInJson) {
    EXPECT_EQ(JsonString(EscapeName("a\\b\t\xFF")), "\"a\\\\\\\\b\\\\t\\\\xFF\"");
}

} // namespace

// The system's text of an errno, as failures quote it, on any thread.
TEST(SystemErrorTextTest, GivesTheSystemsTextOfAnError) {
    EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(SystemErrorText(ENOSPC), "No space left on device");
    EXPECT_EQ(SystemErrorText(99999), "Unknown error 99999");
}
