// A password file: its first line, and refusals that never show the secret.
#include "platform/files/secret_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/test_support.h"

namespace rurizuvod {
namespace {

TEST(SecretFileTest, ReadsTheFirstLineOfAPrivateFile) {
  testing::TempDir dir;
  // Each case writes a file with the given contents and mode, and a null secret means
  // ReadSecretFile must refuse it; mode 0640 is accepted but 0644 is refused, so only read access
  // for other users is rejected.
  const struct {
    const char* name;
    std::string contents;
    mode_t mode;
    const char* secret;  // null: refused
    const char* why;
  } cases[] = {
      {"plain", "s3cret-1\n", 0600, "s3cret-1", ""},
      {"no-newline", "s3cret-2", 0640, "s3cret-2", ""},
      {"crlf", "s3cret-3\r\nsecond line\n", 0400, "s3cret-3", ""},
      {"world", "s3cret-4\n", 0644, nullptr, "is readable by every user (chmod o-r)"},
      {"empty", "", 0600, nullptr, "holds no password on its first line"},
      {"blank-line", "\ns3cret-5\n", 0600, nullptr, "holds no password on its first line"},
      {"huge", std::string(5000, 's'), 0600, nullptr, "is too large for a password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    testing::WriteFile(path, c.contents);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    // The secret starts as "old", so the check below proves the call overwrites it: with the first
    // line, without its CR LF, on success, and with an empty string on refusal.
    std::string secret = "old";
    std::string why;
    EXPECT_EQ(ReadSecretFile(path, &secret, &why), c.secret != nullptr);
    EXPECT_EQ(secret, c.secret != nullptr ? c.secret : "");
    // The reason stays empty whenever the file is accepted.
    EXPECT_EQ(why, c.why);
  }
  std::string secret;
  std::string why;
  EXPECT_FALSE(ReadSecretFile(dir.path(), &secret, &why));
  EXPECT_EQ(why, "is not a regular file");
  EXPECT_FALSE(ReadSecretFile(dir.File("missing"), &secret, &why));
  // A file that cannot be opened gets the system's error text after "cannot be read: ".
  EXPECT_EQ(why, "cannot be read: No such file or directory");
}

}  // namespace
}  // namespace rurizuvod
