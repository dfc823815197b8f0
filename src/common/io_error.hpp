#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quendrel::common {

class TextWriter;

// The kind of an I/O failure, derived from errno where there is one.
enum class IoErrorKind {
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  HostUnreachable,
  NetworkUnreachable,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  AddrNotAvailable,
  NetworkDown,
  BrokenPipe,
  AlreadyExists,
  WouldBlock,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  ReadOnlyFilesystem,
  FilesystemLoop,
  StaleNetworkFileHandle,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  StorageFull,
  NotSeekable,
  FilesystemQuotaExceeded,
  FileTooLarge,
  ResourceBusy,
  ExecutableFileBusy,
  Deadlock,
  CrossesDevices,
  TooManyLinks,
  InvalidFilename,
  ArgumentListTooLong,
  Interrupted,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  Other,
};

std::string_view io_error_kind_name(IoErrorKind kind);
IoErrorKind io_error_kind_from_errno(int code);

// One error type for every I/O failure. With an OS code it displays as
// "No such file or directory (os error 2)"; without one, as its message.
class IoError {
 public:
  static IoError from_errno(int code);
  static IoError custom(IoErrorKind kind, std::string message);
  // What platform::write_all returned when it failed: an errno, or a write
  // that took nothing.
  static IoError from_write_all(int code);

  std::optional<int> os_code() const { return code_; }
  IoErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }

  // "No such file or directory (os error 2)" or the custom message.
  std::string display() const;
  // Os { code: 2, kind: NotFound, message: "No such file or directory" }
  // or Custom { kind: InvalidData, error: "..." }
  std::string text_form() const;
  void write_text(std::string& out) const;
  void write_text(TextWriter& w) const;

  friend bool operator==(const IoError&, const IoError&) = default;

 private:
  IoError(std::optional<int> code, IoErrorKind kind, std::string message)
      : code_(code), kind_(kind), message_(std::move(message)) {}
  std::optional<int> code_;
  IoErrorKind kind_;
  std::string message_;
};

}  // namespace quendrel::common
