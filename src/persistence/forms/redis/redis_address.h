// The dictionary paths that name a dictionary kept in Redis, read strictly:
//   redis://[[USER]:PASSWORD@]HOST[:PORT][/DB][?prefix=NAME&password-file=PATH]
//   redis+unix://[[USER]:PASSWORD@]/SOCKET[?db=N&prefix=NAME&password-file=PATH]
//   redis+sentinel://[[USER]:PASSWORD@]HOST:PORT[,HOST:PORT...]/MASTERNAME[?db=N&prefix=NAME&...]
// (the scheme in any letter case), and how reports show such a path.
// Every form also takes read=replica (lookups from a replica of the server
// that takes the writes, falling back to it) and wait=N (a change counts as
// done once N replicas have it). A sentinel address names the Sentinels to
// ask for MASTERNAME's server; USER and PASSWORD sign in to that server.
// password-file names a file holding the password (USER@ may then name the
// user), so that it appears in no command line.
//
// Contract: a path that starts with either scheme is parsed whole; anything
// the forms above do not allow (an empty host, a port outside 1-65535, a
// database that is not a number, an unknown or repeated parameter, a prefix
// outside [A-Za-z0-9_.:-] or longer than 64 bytes, a socket path that is not
// absolute or too long for a socket address, a bad %XX escape) is refused
// with a reason, never read as a default. USER, PASSWORD and the password
// file's PATH (absolute) may carry %XX escapes; a password and a password
// file are not both given. No reason ever holds the password.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/fixed_text.h"
#include "base/limits.h"
#include "platform/stores/redis_connection.h"

namespace rurizuvod {

inline constexpr std::string_view kRedisDefaultPrefix = "rurizuvod";

struct RedisHostPort {
  std::string host;
  int port = 0;
  bool operator==(const RedisHostPort&) const = default;
};

struct RedisAddress {
  RedisEndpoint endpoint;  // for a sentinel address: all but host and port
  std::string prefix{kRedisDefaultPrefix};
  std::string passwordFile;              // read into endpoint.password before connecting
  std::vector<RedisHostPort> sentinels;  // empty unless a sentinel address
  std::string masterName;
  bool readFromReplica = false;
  int32_t waitReplicas = 0;  // 0: no wait
};

// Whether the path starts with "redis://", "redis+unix://" or
// "redis+sentinel://" (any case).
bool IsRedisPath(std::string_view path);

// Reads the path into *address; false with *reason when it is malformed.
bool ParseRedisAddress(std::string_view path, RedisAddress* address, std::string* reason);

// A path cut where a Redis address's password stands: head, then "***"
// when masked, then tail; any other path is all head.
struct MaskedPath {
  std::string_view head;
  bool masked = false;
  std::string_view tail;
};
MaskedPath MaskPassword(std::string_view path);

// The path as every report prints it: a Redis address with its password
// replaced by "***" (the user name stays); any other path as it is.
std::string ReportedPath(std::string_view path);

// The same for a dictionary's stored path (at most kMaxPathLength bytes),
// without allocating: the reports made when memory has run out use it.
using ReportedPathText = FixedText<kPathSize + 4>;
ReportedPathText ReportedStoredPath(std::string_view path);

}  // namespace rurizuvod
