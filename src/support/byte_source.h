// Where a protocol reader takes its bytes from: a socket in use, a buffer in tests and fuzzing.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "support/io_error.h"
#include "support/result.h"

namespace tavrin {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Exactly `n` bytes into `out`, or an error (an early end of stream among them).
  virtual Result<void, IoError> read_exact(char* out, std::size_t n) = 0;
};

// The error for a stream that ends before the bytes a reader needs.
inline IoError early_end_of_stream() { return IoError::msg("fin de flux prématurée"); }

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  // The bytes are not copied: a temporary would be gone before the first read.
  explicit MemorySource(std::string&&) = delete;
  Result<void, IoError> read_exact(char* out, std::size_t n) override {
    if (n > bytes_.size() - pos_) {
      pos_ = bytes_.size();
      return fail(early_end_of_stream());
    }
    if (n) std::memcpy(out, bytes_.data() + pos_, n);
    pos_ += n;
    return {};
  }
  std::size_t consumed() const { return pos_; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

}  // namespace tavrin
