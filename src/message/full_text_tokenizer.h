// The full-text tokenizer ("Bayesian Tokenizer" 1): reads the whole message
// as MIME and cuts it by the word rules of full_text_words.h, for training
// and scoring alike.
//
// Contract of ReadFullTextMessage: the file is read in text mode, up to
// kFullTextMessageBytes. The top-level header block gives tokens from the
// sender and content fields of its table only, each word with its field's
// prefix ("from:", "to:", ...), and the Subject's words both as text and
// with the prefix "subj:" (an attached message's Subject too); encoded
// words are decoded. Then every part, at any depth of multipart nesting
// (every multipart subtype, and attached messages), is read: text parts
// (and a body without a type) are decoded from base64 or quoted-printable
// (soft breaks joined), HTML (text/html, or a text that opens like HTML) is
// turned into text from its first byte (html_document_text.h), text in a
// non-Latin charset is converted to UTF-8, and the text is cut into words;
// a part of another type gives only "part:<type>" and the words of its file
// name with the prefix "file:". A part that names a charset gives
// "charset:<charset>". The first token of the stream says which kinds of
// text the message held: "body:plain", "body:html", "body:both" or
// "body:none". At most kFullTextBytes bytes of decoded text are cut per
// message, and at most kFullTextTokens tokens emitted (the kind of text
// besides). The tokens go to the source's full-text stream in order; the
// classic text fields are left empty. "Bayesian Header Tokens" and
// "Bayesian Process HTML" do not apply. Returns 0 (empty stream) when the
// file cannot be opened, else 1.
//
// The cuts add the stream's tokens to the source's list, which holds at
// most kFullTextListLimit distinct tokens, each counted at every occurrence,
// in training as in scoring (counting a token once per message missed more
// spam in cross-validation).
#pragma once

#include <cstdint>
#include <string_view>

#include "dictionary/token_dictionary.h"
#include "message/message_read_settings.h"
#include "message/message_source.h"

namespace rurizuvod {

// Raw bytes read per message (after the CR LF translation).
inline constexpr std::size_t kFullTextMessageBytes = 512 * 1024;
// Decoded text bytes cut per message, over all its parts.
inline constexpr std::size_t kFullTextBytes = 48 * 1024;
// Tokens emitted per message, and distinct tokens kept in its list.
inline constexpr int32_t kFullTextTokens = 16384;
inline constexpr int32_t kFullTextListLimit = kTokenListCapacity;

int32_t ReadFullTextMessage(MessageSource& source, const MessageReadSettings& settings);

// "Bayesian Tokenizer" 2: ReadFullTextMessage, and the words of the relay
// path of each Received field of the message's own header block (the field
// up to its last ";", the time stamp left out) with the prefix "rcvd:". The
// hosts and addresses a site's mail comes through recur from message to
// message, which a dictionary that keeps learning (online) turns into
// evidence; they change when the mail's period or site changes.
int32_t ReadFullTextRelayMessage(MessageSource& source, const MessageReadSettings& settings);

// Scoring looks a token the dictionary does not know up again under other
// spellings of its word, in the order of their steps, and takes the counts
// of the first one known; training never adds them, so the dictionary does
// not grow. Step 0 makes every ASCII capital of the word small ("FREE" and
// "Free" give "free"); step 1 makes its first letter capital and the rest
// small ("FREE" and "free" give "Free"). The word is the token after the
// prefix of a header field or the Subject ("from:Kelly" gives
// "from:kelly"); the tokens of link hosts, parts, file names, charsets,
// long words and the kind of text have none. Gives false (and leaves
// `variant` alone) when the token has no such spelling or it is the token
// itself.
inline constexpr int32_t kFullTextLookupVariants = 2;
bool FullTextLookupVariant(std::string_view token, int32_t step, TokenText& variant);

// Add the stream's tokens to the list (emptied by the caller, which gave it
// its countSide) and give how many were emitted. The two cuts are the same.
int32_t CutFullTextForScoring(MessageSource& source, TokenDictionary& dictionary);
int32_t CutFullTextForTraining(MessageSource& source, TokenDictionary& dictionary);

}  // namespace rurizuvod
