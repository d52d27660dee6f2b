#pragma once

#include <cstdint>

// The layout of the records getdents64 fills; glibc only declares it for its
// own readdir. A record is d_reclen bytes long; d_name runs on past the
// declared array, NUL-terminated.
struct SLinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};
