// Result codes of the XML document service and their meanings.
#include "persistence/forms/xml/xml_error.h"

#include <utility>

#include "base/fixed_text.h"
#include "platform/files/text_file.h"

namespace rurizuvod {

namespace {

// The high half that marks a code as carrying a system error number in its low 16 bits;
// XmlCodeFromSystemError builds codes with it and XmlErrorMeaning tests for it.
constexpr uint32_t kSystemFacility = 0x80070000;

struct KnownCode {
  uint32_t code;
  const char* meaning;
};

// Searched before the system-facility test, so these fixed texts are what these codes get.
constexpr KnownCode kKnownCodes[] = {
    {kXmlInvalidPointer, "Invalid pointer"},
    {kXmlUnspecifiedFailure, "Unspecified error"},
    {kXmlNotImplemented, "Not implemented"},
    {kXmlResourceNotFound, "The system cannot locate the resource specified."},
    {kXmlObjectNotFound, "The system cannot locate the object specified."},
    {kXmlDownloadFailure, "The download has failed."},
    {kXmlConnectionTimeout, "The operation timed out."},
};

}  // namespace

uint32_t XmlCodeFromSystemError(int code) {
  // Zero and negative numbers give 0; only the low 16 bits are kept, so errno 2 gives 0x80070002.
  if (code <= 0) return 0;
  return kSystemFacility | (static_cast<uint32_t>(code) & 0xFFFF);
}

std::string XmlErrorMeaning(uint32_t code) {
  for (const KnownCode& known : kKnownCodes) {
    if (known.code == code) return known.meaning;
  }
  // A system-facility code that is not in the table gets the platform's text for its low 16 bits.
  if ((code & 0xFFFF0000) == kSystemFacility) return SystemErrorText(static_cast<int>(code & 0xFFFF));
  FixedText<32> unknown;
  unknown.Format("Unknown error 0x%08X", code);
  return std::string(unknown.view());
}

// The base is built first, from a copy of description, so what() keeps the text even though
// description is then moved into description_.
XmlError::XmlError(uint32_t code, std::string source, std::string description)
    : std::runtime_error(description),
      code_(code),
      source_(std::move(source)),
      description_(std::move(description)) {}

}  // namespace rurizuvod
