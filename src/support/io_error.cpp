#include "support/io_error.h"

#include <cstring>

namespace tavrin {

std::string IoError::text() const {
  if (code == 0) return message;
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* s = strerror_r(code, buf, sizeof buf);
  return std::string(s) + " (os error " + std::to_string(code) + ")";
}

}  // namespace tavrin
