// The reference the text dictionary's block reader is checked against: a
// plain line-by-line reader through LineReader, written for clarity, and a
// byte source whose reads fail part-way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dictionary/token_dictionary.h"
#include "persistence/forms/text/text_dictionary.h"

namespace rurizuvod::testing {

// Where the reference reader takes its lines from: ReadLine as LineReader's,
// error() the errno of a read that failed (0 when none did).
class TextLineSource {
 public:
  virtual ~TextLineSource() = default;
  virtual bool ReadLine(char* buffer, std::size_t size) = 0;
  virtual int error() const = 0;
};

// The text dictionary read line by line from `lines` into a reset
// dictionary, with the rows, totals, printed lines, flags and result
// ReadTextDictionary gives.
int32_t ReadTextDictionaryLines(TokenDictionary& dictionary, TextLineSource& lines);

// The same from the file at the dictionary's path, opened in text mode.
int32_t ReadTextDictionaryLineByLine(TokenDictionary& dictionary);

// Serves the bytes of a text in small reads, then fails every read with
// `error`.
class FailingBytes : public TextByteSource {
 public:
  FailingBytes(std::string bytes, int error) : bytes_(std::move(bytes)), error_(error) {}
  long Read(char* buffer, std::size_t size) override;
  int error() const override { return failed_ ? error_ : 0; }

 private:
  std::string bytes_;
  int error_;
  std::size_t next_ = 0;
  bool failed_ = false;
};

}  // namespace rurizuvod::testing
