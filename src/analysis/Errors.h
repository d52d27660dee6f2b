#pragma once

#include <stdexcept>

// Raised where a caller hands over an argument that the operation cannot work
// with at all (an empty path to normalise). It carries the system's own
// description of the invalid-argument code so that whoever reports it shows the
// text users know.
class CInvalidArgException : public std::invalid_argument {
  public:
    CInvalidArgException() : std::invalid_argument("The parameter is incorrect.") {}
};
