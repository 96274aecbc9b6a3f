// The XML document service on pugixml (parsing, XPath, serialisation) with
// libcurl for addresses.
#include "persistence/forms/xml/xml_document.h"

#include <cerrno>
#include <new>
#include <pugixml.hpp>

#include "config/event_report.h"
#include "config/filter_settings.h"
#include "config/registry_read.h"
#include "persistence/forms/xml/xml_error.h"
#include "platform/files/file_replacement.h"
#include "platform/files/text_file.h"
#include "platform/files/whole_file.h"
#include "platform/output/console.h"

namespace rurizuvod {

namespace {

// Every XmlError raised in this file carries this as its source, and PrintXmlErrorReport prints it
// on its "Source =" line.
constexpr const char* kSource = "XML document service";

// Standard parsing (character references, CDATA, attribute and line-end
// normalisation) plus the document type node, kept only so that a document
// carrying one can be refused.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_doctype;

[[noreturn]] void Raise(uint32_t code, std::string description) {
  throw XmlError(code, kSource, std::move(description));
}

// Any byte 0x80 or above passes, so the bytes of a UTF-8 multibyte name are accepted without being
// decoded.
bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// "E" passes, "1E" fails on its first byte, and an empty name fails at once. The error is raised
// before anything is added to the tree.
void CheckName(std::string_view name) {
  bool valid = !name.empty() && IsNameStart(static_cast<unsigned char>(name[0]));
  for (std::size_t i = 1; valid && i < name.size(); ++i) {
    valid = IsNameChar(static_cast<unsigned char>(name[i]));
  }
  if (!valid) Raise(kXmlUnspecifiedFailure, "A node name is empty or holds a character names may not hold.");
}

// Line and character (both from 1) of a byte offset into the parsed text.
void PositionOf(const std::string& bytes, std::ptrdiff_t offset, int32_t* line, int32_t* linepos) {
  // The offset is clamped to the text, so an out-of-range parser offset still yields a position.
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

// Streams the serialised tree into the file replacement.
class ReplacementXmlWriter : public pugi::xml_writer {
 public:
  explicit ReplacementXmlWriter(FileReplacement* out) : out_(out) {}
  // Each chunk the serialiser hands over goes straight to the replacement file; nothing is
  // buffered here.
  void write(const void* data, std::size_t size) override {
    out_->Write(std::string_view(static_cast<const char*>(data), size));
  }

 private:
  FileReplacement* out_;
};

// Node handles are the parser's own node pointers, passed through opaquely.
pugi::xml_node TreeNode(XmlNodeData* handle) {
  // A null handle becomes an empty node, which the methods below turn into kXmlInvalidPointer.
  return pugi::xml_node(reinterpret_cast<pugi::xml_node_struct*>(handle));
}

XmlNodeData* Handle(pugi::xml_node node) { return reinterpret_cast<XmlNodeData*>(node.internal_object()); }

// The service result code of a failed fetch.
uint32_t XmlCodeFromFetchError(FetchError error) {
  // kNone and kNoTransport have no specific code and fall through to kXmlUnspecifiedFailure.
  switch (error) {
    case FetchError::kNotAnAddress:
    case FetchError::kUnreachable:
      return kXmlResourceNotFound;
    case FetchError::kTimedOut:
      return kXmlConnectionTimeout;
    case FetchError::kHttpStatus:
      return kXmlObjectNotFound;
    case FetchError::kTooLarge:
    case FetchError::kTransferFailed:
      return kXmlDownloadFailure;
    case FetchError::kNone:
    case FetchError::kNoTransport:
      break;
  }
  return kXmlUnspecifiedFailure;
}

}  // namespace

// Wraps the pugixml document, so the header names only Tree and the node handles.
struct XmlDocument::Tree {
  pugi::xml_document document;
};

XmlDocument::XmlDocument() : tree_(std::make_unique<Tree>()) {}

XmlDocument::~XmlDocument() = default;

XmlNode XmlDocument::AsNode() const { return XmlNode(Handle(tree_->document)); }

// A text or CDATA node gives its own value. Any other node gives all text and CDATA below it
// joined in document order, so <E>ab<i>c</i>d</E> gives "abcd".
std::string XmlNode::Text() const {
  const pugi::xml_node node = TreeNode(node_);
  if (node.empty()) Raise(kXmlInvalidPointer, "");
  if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) return node.value();
  std::string text;
  // Depth-first walk below the node, in document order.
  pugi::xml_node at = node.first_child();
  while (at) {
    if (at.type() == pugi::node_pcdata || at.type() == pugi::node_cdata) text += at.value();
    if (at.first_child()) {
      at = at.first_child();
      continue;
    }
    while (at != node && !at.next_sibling()) at = at.parent();
    if (at == node) break;
    at = at.next_sibling();
  }
  return text;
}

// A missing attribute gives nullptr, which AttributeNumber reads as 0. A found value points into
// the tree and lives as long as the document's tree.
const char* XmlNode::Attribute(const char* name) const {
  const pugi::xml_node node = TreeNode(node_);
  if (node.empty() || name == nullptr) Raise(kXmlInvalidPointer, "");
  pugi::xml_attribute attribute = node.attribute(name);
  return attribute ? attribute.value() : nullptr;
}

// An index out of range gives an empty node rather than raising.
XmlNode XmlNodeList::Item(int32_t index) const {
  if (index < 0 || index >= Length()) return XmlNode();
  return XmlNode(nodes_[static_cast<std::size_t>(index)]);
}

// Setting a name a second time replaces its value but keeps its first place, so attributes are
// written in the order of their first setting.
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

// The parent is checked first: it must be non-empty, belong to this document, and be an element or
// the document itself, and a document may take only one root. Only then is anything appended. A
// refusal from pugixml while building is raised as std::bad_alloc.
XmlNode XmlDocument::AppendChild(XmlNode parentHandle, const XmlNewElement& element) {
  const pugi::xml_document& document = tree_->document;
  pugi::xml_node parent = TreeNode(parentHandle.node_);
  if (parent.empty()) Raise(kXmlInvalidPointer, "");
  if (parent.root() != document)
    Raise(kXmlUnspecifiedFailure, "The parent node belongs to another document.");
  const pugi::xml_node_type type = parent.type();
  if (type != pugi::node_element && type != pugi::node_document) {
    Raise(kXmlUnspecifiedFailure, "This node cannot have children.");
  }
  if (type == pugi::node_document && document.document_element()) {
    Raise(kXmlUnspecifiedFailure, "A document takes only one root element.");
  }
  pugi::xml_node child = parent.append_child(pugi::node_element);
  if (!child || !child.set_name(element.name_.c_str())) throw std::bad_alloc();
  for (const auto& [name, value] : element.attributes_) {
    if (!child.append_attribute(name.c_str()).set_value(value.c_str())) throw std::bad_alloc();
  }
  // Empty text adds no text child, so the element is written as an empty tag and Text() later
  // gives "".
  if (!element.text_.empty()) {
    if (!child.append_child(pugi::node_pcdata).set_value(element.text_.c_str())) throw std::bad_alloc();
  }
  return XmlNode(Handle(child));
}

XmlNode XmlDocument::DocumentElement() const { return XmlNode(Handle(tree_->document.document_element())); }

// Gives the first match in document order, or an empty node when nothing matches, which callers
// test with !node. An XPath syntax error becomes kXmlUnspecifiedFailure.
XmlNode XmlDocument::SelectSingleNode(const char* path) const {
  if (path == nullptr) Raise(kXmlInvalidPointer, "");
  try {
    return XmlNode(Handle(tree_->document.select_node(path).node()));
  } catch (const pugi::xpath_exception& error) {
    Raise(kXmlUnspecifiedFailure, error.what());
  }
}

XmlNodeList XmlDocument::SelectNodes(const char* path) const {
  if (path == nullptr) Raise(kXmlInvalidPointer, "");
  try {
    pugi::xpath_node_set nodes = tree_->document.select_nodes(path);
    nodes.sort();  // document order, whatever order the evaluation produced
    std::vector<XmlNodeData*> handles;
    handles.reserve(nodes.size());
    for (const pugi::xpath_node& node : nodes) handles.push_back(Handle(node.node()));
    return XmlNodeList(std::move(handles));
  } catch (const pugi::xpath_exception& error) {
    Raise(kXmlUnspecifiedFailure, error.what());
  }
}

// Empties the tree and records the failure for ParseError(). It returns false so that a caller can
// end with `return Refuse(...)`.
bool XmlDocument::Refuse(uint32_t code, int32_t line, int32_t linepos, std::string reason) {
  tree_->document.reset();
  parseError_.errorCode = code;
  parseError_.line = line;
  parseError_.linepos = linepos;
  parseError_.reason = std::move(reason);
  return false;
}

// The tree and the parse error are reset first, so ParseError() describes this call only.
// Addresses are fetched and files are read under the same byte cap. Other errno values are turned
// into service codes, which MarkUnreadFile compares with those for ENOENT and ENOTDIR.
bool XmlDocument::Load(const char* location) {
  if (location == nullptr) Raise(kXmlInvalidPointer, "");
  tree_->document.reset();
  parseError_ = XmlParseError();
  std::string bytes;
  if (IsHttpAddress(location)) {
    FetchFailure failure;
    if (!FetchUrl(location, fetchLimits_, &bytes, &failure)) {
      return Refuse(XmlCodeFromFetchError(failure.error), 0, 0, std::move(failure.reason));
    }
  } else if (int error = ReadWholeFile(location, fetchLimits_.maxBytes, &bytes); error != 0) {
    // A file over the cap is refused as an address over the cap is.
    if (error == EFBIG) return Refuse(kXmlDownloadFailure, 0, 0, TooLargeReason(fetchLimits_.maxBytes));
    return Refuse(XmlCodeFromSystemError(error), 0, 0, SystemErrorText(error));
  }
  return Parse(bytes);
}

bool XmlDocument::Parse(const std::string& bytes) {
  pugi::xml_document& document = tree_->document;
  int32_t line = 0;
  int32_t linepos = 0;
  // encoding_auto lets pugixml detect the encoding from a byte order mark or the declaration.
  pugi::xml_parse_result result =
      document.load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto);
  if (!result) {
    // Running out of memory leaves as an exception instead of a parse error.
    if (result.status == pugi::status_out_of_memory) throw std::bad_alloc();
    PositionOf(bytes, result.offset, &line, &linepos);
    return Refuse(kXmlUnspecifiedFailure, line, linepos, result.description());
  }
  // Only top-level nodes are searched, since a document type declaration can only appear there.
  for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_doctype) {
      // The node's offset is that of its value; report the "<!" that opens it.
      std::ptrdiff_t start = node.offset_debug();
      if (start > 0 && static_cast<std::size_t>(start) <= bytes.size()) {
        std::size_t open = bytes.rfind('<', static_cast<std::size_t>(start));
        if (open != std::string::npos) start = static_cast<std::ptrdiff_t>(open);
      }
      PositionOf(bytes, start, &line, &linepos);
      return Refuse(kXmlUnspecifiedFailure, line, linepos, "A document type declaration is not accepted.");
    }
  }
  return true;
}

void XmlDocument::Save(const char* path) const {
  if (path == nullptr) Raise(kXmlInvalidPointer, "");
  if (IsHttpAddress(path)) Raise(kXmlNotImplemented, "A document cannot be saved to an address.");
  FileReplacement file;
  if (int error = file.Begin(path)) Raise(XmlCodeFromSystemError(error), "The document could not be saved.");
  ReplacementXmlWriter writer(&file);
  // The tree is written with no indentation and as UTF-8, and the line feed below ends the file.
  tree_->document.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
  file.Write("\n");
  if (int error = file.Commit()) Raise(XmlCodeFromSystemError(error), "The document could not be saved.");
}

// Only the first character counts: "4.0" gives 4, "6" gives 6, and a null, empty or other text
// gives 3.
int32_t XmlVersionFromText(const char* text) {
  if (text != nullptr && text[0] == '4') return 4;
  if (text != nullptr && text[0] == '6') return 6;
  return 3;
}

int32_t XmlServiceVersion() {
  // The registry value is read once, on the first call, and the result is kept for the life of the
  // process.
  static const int32_t version = [] {
    char text[64] = {};
    ReadRegistryString(kStoreProviderKey, "XML Version", text, sizeof text);
    return XmlVersionFromText(text);
  }();
  return version;
}

// The text is formatted over whatever the message held, then reported as an event and printed.
void ReportXmlDocumentFailure(int32_t code, FixedText<kXmlMessageSize>* message) {
  message->Format("[%d] Error creating DOM instance", code);
  ReportUtilityEvent(message->c_str());
  if (!message->empty()) ConsolePrint("%s\n", message->c_str());
}

// Versions 4 and 6 get no document and leave the message untouched. Only a failed allocation is
// reported, with the code for ENOMEM.
std::shared_ptr<XmlDocument> CreateXmlDocument(FixedText<kXmlMessageSize>* message) {
  if (XmlServiceVersion() != 3) return nullptr;  // no document for versions 4 and 6
  try {
    return std::make_shared<XmlDocument>();
  } catch (const std::bad_alloc&) {
    ReportXmlDocumentFailure(static_cast<int32_t>(XmlCodeFromSystemError(ENOMEM)), message);
    return nullptr;
  }
}

}  // namespace rurizuvod
