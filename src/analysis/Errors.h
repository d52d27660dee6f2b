#pragma once

#include <cstring>
#include <stdexcept>
#include <string>

// Raised where a caller hands over an argument that the operation cannot work
// with at all (an empty path to normalise). It carries the system's own
// description of the invalid-argument code so that whoever reports it shows the
// text users know.
class CInvalidArgException : public std::invalid_argument {
  public:
    CInvalidArgException() : std::invalid_argument("The parameter is incorrect.") {}
};

// The system's text of an errno value ("No such file or directory"), as
// std::strerror gives it but safe on any thread: walks, deletes and exports
// report their failures from threads of their own.
inline std::string SystemErrorText(int error) {
    char buffer[256];
    return ::strerror_r(error, buffer, sizeof buffer);
}
