// The XML document service on pugixml (parsing, XPath, serialisation) with
// libcurl for addresses.
#include "persistence/xml_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "config/filter_settings.h"
#include "config/registry_read.h"
#include "config/event_report.h"
#include "persistence/xml_error.h"
#include "platform/console.h"
#include "platform/text_file.h"

namespace rurizuvod {

namespace {

// Source name carried by every XmlError this service raises, so callers can tell which layer a
// failure came from.
constexpr const char* kSource = "XML document service";

// Standard parsing (character references, CDATA, attribute and line-end
// normalisation) plus the document type node, kept only so that a document
// carrying one can be refused.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_doctype;

// Every failure in this service leaves by throwing XmlError; nothing here returns an error code
// except Load and Parse, which record theirs in parseError_.
[[noreturn]] void Raise(uint32_t code, std::string description) {
  throw XmlError(code, kSource, std::move(description));
}

// Any byte of 0x80 or above is accepted, so multi-byte UTF-8 names pass without being decoded.
bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameChar(unsigned char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Checked before a node or attribute is made, so a bad name never reaches the tree; for example
// "2abc" is refused at its first byte, while "a-2" passes.
void CheckName(std::string_view name) {
  bool valid = !name.empty() && IsNameStart(static_cast<unsigned char>(name[0]));
  for (std::size_t i = 1; valid && i < name.size(); ++i) {
    valid = IsNameChar(static_cast<unsigned char>(name[i]));
  }
  if (!valid) Raise(kXmlUnspecifiedFailure, "A node name is empty or holds a character names may not hold.");
}

// Line and character (both from 1) of a byte offset into the parsed text.
void PositionOf(const std::string& bytes, std::ptrdiff_t offset, int32_t* line, int32_t* linepos) {
  std::size_t end = offset < 0 ? 0 : static_cast<std::size_t>(offset);
  if (end > bytes.size()) end = bytes.size();
  int32_t lines = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (bytes[i] == '\n') {
      ++lines;
      lineStart = i + 1;
    }
  }
  *line = lines;
  *linepos = static_cast<int32_t>(end - lineStart + 1);
}

// Reads a whole regular file; returns the errno value on failure, else 0.
int ReadWholeFile(const char* path, std::string* bytes) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  // Closes the descriptor on every return below, including the error returns.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info;
  if (::fstat(fd, &info) != 0) return errno;
  // A directory can be opened read-only, so it is refused here with EISDIR rather than by a later
  // read.
  if (S_ISDIR(info.st_mode)) return EISDIR;
  // The size only sizes the buffer; the loop reads until read gives 0, so a file that grows or
  // shrinks meanwhile is still read to its end.
  if (info.st_size > 0) bytes->reserve(static_cast<std::size_t>(info.st_size));
  char chunk[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      // A read interrupted by a signal is retried rather than reported.
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    bytes->append(chunk, static_cast<std::size_t>(n));
  }
}

// Streams the serialised tree into the atomic writer.
class AtomicXmlWriter : public pugi::xml_writer {
 public:
  // Does not own the file writer, which must outlive every save through this object.
  explicit AtomicXmlWriter(AtomicFileWriter* out) : out_(out) {}
  // pugixml hands over the serialised text in pieces; each goes straight to the file in the order
  // given.
  void write(const void* data, std::size_t size) override {
    out_->Write(std::string_view(static_cast<const char*>(data), size));
  }

 private:
  AtomicFileWriter* out_;
};

}  // namespace

// A null node raises kXmlInvalidPointer. A text or CDATA node gives its own value; any other node
// gives the text and CDATA of all its descendants joined in document order.
std::string XmlNode::Text() const {
  if (node_.empty()) Raise(kXmlInvalidPointer, "");
  if (node_.type() == pugi::node_pcdata || node_.type() == pugi::node_cdata) return node_.value();
  std::string text;
  // Depth-first walk below the node, in document order.
  pugi::xml_node at = node_.first_child();
  while (at) {
    if (at.type() == pugi::node_pcdata || at.type() == pugi::node_cdata) text += at.value();
    if (at.first_child()) {
      at = at.first_child();
      continue;
    }
    while (at != node_ && !at.next_sibling()) at = at.parent();
    if (at == node_) break;
    at = at.next_sibling();
  }
  return text;
}

const char* XmlNode::Attribute(const char* name) const {
  if (node_.empty() || name == nullptr) Raise(kXmlInvalidPointer, "");
  pugi::xml_attribute attribute = node_.attribute(name);
  return attribute ? attribute.value() : nullptr;
}

// An index out of range gives an empty node instead of raising.
XmlNode XmlNodeList::Item(int32_t index) const {
  if (index < 0 || index >= Length()) return XmlNode();
  return XmlNode(nodes_[static_cast<std::size_t>(index)].node());
}

// Setting an existing name again replaces its value and keeps its first position, so no element
// carries the same attribute twice.
void XmlNewElement::SetAttribute(std::string_view name, std::string_view value) {
  CheckName(name);
  for (auto& [existing, existingValue] : attributes_) {
    if (existing == name) {
      existingValue.assign(value);
      return;
    }
  }
  attributes_.emplace_back(std::string(name), std::string(value));
}

void XmlNewElement::SetText(std::string_view text) { text_.assign(text); }

XmlNewElement XmlDocument::CreateElement(std::string_view name) const {
  CheckName(name);
  return XmlNewElement(std::string(name));
}

// The element is built only after all checks pass. A failed allocation inside pugixml shows as a
// null child or a false result and becomes std::bad_alloc. An empty text adds no text node.
XmlNode XmlDocument::AppendChild(XmlNode parent, const XmlNewElement& element) {
  if (parent.node_.empty()) Raise(kXmlInvalidPointer, "");
  // root() of any node is its document node, so this catches a parent taken from another
  // XmlDocument.
  if (parent.node_.root() != document_) Raise(kXmlUnspecifiedFailure, "The parent node belongs to another document.");
  const pugi::xml_node_type type = parent.node_.type();
  if (type != pugi::node_element && type != pugi::node_document) {
    Raise(kXmlUnspecifiedFailure, "This node cannot have children.");
  }
  if (type == pugi::node_document && document_.document_element()) {
    Raise(kXmlUnspecifiedFailure, "A document takes only one root element.");
  }
  pugi::xml_node child = parent.node_.append_child(pugi::node_element);
  if (!child || !child.set_name(element.name_.c_str())) throw std::bad_alloc();
  for (const auto& [name, value] : element.attributes_) {
    if (!child.append_attribute(name.c_str()).set_value(value.c_str())) throw std::bad_alloc();
  }
  if (!element.text_.empty()) {
    if (!child.append_child(pugi::node_pcdata).set_value(element.text_.c_str())) throw std::bad_alloc();
  }
  return XmlNode(child);
}

XmlNode XmlDocument::DocumentElement() const { return XmlNode(document_.document_element()); }

// No match gives an empty XmlNode. An XPath expression that does not compile becomes an XmlError
// carrying pugixml's message.
XmlNode XmlDocument::SelectSingleNode(const char* path) const {
  if (path == nullptr) Raise(kXmlInvalidPointer, "");
  try {
    return XmlNode(document_.select_node(path).node());
  } catch (const pugi::xpath_exception& error) {
    Raise(kXmlUnspecifiedFailure, error.what());
  }
}

XmlNodeList XmlDocument::SelectNodes(const char* path) const {
  if (path == nullptr) Raise(kXmlInvalidPointer, "");
  try {
    pugi::xpath_node_set nodes = document_.select_nodes(path);
    nodes.sort();  // document order, whatever order the evaluation produced
    return XmlNodeList(std::move(nodes));
  } catch (const pugi::xpath_exception& error) {
    Raise(kXmlUnspecifiedFailure, error.what());
  }
}

// Clears the tree so no partial document survives a refusal, and returns false so callers can
// return its result directly.
bool XmlDocument::Refuse(uint32_t code, int32_t line, int32_t linepos, std::string reason) {
  document_.reset();
  parseError_.errorCode = code;
  parseError_.line = line;
  parseError_.linepos = linepos;
  parseError_.reason = std::move(reason);
  return false;
}

bool XmlDocument::Load(const char* location) {
  if (location == nullptr) Raise(kXmlInvalidPointer, "");
  document_.reset();
  parseError_ = XmlParseError();
  std::string bytes;
  if (IsHttpAddress(location)) {
    FetchFailure failure;
    if (!FetchUrl(location, fetchLimits_, &bytes, &failure)) {
      return Refuse(failure.code, 0, 0, std::move(failure.reason));
    }
  } else if (int error = ReadWholeFile(location, &bytes); error != 0) {
    return Refuse(XmlCodeFromSystemError(error), 0, 0, SystemErrorText(error));
  }
  return Parse(bytes);
}

// Running out of memory is thrown rather than recorded. Any other parse error is recorded with the
// line and position of pugixml's byte offset.
bool XmlDocument::Parse(const std::string& bytes) {
  int32_t line = 0;
  int32_t linepos = 0;
  pugi::xml_parse_result result =
      document_.load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto);
  if (!result) {
    if (result.status == pugi::status_out_of_memory) throw std::bad_alloc();
    PositionOf(bytes, result.offset, &line, &linepos);
    return Refuse(kXmlUnspecifiedFailure, line, linepos, result.description());
  }
  // Only top-level children are searched, since a document type node can stand nowhere else.
  for (pugi::xml_node node = document_.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_doctype) {
      // The node's offset is that of its value; report the "<!" that opens it.
      std::ptrdiff_t start = node.offset_debug();
      if (start > 0 && static_cast<std::size_t>(start) <= bytes.size()) {
        // rfind searches back from start, that position included, to the nearest '<'.
        std::size_t open = bytes.rfind('<', static_cast<std::size_t>(start));
        if (open != std::string::npos) start = static_cast<std::ptrdiff_t>(open);
      }
      PositionOf(bytes, start, &line, &linepos);
      return Refuse(kXmlUnspecifiedFailure, line, linepos, "A document type declaration is not accepted.");
    }
  }
  return true;
}

// Written unindented in UTF-8 with one trailing newline, through a writer that replaces the file
// only on Commit, so a failed save leaves the earlier file untouched.
void XmlDocument::Save(const char* path) const {
  if (path == nullptr) Raise(kXmlInvalidPointer, "");
  if (IsHttpAddress(path)) Raise(kXmlNotImplemented, "A document cannot be saved to an address.");
  AtomicFileWriter file;
  if (!file.Open(path, FileMode::kBinary)) {
    Raise(XmlCodeFromSystemError(file.error()), "The document could not be saved.");
  }
  AtomicXmlWriter writer(&file);
  document_.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
  file.Write("\n");
  if (!file.Commit()) Raise(XmlCodeFromSystemError(file.error()), "The document could not be saved.");
}

// Only the first character counts: "4.0" gives 4, "6" gives 6, and null or any other text gives 3.
int32_t XmlVersionFromText(const char* text) {
  if (text != nullptr && text[0] == '4') return 4;
  if (text != nullptr && text[0] == '6') return 6;
  return 3;
}

int32_t XmlServiceVersion() {
  // A function-local static, so the registry is read once per process and later changes to the
  // value are not seen.
  static const int32_t version = [] {
    char text[64] = {};
    ReadRegistryString(kStoreProviderKey, "XML Version", text, sizeof text);
    return XmlVersionFromText(text);
  }();
  return version;
}

void ReportXmlDocumentFailure(int32_t code, FixedText<kXmlMessageSize>* message) {
  message->Format("[%d] Error creating DOM instance", code);
  ReportUtilityEvent(message->c_str());
  if (!message->empty()) ConsolePrint("%s\n", message->c_str());
}

std::shared_ptr<XmlDocument> CreateXmlDocument(FixedText<kXmlMessageSize>* message) {
  // For versions 4 and 6 no document is made and nothing is reported; only the default of 3 gets
  // one.
  if (XmlServiceVersion() != 3) return nullptr;  // no document for versions 4 and 6
  try {
    return std::make_shared<XmlDocument>();
  } catch (const std::bad_alloc&) {
    // Allocation failure is reported under the result code that ENOMEM maps to.
    ReportXmlDocumentFailure(static_cast<int32_t>(XmlCodeFromSystemError(ENOMEM)), message);
    return nullptr;
  }
}

}  // namespace rurizuvod
