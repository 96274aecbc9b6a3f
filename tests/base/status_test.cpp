// The status: OK by default and without text, every failing code carries its
// reason and names itself in ToString.
#include "base/status.h"

#include <gtest/gtest.h>

namespace rurizuvod {
namespace {

TEST(Status, DefaultIsOkAndHoldsNoText) {
  const Status status;
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(status.code(), Status::Code::kOk);
  EXPECT_TRUE(status.message().empty());
  EXPECT_EQ(status.ToString(), "OK");
  // The Ok factory must give the same OK state as a default-constructed status.
  EXPECT_TRUE(Status::Ok().ok());
}

TEST(Status, FailuresKeepTheirCodeAndReason) {
  struct Case {
    Status status;
    Status::Code code;
    const char* text;
  };
  // Each row pairs a factory with the code it must set and the ToString text it must give: the
  // code's name, a colon and space, then the reason; TableFull with an empty reason shows the name
  // alone, without the colon.
  const Case cases[] = {
      {Status::NotFound("no file"), Status::Code::kNotFound, "Not found: no file"},
      {Status::Corruption("line 3"), Status::Code::kCorruption, "Corruption: line 3"},
      {Status::NotSupported("expire"), Status::Code::kNotSupported, "Not supported: expire"},
      {Status::InvalidArgument("bad path"), Status::Code::kInvalidArgument, "Invalid argument: bad path"},
      {Status::IOError("disk full"), Status::Code::kIOError, "IO error: disk full"},
      {Status::TableFull(""), Status::Code::kTableFull, "Table full"},
      {Status::OutOfMemory("saving"), Status::Code::kOutOfMemory, "Out of memory: saving"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_FALSE(c.status.ok());
    EXPECT_EQ(c.status.code(), c.code);
    EXPECT_EQ(c.status.ToString(), c.text);
    // A copy must carry the reason text as well as the code.
    const Status copy = c.status;
    EXPECT_EQ(copy.message(), c.status.message());
  }
}

}  // namespace
}  // namespace rurizuvod
