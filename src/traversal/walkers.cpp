/*
 * Walks the filesystem below each root and yields every non-directory path it admits, or an error
 * item for each failed open, stat or listing. Errors, exclusions and traversed entries are counted
 * in the walker's metrics. The depth-first walk keeps a stack of listings and opens children
 * relative to their parent's handle. Once ten handles are open, it reads the oldest listing into
 * memory and closes it. The breadth-first walk queues directories and opens each by its full path,
 * with one listing open at a time. Each stream is wrapped so that a finalization callback stops
 * the metrics chronometer.
 */
#include "traversal/walkers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <optional>

#include "common/any_error.hpp"
#include "common/io_error.hpp"
#include "common/render.hpp"
#include "common/utf8.hpp"
#include "platform/fd.hpp"
#include "platform/file_reader.hpp"
#include "traversal/finalization_callbacks.hpp"

namespace quendrel::traversal {

namespace {

using traversal::PathItem;
using traversal::TraversalError;

constexpr int kDirOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Directory handles the depth-first walk keeps open at a time.
constexpr std::size_t kMaxOpenDirs = 10;

// A slash is added only between a non-empty dir and the name: join("/a", "b") and join("/a/", "b")
// both give "/a/b", and join("", "b") gives "b".
std::string join(std::string_view dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out.append(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  out.append(name);
  return out;
}

bool is_dot_or_dotdot(const char* name) {
  // name[2] is read only when name[1] is '.', so a one-character name is never read past its
  // terminator.
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

PathItem traversal_error(std::string message, int err) {
  return std::unexpected(TraversalError{std::move(message), common::AnyError::of(common::IoError::from_errno(err))});
}

// A directory opened relative to `parent_fd` (or by path when there is none,
// whatever the path's length). Below a root a link is never followed, even
// one swapped in after listing.
DIR* open_dir(int parent_fd, const std::string& path, const char* name, bool follow, int& err) {
  // Links are followed only when opening a root; every directory below it gets O_NOFOLLOW.
  const int flags = kDirOpenFlags | (follow ? 0 : O_NOFOLLOW);
  const int fd = parent_fd >= 0 ? ::openat(parent_fd, name, flags) : platform::open_any_length(path, flags);
  if (fd < 0) {
    err = errno;
    return nullptr;
  }
  // The descriptor is held here until fdopendir succeeds, so that a failure does not leave it
  // open; release then hands it to the DIR.
  platform::Fd owned(fd);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    err = errno;
    return nullptr;
  }
  owned.release();  // the DIR closes it now
  return dir;
}

// The next listed entry; errno tells an error from the end.
struct Listed {
  enum Kind { kEntry, kEnd, kError } kind;
  std::string name;
  unsigned char type = DT_UNKNOWN;
  int err = 0;
};

// The same, with the name left in the listing's own buffer (NUL-terminated,
// valid until the listing is read again): most names are only joined to
// their directory's path.
struct ListedInPlace {
  Listed::Kind kind;
  std::string_view name;
  unsigned char type = DT_UNKNOWN;
  int err = 0;
};

ListedInPlace read_listing_in_place(DIR* dir, WalkerOptions::ReadDirFn read_dir) {
  for (;;) {
    // readdir returns null both at the end and on error, so errno is cleared first to tell the two
    // apart.
    errno = 0;
    struct dirent* ent = read_dir != nullptr ? read_dir(dir) : ::readdir(dir);
    if (ent == nullptr) {
      const int err = errno;
      if (err != 0) return {Listed::kError, {}, DT_UNKNOWN, err};
      return {Listed::kEnd, {}, DT_UNKNOWN, 0};
    }
    if (is_dot_or_dotdot(ent->d_name)) continue;
    return {Listed::kEntry, ent->d_name, ent->d_type, 0};
  }
}

// The name is copied because the listing's buffer is overwritten by the next read, and spilled
// entries must outlive it.
Listed read_listing(DIR* dir, WalkerOptions::ReadDirFn read_dir) {
  const ListedInPlace l = read_listing_in_place(dir, read_dir);
  return {l.kind, std::string(l.name), l.type, l.err};
}

unsigned char type_from_mode(mode_t mode) {
  if (S_ISDIR(mode)) return DT_DIR;
  if (S_ISLNK(mode)) return DT_LNK;
  if (S_ISREG(mode)) return DT_REG;
  if (S_ISFIFO(mode)) return DT_FIFO;
  if (S_ISSOCK(mode)) return DT_SOCK;
  if (S_ISCHR(mode)) return DT_CHR;
  // Any mode not matched above is reported as a block device.
  return DT_BLK;
}

}  // namespace

// ------------------------------------------------------------ depth-first

class DepthFirstFsTraversalDal::Walk final : public traversal::PathStream {
 public:
  explicit Walk(DepthFirstFsTraversalDal& dal) : dal_(dal) {}
  ~Walk() override {
    for (auto& f : stack_) close_frame(*f);
  }

  std::optional<PathItem> next() override {
    for (;;) {
      if (stack_.empty()) {
        // Roots are walked one at a time; an empty stack means the current root is finished.
        if (next_root_ >= dal_.roots_.size()) return std::nullopt;
        root_ = &dal_.roots_[next_root_++];
        if (auto item = visit_root()) return item;
        continue;
      }
      Frame& top = *stack_.back();
      Listed listed = read_frame(top);
      if (listed.kind == Listed::kEnd) {
        pop();
        continue;
      }
      if (listed.kind == Listed::kError) {
        // A listing that failed part-way is given up: re-reading it could
        // fail the same way for ever.
        std::string path = top.path;
        pop();
        return failure(path, listed.err);
      }
      if (auto item = visit_child(top, listed)) return item;
    }
  }

 private:
  // A frame reads from its open handle until it is spilled; after that it replays the buffered
  // entries, then ends.
  struct Frame {
    std::string path;
    DIR* dir = nullptr;
    // Entries read ahead once the frame's handle had to be closed.
    std::vector<Listed> buffered;
    std::size_t pos = 0;
  };

  std::optional<PathItem> visit_root() {
    const std::string& root = *root_;
    struct stat st {};
    // The root itself is resolved through links, so a root that is a link to a directory is
    // walked.
    if (platform::stat_any_length(root, st, true) != 0) return failure(root, errno);
    const bool is_dir = S_ISDIR(st.st_mode);
    if (auto item = accept(root, is_dir, type_from_mode(st.st_mode))) return item;
    // With no parent handle, the root directory is opened by its path.
    if (is_dir) return descend(-1, root, root.c_str(), true);
    return std::nullopt;
  }

  std::optional<PathItem> visit_child(Frame& parent, const Listed& listed) {
    // A spilled parent has no handle, so its children are stat-ed and opened by full path instead.
    const int parent_fd = parent.dir != nullptr ? ::dirfd(parent.dir) : -1;
    std::string path = join(parent.path, listed.name);
    unsigned char type = listed.type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (stat_entry(parent_fd, path, listed.name, AT_SYMLINK_NOFOLLOW, st) != 0) return failure(path, errno);
      type = type_from_mode(st.st_mode);
    }
    bool names_dir = type == DT_DIR;
    // What the reader is told the path names: for a link, what it leads to.
    unsigned char leads_to = type;
    if (type == DT_LNK) {
      // A link is not entered, but one that leads to a directory counts as
      // a directory and is not yielded; a dangling one is yielded.
      struct stat st {};
      // If the link's target cannot be stat-ed, leads_to stays DT_LNK and names_dir stays false,
      // so a dangling link is yielded.
      if (stat_entry(parent_fd, path, listed.name, 0, st) == 0) leads_to = type_from_mode(st.st_mode);
      names_dir = leads_to == DT_DIR;
    }
    if (auto item = accept(path, names_dir, leads_to)) return item;
    // Only real directories are entered, never links to them.
    if (type == DT_DIR) return descend(parent_fd, path, listed.name.c_str(), false);
    return std::nullopt;
  }

  // Counts an entry; yields it unless excluded or a directory.
  std::optional<PathItem> accept(const std::string& path, bool names_dir, unsigned char type) {
    auto& m = dal_.metrics_;
    // An excluded path is counted only as excluded, never as traversed.
    if (dal_.patterns_.is_excluded_path(path)) {
      m.inc_excluded_entries_count();
      return std::nullopt;
    }
    m.inc_traversed_entries_count();
    if (names_dir) return std::nullopt;
    platform::note_listed_type(path, type);
    return PathItem(path);
  }

  std::optional<PathItem> descend(int parent_fd, const std::string& path, const char* name, bool follow) {
    // Spilling before opening keeps at most kMaxOpenDirs handles open; with ten open, the
    // shallowest open listing is read into memory and closed.
    if (open_count_ >= kMaxOpenDirs) spill_oldest();
    int err = 0;
    DIR* dir = open_dir(parent_fd, path, name, follow, err);
    if (dir == nullptr) return failure(path, err);
    auto frame = std::make_unique<Frame>();
    frame->path = path;
    frame->dir = dir;
    ++open_count_;
    stack_.push_back(std::move(frame));
    return std::nullopt;
  }

  int stat_entry(int parent_fd, const std::string& path, const std::string& name, int flags, struct stat& st) {
    if (parent_fd >= 0) return ::fstatat(parent_fd, name.c_str(), &st, flags);
    // When there is no parent handle, following the link is the reverse of AT_SYMLINK_NOFOLLOW.
    return platform::stat_any_length(path, st, (flags & AT_SYMLINK_NOFOLLOW) == 0);
  }

  Listed read_frame(Frame& f) {
    if (f.dir != nullptr) return read_listing(f.dir, dal_.options_.read_dir);
    if (f.pos < f.buffered.size()) return std::move(f.buffered[f.pos++]);
    return {Listed::kEnd, {}, DT_UNKNOWN, 0};
  }

  // Reads the rest of the oldest open listing into memory and closes it.
  void spill_oldest() {
    // stack_ runs from the root outward, so the first open frame is the shallowest.
    for (auto& f : stack_) {
      if (f->dir == nullptr) continue;
      for (;;) {
        Listed l = read_listing(f->dir, dal_.options_.read_dir);
        if (l.kind == Listed::kEnd) break;
        const bool error = l.kind == Listed::kError;
        // An error is buffered as well and ends the read-ahead, so replaying it later pops the
        // frame with a failure, just as a live listing would.
        f->buffered.push_back(std::move(l));
        if (error) break;
      }
      close_frame(*f);
      return;
    }
  }

  void close_frame(Frame& f) {
    if (f.dir == nullptr) return;
    ::closedir(f.dir);
    f.dir = nullptr;
    // open_count_ counts only frames whose handle is still open, so closing a spilled frame leaves
    // it unchanged.
    --open_count_;
  }

  void pop() {
    close_frame(*stack_.back());
    stack_.pop_back();
  }

  PathItem failure(const std::string& path, int err) {
    dal_.metrics_.inc_errors_count();
    std::string message = "Error traversing through path '";
    // The message names both the root being walked and the path that failed.
    message.append(*root_).append("': IO error for operation on ");
    common::append_lossy_utf8(message, path);
    message.append(": ").append(common::IoError::from_errno(err).display());
    return traversal_error(std::move(message), err);
  }

  DepthFirstFsTraversalDal& dal_;
  std::size_t next_root_ = 0;
  const std::string* root_ = nullptr;
  std::vector<std::unique_ptr<Frame>> stack_;
  std::size_t open_count_ = 0;
};

std::expected<std::unique_ptr<DepthFirstFsTraversalDal>, traversal::WalkerError> DepthFirstFsTraversalDal::create(
    std::vector<std::string> included_root_paths, std::vector<std::string> excluded_path_regexes,
    WalkerOptions options) {
  // A pattern that fails to compile returns its error, and no walker is built.
  auto patterns = ExclusionPatterns::compile(excluded_path_regexes);
  if (!patterns) return std::unexpected(std::move(patterns.error()));
  return std::unique_ptr<DepthFirstFsTraversalDal>(
      new DepthFirstFsTraversalDal(std::move(*patterns), std::move(included_root_paths), options));
}

traversal::PathStreamPtr DepthFirstFsTraversalDal::traverse_filesystem() {
  return with_finalization<PathItem>(
      std::make_unique<Walk>(*this), [this] { metrics_.stop_chronometer(); }, no_op);
}

// ---------------------------------------------------------- breadth-first

class BreadthFirstFsTraversalDal::Walk final : public traversal::PathStream {
 public:
  explicit Walk(BreadthFirstFsTraversalDal& dal) : dal_(dal) {
    // Roots are queued first, and only they are opened following links.
    for (const auto& root : dal_.roots_) queue_.push_back({root, true});
  }
  ~Walk() override { close_current(); }

  std::optional<PathItem> next() override {
    auto& m = dal_.metrics_;
    for (;;) {
      if (current_ == nullptr) {
        if (queue_.empty()) return std::nullopt;
        Queued q = std::move(queue_.front());
        queue_.pop_front();
        int err = 0;
        // Each directory is opened by its full path when it reaches the front, so only one listing
        // is ever open.
        current_ = open_dir(-1, q.path, q.path.c_str(), q.is_root, err);
        if (current_ == nullptr) {
          m.inc_errors_count();
          std::string message = "Error traversing through directory '";
          common::append_text_string(message, q.path);
          message.append("': ").append(common::IoError::from_errno(err).display());
          // The directory that failed to open is dropped; the next call moves on to the queue.
          return traversal_error(std::move(message), err);
        }
        current_path_ = std::move(q.path);
      }
      const ListedInPlace listed = read_listing_in_place(current_, dal_.options_.read_dir);
      if (listed.kind == Listed::kEnd) {
        close_current();
        continue;
      }
      if (listed.kind == Listed::kError) {
        // Given up after one failure: re-reading a listing that fails would
        // yield failures for ever.
        m.inc_errors_count();
        std::string message = "Error reading entries of '";
        common::append_text_string(message, current_path_);
        message.append("': ").append(common::IoError::from_errno(listed.err).display());
        close_current();
        return traversal_error(std::move(message), listed.err);
      }
      std::string path = join(current_path_, listed.name);
      // An excluded directory is never queued, so nothing below it is listed.
      if (dal_.patterns_.is_excluded_path(path)) {
        m.inc_excluded_entries_count();
        continue;
      }
      m.inc_traversed_entries_count();
      unsigned char type = listed.type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        // A link is not followed here, so it is yielded as a path whatever it leads to.
        if (::fstatat(::dirfd(current_), listed.name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          const int err = errno;
          m.inc_errors_count();
          std::string message = "Error reading entry's ";
          common::append_text_string(message, path);
          message.append(" metadata: ").append(common::IoError::from_errno(err).display());
          // The listing stays open, so the next call continues with the following entry.
          return traversal_error(std::move(message), err);
        }
        type = type_from_mode(st.st_mode);
      }
      if (type == DT_DIR) {
        // Directories are listed in the order they were found, one level after another.
        queue_.push_back({std::move(path), false});
        continue;
      }
      platform::note_listed_type(path, type);
      return PathItem(std::move(path));
    }
  }

 private:
  struct Queued {
    std::string path;
    bool is_root;
  };

  void close_current() {
    if (current_ != nullptr) ::closedir(current_);
    current_ = nullptr;
  }

  BreadthFirstFsTraversalDal& dal_;
  std::deque<Queued> queue_;
  DIR* current_ = nullptr;
  std::string current_path_;
};

std::expected<std::unique_ptr<BreadthFirstFsTraversalDal>, traversal::WalkerError> BreadthFirstFsTraversalDal::create(
    std::vector<std::string> included_root_paths, std::vector<std::string> excluded_path_regexes,
    WalkerOptions options) {
  auto patterns = ExclusionPatterns::compile(excluded_path_regexes);
  if (!patterns) return std::unexpected(std::move(patterns.error()));
  return std::unique_ptr<BreadthFirstFsTraversalDal>(
      new BreadthFirstFsTraversalDal(std::move(*patterns), std::move(included_root_paths), options));
}

traversal::PathStreamPtr BreadthFirstFsTraversalDal::traverse_filesystem() {
  return with_finalization<PathItem>(
      std::make_unique<Walk>(*this), [this] { metrics_.stop_chronometer(); }, no_op);
}

}  // namespace quendrel::traversal
