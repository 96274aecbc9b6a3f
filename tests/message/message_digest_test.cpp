// The message digest: the values stores have recorded for learned messages
// (a change here would lose every record), and the same digest whatever
// pieces the message arrives in.
#include "message/message_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace rurizuvod {
namespace {

struct DigestCase {
  const char* name;
  std::string message;
  const char* digest;  // hexadecimal, as the learner has always recorded it
};

const DigestCase kCases[] = {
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

TEST(MessageDigest, KeepsTheRecordedValuesInAnyPieces) {
  for (const DigestCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string_view message = c.message;
    EXPECT_EQ(DigestHex(MessageDigest(message)), c.digest);
    // Every cut into two pieces, and one byte at a time: a CR LF, a fold or
    // a run of blanks split between pieces reads as it does whole.
    for (std::size_t cut = 0; cut <= message.size(); cut += message.size() > 200 ? 97 : 1) {
      MessageDigester digester;
      digester.Add(message.substr(0, cut));
      digester.Add(message.substr(cut));
      EXPECT_EQ(DigestHex(digester.Finish()), c.digest) << "cut at " << cut;
    }
    MessageDigester bytewise;
    for (char byte : message) bytewise.Add(std::string_view(&byte, 1));
    EXPECT_EQ(DigestHex(bytewise.Finish()), c.digest);
  }
}

}  // namespace
}  // namespace rurizuvod
