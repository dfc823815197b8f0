/*
 * Checks the depth-first and breadth-first filesystem walkers against scratch trees by draining
 * each walker's result stream into a Walked record and comparing paths, error messages, error text
 * forms and the walker's metrics. Every walker comes from its create factory, which returns either
 * the walker or a construction error, with root paths, exclusion regexes and optional
 * WalkerOptions. The two walkers differ in what they count, which root-level errors they report,
 * whether they descend into excluded directories and whether they yield links to directories, so
 * most tests run both and assert each one's behaviour separately. The permission test re-runs this
 * same binary as an unprivileged user when it runs as root.
 */
#include "traversal/walkers.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace {

using quendrel::traversal::BreadthFirstFsTraversalDal;
using quendrel::traversal::DepthFirstFsTraversalDal;
using TempTree = test_support::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Everything one full drain of a walker's stream produced, split by kind but also kept in yield
// order.
struct Walked {
  std::vector<std::string> paths;   // relative to the tree root where possible
  std::vector<std::string> errors;  // messages
  std::vector<std::string> error_texts;
  // Lets tests check where an error fell among the paths, such as an error being the last item.
  std::vector<std::string> order;  // "P:" path or "E:" message, as yielded
};

// Strips the root and its slash only when the path starts with root plus "/", so with root
// "/tmp/x", "/tmp/x/a.txt" becomes "a.txt" while "/tmp/xy/a" and the root itself come back
// unchanged.
std::string relative(const std::string& root, const std::string& p) {
  if (p.rfind(root + "/", 0) == 0) return p.substr(root.size() + 1);
  return p;
}

// Pulls items until the stream returns an empty optional; each item holds either a path or an
// error, and both feed the order list.
Walked drain(quendrel::traversal::FilesystemTraversal& walker, const std::string& root) {
  Walked w;
  auto stream = walker.traverse_filesystem();
  while (auto item = stream->next()) {
    // A truthy item holds a path; otherwise its error gives both the message and the text form.
    if (*item) {
      w.paths.push_back(relative(root, **item));
      w.order.push_back("P:" + w.paths.back());
    } else {
      w.errors.push_back(item->error().message());
      w.error_texts.push_back(item->error().text_form());
      w.order.push_back("E:" + w.errors.back());
    }
  }
  // One more call after the end must still give nothing, so the end is sticky.
  EXPECT_FALSE(stream->next().has_value()) << "a stream stays ended";
  return w;
}

// Builds a walker and records a failed expectation if creation fails, returning null in that case,
// so a test that goes on to dereference it stops there.
template <class Dal>
std::unique_ptr<Dal> make(std::vector<std::string> roots, std::vector<std::string> patterns = {},
                          quendrel::traversal::WalkerOptions options = {}) {
  auto made = Dal::create(std::move(roots), std::move(patterns), options);
  EXPECT_TRUE(made.has_value());
  return made ? std::move(*made) : nullptr;
}

// root/
//   a.txt
//   sub/b.txt
//   link_to_sub -> sub
//   dangling -> missing-target
//   skipme/c.txt            (excluded by "skipme$")
//   skipme/skipme.txt       (not matched: the pattern is anchored at the end)
void build_tree(const TempTree& t) {
  t.file("a.txt");
  t.dir("sub");
  t.file("sub/b.txt");
  // A relative target, so the link resolves inside the sub directory's parent, which is the root.
  t.symlink("sub", "link_to_sub");
  t.symlink("missing-target", "dangling");
  t.dir("skipme");
  t.file("skipme/c.txt");
}

// Depth-first still enters skipme, which the pattern excludes, and yields its c.txt, while the
// link to sub is neither yielded nor followed and the dangling link is yielded as a path.
TEST(DepthFirstWalker, DescendsIntoExcludedDirectoriesAndHidesLinksToDirectories) {
  TempTree t;
  build_tree(t);
  // The pattern ends in "$", so only a path whose last component is exactly "skipme" matches.
  auto dal = make<DepthFirstFsTraversalDal>({t.root()}, {"skipme$"});
  const Walked w = drain(*dal, t.root());
  EXPECT_THAT(w.paths, UnorderedElementsAre("a.txt", "sub/b.txt", "dangling", "skipme/c.txt"));
  EXPECT_TRUE(w.errors.empty());
  // root, a.txt, sub, sub/b.txt, link_to_sub, dangling, skipme/c.txt
  EXPECT_EQ(dal->metrics().get_traversed_entries_count(), 7u);
  // The excluded skipme directory is counted as excluded and not among the seven traversed
  // entries.
  EXPECT_EQ(dal->metrics().get_excluded_entries_count(), 1u);
  EXPECT_EQ(dal->metrics().get_errors_count(), 0u);
}

// Breadth-first prunes the excluded directory entirely and yields link_to_sub as an entry without
// following it.
TEST(BreadthFirstWalker, SkipsExcludedDirectoriesAndYieldsLinksToDirectories) {
  TempTree t;
  build_tree(t);
  auto dal = make<BreadthFirstFsTraversalDal>({t.root()}, {"skipme$"});
  const Walked w = drain(*dal, t.root());
  EXPECT_THAT(w.paths, UnorderedElementsAre("a.txt", "link_to_sub", "dangling", "sub/b.txt"));
  // Breadth-first: everything listed in the root comes before the contents
  // of its subdirectories.
  EXPECT_EQ(w.paths.back(), "sub/b.txt");
  EXPECT_TRUE(w.errors.empty());
  // a.txt, sub, link_to_sub, dangling, sub/b.txt; the root is not counted.
  EXPECT_EQ(dal->metrics().get_traversed_entries_count(), 5u);
  EXPECT_EQ(dal->metrics().get_excluded_entries_count(), 1u);
}

// Breadth-first never tests the root itself against the patterns, while depth-first counts it as
// excluded yet still walks its contents.
TEST(Walkers, ExcludedRootIsCountedByDepthFirstOnlyAndWalkedByBoth) {
  TempTree t;
  t.file("inner.txt");
  // Written to match the scratch directory's own last component, so the root itself is the
  // excluded entry.
  const std::string pattern = "quendrel-test-[^/]*$";
  auto depth_first = make<DepthFirstFsTraversalDal>({t.root()}, {pattern});
  EXPECT_THAT(drain(*depth_first, t.root()).paths, ElementsAre("inner.txt"));
  EXPECT_EQ(depth_first->metrics().get_excluded_entries_count(), 1u);
  // Only inner.txt is counted, because the excluded root is counted as excluded instead.
  EXPECT_EQ(depth_first->metrics().get_traversed_entries_count(), 1u);

  auto breadth_first = make<BreadthFirstFsTraversalDal>({t.root()}, {pattern});
  EXPECT_THAT(drain(*breadth_first, t.root()).paths, ElementsAre("inner.txt"));
  EXPECT_EQ(breadth_first->metrics().get_excluded_entries_count(), 0u);
  EXPECT_EQ(breadth_first->metrics().get_traversed_entries_count(), 1u);
}

// Depth-first accepts a file as a root and yields it; breadth-first treats every root as a
// directory to list and fails with ENOTDIR.
TEST(Walkers, RootThatIsAFile) {
  TempTree t;
  t.file("only.txt");
  const std::string root = t.path("only.txt");

  auto depth_first = make<DepthFirstFsTraversalDal>({root});
  const Walked s = drain(*depth_first, t.root());
  EXPECT_THAT(s.paths, ElementsAre("only.txt"));
  EXPECT_EQ(depth_first->metrics().get_traversed_entries_count(), 1u);

  auto breadth_first = make<BreadthFirstFsTraversalDal>({root});
  const Walked a = drain(*breadth_first, t.root());
  EXPECT_TRUE(a.paths.empty());
  ASSERT_EQ(a.errors.size(), 1u);
  // Breadth-first messages wrap the path in double quotes inside the single quotes.
  EXPECT_EQ(a.errors[0], "Error traversing through directory '\"" + root + "\"': Not a directory (os error 20)");
  EXPECT_EQ(breadth_first->metrics().get_errors_count(), 1u);
}

// The two walkers word a missing root differently; depth-first names the path twice, once as the
// walk root and once as the failing operation.
TEST(Walkers, MissingRootYieldsOneErrorWithTheExactText) {
  TempTree t;
  const std::string root = t.path("nope");

  auto depth_first = make<DepthFirstFsTraversalDal>({root});
  const Walked s = drain(*depth_first, t.root());
  ASSERT_EQ(s.errors.size(), 1u);
  const std::string depth_first_message = "Error traversing through path '" + root + "': IO error for operation on " +
                                          root + ": No such file or directory (os error 2)";
  EXPECT_EQ(s.errors[0], depth_first_message);
  // The text form nests the OS cause ahead of the message, with the message's quotes as they
  // stand.
  EXPECT_EQ(s.error_texts[0],
            "TraversalError { cause: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }, "
            "message: \"" +
                depth_first_message + "\" }");
  EXPECT_EQ(depth_first->metrics().get_errors_count(), 1u);
  EXPECT_EQ(depth_first->metrics().get_traversed_entries_count(), 0u);

  // Breadth-first messages leave out the IO-operation part of the depth-first wording.
  auto breadth_first = make<BreadthFirstFsTraversalDal>({root});
  const Walked a = drain(*breadth_first, t.root());
  ASSERT_EQ(a.errors.size(), 1u);
  EXPECT_EQ(a.errors[0],
            "Error traversing through directory '\"" + root + "\"': No such file or directory (os error 2)");
  // The quoted directory inside the message is escaped once more in the text form.
  EXPECT_THAT(a.error_texts[0], HasSubstr("message: \"Error traversing through directory '\\\"" + root + "\\\"'"));
}

// Roots are given as two then one, and the paths must come out in that order, so roots are not
// sorted; no roots at all gives neither paths nor errors.
TEST(Walkers, RootsAreWalkedInOrderAndAnEmptyListEndsAtOnce) {
  TempTree t;
  t.dir("one");
  t.file("one/1.txt");
  t.dir("two");
  t.file("two/2.txt");
  for (bool use_depth_first : {true, false}) {
    std::unique_ptr<quendrel::traversal::FilesystemTraversal> dal;
    if (use_depth_first) dal = make<DepthFirstFsTraversalDal>({t.path("two"), t.path("one")});
    else dal = make<BreadthFirstFsTraversalDal>({t.path("two"), t.path("one")});
    EXPECT_THAT(drain(*dal, t.root()).paths, ElementsAre("two/2.txt", "one/1.txt")) << use_depth_first;

    if (use_depth_first) dal = make<DepthFirstFsTraversalDal>({});
    else dal = make<BreadthFirstFsTraversalDal>({});
    EXPECT_TRUE(drain(*dal, t.root()).order.empty());
  }
}

// Takes two running_time samples 3 ms apart; equal values mean the chronometer is no longer
// advancing.
bool chronometer_stopped(const quendrel::traversal::FilesystemTraversalMetrics& m) {
  bool still_running = false;
  const auto first = m.running_time(still_running);
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  return m.running_time(still_running) == first;
}

// Dropping a stream part-way leaves the chronometer running, while a drained stream or an empty
// root list stops it.
TEST(Walkers, ChronometerStopsOnlyWhenTheWalkEndsNormally) {
  TempTree t;
  t.file("a");
  t.file("b");
  for (bool use_depth_first : {true, false}) {
    std::unique_ptr<quendrel::traversal::FilesystemTraversal> dal;
    if (use_depth_first) dal = make<DepthFirstFsTraversalDal>({t.root()});
    else dal = make<BreadthFirstFsTraversalDal>({t.root()});
    {
      // The stream goes out of scope after one item, so this walk is abandoned, not finished.
      auto stream = dal->traverse_filesystem();
      ASSERT_TRUE(stream->next().has_value());
    }
    EXPECT_FALSE(chronometer_stopped(dal->metrics())) << "abandoned walk: " << use_depth_first;
    // A fresh stream from the same walker, run to its end, is what stops the chronometer.
    drain(*dal, t.root());
    EXPECT_TRUE(chronometer_stopped(dal->metrics())) << "finished walk: " << use_depth_first;

    if (use_depth_first) dal = make<DepthFirstFsTraversalDal>({});
    else dal = make<BreadthFirstFsTraversalDal>({});
    drain(*dal, t.root());
    EXPECT_TRUE(chronometer_stopped(dal->metrics())) << "no roots: " << use_depth_first;
  }
}

// Builds a chain of 25 nested directories, each holding three files, so the walk has to go deeper
// than any small limit on open directory handles.
TEST(DepthFirstWalker, DeepTreesPastTheOpenHandleLimitAreWalkedCompletely) {
  TempTree t;
  std::string rel;
  std::vector<std::string> expected;
  for (int depth = 0; depth < 25; ++depth) {
    rel += (rel.empty() ? "" : "/") + std::string("d") + std::to_string(depth);
    t.dir(rel);
    // Several entries per level, so levels whose handle was closed still
    // have entries left to hand out from memory.
    for (int k = 0; k < 3; ++k) {
      t.file(rel + "/f" + std::to_string(k));
      expected.push_back(rel + "/f" + std::to_string(k));
    }
  }
  auto dal = make<DepthFirstFsTraversalDal>({t.root()});
  const Walked w = drain(*dal, t.root());
  EXPECT_TRUE(w.errors.empty());
  EXPECT_THAT(w.paths, ::testing::UnorderedElementsAreArray(expected));
  // One root, 25 directories and 75 files make 101 traversed entries.
  EXPECT_EQ(dal->metrics().get_traversed_entries_count(), 1u + 25u + 75u);
}

// A name with the invalid byte 0xff comes back with its raw bytes unchanged, while exclusion
// patterns see the name's lossy text form.
TEST(Walkers, PathsKeepTheirBytesAndExclusionTestsTheLossyText) {
  TempTree t;
  t.file("bad\xff.txt");
  t.file("good.txt");
  for (bool use_depth_first : {true, false}) {
    std::unique_ptr<quendrel::traversal::FilesystemTraversal> dal;
    if (use_depth_first) dal = make<DepthFirstFsTraversalDal>({t.root()});
    else dal = make<BreadthFirstFsTraversalDal>({t.root()});
    EXPECT_THAT(drain(*dal, t.root()).paths, UnorderedElementsAre("bad\xff.txt", "good.txt"));

    // The pattern holds the replacement sequence that lossy conversion puts in place of the bad
    // byte, so it can only match the converted text and never the raw name.
    if (use_depth_first) dal = make<DepthFirstFsTraversalDal>({t.root()}, {"bad\xef\xbf\xbd"});
    else dal = make<BreadthFirstFsTraversalDal>({t.root()}, {"bad\xef\xbf\xbd"});
    EXPECT_THAT(drain(*dal, t.root()).paths, ElementsAre("good.txt"));
    EXPECT_EQ(dal->metrics().get_excluded_entries_count(), 1u);
  }
}

// Patterns are searched anywhere in the path and are case-sensitive unless a pattern turns on
// "(?i)" itself; a path matching any one pattern is excluded.
TEST(Exclusion, UnanchoredCaseSensitiveAnyOfThePatterns) {
  // No roots are needed because only is_excluded is called, never a walk.
  auto dal = make<DepthFirstFsTraversalDal>({}, {"\\.pem$", "(?i)secret", "^/proc/"});
  struct Case {
    const char* text;
    bool excluded;
  } cases[] = {
      {"/etc/ssl/cert.pem", true},
      {"/etc/ssl/cert.PEM", false},
      {"/etc/ssl/cert.pem.bak", false},
      {"/home/x/SeCrEt/notes", true},
      {"/proc/1/maps", true},
      {"/x/proc/1", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(dal->is_excluded(c.text), c.excluded) << c.text;

  // With an empty pattern list nothing is ever excluded.
  auto none = make<BreadthFirstFsTraversalDal>({}, {});
  EXPECT_FALSE(none->is_excluded("anything"));
}

// Creation stops with a construction error naming the bad pattern's zero-based index, the pattern
// and the regex engine's message.
TEST(Exclusion, BadPatternNamesItsIndexAndTheEngineText) {
  for (bool use_depth_first : {true, false}) {
    std::vector<std::string> patterns{"ok", "(abc", "[z-a]"};
    std::optional<quendrel::traversal::WalkerError> error;
    if (use_depth_first) {
      auto r = DepthFirstFsTraversalDal::create({}, patterns);
      ASSERT_FALSE(r.has_value());
      error = r.error();
    } else {
      auto r = BreadthFirstFsTraversalDal::create({}, patterns);
      ASSERT_FALSE(r.has_value());
      error = r.error();
    }
    // "(abc" is at index 1; the message names only that pattern, not "[z-a]" after it.
    EXPECT_EQ(error->message(), "Error parsing the given Regular Expression #1 '(abc': missing ): (abc");
    EXPECT_EQ(error->text_form(),
              "DalInstantiationError { cause: Some(Syntax(\"missing ): (abc\")), message: \"Error parsing the "
              "given Regular Expression #1 '(abc': missing ): (abc\" }");
  }
}

// A listing that hands out one entry and then fails.
int g_reads = 0;
// Stands in for readdir and counts every call, including those that return "." or "..", so at most
// three real entries come out before it sets EIO and returns null the way readdir reports an
// error.
struct dirent* failing_readdir(DIR* dir) {
  for (;;) {
    if (g_reads++ >= 3) {
      errno = EIO;
      return nullptr;
    }
    struct dirent* ent = ::readdir(dir);
    if (ent == nullptr) return nullptr;
    std::string name = ent->d_name;
    // Dot entries are skipped here but still used up one of the three calls.
    if (name != "." && name != "..") return ent;
  }
}

// A read error part-way through a listing gives exactly one error as the last item, and no further
// entries from that directory come after it.
TEST(Walkers, ListingThatFailsPartWayYieldsOneErrorAndIsAbandoned) {
  TempTree t;
  for (int i = 0; i < 6; ++i) t.file("f" + std::to_string(i));
  quendrel::traversal::WalkerOptions options;
  options.read_dir = failing_readdir;

  // The counter is global, so it is reset before each walker or the second walker would fail at
  // once.
  g_reads = 0;
  auto depth_first = make<DepthFirstFsTraversalDal>({t.root()}, {}, options);
  const Walked s = drain(*depth_first, t.root());
  // Only an upper bound, because dot entries take some of the three calls before the failure.
  EXPECT_LE(s.paths.size(), 3u);
  EXPECT_THAT(s.errors, ElementsAre("Error traversing through path '" + t.root() + "': IO error for operation on " +
                                    t.root() + ": Input/output error (os error 5)"));
  EXPECT_EQ(s.order.back(), "E:" + s.errors[0]);
  EXPECT_EQ(depth_first->metrics().get_errors_count(), 1u);

  g_reads = 0;
  auto breadth_first = make<BreadthFirstFsTraversalDal>({t.root()}, {}, options);
  const Walked a = drain(*breadth_first, t.root());
  EXPECT_LE(a.paths.size(), 3u);
  // Breadth-first words a failing read differently from a failing open.
  EXPECT_THAT(a.errors,
              ElementsAre("Error reading entries of '\"" + t.root() + "\"': Input/output error (os error 5)"));
  EXPECT_EQ(a.order.back(), "E:" + a.errors[0]);
}

// Checks made on a tree whose "locked" directory cannot be listed.
void check_unreadable_directory(const std::string& root) {
  // Run either as the test's own user or in the unprivileged child, so it takes the root as a
  // parameter.
  const std::string locked = root + "/locked";
  auto depth_first = make<DepthFirstFsTraversalDal>({root});
  const Walked s = drain(*depth_first, root);
  // hidden.txt inside locked is never reached by either walker.
  EXPECT_THAT(s.paths, ElementsAre("open.txt"));
  EXPECT_THAT(s.errors, ElementsAre("Error traversing through path '" + root + "': IO error for operation on " +
                                    locked + ": Permission denied (os error 13)"));
  // Depth-first counts root, open.txt and locked, and the failed listing of locked is one error.
  EXPECT_EQ(depth_first->metrics().get_errors_count(), 1u);
  // root, open.txt, locked
  EXPECT_EQ(depth_first->metrics().get_traversed_entries_count(), 3u);

  auto breadth_first = make<BreadthFirstFsTraversalDal>({root});
  const Walked a = drain(*breadth_first, root);
  EXPECT_THAT(a.paths, ElementsAre("open.txt"));
  EXPECT_THAT(a.errors,
              ElementsAre("Error traversing through directory '\"" + locked + "\"': Permission denied (os error 13)"));
  EXPECT_EQ(breadth_first->metrics().get_errors_count(), 1u);
}

// When the environment variable is set, this run is the unprivileged child and only checks the
// tree its parent built.
TEST(WalkerPermissions, UnreadableDirectory) {
  if (const char* child_root = std::getenv("QUENDREL_UNREADABLE_ROOT")) {
    // Re-run of this test under an unprivileged user.
    ASSERT_NE(::geteuid(), 0u);
    check_unreadable_directory(child_root);
    return;
  }
  TempTree t;
  // Opens the scratch root up so the unprivileged child can enter it.
  t.chmod("", 0755);
  t.file("open.txt");
  t.dir("locked");
  t.file("locked/hidden.txt");
  t.chmod("locked", 0);
  // Runs the checks directly when not root, since the chmod already makes locked unreadable.
  if (::geteuid() != 0) {
    check_unreadable_directory(t.root());
    return;
  }
  // Root reads every directory; drop to an unprivileged user in a child.
  char exe[4096];
  // readlink adds no terminating NUL, hence the room kept for it and the explicit terminator.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = '\0';
  // Re-runs only this test, as a fixed unprivileged uid and gid with no supplementary groups,
  // passing the tree through the environment.
  const std::string command = "QUENDREL_UNREADABLE_ROOT='" + t.root() +
                              "' setpriv --reuid=65534 --regid=65534 --clear-groups '" + exe +
                              "' --gtest_filter=WalkerPermissions.UnreadableDirectory 2>&1";
  FILE* child = ::popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string output;
  char buf[4096];
  while (std::size_t got = std::fread(buf, 1, sizeof buf, child)) output.append(buf, got);
  const int status = ::pclose(child);
  // Output from setpriv itself means privileges could not be dropped, so the test is skipped, not
  // failed.
  if (output.find("setpriv:") != std::string::npos) GTEST_SKIP() << "cannot drop privileges: " << output;
  EXPECT_EQ(status, 0) << output;
  // A zero exit status alone does not prove the child ran the test, so gtest's pass line is
  // required too.
  EXPECT_THAT(output, HasSubstr("[  PASSED  ] 1 test")) << output;
}

}  // namespace
