/*
 * Classifies OS error numbers into IoErrorKind values and renders IoError in two forms. from_errno
 * keeps the number, its kind and the platform's message; custom carries only a kind and a message;
 * from_write_all chooses between them for what platform::write_all reported. display appends the
 * number to the message when there is one. text_form and both write_text overloads share one
 * struct-like text whose shape depends on whether an OS code is present.
 */
#include "common/io_error.hpp"

#include <cerrno>
#include <cstring>

#include "common/render.hpp"
#include "platform/fd.hpp"

namespace quendrel::common {

// The names match the enumerator spellings and appear verbatim in the text form, so renaming one
// changes rendered output.
std::string_view io_error_kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound: return "NotFound";
    case IoErrorKind::PermissionDenied: return "PermissionDenied";
    case IoErrorKind::ConnectionRefused: return "ConnectionRefused";
    case IoErrorKind::ConnectionReset: return "ConnectionReset";
    case IoErrorKind::HostUnreachable: return "HostUnreachable";
    case IoErrorKind::NetworkUnreachable: return "NetworkUnreachable";
    case IoErrorKind::ConnectionAborted: return "ConnectionAborted";
    case IoErrorKind::NotConnected: return "NotConnected";
    case IoErrorKind::AddrInUse: return "AddrInUse";
    case IoErrorKind::AddrNotAvailable: return "AddrNotAvailable";
    case IoErrorKind::NetworkDown: return "NetworkDown";
    case IoErrorKind::BrokenPipe: return "BrokenPipe";
    case IoErrorKind::AlreadyExists: return "AlreadyExists";
    case IoErrorKind::WouldBlock: return "WouldBlock";
    case IoErrorKind::NotADirectory: return "NotADirectory";
    case IoErrorKind::IsADirectory: return "IsADirectory";
    case IoErrorKind::DirectoryNotEmpty: return "DirectoryNotEmpty";
    case IoErrorKind::ReadOnlyFilesystem: return "ReadOnlyFilesystem";
    case IoErrorKind::FilesystemLoop: return "FilesystemLoop";
    case IoErrorKind::StaleNetworkFileHandle: return "StaleNetworkFileHandle";
    case IoErrorKind::InvalidInput: return "InvalidInput";
    case IoErrorKind::InvalidData: return "InvalidData";
    case IoErrorKind::TimedOut: return "TimedOut";
    case IoErrorKind::WriteZero: return "WriteZero";
    case IoErrorKind::StorageFull: return "StorageFull";
    case IoErrorKind::NotSeekable: return "NotSeekable";
    case IoErrorKind::FilesystemQuotaExceeded: return "FilesystemQuotaExceeded";
    case IoErrorKind::FileTooLarge: return "FileTooLarge";
    case IoErrorKind::ResourceBusy: return "ResourceBusy";
    case IoErrorKind::ExecutableFileBusy: return "ExecutableFileBusy";
    case IoErrorKind::Deadlock: return "Deadlock";
    case IoErrorKind::CrossesDevices: return "CrossesDevices";
    case IoErrorKind::TooManyLinks: return "TooManyLinks";
    case IoErrorKind::InvalidFilename: return "InvalidFilename";
    case IoErrorKind::ArgumentListTooLong: return "ArgumentListTooLong";
    case IoErrorKind::Interrupted: return "Interrupted";
    case IoErrorKind::Unsupported: return "Unsupported";
    case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
    case IoErrorKind::OutOfMemory: return "OutOfMemory";
    case IoErrorKind::Other: return "Other";
  }
  // Reached only for a value cast into IoErrorKind outside its enumerators, since every enumerator
  // has a case above.
  return "Other";
}

// Any number not listed, including 0, maps to Other. InvalidData, WriteZero and UnexpectedEof are
// never returned here; they arise only through custom.
IoErrorKind io_error_kind_from_errno(int code) {
  switch (code) {
    case E2BIG: return IoErrorKind::ArgumentListTooLong;
    case EADDRINUSE: return IoErrorKind::AddrInUse;
    case EADDRNOTAVAIL: return IoErrorKind::AddrNotAvailable;
    case EBUSY: return IoErrorKind::ResourceBusy;
    case ECONNABORTED: return IoErrorKind::ConnectionAborted;
    case ECONNREFUSED: return IoErrorKind::ConnectionRefused;
    case ECONNRESET: return IoErrorKind::ConnectionReset;
    case EDEADLK: return IoErrorKind::Deadlock;
    case EDQUOT: return IoErrorKind::FilesystemQuotaExceeded;
    case EEXIST: return IoErrorKind::AlreadyExists;
    case EFBIG: return IoErrorKind::FileTooLarge;
    case EHOSTUNREACH: return IoErrorKind::HostUnreachable;
    case EINTR: return IoErrorKind::Interrupted;
    case EINVAL: return IoErrorKind::InvalidInput;
    case EISDIR: return IoErrorKind::IsADirectory;
    case ELOOP: return IoErrorKind::FilesystemLoop;
    case ENOENT: return IoErrorKind::NotFound;
    case ENOMEM: return IoErrorKind::OutOfMemory;
    case ENOSPC: return IoErrorKind::StorageFull;
    case ENOSYS: return IoErrorKind::Unsupported;
    case EMLINK: return IoErrorKind::TooManyLinks;
    // A name that is too long is classed as an invalid filename rather than InvalidInput.
    case ENAMETOOLONG: return IoErrorKind::InvalidFilename;
    case ENETDOWN: return IoErrorKind::NetworkDown;
    case ENETUNREACH: return IoErrorKind::NetworkUnreachable;
    case ENOTCONN: return IoErrorKind::NotConnected;
    case ENOTDIR: return IoErrorKind::NotADirectory;
    case ENOTEMPTY: return IoErrorKind::DirectoryNotEmpty;
    case EPIPE: return IoErrorKind::BrokenPipe;
    case EROFS: return IoErrorKind::ReadOnlyFilesystem;
    case ESPIPE: return IoErrorKind::NotSeekable;
    case ESTALE: return IoErrorKind::StaleNetworkFileHandle;
    case ETIMEDOUT: return IoErrorKind::TimedOut;
    case ETXTBSY: return IoErrorKind::ExecutableFileBusy;
    case EXDEV: return IoErrorKind::CrossesDevices;
    // Both access denial and lack of privilege read as PermissionDenied, so the kind alone cannot
    // tell them apart; os_code still can.
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case EAGAIN: return IoErrorKind::WouldBlock;
    default: return IoErrorKind::Other;
  }
}

IoError IoError::from_write_all(int code) {
  // The no-progress marker is checked before anything treats the value as an errno; a write that
  // took no bytes becomes a custom WriteZero error with no OS code.
  if (code == platform::kWriteNoProgress) return custom(IoErrorKind::WriteZero, "failed to write whole buffer");
  return from_errno(code);
}

IoError IoError::from_errno(int code) {
  // Storage that strerror_r may fill when it does not hand back a string of its own.
  char buf[256];
  // GNU strerror_r returns a pointer that may or may not be buf.
  const char* msg = strerror_r(code, buf, sizeof buf);
  // A null result leaves the message empty, so display then shows only the suffix, e.g. " (os
  // error 2)".
  return IoError(code, io_error_kind_from_errno(code), msg ? std::string(msg) : std::string());
}

IoError IoError::custom(IoErrorKind kind, std::string message) {
  // With no OS code, display returns the message alone and the text form takes the Custom shape.
  return IoError(std::nullopt, kind, std::move(message));
}

std::string IoError::display() const {
  // A custom error shows just its message, so an empty custom message displays as an empty string.
  if (!code_) return message_;
  std::string out = message_;
  out += " (os error ";
  out += std::to_string(*code_);
  out += ')';
  return out;
}

// append_text_string writes the message as a quoted string. The field is called message for OS
// errors and error for custom ones, and the kind name comes from io_error_kind_name in both.
void IoError::write_text(std::string& out) const {
  if (code_) {
    out += "Os { code: ";
    out += std::to_string(*code_);
    out += ", kind: ";
    out += io_error_kind_name(kind_);
    out += ", message: ";
    append_text_string(out, message_);
    out += " }";
  } else {
    out += "Custom { kind: ";
    out += io_error_kind_name(kind_);
    out += ", error: ";
    append_text_string(out, message_);
    out += " }";
  }
}

// Writes straight into the writer's buffer, so an IoError nested inside another error renders
// exactly like its own text_form.
void IoError::write_text(TextWriter& w) const { write_text(w.out()); }

std::string IoError::text_form() const {
  std::string out;
  write_text(out);
  return out;
}

}  // namespace quendrel::common
