/*
 * Tests `CachedFileReader` wrapped around three readers: a counting `FakeReader`, a scripted
 * metadata reader, and `PosixUncachedFileReader` on real temporary files. The cache keeps the
 * first successful whole read and replays it as the same shared buffer, then answers size and
 * prefixes from that buffer. A failed read is never kept and the next call retries. Owner and time
 * are kept from their first successful answer, and one successful read drops them so the next
 * query asks again. `release_contents` frees the buffer while later `read_at` pieces and the size
 * still come from the file that was read. The POSIX reader's cases cover empty, missing and
 * non-regular files, error texts, what counts as a read failure, and times before the epoch.
 */
#include "engine/content_readers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "model/scanned_object.hpp"
#include "support/fake_reader.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace quendrel::engine;
using engine_test::FakeReader;
using engine_test::state;

TEST(CachedFileReader, ReadsTheInnerReaderOnceAndServesSizeFromTheCache) {
  auto s = state("hello world");
  s->reported_size = 999;  // what the file system would say; the cache must win after a read
  CachedFileReader<FakeReader> reader{FakeReader(s)};

  // Before any read, size is the inner reader's answer, here the planted 999.
  auto before = reader.size();
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(**before, 999u);

  auto a = reader.read();
  auto b = reader.read();
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(s->reads, 1);
  // Both results hold the same shared buffer pointer, not two copies.
  EXPECT_EQ(a->get(), b->get()) << "replays share one buffer";
  EXPECT_EQ(engine_test::text(**a), "hello world");

  const int size_calls = s->size_calls;
  auto after = reader.size();
  ASSERT_TRUE(after.has_value());
  // After a read, the size is the cached length, 11 for `"hello world"`, and the inner reader is
  // not asked.
  EXPECT_EQ(**after, 11u);
  EXPECT_EQ(s->size_calls, size_calls);

  auto prefix = reader.read_prefix(5);
  ASSERT_TRUE(prefix.has_value());
  EXPECT_EQ(engine_test::text(*prefix), "hello");
  EXPECT_EQ(s->prefix_reads, 0) << "a prefix of a read file comes from memory";
}

// The first read fails and stays uncached. The second read succeeds and is cached, so the third is
// a replay and the inner read count stays at 2.
TEST(CachedFileReader, AFailedReadIsNotCached) {
  auto s = state("abc");
  s->read_failures = 1;
  CachedFileReader<FakeReader> reader{FakeReader(s)};

  auto first = reader.read();
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error(), s->error);
  EXPECT_FALSE(reader.is_cached());

  auto second = reader.read();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(engine_test::text(**second), "abc");
  auto third = reader.read();
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(s->reads, 2);
}

// A prefix taken before any read goes to the inner reader's prefix path and leaves nothing cached.
TEST(CachedFileReader, PrefixBeforeAReadDoesNotLoadTheFile) {
  auto s = state(std::string(5000, 'z'));
  CachedFileReader<FakeReader> reader{FakeReader(s)};
  auto prefix = reader.read_prefix(1024);
  ASSERT_TRUE(prefix.has_value());
  EXPECT_EQ(prefix->size(), 1024u);
  EXPECT_EQ(s->reads, 0);
  EXPECT_FALSE(reader.is_cached());
}

// Answers owner and time queries from a script: each call takes the next
// outcome (true: success), and every answer carries the call's number.
struct MetadataScript {
  std::vector<bool> outcomes;
  int permission_calls = 0;
  int time_calls = 0;
  int reads = 0;
};

// Whole reads always give the same three bytes, so a replay cannot be told from a fresh read by
// content, only by the `reads` counter.
class ScriptedMetadataReader final : public quendrel::engine::ContentReader {
 public:
  explicit ScriptedMetadataReader(std::shared_ptr<MetadataScript> s) : s_(std::move(s)) {}

  quendrel::common::Result<quendrel::engine::ByteChunk, quendrel::common::IoError> read() override {
    ++s_->reads;
    return std::make_shared<const quendrel::platform::ByteBuffer>(3, std::uint8_t{'x'});
  }
  quendrel::common::Result<quendrel::common::Bytes, quendrel::common::IoError> read_prefix(std::size_t) override {
    return quendrel::common::Bytes{};
  }
  quendrel::common::Result<std::optional<std::uint64_t>, quendrel::common::IoError> size() override {
    return std::optional<std::uint64_t>(3);
  }
  quendrel::common::Result<quendrel::model::Permissions, quendrel::common::IoError> permissions() override {
    // `call` is the number of metadata calls before this one; the post-increment lands first, so
    // `next_outcome` sees this call included. Example: a third call overall gets `call` 2.
    const int call = s_->permission_calls++ + s_->time_calls;
    if (!next_outcome()) return std::unexpected(quendrel::common::IoError::from_errno(ENOENT));
    quendrel::model::Permissions p;
    p.user.id = std::to_string(call);
    return p;
  }
  quendrel::common::Result<quendrel::engine::FileTime, quendrel::common::IoError> modification_date_time() override {
    const int call = s_->time_calls++ + s_->permission_calls;
    if (!next_outcome()) return std::unexpected(quendrel::common::IoError::from_errno(EACCES));
    return quendrel::engine::FileTime(std::chrono::seconds(call));
  }

 private:
  // Index = total calls so far minus one, the position of the call being answered.
  bool next_outcome() {
    const std::size_t i = static_cast<std::size_t>(s_->permission_calls + s_->time_calls - 1);
    return i >= s_->outcomes.size() || s_->outcomes[i];
  }
  std::shared_ptr<MetadataScript> s_;
};

// Trace: call 0 (owner) fails with `ENOENT` and call 1 (time) with `EACCES`. Call 2 gives owner id
// `"2"` and call 3 gives time 3 s. Every later query is answered from the cache, so each counter
// stops at 2.
TEST(CachedFileReader, KeepsTheFirstSuccessfulOwnerAndTimeButNoFailure) {
  auto s = std::make_shared<MetadataScript>();
  // Owner fails, time fails, then both succeed.
  s->outcomes = {false, false, true, true};
  CachedFileReader<ScriptedMetadataReader> reader{ScriptedMetadataReader(s)};

  auto p0 = reader.permissions();
  ASSERT_FALSE(p0.has_value());
  EXPECT_EQ(p0.error().kind(), quendrel::common::IoErrorKind::NotFound);
  auto t0 = reader.modification_date_time();
  ASSERT_FALSE(t0.has_value());
  EXPECT_EQ(t0.error().kind(), quendrel::common::IoErrorKind::PermissionDenied);

  for (int i = 0; i < 3; ++i) {
    auto p = reader.permissions();
    auto t = reader.modification_date_time();
    ASSERT_TRUE(p.has_value());
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(p->user.id, "2") << "the answer of the first successful call";
    EXPECT_EQ(t->time_since_epoch(), std::chrono::seconds(3));
  }
  EXPECT_EQ(s->permission_calls, 2);
  EXPECT_EQ(s->time_calls, 2);
}

// Before the read, owner is call 0 and time is call 1. The read drops both, so the next queries
// are calls 2 and 3, and a replayed read drops nothing.
TEST(CachedFileReader, ASuccessfulReadDropsOwnerAndTimeKeptBeforeIt) {
  auto s = std::make_shared<MetadataScript>();
  CachedFileReader<ScriptedMetadataReader> reader{ScriptedMetadataReader(s)};

  EXPECT_EQ(reader.permissions()->user.id, "0");
  EXPECT_EQ(reader.modification_date_time()->time_since_epoch(), std::chrono::seconds(1));
  ASSERT_TRUE(reader.read().has_value());

  EXPECT_EQ(reader.permissions()->user.id, "2");
  EXPECT_EQ(reader.modification_date_time()->time_since_epoch(), std::chrono::seconds(3));
  // A replayed read changes nothing: the contents are the same snapshot.
  ASSERT_TRUE(reader.read().has_value());
  EXPECT_EQ(reader.permissions()->user.id, "2");
  EXPECT_EQ(reader.modification_date_time()->time_since_epoch(), std::chrono::seconds(3));
  EXPECT_EQ(s->reads, 1);
  EXPECT_EQ(s->permission_calls, 2);
  EXPECT_EQ(s->time_calls, 2);
}

// After the file is deleted, contents and size still come from the cached buffer. Owner and time
// were dropped by the read and are asked of the path again, which now gives `NotFound`.
TEST(FileReaders, RealFileStaysReadableFromMemoryAfterDeletion) {
  test_support::TempDir dir;
  const std::string big(40'000, 'q');
  const auto p = dir.file("f", big);
  CachedFileReader<PosixUncachedFileReader> reader{PosixUncachedFileReader(p)};

  auto perms = reader.permissions();
  ASSERT_TRUE(perms.has_value());
  // On this reader, owner is the process's own uid with a resolved name; there are no flags, no
  // group and no entries for everyone.
  EXPECT_EQ(perms->user.id, std::to_string(::getuid()));
  EXPECT_FALSE(perms->user.name.empty());
  EXPECT_TRUE(perms->user.flags.empty());
  EXPECT_FALSE(perms->group.has_value());
  EXPECT_TRUE(perms->everyone.empty());
  EXPECT_TRUE(reader.modification_date_time().has_value());

  auto r = reader.read();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)->size(), big.size());
  ASSERT_EQ(std::remove(p.c_str()), 0);

  EXPECT_TRUE(reader.read().has_value());
  EXPECT_EQ(**reader.size(), big.size());
  EXPECT_EQ(reader.permissions().error().kind(), quendrel::common::IoErrorKind::NotFound);
  EXPECT_EQ(reader.modification_date_time().error().kind(), quendrel::common::IoErrorKind::NotFound);
}

// A network log read whole by the file extractors lets its buffer go and is
// then read in pieces: those come from the file that was read, even once its
// name is another file's (a rotated log), and its size stays the one read.
TEST(FileReaders, PiecesAfterReleasedContentsComeFromTheFileThatWasRead) {
  test_support::TempDir dir;
  const std::string first(40'000, 'a');
  const auto p = dir.file("f", first);
  CachedFileReader<PosixUncachedFileReader> reader{PosixUncachedFileReader(p)};
  ASSERT_TRUE(reader.read().has_value());
  const auto next = dir.file("next", "bbbbbbbb");
  ASSERT_EQ(std::rename(next.c_str(), p.c_str()), 0);

  reader.release_contents();
  EXPECT_FALSE(reader.is_cached());
  EXPECT_EQ(**reader.size(), first.size());
  std::vector<std::uint8_t> piece(16);
  for (const std::uint64_t at : {std::uint64_t{0}, std::uint64_t{39'990}}) {
    auto n = reader.read_at(at, piece);
    ASSERT_TRUE(n.has_value());
    // At offset 39,990 only 10 bytes remain of 40,000, so the 16-byte buffer is part filled; at
    // the end offset the count is 0.
    EXPECT_EQ(*n, at == 0 ? 16u : 10u);
    EXPECT_EQ(std::string(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*n)), std::string(*n, 'a'));
  }
  EXPECT_EQ(*reader.read_at(first.size(), piece), 0u);

  // A whole read after the release reads the name again.
  auto again = reader.read();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(engine_test::text(**again), "bbbbbbbb");
  EXPECT_EQ(**reader.size(), 8u);
}

TEST(FileReaders, EmptyMissingAndNonRegularFiles) {
  test_support::TempDir dir;
  {
    CachedFileReader<PosixUncachedFileReader> reader{PosixUncachedFileReader(dir.file("empty", ""))};
    auto r = reader.read();
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE((*r)->empty());
    EXPECT_EQ(**reader.size(), 0u);
  }
  {
    CachedFileReader<PosixUncachedFileReader> reader{PosixUncachedFileReader(dir.path("missing"))};
    auto r = reader.read();
    ASSERT_FALSE(r.has_value());
    // I/O errors print in the `Os { code, kind, message }` text form, and a missing file is
    // retried on every read, never remembered.
    EXPECT_EQ(r.error().text_form(), "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
    EXPECT_FALSE(reader.read().has_value()) << "every read tries again";
    EXPECT_FALSE(reader.size().has_value());
  }
  {
    const auto fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    CachedFileReader<PosixUncachedFileReader> reader{PosixUncachedFileReader(fifo)};
    auto r = reader.read();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text_form(), "Custom { kind: InvalidInput, error: \"not a regular file\" }");
    EXPECT_FALSE(reader.read_prefix(1024).has_value());
  }
  {
    // `dir.path("")` names the directory itself, which the reader reports as `IsADirectory`.
    PosixUncachedFileReader reader(dir.path(""));
    EXPECT_EQ(reader.read().error().kind(), quendrel::common::IoErrorKind::IsADirectory);
  }
}

// `read_failed` stays false after size and prefix queries. After whole reads it is true only for
// the file that exists but is over the limit. Missing, dangling, looping and non-directory paths,
// FIFOs, directories and `/dev/null` do not count as read failures.
TEST(FileReaders, OnlyAFileThatIsThereButCannotBeReadIsAReadFailure) {
  test_support::TempDir dir;
  const auto fifo = dir.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("loop", dir.path("loop").c_str()), 0);
  ASSERT_EQ(::symlink("missing", dir.path("dangling").c_str()), 0);
  const auto sparse = dir.file("sparse", "");
  // Past the read limit: refused as it is read, though it is there.
  ASSERT_EQ(::truncate(sparse.c_str(), static_cast<off_t>(quendrel::platform::kMaxFileBytes + 1)), 0);
  struct Case {
    std::string path;
    bool read_failed;
  };
  const Case cases[] = {
      {dir.file("plain", "abc"), false},
      {dir.path("missing"), false},
      {dir.path("dangling"), false},
      {dir.path("plain/below"), false},
      {fifo, false},
      {dir.path(""), false},
      {dir.path("loop"), false},
      {"/dev/null", false},
      {sparse, true},
  };
  for (const auto& c : cases) {
    CachedFileReader<PosixUncachedFileReader> reader{PosixUncachedFileReader(c.path)};
    (void)reader.size();
    (void)reader.read_prefix(1024);
    EXPECT_FALSE(reader.read_failed()) << c.path << ": nothing that counts has failed yet";
    (void)reader.read();
    (void)reader.read();
    EXPECT_EQ(reader.read_failed(), c.read_failed) << c.path;
  }
}

TEST(FileReaders, ModificationTimeBeforeTheEpochGivesZeroMillis) {
  test_support::TempDir dir;
  const auto p = dir.file("old", "x");
  // `UTIME_OMIT` leaves the access time alone, while the second entry sets the modification time
  // 1000 s before the epoch.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {-1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  PosixUncachedFileReader reader(p);
  auto t = reader.modification_date_time();
  ASSERT_TRUE(t.has_value());
  // The reader keeps the negative time as it is; only the conversion to milliseconds clamps it to
  // 0.
  EXPECT_EQ(t->time_since_epoch(), std::chrono::seconds(-1000));
  EXPECT_EQ(quendrel::engine::to_unix_millis(*t), 0u);
}

}  // namespace
