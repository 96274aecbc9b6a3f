// Writes a message with one score header, "X-QV-Bayesian: <value>", put in:
// the way a host that passes the message on (the pipe filter) stamps it.
//
// Every header line of that name (matched without regard to letter case,
// blanks before the colon allowed), with its continuation lines, is left out
// (so is a line that starts with the name and more than 1,024 blanks and no
// colon yet), and the new line goes after the
// last header line: directly before the empty line that ends the header
// block, or at the end when there is no empty line. A line counts as the
// empty line when it begins with CR or LF, as in the engine's own stamping.
// The new line ends like the message's first line (CR LF or LF; LF when the
// message has no line end); every other byte passes through unchanged. The
// copy holds a few blocks of 64 KiB at most, however long a line is.
#pragma once

#include <string_view>

namespace rurizuvod::hostkit {

struct CopyOutcome {
  int readError = 0;   // errno of a failed read of `input`
  int writeError = 0;  // errno of a failed write to `output`
  bool ok() const { return readError == 0 && writeError == 0; }
};

CopyOutcome WriteStampedMessage(int input, int output, std::string_view headerValue);

// Copies `input` to `output` unchanged.
CopyOutcome WriteMessageUnchanged(int input, int output);

}  // namespace rurizuvod::hostkit
