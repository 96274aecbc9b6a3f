// The outcome of an operation that can fail: a code and a reason, cheap to
// hand back when all went well (an OK status holds no text).
//
// Contract: a default status is OK; the reason of an OK status is empty.
// Callers test ok() or code() and pass message() on to whoever reports it;
// the status never prints anything itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rurizuvod {

class Status {
 public:
  enum class Code : uint8_t {
    kOk,
    kNotFound,         // nothing is at the place named
    kCorruption,       // something is there that could not be read as it should
    kNotSupported,     // the form or object does not do this
    kInvalidArgument,  // the request itself is wrong (a bad path, a bad address)
    kIOError,          // the system refused a read, a write or a connection
    kTableFull,        // the in-memory table has no room for the next token
    kOutOfMemory,
  };

  Status() = default;

  static Status Ok() { return Status(); }
  static Status NotFound(std::string_view message) { return Status(Code::kNotFound, message); }
  static Status Corruption(std::string_view message) { return Status(Code::kCorruption, message); }
  static Status NotSupported(std::string_view message) { return Status(Code::kNotSupported, message); }
  static Status InvalidArgument(std::string_view message) { return Status(Code::kInvalidArgument, message); }
  static Status IOError(std::string_view message) { return Status(Code::kIOError, message); }
  static Status TableFull(std::string_view message) { return Status(Code::kTableFull, message); }
  static Status OutOfMemory(std::string_view message) { return Status(Code::kOutOfMemory, message); }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }

  // "OK", or the code's name, ": " and the reason ("IO error: disk full").
  std::string ToString() const;

 private:
  Status(Code code, std::string_view message) : code_(code), message_(message) {}

  Code code_ = Code::kOk;
  std::string message_;
};

}  // namespace rurizuvod
