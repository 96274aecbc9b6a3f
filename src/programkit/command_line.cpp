// Reading a program's command line with getopt_long.
#include "programkit/command_line.h"

#include <getopt.h>

#include <cstdio>
#include <string_view>

namespace rurizuvod::programkit {
namespace {

// getopt_long's codes: a short name is its own code, a long-only option
// gets one above every character, help and version have theirs.
constexpr int kLongOnly = 0x200;
constexpr int kHelp = 'h';
constexpr int kVersion = 0x100;
constexpr int kOperand = 1;  // "-" ordering: each operand in turn

int CodeOf(const OptionRule& rule, std::size_t index) {
  return rule.shortName != 0 ? static_cast<unsigned char>(rule.shortName)
                             : kLongOnly + static_cast<int>(index);
}

// The option as the user wrote it: "--name" (before any "=") or "-x".
std::string Written(const char* argument, int shortCode) {
  const std::string_view text(argument == nullptr ? "" : argument);
  if (text.starts_with("--")) return std::string(text.substr(0, text.find('=')));
  return std::string("-") + static_cast<char>(shortCode);
}

// A known option by the spelling the user chose: its long name when the
// argument was one (or it has no short name), else "-x".
std::string NameOf(const OptionRule& rule, const char* argument) {
  if (std::string_view(argument).starts_with("--") || rule.shortName == 0)
    return std::string("--") + rule.longName;
  return std::string("-") + rule.shortName;
}

bool IsLongNameOf(std::span<const OptionRule> rules, std::string_view written) {
  if (written == "--help" || written == "--version") return true;
  for (const OptionRule& rule : rules) {
    if (written == std::string("--") + rule.longName) return true;
  }
  return false;
}

std::string Refusal(std::span<const OptionRule> rules, const char* argument, int shortCode) {
  const std::string written = Written(argument, shortCode);
  if (written.starts_with("--") && std::string_view(argument).find('=') != std::string_view::npos &&
      IsLongNameOf(rules, written)) {
    return "option " + written + " takes no value";
  }
  return "unknown option " + written;
}

// What getopt_long is handed besides argv. "-" first: operands come back in
// turn whatever POSIXLY_CORRECT says; ":" next: a missing value is told
// apart from an unknown option.
struct GetoptTables {
  std::string shortNames = "-:h";
  std::vector<option> longOptions;
};

GetoptTables TablesFor(std::span<const OptionRule> rules) {
  GetoptTables tables;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const OptionRule& rule = rules[i];
    if (rule.shortName != 0) {
      tables.shortNames += rule.shortName;
      if (rule.takesValue) tables.shortNames += ':';
    }
    tables.longOptions.push_back(
        {rule.longName, rule.takesValue ? required_argument : no_argument, nullptr, CodeOf(rule, i)});
  }
  tables.longOptions.push_back({"help", no_argument, nullptr, kHelp});
  tables.longOptions.push_back({"version", no_argument, nullptr, kVersion});
  tables.longOptions.push_back({nullptr, 0, nullptr, 0});
  return tables;
}

// Records on `line` what one getopt_long answer means.
void Take(std::span<const OptionRule> rules, int code, const char* argument, CommandLine* line) {
  switch (code) {
    case kOperand:
      line->operands.emplace_back(optarg);
      return;
    case '?':
      line->error = Refusal(rules, argument, optopt);
      return;
    case ':':
      line->error = "option " + Written(argument, optopt) + " needs a value";
      return;
    case kHelp:
      line->help = true;
      return;
    case kVersion:
      line->version = true;
      return;
  }
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (CodeOf(rules[i], i) != code) continue;
    line->options.push_back({&rules[i], rules[i].takesValue ? optarg : ""});
    // "-d ''" and "--dictionary=" give no value either.
    if (rules[i].takesValue && line->options.back().value.empty()) {
      line->error = "option " + NameOf(rules[i], argument) + " needs a value";
    }
  }
}

}  // namespace

CommandLine ReadCommandLine(std::span<const OptionRule> rules, const std::vector<std::string>& arguments) {
  const GetoptTables tables = TablesFor(rules);
  // getopt_long takes a C argv (with a program name first) and reorders it.
  std::string programName = "program";
  std::vector<std::string> words = arguments;
  std::vector<char*> argv{programName.data()};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size()) - 1;

  CommandLine line;
  opterr = 0;
  optind = 0;  // glibc: start afresh, so the reader can be called again
  for (int code; line.error.empty() && (code = getopt_long(argc, argv.data(), tables.shortNames.c_str(),
                                                           tables.longOptions.data(), nullptr)) != -1;) {
    Take(rules, code, argv[optind - 1], &line);
  }
  if (line.error.empty()) {
    for (int i = optind; i < argc; ++i) line.operands.emplace_back(argv[static_cast<std::size_t>(i)]);
  }
  return line;
}

const char* ProgramVersion() { return RURIZUVOD_VERSION; }

std::optional<int> AnswerCommandLine(const char* program, const CommandLine& line, const char* usage,
                                     int usageStatus) {
  if (!line.error.empty()) {
    std::fprintf(stderr, "%s: %s\n%s", program, line.error.c_str(), usage);
    return usageStatus;
  }
  if (line.help) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (line.version) {
    std::printf("%s %s\n", program, ProgramVersion());
    return 0;
  }
  return std::nullopt;
}

}  // namespace rurizuvod::programkit
