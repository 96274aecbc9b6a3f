// How the message reader treats one message. The caller fills it (from the
// filter settings or a test's choice), so reading never consults anything
// process-wide while it walks a file.
#pragma once

namespace rurizuvod {

struct MessageReadSettings {
  // text/html parts are stripped of their tags (the "Bayesian Process HTML"
  // value 1); otherwise their text is taken as it is.
  bool stripHtml = true;
  // Every top-level header line is also kept in the source's header text,
  // for the tokenizers to take its words as well.
  bool headerTokens = false;
};

}  // namespace rurizuvod
