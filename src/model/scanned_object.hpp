#pragma once
// The envelope of one scanned object (a finding beside the description of
// the file it came from) and the record of the scanning host.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/render.hpp"
#include "model/file_findings.hpp"
#include "model/network_findings.hpp"

namespace quendrel::model {

// Written with its declared name in both renderings.
enum class PermissionFlag : std::uint8_t { Read, Write, Execute };

std::string_view text_name(PermissionFlag flag);
std::string_view json_name(PermissionFlag flag);

struct OwnerAndFlags {
  static constexpr std::string_view kName = "OwnerAndFlags";
  // On Windows the security identifier in its text form.
  std::string id;
  std::string name;
  std::vector<PermissionFlag> flags;

  template <class V> void fields(V& v) const {
    v("id", id);
    v("name", name);
    v("flags", flags);
  }
  friend bool operator==(const OwnerAndFlags&, const OwnerAndFlags&) = default;
};

struct Permissions {
  static constexpr std::string_view kName = "Permissions";
  OwnerAndFlags user;
  std::optional<OwnerAndFlags> group;
  std::vector<PermissionFlag> everyone;

  template <class V> void fields(V& v) const {
    v("user", user);
    v("group", group);
    v("everyone", everyone);
  }
  friend bool operator==(const Permissions&, const Permissions&) = default;
};

struct FileInfo {
  static constexpr std::string_view kName = "FileInfo";
  // Lossy UTF-8 of the path as walked; the writers escape it.
  std::string file_path;
  std::optional<std::uint64_t> file_size;
  std::optional<Permissions> file_permissions;
  std::uint64_t modification_unix_millis = 0;

  template <class V> void fields(V& v) const {
    v("file_path", file_path);
    v("file_size", file_size);
    v("file_permissions", file_permissions);
    v("modification_unix_millis", modification_unix_millis);
  }
  friend bool operator==(const FileInfo&, const FileInfo&) = default;
};

struct FilesystemScannedObject {
  static constexpr std::string_view kName = "FilesystemScannedObject";
  FileInfo file_info;
  CryptographicMetadata metadata;

  template <class V> void fields(V& v) const {
    v("file_info", file_info);
    v("metadata", metadata);
  }
  friend bool operator==(const FilesystemScannedObject&, const FilesystemScannedObject&) = default;
};

struct NetworkLogScannedObject {
  static constexpr std::string_view kName = "NetworkLogScannedObject";
  FileInfo file_info;
  // One Zeek record per object, alone in its list.
  CryptographicNetworkMetadata metadata;

  template <class V> void fields(V& v) const {
    v("file_info", file_info);
    v("metadata", metadata);
  }
  friend bool operator==(const NetworkLogScannedObject&, const NetworkLogScannedObject&) = default;
};

// What the scan hands to its sink for every finding. Both renderings use
// the variant names as declared: {"Filesystem":{...}}, Network(...).
struct OnPremAgentScannedObject {
  // In declared order: Filesystem, Network.
  std::variant<FilesystemScannedObject, NetworkLogScannedObject> object;

  std::string_view variant_name() const;

  void write_json(common::JsonWriter& w) const;
  void write_text(common::TextWriter& w) const;
  friend bool operator==(const OnPremAgentScannedObject&, const OnPremAgentScannedObject&) = default;
};

// The scanning host, sent once per run.
struct HostInfo {
  static constexpr std::string_view kName = "HostInfo";
  std::string id;
  std::string hostname;
  // Non-local addresses, each as its address text.
  std::vector<std::string> ips;
  std::string os_string;

  template <class V> void fields(V& v) const {
    v("id", id);
    v("hostname", hostname);
    v("ips", ips);
    v("os_string", os_string);
  }
  friend bool operator==(const HostInfo&, const HostInfo&) = default;
};

}  // namespace quendrel::model
