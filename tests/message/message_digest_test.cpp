// The learned-message digest: fixed values (stores hold them, so they never
// change), and the same digest whatever pieces a message comes in.
#include "message/message_digest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace rurizuvod {
namespace {

struct DigestCase {
  const char* message;
  const char* hex;
};

const DigestCase kCases[] = {
    {"", "01ba4719c80b6fe911b091a7c05124b64eeece964e09c058ef8f9805daca546b"},
    {"\r\n", "01ba4719c80b6fe911b091a7c05124b64eeece964e09c058ef8f9805daca546b"},
    {"Subject: a", "2613ee26f60775867b85f548a063f9589840b9e5712abcca180e022d42fd4193"},
    {"Subject: a\r\n\r\n", "2613ee26f60775867b85f548a063f9589840b9e5712abcca180e022d42fd4193"},
    {"From: x\nTo: y\n\nbody\n", "00ef647628df8f3cda8d74718c6014f3fdaccb4e5d4d2574d67025d268a32931"},
    {"From: x\r\nSubject:  many   blanks\r\n folded\r\n\tagain\r\nX-Mailer: m\r\n\r\nline one\r\nline "
     "two\r\n\r\n\r\n  \t\r\n",
     "2a6c0d33082fdc1379a4869916d829e566892ff0ecf047a24c25bdad172e0110"},
    {"Subject: cr\n\nlone\rcr\r\n\r\r\nend\r",
     "6c28f107168d68fa21b1137c902b99e227a888b9c71cd7f85cdf2e7f9c873af9"},
    {"\nbody only\n", "b8b42df2aeca09be09f967c6215093c56958de119fc97c359a925409e5c905ce"},
    {"Subject: s\n\n\n\n", "e888e7b80cbf2691ab5bb03d7befc9cd7557f0b8edd3d40ae2ac83dca976d52b"},
    {"Date: d\nReceived: r\n\nA  B\t\tC \n \n",
     "619d4b332c49ae473e454c5e177bf7fe9a28c22bda06ec35a70549530a8224aa"},
    {"Subject: x\n\n a\r\n\r\n b \r\n", "91f8b11c22dca9accf9fdc613c9f8fc87e9167c8793f67b90723dcc9afa262ff"},
    {"Content-Type: text/plain\nMessage-ID: <a@b>\nCc: c\n\nx\r\r\r\ny\n\r",
     "4a651044f7acc359d5002bd96807d043c4b211df534c79b478df1d29b5c28d31"},
};

std::string InPieces(std::string_view message, std::size_t size) {
  MessageDigester digester;
  for (std::size_t at = 0; at < message.size(); at += size) digester.Add(message.substr(at, size));
  return digester.Finish();
}

TEST(MessageDigest, KeepsItsValuesInAnyPieces) {
  for (const DigestCase& c : kCases) {
    SCOPED_TRACE(c.message);
    const std::string_view message(c.message);
    EXPECT_EQ(DigestHex(MessageDigest(message)), c.hex);
    for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}})
      EXPECT_EQ(DigestHex(InPieces(message, size)), c.hex) << "pieces of " << size;
    for (std::size_t cut = 0; cut <= message.size(); ++cut) {
      MessageDigester digester;
      digester.Add(message.substr(0, cut));
      digester.Add(message.substr(cut));
      EXPECT_EQ(DigestHex(digester.Finish()), c.hex) << "cut at " << cut;
    }
  }
}

TEST(MessageDigest, RealMessagesGiveTheSameDigestInPieces) {
  int messages = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(RURIZUVOD_FIXTURES) + "/commands")) {
    if (!entry.is_regular_file()) continue;
    const std::string message = testing::ReadFile(entry.path().string());
    SCOPED_TRACE(entry.path().string());
    const std::string whole = MessageDigest(message);
    for (std::size_t size : {std::size_t{1}, std::size_t{5}, std::size_t{4096}})
      EXPECT_EQ(InPieces(message, size), whole);
    ++messages;
  }
  EXPECT_GT(messages, 0);
}

}  // namespace
}  // namespace rurizuvod
