#pragma once

#include <string>
#include <string_view>

// A name (any bytes) as readable, unambiguous text: backslash, tab and newline
// become "\\\\", "\\t" and "\\n"; every other control byte and every byte
// that is not part of valid UTF-8 becomes "\\xHH" (upper-case hex), and so
// does each byte of the valid characters that break lines or reorder text
// (U+0080-U+009F, U+2028-U+202E, U+2066-U+2069, U+200E, U+200F, U+061C); the
// rest stays as it is. Distinct names give distinct texts.
std::string EscapeName(std::string_view name);

// text as a JSON string literal, quotes included. text must be valid UTF-8
// (EscapeName's output always is); control characters are escaped anyway.
std::string JsonString(std::string_view text);
