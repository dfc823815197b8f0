#pragma once
// The two directory walkers. Both hand out paths as the bytes they formed
// them from; exclusion tests use the lossy UTF-8 text of a path.
//
// DepthFirstFsTraversalDal: a directory before its contents; descends into
// every real directory, excluded ones included; yields every accepted entry
// that is not a directory when links are followed.
//
// BreadthFirstFsTraversalDal: from the roots outward; skips excluded entries
// entirely (an excluded directory is not entered); yields everything that is
// not a real directory, symbolic links to directories included, and never
// follows a link below a root.
//
// Both read their directories on the calling thread.

#include <dirent.h>

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "traversal/exclusion.hpp"
#include "traversal/filesystem_traversal.hpp"

namespace quendrel::traversal {

struct WalkerOptions {
  // How the next entry of an open listing is read; tests replace it to make
  // a listing fail part-way. Null means ::readdir.
  using ReadDirFn = struct dirent* (*)(DIR*);
  ReadDirFn read_dir = nullptr;
};

class DepthFirstFsTraversalDal final : public traversal::FilesystemTraversal {
 public:
  static std::expected<std::unique_ptr<DepthFirstFsTraversalDal>, traversal::WalkerError> create(
      std::vector<std::string> included_root_paths, std::vector<std::string> excluded_path_regexes,
      WalkerOptions options = {});

  bool is_excluded(std::string_view path_text) const { return patterns_.is_excluded(path_text); }
  traversal::PathStreamPtr traverse_filesystem() override;
  const traversal::FilesystemTraversalMetrics& metrics() const override { return metrics_; }

 private:
  class Walk;
  DepthFirstFsTraversalDal(ExclusionPatterns patterns, std::vector<std::string> roots, WalkerOptions options)
      : patterns_(std::move(patterns)), roots_(std::move(roots)), options_(options) {}

  ExclusionPatterns patterns_;
  std::vector<std::string> roots_;
  traversal::FilesystemTraversalMetrics metrics_;
  WalkerOptions options_;
};

class BreadthFirstFsTraversalDal final : public traversal::FilesystemTraversal {
 public:
  static std::expected<std::unique_ptr<BreadthFirstFsTraversalDal>, traversal::WalkerError> create(
      std::vector<std::string> included_root_paths, std::vector<std::string> excluded_path_regexes,
      WalkerOptions options = {});

  bool is_excluded(std::string_view path_text) const { return patterns_.is_excluded(path_text); }
  traversal::PathStreamPtr traverse_filesystem() override;
  const traversal::FilesystemTraversalMetrics& metrics() const override { return metrics_; }

 private:
  class Walk;
  BreadthFirstFsTraversalDal(ExclusionPatterns patterns, std::vector<std::string> roots, WalkerOptions options)
      : patterns_(std::move(patterns)), roots_(std::move(roots)), options_(options) {}

  ExclusionPatterns patterns_;
  std::vector<std::string> roots_;
  traversal::FilesystemTraversalMetrics metrics_;
  WalkerOptions options_;
};

}  // namespace quendrel::traversal
