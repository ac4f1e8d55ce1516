#pragma once

#include <stdexcept>

// A file that could not be converted. The message names the action, the file
// and the reason; the file itself is unchanged unless the message says so.
class EConversionError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
