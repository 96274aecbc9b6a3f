// A walk over an LMDB data file's B-trees (format of LMDB 0.9 on a 64-bit
// little-endian machine) that checks every page it reaches.
#include "platform/stores/lmdb_page_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/files/unique_fd.h"

namespace rurizuvod {
namespace {

constexpr uint32_t kMagic = 0xBEEFC0DE;
constexpr uint32_t kVersion = 1;
constexpr std::size_t kPageHeader = 16;
constexpr std::size_t kNodeHeader = 8;
constexpr std::size_t kDbRecord = 48;
constexpr uint16_t kBranch = 0x01;
constexpr uint16_t kLeaf = 0x02;
constexpr uint16_t kOverflow = 0x04;
constexpr uint16_t kBigData = 0x01;
constexpr uint16_t kSubData = 0x02;
constexpr uint16_t kDupData = 0x04;
// Database flags under which keys are not in plain memcmp order.
constexpr uint16_t kOtherKeyOrder = 0x02 | 0x04 | 0x08 | 0x10 | 0x20 | 0x40;
constexpr uint64_t kNoPage = ~uint64_t{0};
constexpr unsigned kMostDepth = 32;

// Little-endian values are built byte by byte, so they can be read at any alignment; for example,
// bytes 0x34 0x12 give 0x1234.
uint16_t U16(const unsigned char* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
uint32_t U32(const unsigned char* at) { return U16(at) | static_cast<uint32_t>(U16(at + 2)) << 16; }
uint64_t U64(const unsigned char* at) { return U32(at) | static_cast<uint64_t>(U32(at + 4)) << 32; }

// One database record as stored (kDbRecord bytes), decoded by RecordAt. A root of kNoPage means
// the tree has no pages.
struct DbRecord {
  uint32_t pad = 0;  // the page size, in the free database's record
  uint16_t flags = 0;
  uint16_t depth = 0;
  uint64_t branchPages = 0;
  uint64_t leafPages = 0;
  uint64_t overflowPages = 0;
  uint64_t entries = 0;
  uint64_t root = kNoPage;
};

// Reads kDbRecord bytes from at; the caller makes sure they lie inside its buffer.
DbRecord RecordAt(const unsigned char* at) {
  DbRecord db;
  db.pad = U32(at);
  db.flags = U16(at + 4);
  db.depth = U16(at + 6);
  db.branchPages = U64(at + 8);
  db.leafPages = U64(at + 16);
  db.overflowPages = U64(at + 24);
  db.entries = U64(at + 32);
  db.root = U64(at + 40);
  return db;
}

struct Meta {
  bool valid = false;
  DbRecord dbs[2];  // free pages, main
  uint64_t lastPage = 0;
  uint64_t txnid = 0;
};

// Holds the state of one walk. seen_ marks every page claimed by any tree, so a page reached
// twice, even from two trees, is damage. named_ gathers the named databases found in the main
// tree's leaves; Run walks them after the main tree. Fail keeps only the first damage and returns
// false, so every caller unwinds at once.
class Walker {
 public:
  Walker(int fd, uint64_t fileSize, LmdbPageWalk* out) : fd_(fd), fileSize_(fileSize), out_(out) {}

  int Run(uint64_t txnid);

 private:
  bool Fail(const std::string& text) {
    if (!out_->damaged) {
      out_->damaged = true;
      out_->damage = text;
    }
    return false;
  }
  bool ReadMeta(uint64_t offset, Meta* meta);
  bool Read(uint64_t pgno, std::size_t count, std::vector<unsigned char>* bytes);
  bool Claim(uint64_t pgno, uint64_t count);
  struct TreeCounts {
    uint64_t branch = 0, leaf = 0, overflow = 0, entries = 0;
    std::string lastKey;
    bool haveKey = false;
  };
  bool WalkTree(const std::string& name, const DbRecord& db, bool main);
  bool WalkPage(const std::string& name, const DbRecord& db, bool main, uint64_t pgno, unsigned level,
                TreeCounts* counts);

  int fd_;
  uint64_t fileSize_;
  LmdbPageWalk* out_;
  uint32_t pageSize_ = 0;
  uint64_t lastPage_ = 0;
  std::vector<bool> seen_;
  std::map<std::string, DbRecord> named_;
};

// Reads the page header and the meta fields at offset. A short read, or a wrong magic or version,
// gives false without calling Fail. The page size comes from the free database's pad and must be a
// power of two from 512 to 65536: 4096 passes, and 3000 fails because 3000 & 2999 is not 0.
bool Walker::ReadMeta(uint64_t offset, Meta* meta) {
  unsigned char bytes[kPageHeader + 136];
  if (::pread(fd_, bytes, sizeof bytes, static_cast<off_t>(offset)) != static_cast<ssize_t>(sizeof bytes))
    return false;
  const unsigned char* at = bytes + kPageHeader;
  if (U32(at) != kMagic || U32(at + 4) != kVersion) return false;
  meta->dbs[0] = RecordAt(at + 24);
  meta->dbs[1] = RecordAt(at + 24 + kDbRecord);
  meta->lastPage = U64(at + 120);
  meta->txnid = U64(at + 128);
  const uint32_t size = meta->dbs[0].pad;
  meta->valid = size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
  return meta->valid;
}

// Reads count pages starting at pgno * pageSize_. A short read, such as a page past the file's
// end, is damage.
bool Walker::Read(uint64_t pgno, std::size_t count, std::vector<unsigned char>* bytes) {
  bytes->resize(count * pageSize_);
  const ssize_t got = ::pread(fd_, bytes->data(), bytes->size(), static_cast<off_t>(pgno * pageSize_));
  if (got != static_cast<ssize_t>(bytes->size()))
    return Fail("page " + std::to_string(pgno) + " cannot be read whole");
  return true;
}

// Pages 0 and 1 are the meta pages, so a reference below 2 is damage. The count is checked against
// the pages left rather than against pgno + count: with lastPage_ 10, pgno 9 and count 3, 3 > 2
// fails.
bool Walker::Claim(uint64_t pgno, uint64_t count) {
  if (pgno < 2 || pgno > lastPage_ || count > lastPage_ - pgno + 1)
    return Fail("a reference to page " + std::to_string(pgno) + ", outside the pages in use");
  for (uint64_t page = pgno; page < pgno + count; ++page) {
    if (seen_[page]) return Fail("page " + std::to_string(page) + " is reached twice");
    seen_[page] = true;
  }
  out_->pages += count;
  return true;
}

// Descends recursively from the root at level 0. A leaf is expected exactly at level depth-1, so a
// tree of depth 3 has its leaves at level 2.
bool Walker::WalkPage(const std::string& name, const DbRecord& db, bool main, uint64_t pgno, unsigned level,
                      TreeCounts* counts) {
  const std::string where = "page " + std::to_string(pgno) + " (" + name + ")";
  // kMostDepth bounds the recursion even when the record gives a huge depth.
  if (level >= kMostDepth || level >= db.depth) return Fail(where + " lies deeper than its tree");
  // The page is claimed before it is read, so a loop in the tree stops at its second visit.
  if (!Claim(pgno, 1)) return false;
  std::vector<unsigned char> page;
  if (!Read(pgno, 1, &page)) return false;
  const unsigned char* p = page.data();
  if (U64(p) != pgno) return Fail(where + " names itself page " + std::to_string(U64(p)));
  const uint16_t flags = U16(p + 10);
  const bool leaf = level + 1 == db.depth;
  if ((flags & (kBranch | kLeaf | kOverflow | 0x20)) != (leaf ? kLeaf : kBranch))
    return Fail(where + " is not the kind of page its tree needs there");
  const uint16_t lower = U16(p + 12);
  const uint16_t upper = U16(p + 14);
  // lower ends the array of node offsets and upper starts the nodes. keys = (lower - 16) / 2, so a
  // lower of 22 gives 3 entries.
  if (lower < kPageHeader || (lower & 1) != 0 || lower > upper || upper > pageSize_)
    return Fail(where + " has a damaged header");
  const std::size_t keys = (lower - kPageHeader) / 2;
  // Only a root that is also a leaf may be empty.
  if (keys == 0 && (!leaf || level != 0)) return Fail(where + " holds no entry");
  (leaf ? counts->leaf : counts->branch) += 1;
  // Order is checked only when the database's flags leave keys in memcmp order. lastKey carries
  // across leaves in walk order, so the whole tree must rise strictly, and this also rejects a
  // repeated key.
  const bool ordered = (db.flags & kOtherKeyOrder) == 0;
  for (std::size_t i = 0; i < keys; ++i) {
    const std::size_t node = U16(p + kPageHeader + 2 * i);
    if (node < upper || (node & 1) != 0 || node + kNodeHeader > pageSize_)
      return Fail(where + " points outside its entries");
    const unsigned char* n = p + node;
    const uint16_t nodeFlags = U16(n + 4);
    const std::size_t keySize = U16(n + 6);
    if (node + kNodeHeader + keySize > pageSize_) return Fail(where + " holds a key past its end");
    const std::string_view key(reinterpret_cast<const char*>(n + kNodeHeader), keySize);
    if (!leaf) {
      // The child's page number is built from two 16-bit halves, with the node's flags field as
      // its high bits.
      const uint64_t child =
          U16(n) | static_cast<uint64_t>(U16(n + 2)) << 16 | static_cast<uint64_t>(nodeFlags) << 32;
      if (!WalkPage(name, db, main, child, level + 1, counts)) return false;
      continue;
    }
    const uint64_t dataSize = U32(n);
    if (ordered) {
      if (counts->haveKey && key <= std::string_view(counts->lastKey))
        return Fail(where + " holds keys out of order");
      counts->lastKey.assign(key);
      counts->haveKey = true;
    }
    ++counts->entries;
    // Entries with duplicate data, and any flag other than these, are reported as damage.
    if ((nodeFlags & kDupData) != 0 || (nodeFlags & ~(kBigData | kSubData | kDupData)) != 0)
      return Fail(where + " holds an entry of an unknown kind");
    // The value lives in an overflow run whose first page number follows the key. The run must
    // hold the header plus the data: with a 4096-byte page and 5000 bytes of data, a span of 1
    // fails because 4096 < 5016.
    if ((nodeFlags & kBigData) != 0) {
      if (node + kNodeHeader + keySize + 8 > pageSize_) return Fail(where + " holds a value past its end");
      const uint64_t first = U64(n + kNodeHeader + keySize);
      std::vector<unsigned char> head;
      if (!Claim(first, 1) || !Read(first, 1, &head)) return false;
      const uint64_t span = U32(head.data() + 12);
      if (U64(head.data()) != first || (U16(head.data() + 10) & kOverflow) == 0 || span == 0 ||
          span * pageSize_ < kPageHeader + dataSize)
        return Fail("overflow page " + std::to_string(first) + " (" + name + ") is damaged");
      // The first page was claimed above; the rest of the run now.
      if (span > 1 && !Claim(first + 1, span - 1)) return false;
      // The whole run must also lie inside the file.
      if (first + span > fileSize_ / pageSize_) return Fail(where + " has a value past the end of the file");
      counts->overflow += span;
      continue;
    }
    if (node + kNodeHeader + keySize + dataSize > pageSize_)
      return Fail(where + " holds a value past its end");
    // Record entries are allowed only in the main tree and only at kDbRecord bytes. Each is kept
    // under its key to be walked later.
    if ((nodeFlags & kSubData) != 0) {
      if (!main || dataSize != kDbRecord) return Fail(where + " holds a damaged database record");
      named_[std::string(key)] = RecordAt(n + kNodeHeader + keySize);
    }
  }
  return true;
}

// The pages and entries counted must match the tree's record exactly, and an empty tree must have
// no depth and no entries. Only trees walked with main false add their count to out_->entries.
bool Walker::WalkTree(const std::string& name, const DbRecord& db, bool main) {
  TreeCounts counts;
  if (db.root != kNoPage && !WalkPage(name, db, main, db.root, 0, &counts)) return false;
  if (db.root == kNoPage && (db.depth != 0 || db.entries != 0))
    return Fail("database " + name + " has a damaged record");
  if (counts.branch != db.branchPages || counts.leaf != db.leafPages || counts.overflow != db.overflowPages ||
      counts.entries != db.entries)
    return Fail("database " + name + " holds other pages or entries than its record says");
  if (!main) out_->entries[name] = counts.entries;
  return true;
}

// Picks the meta page with the higher txnid, or the one matching txnid when one is given. If
// neither matches, snapshotGone is set so the caller retries with a newer transaction. Damage
// still returns 0; only errors opening or reading the file's status return a code.
int Walker::Run(uint64_t txnid) {
  Meta metas[2];
  if (!ReadMeta(0, &metas[0])) {
    Fail("meta page 0 is damaged");
    return 0;
  }
  pageSize_ = metas[0].dbs[0].pad;
  // Meta page 1 lies one page in, at the page size read from meta page 0, and its size must agree.
  if (!ReadMeta(pageSize_, &metas[1]) || metas[1].dbs[0].pad != pageSize_) {
    Fail("meta page 1 is damaged");
    return 0;
  }
  const Meta* meta = metas[0].txnid >= metas[1].txnid ? &metas[0] : &metas[1];
  if (txnid != 0) {
    meta = metas[0].txnid == txnid ? &metas[0] : metas[1].txnid == txnid ? &metas[1] : nullptr;
    if (meta == nullptr) {
      out_->snapshotGone = true;
      return 0;
    }
  }
  lastPage_ = meta->lastPage;
  if (lastPage_ < 1 || lastPage_ + 1 > fileSize_ / pageSize_) {
    Fail("data.mdb is shorter than the pages it uses");
    return 0;
  }
  seen_.assign(lastPage_ + 1, false);
  // Counting starts at 2 for the two meta pages.
  out_->pages = 2;
  if (WalkTree("(free pages)", meta->dbs[0], false) && WalkTree("(main)", meta->dbs[1], true)) {
    // The free-pages tree was counted like a named database, so it is removed to leave only the
    // named ones.
    out_->entries.erase("(free pages)");
    for (const auto& [name, db] : named_) {
      if (!WalkTree(name, db, false)) break;
    }
  }
  return 0;
}

}  // namespace

// Clears walk and reads the file with pread through its own descriptor, so a page past the end
// gives a short read rather than a fault. A file that is not regular gives EINVAL.
int WalkLmdbDataFile(const std::string& dataPath, uint64_t txnid, LmdbPageWalk* walk) {
  *walk = LmdbPageWalk{};
  UniqueFd fd(::open(dataPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return errno;
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  Walker walker(fd.get(), static_cast<uint64_t>(info.st_size), walk);
  return walker.Run(txnid);
}

}  // namespace rurizuvod
