// Reading a Redis dictionary address, and masking its password in reports.
#include "persistence/forms/redis/redis_address.h"

#include <sys/un.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "base/ascii_case.h"

namespace rurizuvod {
namespace {

constexpr std::string_view kTcpScheme = "redis://";
constexpr std::string_view kUnixScheme = "redis+unix://";
constexpr std::string_view kSentinelScheme = "redis+sentinel://";
// The limits below match the numbers the refusals quote: 128-byte master names, 0 to 64 replicas
// for wait, and 1 to 64-byte prefixes.
constexpr std::size_t kLongestMasterName = 128;
constexpr long kMostWaitedReplicas = 64;
constexpr std::size_t kLongestPrefix = 64;

// The length is checked first, so substr never reads past a path shorter than the scheme.
bool StartsWithScheme(std::string_view path, std::string_view scheme) {
  return path.size() >= scheme.size() && EqualNoCase(path.substr(0, scheme.size()), scheme);
}

// The scheme's length, or 0 for a path of no Redis form.
std::size_t SchemeLength(std::string_view path) {
  if (StartsWithScheme(path, kTcpScheme)) return kTcpScheme.size();
  if (StartsWithScheme(path, kUnixScheme)) return kUnixScheme.size();
  if (StartsWithScheme(path, kSentinelScheme)) return kSentinelScheme.size();
  return 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX escapes into *out, which is cleared first; "a%2Fb" gives "a/b". A % without two hex
// digits after it, as in "%4", fails, and "%00" puts a NUL byte into the result.
bool Unescape(std::string_view text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

// A whole decimal number within [lowest, highest].
bool ReadNumber(std::string_view text, long lowest, long highest, long* value) {
  // Ten digits are enough for INT32_MAX (2147483647). The digit loop refuses a sign, which
  // from_chars would take, so "-1" fails, while leading zeros such as "065535" pass.
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size() && *value >= lowest && *value <= highest;
}

bool IsPrefixCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == ':' || c == '-';
}

bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

// Always gives false, so a caller can return it directly.
bool Refuse(std::string* reason, std::string text) {
  *reason = std::move(text);
  return false;
}

// "[USER]:PASSWORD" into the endpoint.
bool ReadUserInfo(std::string_view info, RedisEndpoint* endpoint, std::string* reason) {
  // The split is at the first colon, so a password may hold ':' and a user name may not.
  // "bob:pa:ss" gives the user "bob" and the password "pa:ss", and ":secret" gives an empty user.
  const std::size_t colon = info.find(':');
  if (colon == std::string_view::npos) {
    // USER@ alone: the password comes from password-file.
    if (info.empty() || !Unescape(info, &endpoint->user)) {
      return Refuse(reason, "the part before @ must be USER, :PASSWORD or USER:PASSWORD");
    }
    return true;
  }
  if (!Unescape(info.substr(0, colon), &endpoint->user) ||
      !Unescape(info.substr(colon + 1), &endpoint->password)) {
    return Refuse(reason, "a % in the user name or password is not followed by two hex digits");
  }
  // "bob:@host" is refused here, because an empty password is not taken as none.
  if (endpoint->password.empty()) return Refuse(reason, "the password after : is empty");
  return true;
}

// HOST[:PORT], a host in brackets for an IPv6 address.
bool ReadHostAndPort(std::string_view text, RedisEndpoint* endpoint, std::string* reason) {
  std::string_view host = text;
  std::string_view port;
  // A bracketed host may hold only hex digits, ':' and '.'. "[::1]:6380" gives the host "::1" and
  // the port 6380, while "[::1]x" is refused.
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return Refuse(reason, "an IPv6 host has no closing ]");
    host = text.substr(1, close - 1);
    const std::string_view after = text.substr(close + 1);
    if (!after.empty() && after.front() != ':') return Refuse(reason, "only :PORT may follow the host");
    if (!after.empty()) port = after.substr(1);
    for (char c : host) {
      if (HexDigit(c) < 0 && c != ':' && c != '.')
        return Refuse(reason, "the IPv6 host holds a bad character");
    }
    if (!after.empty() && port.empty()) return Refuse(reason, "the port after : is empty");
  } else {
    // Without brackets the first colon ends the host, so a bare "::1" leaves an empty host and is
    // refused as missing.
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      if (port.empty()) return Refuse(reason, "the port after : is empty");
    }
    for (char c : host) {
      if (!IsHostCharacter(c)) return Refuse(reason, "the host holds a character a host name cannot");
    }
  }
  if (host.empty()) return Refuse(reason, "the host is missing");
  endpoint->host = std::string(host);
  // With no port given, endpoint->port keeps the value it came with, such as the 26379 that
  // ParseSentinel sets.
  if (!port.empty()) {
    long number = 0;
    if (!ReadNumber(port, 1, 65535, &number))
      return Refuse(reason, "the port is not a number from 1 to 65535");
    endpoint->port = static_cast<int>(number);
  }
  return true;
}

bool ReadDatabase(std::string_view text, RedisEndpoint* endpoint, std::string* reason) {
  long number = 0;
  if (!ReadNumber(text, 0, INT32_MAX, &number)) return Refuse(reason, "the database is not a number");
  endpoint->database = static_cast<int32_t>(number);
  return true;
}

// "name=value&..." with the names the scheme allows, each once.
bool ReadQuery(std::string_view query, bool databaseAllowed, RedisAddress* address, std::string* reason) {
  bool sawPrefix = false;
  bool sawDatabase = false;
  bool sawPasswordFile = false;
  bool sawRead = false;
  bool sawWait = false;
  // Each pair is split at its first '='. A name without '=' or an empty pair, as in "a&&b", falls
  // to the final refusal.
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // "db=1&" is refused; the last pair may not be empty.
    if (amp != std::string_view::npos && query.empty()) return Refuse(reason, "the query ends in &");
    const std::size_t equals = pair.find('=');
    const std::string_view name = pair.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    if (name == "prefix" && equals != std::string_view::npos) {
      if (sawPrefix) return Refuse(reason, "prefix is given twice");
      sawPrefix = true;
      // An address (alice@example.com) names a user's own dictionary; %XX
      // escapes are read first.
      std::string prefix;
      if (!Unescape(value, &prefix))
        return Refuse(reason, "a % in the prefix is not followed by two hex digits");
      if (prefix.empty() || prefix.size() > kLongestPrefix)
        return Refuse(reason, "the prefix must be 1 to 64 bytes");
      for (char c : prefix) {
        if (!IsPrefixCharacter(c) && c != '@' && c != '+')
          return Refuse(reason, "the prefix may hold only A-Z a-z 0-9 _ . : - @ +");
      }
      address->prefix = std::move(prefix);
    } else if (name == "password-file" && equals != std::string_view::npos) {
      if (sawPasswordFile) return Refuse(reason, "password-file is given twice");
      sawPasswordFile = true;
      // After unescaping, a %00 would put a NUL into the path, so that case is refused along with
      // a relative path.
      if (!Unescape(value, &address->passwordFile) || address->passwordFile.empty() ||
          address->passwordFile.front() != '/' || address->passwordFile.find('\0') != std::string::npos) {
        return Refuse(reason, "password-file must name an absolute path");
      }
    } else if (name == "read" && equals != std::string_view::npos) {
      if (sawRead) return Refuse(reason, "read is given twice");
      sawRead = true;
      // The value is compared as written, without unescaping.
      if (value != "replica" && value != "master") return Refuse(reason, "read must be replica or master");
      address->readFromReplica = value == "replica";
    } else if (name == "wait" && equals != std::string_view::npos) {
      if (sawWait) return Refuse(reason, "wait is given twice");
      sawWait = true;
      long number = 0;
      if (!ReadNumber(value, 0, kMostWaitedReplicas, &number))
        return Refuse(reason, "wait must be a number of replicas from 0 to 64");
      address->waitReplicas = static_cast<int32_t>(number);
    } else if (name == "db" && databaseAllowed && equals != std::string_view::npos) {
      if (sawDatabase) return Refuse(reason, "db is given twice");
      sawDatabase = true;
      if (!ReadDatabase(value, &address->endpoint, reason)) return false;
    } else {
      return Refuse(
          reason,
          databaseAllowed
              ? "the query may hold only db=N, prefix=NAME, password-file=PATH, read=replica and wait=N"
              : "the query may hold only prefix=NAME, password-file=PATH, read=replica and wait=N "
                "(the database goes in /DB)");
    }
  }
  return true;
}

// Splits "[USERINFO@]REST" at the last @ before `end`.
std::string_view TakeUserInfo(std::string_view* text, std::size_t end, bool* present) {
  // The last '@' before the end of the authority is taken, so the password may hold '@'.
  // "u:p@ss@h/0" gives the info "u:p@ss" and leaves "h/0". An '@' after '/' or '?', as in a
  // prefix, is never taken.
  const std::size_t at = text->substr(0, end).rfind('@');
  *present = at != std::string_view::npos;
  if (!*present) return {};
  const std::string_view info = text->substr(0, at);
  text->remove_prefix(at + 1);
  return info;
}

bool ParseTcp(std::string_view rest, RedisAddress* address, std::string* reason) {
  const std::size_t authorityEnd = rest.find_first_of("/?");
  bool hasInfo = false;
  const std::string_view info = TakeUserInfo(&rest, authorityEnd, &hasInfo);
  if (hasInfo && !ReadUserInfo(info, &address->endpoint, reason)) return false;
  // Searched again, since removing the user info moved the positions.
  const std::size_t hostEnd = rest.find_first_of("/?");
  if (!ReadHostAndPort(rest.substr(0, hostEnd), &address->endpoint, reason)) return false;
  if (hostEnd == std::string_view::npos) return true;
  rest.remove_prefix(hostEnd);
  if (rest.front() == '/') {
    const std::size_t queryAt = rest.find('?');
    // The database runs from after '/' up to '?', or to the end. In "/2?prefix=x" queryAt is 2, so
    // substr(1, 1) gives "2". A bare "/" or "/?" gives an empty text, which ReadNumber refuses.
    if (!ReadDatabase(rest.substr(1, queryAt - (queryAt == std::string_view::npos ? 0 : 1)),
                      &address->endpoint, reason)) {
      return false;
    }
    if (queryAt == std::string_view::npos) return true;
    rest.remove_prefix(queryAt);
  }
  // rest starts with '?' here, so a size of 1 means nothing follows it.
  if (rest.size() == 1) return Refuse(reason, "the query after ? is empty");
  return ReadQuery(rest.substr(1), false, address, reason);
}

bool ParseUnix(std::string_view rest, RedisAddress* address, std::string* reason) {
  if (!rest.empty() && rest.front() != '/') {
    const std::size_t at = rest.find('@');
    if (at == std::string_view::npos)
      return Refuse(reason, "the socket path must be absolute (start with /)");
    if (!ReadUserInfo(rest.substr(0, at), &address->endpoint, reason)) return false;
    rest.remove_prefix(at + 1);
  }
  const std::size_t queryAt = rest.find('?');
  const std::string_view socket = rest.substr(0, queryAt);
  if (socket.empty() || socket.front() != '/') {
    return Refuse(reason, "the socket path must be absolute (start with /)");
  }
  // sun_path also needs room for the closing NUL, so a path of exactly its size is refused.
  if (socket.size() >= sizeof(sockaddr_un::sun_path)) return Refuse(reason, "the socket path is too long");
  // An empty host leaves the socket path as the way to reach this endpoint.
  address->endpoint.host.clear();
  address->endpoint.socketPath = std::string(socket);
  if (queryAt == std::string_view::npos) return true;
  if (queryAt + 1 == rest.size()) return Refuse(reason, "the query after ? is empty");
  return ReadQuery(rest.substr(queryAt + 1), true, address, reason);
}

// HOST:PORT[,HOST:PORT...]/MASTERNAME[?QUERY]
bool ParseSentinel(std::string_view rest, RedisAddress* address, std::string* reason) {
  const std::size_t authorityEnd = rest.find_first_of("/?");
  bool hasInfo = false;
  const std::string_view info = TakeUserInfo(&rest, authorityEnd, &hasInfo);
  if (hasInfo && !ReadUserInfo(info, &address->endpoint, reason)) return false;
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return Refuse(reason, "the master's name is missing (/MASTERNAME)");
  std::string_view list = rest.substr(0, slash);
  while (true) {
    const std::size_t comma = list.find(',');
    RedisEndpoint sentinel;
    // 26379 stays the port of any sentinel given without one.
    sentinel.port = 26379;
    if (!ReadHostAndPort(list.substr(0, comma), &sentinel, reason)) return false;
    // Sentinels are kept in the order given. An empty item, as in "a,,b" or a trailing comma, is
    // refused as a missing host.
    address->sentinels.push_back({sentinel.host, sentinel.port});
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  rest.remove_prefix(slash + 1);
  const std::size_t queryAt = rest.find('?');
  const std::string_view name = rest.substr(0, queryAt);
  if (name.empty() || name.size() > kLongestMasterName)
    return Refuse(reason, "the master's name must be 1 to 128 bytes");
  // Master names allow the prefix characters but not '@' or '+', unlike the prefix query value.
  for (char c : name) {
    if (!IsPrefixCharacter(c)) return Refuse(reason, "the master's name may hold only A-Z a-z 0-9 _ . : -");
  }
  address->masterName = std::string(name);
  if (queryAt == std::string_view::npos) return true;
  if (queryAt + 1 == rest.size()) return Refuse(reason, "the query after ? is empty");
  return ReadQuery(rest.substr(queryAt + 1), true, address, reason);
}

}  // namespace

bool IsRedisPath(std::string_view path) { return SchemeLength(path) != 0; }

bool ParseRedisAddress(std::string_view path, RedisAddress* address, std::string* reason) {
  *address = RedisAddress();
  if (path.find('\0') != std::string_view::npos) return Refuse(reason, "the address holds a NUL byte");
  bool read = false;
  if (StartsWithScheme(path, kTcpScheme)) {
    read = ParseTcp(path.substr(kTcpScheme.size()), address, reason);
  } else if (StartsWithScheme(path, kUnixScheme)) {
    read = ParseUnix(path.substr(kUnixScheme.size()), address, reason);
  } else if (StartsWithScheme(path, kSentinelScheme)) {
    read = ParseSentinel(path.substr(kSentinelScheme.size()), address, reason);
  } else {
    return Refuse(reason, "not a redis://, redis+unix:// or redis+sentinel:// address");
  }
  // These checks run only after the whole address is read, since the password and password-file
  // can come in either part.
  if (read && !address->passwordFile.empty() && !address->endpoint.password.empty()) {
    return Refuse(reason, "give the password in the address or in password-file, not both");
  }
  if (read && address->passwordFile.empty() && address->endpoint.password.empty() &&
      !address->endpoint.user.empty()) {
    return Refuse(
        reason, "the part before @ must be :PASSWORD or USER:PASSWORD (USER alone goes with password-file)");
  }
  return read;
}

MaskedPath MaskPassword(std::string_view path) {
  const std::size_t scheme = SchemeLength(path);
  // A path of no Redis form comes back whole and unmasked.
  if (scheme == 0) return {path, false, {}};
  // Everything up to the last @ is sign-in text, even in an address that is
  // malformed otherwise: the whole of it goes but the user name. A prefix
  // (an address such as alice@example.com) is no sign-in text.
  std::size_t prefixAt = std::string_view::npos;
  // An '@' inside a prefix value is never taken as the end of the sign-in text, because the search
  // for it stops at the first prefix= mark.
  for (std::string_view mark : {"?prefix=", "&prefix="})
    prefixAt = std::min(prefixAt, path.find(mark, scheme));
  const std::size_t at = path.substr(0, prefixAt).rfind('@');
  if (at == std::string_view::npos || at < scheme) return {path, false, {}};
  const std::string_view info = path.substr(scheme, at - scheme);
  const std::size_t colon = info.find(':');
  const std::size_t kept = scheme + (colon != std::string_view::npos ? colon + 1 : 0);
  return {path.substr(0, kept), true, path.substr(at)};
}

std::string ReportedPath(std::string_view path) {
  const MaskedPath shown = MaskPassword(path);
  std::string text(shown.head);
  // "***" stands in even for an empty password, so the length of what was dropped never shows.
  if (shown.masked) text.append("***");
  text.append(shown.tail);
  return text;
}

// Builds the same text as ReportedPath, but as a ReportedPathText.
ReportedPathText ReportedStoredPath(std::string_view path) {
  const MaskedPath shown = MaskPassword(path);
  ReportedPathText text(shown.head);
  if (shown.masked) text.Append("***");
  text.Append(shown.tail);
  return text;
}

}  // namespace rurizuvod
