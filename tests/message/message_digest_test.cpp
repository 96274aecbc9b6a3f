// The learned-message digest: fixed values (stores hold them, so they never
// change), and the same digest whatever pieces a message comes in.
#include "message/message_digest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace rurizuvod {
namespace {

// One fixed message with the hexadecimal form of its digest; the comment on the field says why
// these values must not change.
struct DigestCase {
  const char* name;
  std::string message;
  const char* digest;  // hexadecimal, as the learner has always recorded it
};

// Several inputs share a digest, and each such pair fixes a rule: "" and "\r\n"; "Subject: a" with
// and without "\r\n\r\n"; "\nbody" and "\r\nbody\r\n"; "From: a\nTo: b" with and without a final
// CR. "continuation first" also shares its digest with "long name".
const DigestCase kCases[] = {
    {"nothing", "", "01ba4719c80b6fe911b091a7c05124b64eeece964e09c058ef8f9805daca546b"},
    {"an empty line", "\r\n", "01ba4719c80b6fe911b091a7c05124b64eeece964e09c058ef8f9805daca546b"},
    {"one field, no line end", "Subject: a",
     "2613ee26f60775867b85f548a063f9589840b9e5712abcca180e022d42fd4193"},
    {"one field, no body", "Subject: a\r\n\r\n",
     "2613ee26f60775867b85f548a063f9589840b9e5712abcca180e022d42fd4193"},
    {"two fields and a body", "From: x\nTo: y\n\nbody\n",
     "00ef647628df8f3cda8d74718c6014f3fdaccb4e5d4d2574d67025d268a32931"},
    {"blanks, folds and blank lines at the end",
     "From: x\r\nSubject:  many   blanks\r\n folded\r\n\tagain\r\nX-Mailer: m\r\n\r\nline one\r\nline "
     "two\r\n\r\n\r\n  \t\r\n",
     "2a6c0d33082fdc1379a4869916d829e566892ff0ecf047a24c25bdad172e0110"},
    {"lone CRs", "Subject: cr\n\nlone\rcr\r\n\r\r\nend\r",
     "6c28f107168d68fa21b1137c902b99e227a888b9c71cd7f85cdf2e7f9c873af9"},
    {"a body only", "\nbody only\n", "b8b42df2aeca09be09f967c6215093c56958de119fc97c359a925409e5c905ce"},
    {"a body of empty lines", "Subject: s\n\n\n\n",
     "e888e7b80cbf2691ab5bb03d7befc9cd7557f0b8edd3d40ae2ac83dca976d52b"},
    {"a trace field and blanks in the body", "Date: d\nReceived: r\n\nA  B\t\tC \n \n",
     "619d4b332c49ae473e454c5e177bf7fe9a28c22bda06ec35a70549530a8224aa"},
    {"blank lines inside the body", "Subject: x\n\n a\r\n\r\n b \r\n",
     "91f8b11c22dca9accf9fdc613c9f8fc87e9167c8793f67b90723dcc9afa262ff"},
    {"CRs before a line end", "Content-Type: text/plain\nMessage-ID: <a@b>\nCc: c\n\nx\r\r\r\ny\n\r",
     "4a651044f7acc359d5002bd96807d043c4b211df534c79b478df1d29b5c28d31"},
    {"author fields, CR LF, trailing blank lines",
     "From: a@b\r\nTo: c@d\r\nSubject: hi\r\nReceived: x\r\n\r\nbody\r\n\r\n  \r\n",
     "92c3f27e5ae4fa28b8266ff9cc28a2be933b746a82b5e09f3c9442108398d2de"},
    {"folded field", "Subject: one\r\n two\t three\r\nReceived: x\r\n\r\nb",
     "562655485e4e343c26ac8db2b1189f577fa2976e18313cb6729cd864276c5a2f"},
    {"colon on a continuation line", "From\r\n : x\r\n\r\nb",
     "ea39eb5d919148197c845a6164fce2a531e4e3dd50d50b154502046da6c622a7"},
    {"blanks before the colon", "From   : x   y\n\nb",
     "432e7e13794554faf5309b60abefadd5886cea52cc0c345ec479fc504eb38719"},
    {"no space after a colon in the value", "To: a: b\n\nz",
     "a060af8538df965e05a4ac4493845daa6f762d83eba8ba4a8b8c45df23171cd8"},
    {"no empty line", "From: a\nTo: b", "4b367ec7e7b39340a90b63e154c97afa929878699acf573175ed66e6bcb55080"},
    {"empty", "", "01ba4719c80b6fe911b091a7c05124b64eeece964e09c058ef8f9805daca546b"},
    {"continuation first", " From: a\n\nb",
     "5e79ec9f8842ea69eb2011042d321d822720649ec910261740917eb88051c726"},
    {"lone CR in the body", "From: a\n\nx\ry\r\r\n\r\n",
     "8d161d8467f4b18a6dd76c494c576b40e3837fc40102ce2683b2d95eb95560ff"},
    {"body ends in CR", "From: a\n\nabc\r",
     "c00fc198265157d26a4a73dcaa297309593480828bf321edd86e0626f67bb7ef"},
    {"header ends at a CR line", "From: a\r\n\r\n\r\nbody",
     "003ac734bae1f1b70a7b5ea55eac99614be4353a8f6188c159c699e62e02fa25"},
    {"long blank run before the colon",
     "From                                                                                                  "
     ": v\n\nb",
     "30b09a8a521b33e199e76a7f26213dbf052dda15fee0e3aa4223816a3a9f4ddf"},
    {"long name",
     "Fromxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx: v\n\nb",
     "5e79ec9f8842ea69eb2011042d321d822720649ec910261740917eb88051c726"},
    {"a line with no colon", "garbage line\nFrom: a\n\nb",
     "b4bca7da5cb98050b27b4e076bca6f8cc6e87ae0b1ea2735a2817ffd8d7057c8"},
    {"blanks inside body lines", "S: a\n\nline  \n\t\nend\t \n\n",
     "c3567859c9bf819732a93664dfbc7d357e1683cdbd7a3a7d8ccbc5b0d7ef250e"},
    {"upper-case names", "FROM: X\nMESSAGE-ID: <id>\nCONTENT-TYPE: text/plain\nDATE: today\nCC: c\n\nb",
     "fcceaec89d3afcdb5c406f22632e96594baeac46337e657ced789c0ca25abb25"},
    {"blank value", "Cc:    \n\nb", "11ff9ea804faf0038d15c6228f7c3f838c5b9a458a7b02b3c6e0d1bf9cc91a93"},
    {"empty header", "\nbody", "91597b90a541019988bd9282949b505b253de3f64bfd82bdcf1dffaef9dc3726"},
    {"empty header with CR", "\r\nbody\r\n",
     "91597b90a541019988bd9282949b505b253de3f64bfd82bdcf1dffaef9dc3726"},
    {"blank body", "From: a\n\n \n\t\r\n",
     "4315b6b77a143a15faf1a2004526404c9e4f5bbdaeaff5ae63e1a484df177e65"},
    {"CR inside a value", "From: a\rb\n\nx",
     "f832c28f098fb2e46fdd2897f63e5814dd527c8e25b940c3a797bf2b89e312a7"},
    {"CR CR LF in the body", "From: a\n\nx\r\r\ny",
     "ea6dabd433c1d27668ee08cf505dde8d9f3f83c5d145a401119ddb76b2a8dee3"},
    {"value of blanks and a colon", "To:\t: \t x :\n\nb",
     "5c799b0d375ebd2a985bf8bd82938d19d9c66ab3126c0585af9767773e84219c"},
    {"folded without a field", "From: a\n\tb\n c\n\nbody",
     "7a2739fd1572d7b281aa2b834acabedc784ef8fe0ba13cd8ecd2234d60e40ebe"},
    {"a last header line without its end", "From: a\nTo: b\r",
     "4b367ec7e7b39340a90b63e154c97afa929878699acf573175ed66e6bcb55080"},
    {"a body that opens with blanks, LF only", "From: a\n\n  indented\n\tand tabbed \n",
     "6ef44850704efe2c40e00c3074f5b765853b8632776c6534533803b9b8268cd9"},
    {"blanks opening body lines after CR LF", "From: a\r\n\r\nfirst\r\n  second\r\n \t third",
     "6dce06a0fc98f1dd20433c137cabaac43c904ce601808d8aa2699c0f6a8298c7"},
    {"blanks at the end past what is held back",
     std::string("Subject: s\n\nword") + std::string(5000, ' ') + "\r\n\t\n",
     "7305aaf3b8dd24382f63e3349aa0cceb3646552b3d5a0233e3b8bf9201f57878"},
    {"a long run of blanks inside the body",
     std::string("Subject: s\n\nword") + std::string(5000, ' ') + "more\n",
     "bc0c61d1c01872c3e35e5196aaf867dca8a0616edaa90124dac3422070aad0c2"},
    {"two long runs",
     std::string("Subject: s\n\nword") + std::string(5000, ' ') + "\n" + std::string(5000, ' ') + "more",
     "4c337b18f49dfc816b940042132a8530b78cb3075a62fca56871da3ed0946459"},
};

// Feeds the message in pieces of `size` bytes, the last one shorter. An empty message makes no Add
// call at all, so the empty cases also check Finish on its own.
std::string InPieces(std::string_view message, std::size_t size) {
  MessageDigester digester;
  for (std::size_t at = 0; at < message.size(); at += size) digester.Add(message.substr(at, size));
  return digester.Finish();
}

TEST(MessageDigest, KeepsItsValuesInAnyPieces) {
  for (const DigestCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string_view message = c.message;
    // DigestHex is applied to both MessageDigest and the pieced result, so the one-shot and
    // streaming paths must agree on the raw digest.
    EXPECT_EQ(DigestHex(MessageDigest(message)), c.digest);
    for (std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}})
      EXPECT_EQ(DigestHex(InPieces(message, size)), c.digest) << "pieces of " << size;
    // Every cut into two pieces: a CR LF, a fold or a run of blanks split
    // between pieces reads as it does whole.
    for (std::size_t cut = 0; cut <= message.size(); cut += message.size() > 200 ? 97 : 1) {
      MessageDigester digester;
      digester.Add(message.substr(0, cut));
      digester.Add(message.substr(cut));
      EXPECT_EQ(DigestHex(digester.Finish()), c.digest) << "cut at " << cut;
    }
  }
}

// Every regular file under the commands fixtures is digested whole and in pieces of 1, 5 and 4096
// bytes. The raw digests are compared, with no hex conversion.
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
  // Guards against an empty or missing fixture folder passing with no message checked.
  EXPECT_GT(messages, 0);
}

}  // namespace
}  // namespace rurizuvod
