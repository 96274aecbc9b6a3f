/*
 * Checks that SendSyslogRecord delivers a syslog-formatted record to a Unix socket at a given
 * path. LogSocket binds a socket of the requested type there before the call and reads back what
 * arrived: a datagram log must get the bare record, a stream log the same record followed by a
 * NUL. A missing or overlong path must come back as false.
 */
#include "platform/output/syslog_record.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>

#include <cstring>
#include <regex>
#include <string>

#include "platform/files/unique_fd.h"
#include "support/test_support.h"

namespace rurizuvod {
namespace {

using testing::TempDir;

// A private stand-in for the log's socket.
class LogSocket {
 public:
  // The socket is bound at path, so nothing may exist there yet; each test gives it a path inside
  // a fresh TempDir.
  LogSocket(const std::string& path, int type) : path_(path), fd_(::socket(AF_UNIX, type, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying size plus one takes the terminating NUL along with the path.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (type == SOCK_STREAM) {
      EXPECT_EQ(::listen(fd_.get(), 1), 0);
    }
  }
  std::string ReceiveDatagram() {
    char buffer[4096];
    // MSG_DONTWAIT returns at once, so a record that never arrived gives an empty string and a
    // failed match instead of a hung test.
    ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
  std::string ReceiveStreamRecord() {
    // accept waits for the sender's connection, which the backlog of one keeps queued after
    // SendSyslogRecord has returned.
    UniqueFd peer(::accept(fd_.get(), nullptr, nullptr));
    char buffer[4096];
    ssize_t n = ::recv(peer.get(), buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  std::string path_;
  UniqueFd fd_;
};

// 14 is LOG_USER (8) plus LOG_INFO (6); the timestamp has the form "Mar  5 09:07:03" with a
// space-padded day, and no host name comes between it and the tag.
const std::regex kRecord(
    R"(<14>[A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] Quorvex: \[7\] a: b)");

TEST(SyslogRecord, ADatagramLogGetsTheRecordSyslogWouldSend) {
  TempDir dir;
  const std::string path = dir.path() + "/log";
  LogSocket log(path, SOCK_DGRAM);
  ASSERT_TRUE(SendSyslogRecord(path.c_str(), LOG_USER | LOG_INFO, "Quorvex", "[7] a: b"));
  EXPECT_TRUE(std::regex_match(log.ReceiveDatagram(), kRecord));
}

TEST(SyslogRecord, AStreamLogGetsTheRecordEndedByANul) {
  TempDir dir;
  const std::string path = dir.path() + "/log";
  LogSocket log(path, SOCK_STREAM);
  ASSERT_TRUE(SendSyslogRecord(path.c_str(), LOG_USER | LOG_INFO, "Quorvex", "[7] a: b"));
  const std::string record = log.ReceiveStreamRecord();
  ASSERT_FALSE(record.empty());
  EXPECT_EQ(record.back(), '\0');
  EXPECT_TRUE(std::regex_match(record.substr(0, record.size() - 1), kRecord));
}

TEST(SyslogRecord, NoLogSocketIsAFailureNotACrash) {
  TempDir dir;
  EXPECT_FALSE(SendSyslogRecord((dir.path() + "/none").c_str(), LOG_USER | LOG_INFO, "Quorvex", "x"));
  // 200 bytes is more than sun_path can hold, so this path must be refused.
  EXPECT_FALSE(SendSyslogRecord(std::string(200, 'a').c_str(), LOG_USER | LOG_INFO, "Quorvex", "x"));
}

}  // namespace
}  // namespace rurizuvod
