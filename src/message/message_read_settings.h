// How the message reader treats one message. The caller fills it (from the
// filter settings or a test's choice), so reading never consults anything
// process-wide while it walks a file.
#pragma once

#include <cstdint>

namespace rurizuvod {

struct MessageReadSettings {
  // text/html parts are stripped of their tags (the "Bayesian Process HTML"
  // value 1); otherwise their text is taken as it is.
  bool stripHtml = true;
  // Every top-level header line is also kept in the source's header text,
  // for the tokenizers to take its words as well.
  bool headerTokens = false;
  // The "Bayesian Tokenizer" value: 0 the classic reading and cutting, 1 the
  // full-text tokenizer, which chooses its own header fields and always
  // strips HTML (the two fields above then do not apply). Other values read
  // as 0.
  int32_t tokenizer = 0;
};

}  // namespace rurizuvod
