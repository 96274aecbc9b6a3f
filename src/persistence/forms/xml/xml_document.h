// The XML document service: documents built, searched with XPath location
// paths, loaded from a file or an http(s) address, and saved.
//
// Contract:
// - Texts in and out of the service are UTF-8; the dictionary form converts
//   its 8-bit token texts with persistence/code_page.h.
// - Every failed operation, and every use of a missing node, throws XmlError
//   (persistence/xml_error.h). A load that fails does not throw: it returns
//   false and leaves the reason in ParseError().
// - A loaded document never has its document type declaration honoured: a
//   document that carries one is refused, so no entity is ever defined,
//   fetched or expanded.
// - Nodes and node lists are handles into their document and are valid while
//   the document lives and is not loaded again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/fixed_text.h"
#include "platform/net/url_fetch.h"

namespace rurizuvod {

// A node of the parser's tree, never defined here: nodes are opaque handles.
struct XmlNodeData;

// A handle on an element (or on a document itself) in a tree, or none.
class XmlNode {
 public:
  XmlNode() = default;
  explicit operator bool() const { return node_ != nullptr; }

  // The text content: every text below the node, in document order.
  std::string Text() const;
  // The value of the attribute `name`, or nullptr when the node has none.
  const char* Attribute(const char* name) const;

 private:
  friend class XmlDocument;
  friend class XmlNodeList;
  explicit XmlNode(XmlNodeData* node) : node_(node) {}
  XmlNodeData* node_ = nullptr;
};

// The result of SelectNodes: matching nodes in document order.
class XmlNodeList {
 public:
  XmlNodeList() = default;
  int32_t Length() const { return static_cast<int32_t>(nodes_.size()); }
  // The node at `index` (from 0), or none outside the list.
  XmlNode Item(int32_t index) const;

 private:
  friend class XmlDocument;
  explicit XmlNodeList(std::vector<XmlNodeData*> nodes) : nodes_(std::move(nodes)) {}
  std::vector<XmlNodeData*> nodes_;
};

// An element made by CreateElement that is not yet in a tree. Attributes keep
// the order they were first set in; setting one again replaces its value.
class XmlNewElement {
 public:
  void SetAttribute(std::string_view name, std::string_view value);
  void SetText(std::string_view text);

 private:
  friend class XmlDocument;
  explicit XmlNewElement(std::string name) : name_(std::move(name)) {}
  std::string name_;
  std::vector<std::pair<std::string, std::string>> attributes_;
  std::string text_;
};

// Why the last Load failed: a result code, the line and character (from 1;
// 0 when the failure is not in the text) and a reason.
struct XmlParseError {
  uint32_t errorCode = 0;
  int32_t line = 0;
  int32_t linepos = 0;
  std::string reason;
};

class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // The document as a parent node, for appending its root element.
  XmlNode AsNode() const;
  // A new element without namespace, not yet in the tree.
  XmlNewElement CreateElement(std::string_view name) const;
  // Appends `element` as the last child of `parent` (a node of this document)
  // and returns it. A document takes one root element only.
  XmlNode AppendChild(XmlNode parent, const XmlNewElement& element);
  // The root element, or none.
  XmlNode DocumentElement() const;

  // The first node, in document order, that the location path selects, or none.
  XmlNode SelectSingleNode(const char* path) const;
  XmlNodeList SelectNodes(const char* path) const;

  // Replaces the document with the one parsed from a file path or an
  // http(s) address. Returns false with ParseError() set, and the document
  // empty, when it could not be read or parsed.
  bool Load(const char* location);
  const XmlParseError& ParseError() const { return parseError_; }
  // Writes the tree to a file (UTF-8, with declaration), atomically: the
  // file is either replaced whole or left as it was.
  void Save(const char* path) const;

  // Bounds for loads from an address.
  void SetFetchLimits(const FetchLimits& limits) { fetchLimits_ = limits; }

 private:
  bool Parse(const std::string& bytes);
  bool Refuse(uint32_t code, int32_t line, int32_t linepos, std::string reason);

  struct Tree;  // the parser's document
  std::unique_ptr<Tree> tree_;
  XmlParseError parseError_;
  FetchLimits fetchLimits_;
};

inline constexpr std::size_t kXmlMessageSize = 256;

// "XML Version": '4' gives 4, '6' gives 6, anything else (also no text) 3.
int32_t XmlVersionFromText(const char* text);
// The version from the "XML Version" value under the store provider key,
// read on the first call and kept for the rest of the process.
int32_t XmlServiceVersion();

// Creates an empty document for version 3; versions 4 and 6 create none and
// report nothing. A creation that fails reports itself (see below).
std::shared_ptr<XmlDocument> CreateXmlDocument(FixedText<kXmlMessageSize>* message);

// Formats "[code] Error creating DOM instance" into *message, writes it to
// the event log and prints it, as a failed creation does.
void ReportXmlDocumentFailure(int32_t code, FixedText<kXmlMessageSize>* message);

}  // namespace rurizuvod
