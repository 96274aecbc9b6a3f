// Folder walks under file faults: a listing that fails while a dictionary is
// created from two folders, or while a folder is verified, prints what a
// folder the system cannot list prints, and no dictionary is written from
// part of the mail; a message whose read fails partway counts as one that
// cannot be read at all, never as a shorter message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>

#include "config/filter_settings.h"
#include "dictionary/token_dictionary.h"
#include "persistence/dictionary_store.h"
#include "platform/files/env.h"
#include "platform/files/text_file.h"
#include "platform/output/console.h"
#include "scoring/verify_folder.h"
#include "support/fault_env.h"
#include "support/test_support.h"
#include "training/create_merge.h"

namespace rurizuvod {
namespace {

using testing::FaultEnv;
using testing::FileStep;
using testing::MakeFolder;
using testing::MaskTimes;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Fails every read of the files whose paths end in `suffix`, as a disk
// that cannot give their bytes back.
class FailingReadsOf : public Env {
 public:
  explicit FailingReadsOf(std::string suffix) : suffix_(std::move(suffix)) {}
  int OpenForReading(const char* path, int extraFlags, int* fd) override {
    const int error = Env::OpenForReading(path, extraFlags, fd);
    const std::string name(path);
    if (error == 0 && name.size() >= suffix_.size() && name.ends_with(suffix_)) failing_.insert(*fd);
    return error;
  }
  int Read(int fd, char* buffer, std::size_t size, std::size_t* got) override {
    if (failing_.count(fd) != 0) {
      failing_.erase(fd);  // the number may be given to another file next
      return EIO;
    }
    return Env::Read(fd, buffer, size, got);
  }

 private:
  std::string suffix_;
  std::set<int> failing_;
};

class FolderWalkFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spam_ = Folder("spam", "\nprize prize winner\n");
    ham_ = Folder("ham", "\nagenda meeting notes\n");
  }
  std::string Folder(const std::string& name, const std::string& body) {
    const std::string folder = dir_.File(name);
    MakeFolder(folder);
    for (int i = 0; i < 3; ++i) WriteFile(folder + "/m" + std::to_string(i), body);
    return folder;
  }
  // Creates a dictionary from the two folders; what it printed.
  std::string Create(Env& env, const std::string& spam, const std::string& ham, const std::string& path) {
    ConsoleCapture capture;
    ScopedEnv installed(env);
    CreateDictionary(spam.c_str(), ham.c_str(), path.c_str());
    return MaskTimes(capture.Take());
  }
  // Verifies a folder against a small dictionary; what it printed.
  std::string Verify(Env& env, const std::string& folder) {
    WriteFile(dir_.File("verify.txt"), "Token\t3\t3\nprize\t3\t0\nagenda\t0\t3\n");
    ConsoleCapture capture;
    LoadDictionary(Dictionary(), dir_.File("verify.txt").c_str());
    {
      ScopedEnv installed(env);
      VerifyFolder(Dictionary(), folder.c_str());
    }
    UnloadDictionary(Dictionary());
    return MaskTimes(capture.Take());
  }

  testing::ScopedRegistry registry_;  // every setting at its default
  TempDir dir_;
  std::string spam_;
  std::string ham_;
};

// The spam folder is listed first, then the ham folder. The dictionary that
// is there stays as it was.
TEST_F(FolderWalkFaultTest, ACreateWhoseListingFailsPrintsWhatAnUnlistableFolderPrints) {
  struct Case {
    const char* name;
    int failingListing;
    int error;
  };
  const Case cases[] = {{"spam", 1, EIO}, {"ham", 2, EIO}, {"spam", 1, ENOMEM}, {"ham", 2, EACCES}};
  const std::string path = dir_.File("dict.tab");
  const std::string old = "Token\t1\t1\r\nold\t2\t2\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + SystemErrorText(c.error));
    const bool spamFails = std::string(c.name) == "spam";
    const std::string missing = dir_.File("missing");
    WriteFile(path, old);
    FaultEnv passing;
    const std::string expected =
        Create(passing, spamFails ? missing : spam_, spamFails ? ham_ : missing, path);
    EXPECT_EQ(ReadFile(path), old);

    FaultEnv failing;
    failing.FailAt(FileStep::kReadFolder, c.failingListing, c.error);
    EXPECT_EQ(Create(failing, spam_, ham_, path), expected);
    EXPECT_EQ(failing.Calls(FileStep::kReadFolder), c.failingListing);
    EXPECT_EQ(ReadFile(path), old);
  }
}

TEST_F(FolderWalkFaultTest, AVerifyWhoseListingFailsPrintsWhatAnUnlistableFolderPrints) {
  FaultEnv passing;
  const std::string whole = Verify(passing, spam_);
  ASSERT_NE(whole.find("Verified: 3 files\n"), std::string::npos) << whole;
  const std::string missing = Verify(passing, dir_.File("missing"));
  for (int error : {EIO, ENOMEM, EACCES}) {
    SCOPED_TRACE(SystemErrorText(error));
    FaultEnv failing;
    failing.FailAt(FileStep::kReadFolder, 1, error);
    EXPECT_EQ(Verify(failing, spam_), missing);
    EXPECT_EQ(failing.Calls(FileStep::kRead), 0);  // no message was read
  }
}

// The message m1 of the spam folder cannot be read: once because it is a
// link to nothing (its open fails), once because its read fails. Both
// tokenizers read messages their own way.
TEST_F(FolderWalkFaultTest, AMessageWhoseReadFailsIsPassedOverAsAnUnreadableOne) {
  const std::string path = dir_.File("dict.tab");
  const std::string link = dir_.File("linked");
  MakeFolder(link);
  for (const char* name : {"m0", "m2"}) WriteFile(link + "/" + name, ReadFile(spam_ + "/" + name));
  ASSERT_EQ(::symlink(dir_.File("nothing").c_str(), (link + "/m1").c_str()), 0);

  for (const int32_t tokenizer : {0, 1}) {
    SCOPED_TRACE(tokenizer);
    Settings().tokenizer = tokenizer;
    ::unlink(path.c_str());
    FaultEnv passing;
    const std::string unreadable = Create(passing, link, ham_, path);
    ASSERT_NE(unreadable.find("Files Parsed: 5\n"), std::string::npos) << unreadable;
    const std::string unreadableDictionary = ReadFile(path);
    const std::string unreadableVerify = Verify(passing, link);

    ::unlink(path.c_str());
    FailingReadsOf failing("/spam/m1");
    EXPECT_EQ(Create(failing, spam_, ham_, path), unreadable);
    EXPECT_EQ(ReadFile(path), unreadableDictionary);
    FailingReadsOf failingAgain("/spam/m1");
    EXPECT_EQ(Verify(failingAgain, spam_), unreadableVerify);
  }
}

}  // namespace
}  // namespace rurizuvod
