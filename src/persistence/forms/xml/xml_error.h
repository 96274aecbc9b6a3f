// Errors raised by the XML document service: a result code in the system's
// 32-bit HRESULT layout, the code's meaning, a source and a description.
//
// Contract: every operation of the service that fails throws XmlError; the
// callers that the dictionary form names catch it and print its report. The
// code, read as an unsigned 32-bit number, prints as the familiar eight hex
// digits (80004003 for an invalid pointer).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace rurizuvod {

inline constexpr uint32_t kXmlInvalidPointer = 0x80004003;      // E_POINTER
inline constexpr uint32_t kXmlUnspecifiedFailure = 0x80004005;  // E_FAIL
inline constexpr uint32_t kXmlNotImplemented = 0x80004001;      // E_NOTIMPL
// Network failures of a load from an address (the internet facility, 0x000C).
inline constexpr uint32_t kXmlResourceNotFound = 0x800C0005;  // no connection to the server
inline constexpr uint32_t kXmlObjectNotFound = 0x800C0006;    // the server answered with an error
inline constexpr uint32_t kXmlDownloadFailure = 0x800C0008;   // the transfer broke off or was refused
inline constexpr uint32_t kXmlConnectionTimeout = 0x800C000B;

// A system error number (errno) in the system facility, as the platform
// reports file errors: 0x80070000 | code. Zero stays zero.
uint32_t XmlCodeFromSystemError(int code);

// The system's text for a code: a fixed text for the codes above, the
// system's error text for a system-facility code, else
// "Unknown error 0x%08X".
std::string XmlErrorMeaning(uint32_t code);

class XmlError : public std::runtime_error {
 public:
  XmlError(uint32_t code, std::string source, std::string description);

  uint32_t code() const { return code_; }
  std::string meaning() const { return XmlErrorMeaning(code_); }
  const std::string& source() const { return source_; }
  const std::string& description() const { return description_; }

 private:
  uint32_t code_;
  std::string source_;
  std::string description_;
};

}  // namespace rurizuvod
