// The command texts of the filter library's entry points (see
// rurizuvod/filter.h): tagged fields, each value read by the engine from the
// first opening tag of its field to the first closing tag after it.
//
// Contract: a command is given only when the engine reads back exactly the
// values it was built from: each value is shorter than 1024 bytes and holds
// no NUL byte, not its own closing tag (which would cut it short) and not the
// opening tag of another field its entry point reads (which would be taken
// for that field). Otherwise none is given, and nothing may be handed to the
// engine for that value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rurizuvod::hostkit {

// FilterLoad's command: <FILENAME>dictionary</FILENAME>. An empty dictionary
// gives the empty command, with which the engine loads the registry's
// default dictionary.
std::optional<std::string> LoadCommand(std::string_view dictionary);

// FilterCommand's command that scores a message file:
// <FILENAME>message</FILENAME>, then <CMDFILE>envelope</CMDFILE> when an
// envelope file is given (the engine's automatic training reads it).
std::optional<std::string> ScoreCommand(std::string_view message, std::string_view envelope = {});

}  // namespace rurizuvod::hostkit
