// The XML form of the dictionary file: a root "ELEMENTS" holding one
// "ENTRIES" element (attributes "W" = ham total, "B" = spam total) whose "E"
// elements carry one token each ("W" = ham count, "B" = spam count, the token
// as text). Tokens of one or two bytes, and tokens holding a control
// character XML 1.0 forbids, are not written; entries whose counts add up to
// less than 3 are not read back.
#pragma once

#include <cstdint>
#include <memory>

#include "dictionary/token_dictionary.h"
#include "persistence/forms/xml/xml_document.h"
#include "persistence/forms/xml/xml_error.h"
#include "persistence/store_interface.h"

namespace rurizuvod {

// What the XML form keeps from one read to the next: the document and its
// entry list, held while a read runs. A read that fails keeps them until the
// form's next read.
struct XmlReadState {
  std::shared_ptr<XmlDocument> document;
  std::shared_ptr<XmlNodeList> entries;
};

// Writes the dictionary to its path in the XML form. Returns 0 when no
// document can be created or the document could not be saved (after printing
// why), 1 otherwise. Tokens holding a control character XML 1.0 forbids
// (a C0 control other than TAB, LF and CR) are left out without a printed
// line; their number goes to *leftOut. Such references in older files are
// still read.
int32_t WriteXmlDictionary(TokenDictionary& dictionary, int32_t* leftOut);
int32_t WriteXmlDictionary(TokenDictionary& dictionary);

// Reads the file or address named by the dictionary's path into a freshly
// reset dictionary, holding the document in `state`. Returns 1 when the
// document loaded, 0 when it did not.
int32_t ReadXmlDictionary(TokenDictionary& dictionary, XmlReadState& state);

// Loads the document from a file path or an http(s) address and returns its
// root element; on failure prints why (parse error or error report) and
// returns none. A missing document is reported as an invalid pointer.
XmlNode LoadXmlDocument(XmlDocument* document, const char* path);

// Creates "ELEMENTS" as the document's root element; none on any failure,
// silently.
XmlNode CreateXmlRoot(XmlDocument* document);

// Builds one element with up to two attributes (in that order) and a text,
// all 8-bit, and appends it as the parent's last child. An absent attribute
// name or text leaves that part out. On failure prints the error report (or
// "Unknown error!") and returns none.
XmlNode AppendXmlElement(XmlDocument* document, XmlNode parent, const char* elementName,
                         const char* firstAttribute, const char* firstValue, const char* secondAttribute,
                         const char* secondValue, const char* text);

// Prints the five-line report of an error raised by the document service.
void PrintXmlErrorReport(const XmlError& error);

}  // namespace rurizuvod
