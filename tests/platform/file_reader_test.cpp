/*
 * Exercises the platform file readers on real files made in a per-test TempDir: whole and prefix
 * reads, refusal of FIFOs, devices and directories, the kMaxFileBytes cap, paths longer than
 * PATH_MAX, and stat and owner lookups. RegularFile is opened once from a path and its listed
 * directory-entry type, then serves prefix() and later take_whole() from that one descriptor, so a
 * test appends to the file between the two calls. Every FIFO here is made without a writer, so a
 * read that blocked would hang the test instead of failing it. The owner tests also call
 * user_name_or_id from several threads and compare each answer with one computed first.
 */
#include "platform/file_reader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_owner.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

using test_support::TempDir;

// Both overloads copy the bytes into a std::string so that EXPECT_EQ prints readable contents when
// a comparison fails.
std::string text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }
std::string text(const quendrel::platform::ByteBuffer& b) { return std::string(b.begin(), b.end()); }

TEST(PlatformRead, WholeAndPrefixOfRegularFiles) {
  TempDir dir;
  const std::string big(100'000, 'x');
  struct Case {
    std::string contents;
    std::size_t n;
  };
  // The cases cover an empty file, one shorter than n, one exactly n long, one longer, and n of
  // zero. The expected prefix is substr(0, n), which stops at the end of the string, so "abc" with
  // n 1024 expects "abc" and n 0 expects an empty prefix.
  const Case cases[] = {{"", 1024}, {"abc", 1024}, {std::string(1024, 'a'), 1024}, {big, 1024}, {big, 0}};
  for (const auto& c : cases) {
    // Every case writes the same name, so each read must see only that case's contents.
    const auto p = dir.file("f", c.contents);
    auto whole = quendrel::platform::read_whole_file(p);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(text(*whole), c.contents);
    auto prefix = quendrel::platform::read_file_prefix(p, c.n);
    ASSERT_TRUE(prefix.has_value());
    EXPECT_EQ(text(*prefix), c.contents.substr(0, c.n));
  }
}

TEST(PlatformRead, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  const auto fifo = dir.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // No writer is attached: a blocking open or read would hang here.
  EXPECT_EQ(quendrel::platform::read_whole_file(fifo).error(), quendrel::platform::FileError::not_regular());
  EXPECT_EQ(quendrel::platform::read_file_prefix(fifo, 1024).error(), quendrel::platform::FileError::not_regular());

  // dir.path("") names the temporary directory itself; under the default kinds a directory is
  // reported with the OS code EISDIR rather than as not_regular.
  EXPECT_EQ(quendrel::platform::read_whole_file(dir.path("")).error(), quendrel::platform::FileError::os(EISDIR));
  EXPECT_EQ(quendrel::platform::read_whole_file(dir.path("missing")).error(),
            quendrel::platform::FileError::os(ENOENT));
  // /dev/null is a character device, so even a prefix read of it is refused.
  EXPECT_EQ(quendrel::platform::read_file_prefix("/dev/null", 10).error(),
            quendrel::platform::FileError::not_regular());
  // The path holds three bytes with a NUL in the middle; as a C string it would be cut to "a", so
  // the reader must refuse it with EINVAL instead of opening that shorter name.
  EXPECT_EQ(quendrel::platform::read_whole_file(std::string("a\0b", 3)).error(),
            quendrel::platform::FileError::os(EINVAL));
}

TEST(PlatformRead, NamedFileIsReadWhateverItIsButADirectory) {
  TempDir dir;
  const std::string big(100'000, 'y');
  const auto regular = dir.file("f", big);
  const auto fifo = dir.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A pipe whose writer has written and gone: read to its end, past the
  // size 0 that fstat gives it.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  quendrel::platform::Fd reader(ends[0]);
  {
    // Fd closes this write end at the closing brace, which is what lets the reader reach end of
    // file after the eleven bytes.
    quendrel::platform::Fd writer(ends[1]);
    // write_all reports success as 0.
    ASSERT_EQ(quendrel::platform::write_all(writer.get(), "from a pipe"), 0);
  }
  // Opening /proc/self/fd/N reaches the same pipe by a path, the only form a path-based reader
  // accepts.
  const std::string piped = "/proc/self/fd/" + std::to_string(reader.get());

  struct Case {
    std::string path;
    std::optional<std::string> contents;  // nullopt: refused with `error`
    quendrel::platform::FileError error;
  };
  const Case cases[] = {
      {regular, big, {}},
      {"/dev/null", "", {}},
      // No writer is attached: it reads as empty instead of waiting for one.
      {fifo, "", {}},
      {piped, "from a pipe", {}},
      {dir.path(""), std::nullopt, quendrel::platform::FileError::os(EISDIR)},
      {dir.path("missing"), std::nullopt, quendrel::platform::FileError::os(ENOENT)},
      {regular + "/x", std::nullopt, quendrel::platform::FileError::os(ENOTDIR)},
      {std::string("a\0b", 3), std::nullopt, quendrel::platform::FileError::os(EINVAL)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // AnyButDirectory lets FIFOs, devices and pipes through and refuses only directories, with
    // EISDIR; the other errors are the OS codes from resolving the path, such as ENOTDIR for
    // regular + "/x", where a regular file is used as a directory.
    auto whole = quendrel::platform::read_whole_file(c.path, quendrel::platform::FileKinds::AnyButDirectory);
    if (c.contents) {
      // os_code is streamed so that a failure shows which OS error the read hit.
      ASSERT_TRUE(whole.has_value()) << whole.error().os_code;
      EXPECT_EQ(text(*whole), *c.contents);
    } else {
      ASSERT_FALSE(whole.has_value());
      EXPECT_EQ(whole.error(), c.error);
    }
  }
}

TEST(PlatformRead, FileLargerThanTheLimitIsNotRead) {
  TempDir dir;
  const auto p = dir.file("sparse", "");
  // Sparse, so the test costs no disk space.
  ASSERT_EQ(::truncate(p.c_str(), static_cast<off_t>(quendrel::platform::kMaxFileBytes + 1)), 0);
  // One byte over kMaxFileBytes is enough for read_whole_file to refuse with EFBIG, while
  // stat_path still reports the true size.
  EXPECT_EQ(quendrel::platform::read_whole_file(p).error(), quendrel::platform::FileError::os(EFBIG));
  auto st = quendrel::platform::stat_path(p);
  ASSERT_TRUE(st.has_value());
  EXPECT_EQ(st->size, quendrel::platform::kMaxFileBytes + 1);
  // The prefix needs only the first bytes, whatever the size.
  auto prefix = quendrel::platform::read_file_prefix(p, 4);
  ASSERT_TRUE(prefix.has_value());
  // A file grown by truncate reads as zero bytes, so the four prefix bytes are all 0.
  EXPECT_EQ(*prefix, std::vector<std::uint8_t>(4, 0));
}

using test_support::remove_below;

// 40 directories of 200-byte names below `top`, made one name per call;
// returns the deepest one's path and leaves `fd` open on it.
std::string deep_chain(const std::string& top, int& fd) {
  std::string path = top;
  EXPECT_EQ(::mkdir(top.c_str(), 0755), 0);
  // The chain is built through descriptors, mkdirat and openat each taking one 200-byte name, so
  // no call ever receives the long path itself.
  fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < 40; ++i) {
    // The letter cycles every 26 levels: level 0 is all 'a', level 25 all 'z', level 26 all 'a'
    // again; repeats sit at different depths, so names never clash. Each name stays within the
    // limit for one name, while 40 of them, 8,040 bytes with their slashes, pass PATH_MAX.
    const std::string name(200, static_cast<char>('a' + i % 26));
    EXPECT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
    // The child is opened before the parent's descriptor is closed, because openat needs the
    // parent.
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = next;
    path += "/" + name;
  }
  return path;
}

TEST(PlatformLongPath, EveryCallWorksBeyondPathMax) {
  TempDir dir;
  int fd = -1;
  const std::string deep = deep_chain(dir.path("top"), fd);
  ASSERT_GE(fd, 0);
  const std::string contents(5000, 'q');
  // The file is written through the deepest descriptor, since its full path is too long for a
  // plain open.
  const int out = ::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(::write(out, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
  ::close(out);
  // A link in the middle of the path is followed, as one open would: "up"
  // leads ten levels up, and the last ten names lead down again.
  ASSERT_EQ(::symlinkat("../../../../../../../../../..", fd, "up"), 0);
  ::close(fd);
  const std::string file = deep + "/f";
  ASSERT_GT(file.size(), static_cast<std::size_t>(PATH_MAX));
  std::size_t last_ten = deep.size();
  // Each rfind steps back over one name: after ten steps last_ten is the slash before the tenth
  // name from the end, so deep.substr(last_ten) is "/" followed by the last ten names.
  for (int i = 0; i < 10; ++i) last_ten = deep.rfind('/', last_ten - 1);
  // through_link goes down to the deepest directory, up ten levels through the link, which
  // resolves from the directory holding it, then down the same ten names, so it names the same
  // file by an even longer path.
  const std::string through_link = deep + "/up" + deep.substr(last_ten) + "/f";

  // Both spellings must give the same contents, prefix, size and owner.
  for (const std::string& p : {file, through_link}) {
    auto whole = quendrel::platform::read_whole_file(p);
    ASSERT_TRUE(whole.has_value()) << whole.error().os_code;
    EXPECT_EQ(text(*whole), contents);
    EXPECT_EQ(text(quendrel::platform::read_file_prefix(p, 3).value()), "qqq");
    auto st = quendrel::platform::stat_path(p);
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ(st->size, contents.size());
    EXPECT_EQ(quendrel::platform::file_owner(p).value().id, std::to_string(::getuid()));
  }
  struct stat st {};
  // With false the final link is not followed, so "up" is seen as a symlink; with true it is
  // followed to the directory ten levels above.
  EXPECT_EQ(quendrel::platform::stat_any_length(deep + "/up", st, false), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(quendrel::platform::stat_any_length(deep + "/up", st, true), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // A trailing slash on a long path still opens the directory.
  const int dfd = quendrel::platform::open_any_length(deep + "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(dfd, 0);
  ::close(dfd);

  // Past PATH_MAX the reader gives the same OS codes a short path would.
  EXPECT_EQ(quendrel::platform::read_whole_file(deep + "/missing").error(), quendrel::platform::FileError::os(ENOENT));
  EXPECT_EQ(quendrel::platform::read_whole_file(deep + "/f/x").error(), quendrel::platform::FileError::os(ENOTDIR));
  // No name can be longer than PATH_MAX, however it is reached.
  EXPECT_EQ(quendrel::platform::read_whole_file(deep + "/" + std::string(PATH_MAX, 'n')).error(),
            quendrel::platform::FileError::os(ENAMETOOLONG));
  // The chain is removed through a descriptor on top before TempDir goes away, since its paths are
  // too long to name whole.
  const int top = ::open(dir.path("top").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  remove_below(top);
  ::close(top);
}

TEST(PlatformRegularFile, OneOpenServesThePrefixAndTheWholeEvenWhenTheFileGrows) {
  TempDir dir;
  struct Case {
    std::string before;  // when opened
    std::string added;   // appended after the prefix was read
    std::size_t n;
  };
  const std::string big(70'000, 'b');
  // Each case writes `before`, opens it, reads n bytes, then appends `added`. take_whole must
  // return before + added, so it reads the descriptor to its end rather than stopping at the size
  // seen at open: {"", "late"} opens at size 0 yet takes "late", and the 1024-byte case takes a
  // prefix covering the whole file and then one more byte.
  const Case cases[] = {
      {"abc", "", 1024},
      {"abc", "def", 1024},
      {"abc", "def", 2},
      {"", "late", 1024},
      {big, "", 1024},
      {big, big, 1024},
      {std::string(1024, 'k'), "x", 1024},
  };
  for (const auto& c : cases) {
    const auto p = dir.file("f", c.before);
    auto file = quendrel::platform::RegularFile::open(p, DT_REG);
    ASSERT_TRUE(file.has_value());
    // size() is the size when the file was opened, before anything is appended.
    EXPECT_EQ(file->size(), c.before.size());
    auto prefix = file->prefix(c.n);
    ASSERT_TRUE(prefix.has_value());
    EXPECT_EQ(text(*prefix), c.before.substr(0, c.n));
    // The temporary ofstream is flushed and closed at the end of this statement, so the appended
    // bytes are in the file before take_whole reads.
    std::ofstream(p, std::ios::binary | std::ios::app) << c.added;
    auto whole = file->take_whole();
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(text(*whole), c.before + c.added) << c.before.size() << " + " << c.added.size();
  }
}

TEST(PlatformRegularFile, TheListedTypeDecidesWhatIsOpenedAndTheDescriptorWhatIsRead) {
  TempDir dir;
  const auto p = dir.file("f", "abc");
  const auto fifo = dir.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(p.c_str(), dir.path("link").c_str()), 0);
  struct Case {
    std::string path;
    unsigned char listed;
    std::optional<quendrel::platform::FileError> error;
  };
  // listed is a directory-entry type as in d_type. DT_UNKNOWN and DT_LNK settle nothing, so the
  // path is opened and its descriptor decides; the link is followed to the file holding "abc".
  const Case cases[] = {
      {p, DT_REG, std::nullopt},
      {p, DT_UNKNOWN, std::nullopt},
      {dir.path("link"), DT_LNK, std::nullopt},
      // Listed as no regular file: refused without being opened.
      {p, DT_FIFO, quendrel::platform::FileError::not_regular()},
      {p, DT_CHR, quendrel::platform::FileError::not_regular()},
      {fifo, DT_UNKNOWN, quendrel::platform::FileError::not_regular()},
      // Swapped since the listing: the descriptor tells.
      {fifo, DT_REG, quendrel::platform::FileError::not_regular()},
      {dir.path(""), DT_REG, quendrel::platform::FileError::os(EISDIR)},
      {dir.path("gone"), DT_REG, quendrel::platform::FileError::os(ENOENT)},
  };
  for (const auto& c : cases) {
    auto file = quendrel::platform::RegularFile::open(c.path, c.listed);
    if (c.error) {
      ASSERT_FALSE(file.has_value()) << c.path;
      EXPECT_EQ(file.error(), *c.error) << c.path;
    } else {
      ASSERT_TRUE(file.has_value()) << c.path;
      // Each success is read whole to show the descriptor reaches the target's contents.
      EXPECT_EQ(text(file->take_whole().value()), "abc");
    }
  }
  // note_listed_type keeps one path and its type; listed_type answers for that exact path and
  // gives DT_UNKNOWN for any other, including a path that only extends it.
  quendrel::platform::note_listed_type(p, DT_REG);
  EXPECT_EQ(quendrel::platform::listed_type(p), DT_REG);
  EXPECT_EQ(quendrel::platform::listed_type(p + "x"), DT_UNKNOWN);
  quendrel::platform::note_listed_type(fifo, DT_FIFO);
  EXPECT_EQ(quendrel::platform::listed_type(p), DT_UNKNOWN) << "only the last path noted is kept";
}

TEST(PlatformStat, ModificationTimeBeforeEpochAndOwner) {
  TempDir dir;
  const auto p = dir.file("old", "x");
  // times[0] is the access time, left unchanged by UTIME_OMIT; times[1] sets the modification time
  // one day (86,400 s) before the epoch plus 5 ns, so negative seconds and the nanoseconds must
  // both survive stat_path.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {-86400, 5}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  auto st = quendrel::platform::stat_path(p);
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(st->is_regular);
  EXPECT_EQ(st->mtime_sec, -86400);
  EXPECT_EQ(st->mtime_nsec, 5);

  auto owner = quendrel::platform::file_owner(p);
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->id, std::to_string(::getuid()));
  // The owner's name is whatever user_name_or_id gives for the current uid, and it must not be
  // empty even if that uid has no passwd entry.
  EXPECT_EQ(owner->name, quendrel::platform::user_name_or_id(::getuid()));
  EXPECT_FALSE(owner->name.empty());
  EXPECT_EQ(quendrel::platform::file_owner(dir.path("missing")).error(), quendrel::platform::FileError::os(ENOENT));
}

TEST(PlatformOwner, UserWithoutPasswdEntryIsNamedByItsId) {
  // Far above any allocated id on a test machine.
  EXPECT_EQ(quendrel::platform::user_name_or_id(3'999'999'999u), "3999999999");
  // uid 0 has a passwd entry, so its name comes back rather than its id.
  EXPECT_EQ(quendrel::platform::user_name_or_id(0), "root");
}

TEST(PlatformOwner, RepeatedAndConcurrentLookupsGiveTheFirstAnswer) {
  // Names are kept for the process; a kept "no entry" must still come back
  // as the id, never as an empty name.
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {
      {3'999'999'998u, "3999999998"},
      {0, "root"},
      {static_cast<std::uint32_t>(::getuid()), quendrel::platform::user_name_or_id(::getuid())},
  };
  // Four threads each make 50 rounds over the three ids, 600 lookups in all; every answer that
  // differs from the expected one bumps the atomic counter the threads share.
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        for (const auto& [uid, name] : cases) {
          if (quendrel::platform::user_name_or_id(uid) != name) ++mismatches;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
