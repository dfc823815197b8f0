/*
 * Maps the configuration enums to and from their names, and converts a ScannerConfig to and from a
 * flat list of key/value entries for the file codecs. to_key_values writes one top-level entry per
 * stored field under fixed key names. Binder reads such a list back by first grouping the entries
 * under those same names, then binding each field with checks on kind, range, repetition and
 * missing keys. The first failed check stops binding, and its CodecError, carrying the entry's
 * position when known, is what from_key_values returns. Logging, wanted metadata and runtime are
 * never stored, and each read resets them to fresh values.
 */
#include "config/scanner_config.hpp"

#include <limits>
#include <utility>

namespace quendrel::config {

using config::CodecError;
using config::Dialect;
using config::KeyValue;
using config::KeyValues;
using config::Value;

// PascalCase names used in configuration files. An enum value outside the four listed falls
// through to an empty name.
std::string_view text_name(DalImpl v) {
  switch (v) {
    case DalImpl::SyncStatelessFilesystemTraversal: return "SyncStatelessFilesystemTraversal";
    case DalImpl::AsyncStatelessFilesystemTraversal: return "AsyncStatelessFilesystemTraversal";
    case DalImpl::StatefulFilesystemTraversal: return "StatefulFilesystemTraversal";
    case DalImpl::LongRunnerFsNotify: return "LongRunnerFsNotify";
  }
  return "";
}
// The JSON spelling is the same as the text spelling.
std::string_view json_name(DalImpl v) { return text_name(v); }

// Case-sensitive linear search over kAllDalImpls, so "longRunnerFsNotify" fails here but succeeds
// in dal_impl_from_cli_name.
std::optional<DalImpl> dal_impl_from_name(std::string_view name) {
  for (DalImpl d : kAllDalImpls)
    if (text_name(d) == name) return d;
  return std::nullopt;
}

// Camel-case spellings for the command line; they differ from text_name only in the first letter.
std::string_view cli_name(DalImpl v) {
  switch (v) {
    case DalImpl::SyncStatelessFilesystemTraversal: return "syncStatelessFilesystemTraversal";
    case DalImpl::AsyncStatelessFilesystemTraversal: return "asyncStatelessFilesystemTraversal";
    case DalImpl::StatefulFilesystemTraversal: return "statefulFilesystemTraversal";
    case DalImpl::LongRunnerFsNotify: return "longRunnerFsNotify";
  }
  return "";
}

std::optional<DalImpl> dal_impl_from_cli_name(std::string_view name) {
  for (DalImpl d : kAllDalImpls)
    if (cli_name(d) == name) return d;
  return std::nullopt;
}

std::string_view text_name(CryptographicMetadataTypes v) {
  switch (v) {
    case CryptographicMetadataTypes::SymmetricKey: return "SymmetricKey";
    case CryptographicMetadataTypes::PublicKey: return "PublicKey";
    case CryptographicMetadataTypes::PrivateKey: return "PrivateKey";
    case CryptographicMetadataTypes::Certificate: return "Certificate";
  }
  return "";
}
std::string_view json_name(CryptographicMetadataTypes v) { return text_name(v); }

std::string_view text_name(Dummy v) {
  switch (v) {
    case Dummy::One: return "One";
    case Dummy::Two: return "Two";
    case Dummy::Three: return "Three";
  }
  return "";
}
std::string_view json_name(Dummy v) { return text_name(v); }

// ---------------------------------------------------------------- writing

KeyValues ScannerConfig::to_key_values() const {
  // Entries carry no source position. The key names and value shapes are the ones Binder expects
  // when it reads the list back.
  KeyValues out;
  auto add = [&out](std::string_view key, Value v) {
    out.push_back(KeyValue{std::string(key), std::move(v), std::nullopt});
  };
  // A set optional becomes Some(value) and an unset one becomes an absent value, so the key is
  // still written.
  auto optional_of = [](const auto& opt, auto make) { return opt ? Value::some(make(*opt)) : Value::absent(); };

  add("dal_impl", optional_of(dal.dal_impl, [](DalImpl d) { return Value::of_name(text_name(d)); }));
  // Both lists are always written, because Binder treats them as required keys.
  add("included_root_paths", Value::of_text_list(dal.common_options.included_root_paths));
  add("excluded_path_regexes", Value::of_text_list(dal.common_options.excluded_path_regexes));
  const auto& rates = logic.throttling_options;
  // Rates are left out entirely when unset rather than written as absent. Binder reads a missing
  // key as unset just the same.
  if (rates.maximum_traversed_files_per_second)
    add("maximum_traversed_files_per_second", Value::some(Value::of_uint(*rates.maximum_traversed_files_per_second)));
  if (rates.maximum_inspected_files_per_second)
    add("maximum_inspected_files_per_second", Value::some(Value::of_uint(*rates.maximum_inspected_files_per_second)));
  const auto& scans = logic.enabled_scans;
  add("network_scan_enabled", optional_of(scans.network_scan_enabled, Value::of_bool));
  add("filesystem_scan_enabled", optional_of(scans.filesystem_scan_enabled, Value::of_bool));
  // Written as a bare boolean and only when true, because reading defaults a missing key to false.
  if (sink.send_to_stdout) add("send_to_stdout", Value::of_bool(true));
  if (sink.send_to_local_file) add("send_to_local_file", Value::some(Value::of_text(*sink.send_to_local_file)));
  // The accumulator's keys sit at the top level beside the others. The TLS keys are written only
  // when TLS is configured, ahead of host and port.
  if (const auto& acc = sink.send_to_accumulator_server) {
    if (acc->tls) {
      add("ca_file", Value::of_text(acc->tls->ca_file));
      add("identity_file", Value::of_text(acc->tls->identity_file));
    }
    add("host", Value::of_text(acc->host));
    add("port", Value::of_uint(acc->port));
  }
  return out;
}

// ---------------------------------------------------------------- reading

namespace {

// Each enumerator indexes both kKeyNames and Binder::seen_, so the two must keep the same order,
// and kKeyCount sizes both arrays.
enum Key : std::size_t {
  kDalImpl,
  kIncludedRootPaths,
  kExcludedPathRegexes,
  kMaxTraversed,
  kMaxInspected,
  kNetworkScan,
  kFilesystemScan,
  kSendToStdout,
  kSendToLocalFile,
  kCaFile,
  kIdentityFile,
  kHost,
  kPort,
  kKeyCount,
};
constexpr std::array<std::string_view, kKeyCount> kKeyNames = {
    "dal_impl",
    "included_root_paths",
    "excluded_path_regexes",
    "maximum_traversed_files_per_second",
    "maximum_inspected_files_per_second",
    "network_scan_enabled",
    "filesystem_scan_enabled",
    "send_to_stdout",
    "send_to_local_file",
    "ca_file",
    "identity_file",
    "host",
    "port",
};

// Backquotes a key name for error messages, for example `port`.
std::string quoted_key(std::size_t k) {
  std::string s = "`";
  s.append(kKeyNames[k]);
  s += '`';
  return s;
}

// A short description of what a value is, for error messages.
std::string describe(const Value& v) {
  // Some recurses into its single item, so Some(5) reads "Some(the integer 5)". An integer whose
  // overflow flag is set is described without its number.
  switch (v.kind) {
    case Value::Kind::Absent: return "an absent value";
    case Value::Kind::Some: return "Some(" + describe(v.items.front()) + ")";
    case Value::Kind::Bool: return v.boolean ? "the boolean true" : "the boolean false";
    case Value::Kind::UInt:
      if (v.overflow) return "an integer too large for 64 bits";
      return "the integer " + std::to_string(v.uint);
    case Value::Kind::NegInt: return "a negative integer";
    case Value::Kind::Text: {
      std::string s = "the text ";
      common::append_text_string(s, v.text);
      return s;
    }
    case Value::Kind::Name: return "the name `" + v.text + "`";
    case Value::Kind::List: return "a list";
    case Value::Kind::Other: return "a value of another kind";
  }
  return "a value";
}

class Binder {
 public:
  // Groups entries under the known keys, keeping pointers into entries, so that list must outlive
  // the Binder. Unknown keys are ignored. Repeats keep their input order, so the second occurrence
  // is the one reported.
  Binder(const KeyValues& entries, Dialect dialect) : dialect_(dialect) {
    for (const KeyValue& e : entries) {
      for (std::size_t k = 0; k < kKeyCount; ++k) {
        if (e.key == kKeyNames[k]) {
          seen_[k].push_back(&e);
          break;
        }
      }
    }
  }

  // Binds the fields in a fixed order. Each reader records its error and returns false, and bind
  // returns at once, so the first problem in this order is the one reported.
  common::Result<ScannerConfig, CodecError> bind() {
    ScannerConfig c;
    // Fields that are not stored take their after-reading values; the
    // default constructor has already drawn a fresh agent_group_id.
    c.log = LogConfig{};
    c.logic.wanted_metadata.clear();
    c.logic.runtime = RuntimeConfig{};

    if (!optional_field(kDalImpl, c.dal.dal_impl, &Binder::dal_impl)) return fail();
    if (!required_field(kIncludedRootPaths, c.dal.common_options.included_root_paths, &Binder::text_list))
      return fail();
    if (!required_field(kExcludedPathRegexes, c.dal.common_options.excluded_path_regexes, &Binder::text_list))
      return fail();
    auto& rates = c.logic.throttling_options;
    if (!optional_field(kMaxTraversed, rates.maximum_traversed_files_per_second, &Binder::rate)) return fail();
    if (!optional_field(kMaxInspected, rates.maximum_inspected_files_per_second, &Binder::rate)) return fail();
    auto& scans = c.logic.enabled_scans;
    if (!optional_field(kNetworkScan, scans.network_scan_enabled, &Binder::boolean)) return fail();
    if (!optional_field(kFilesystemScan, scans.filesystem_scan_enabled, &Binder::boolean)) return fail();

    // Defaults to false when the key is missing. Unlike the optional fields it must be a bare
    // boolean, so Some(true) is rejected.
    c.sink.send_to_stdout = false;
    if (const Value* v = single(kSendToStdout)) {
      if (!boolean(kSendToStdout, *v, c.sink.send_to_stdout)) return fail();
    } else if (failed_) {
      return fail();
    }
    if (!optional_field(kSendToLocalFile, c.sink.send_to_local_file, &Binder::text)) return fail();

    if (!accumulator(c.sink.send_to_accumulator_server)) return fail();
    return c;
  }

 private:
  using Seen = std::vector<const KeyValue*>;

  // error_ is moved out, so the Binder holds no message afterwards.
  std::unexpected<CodecError> fail() { return std::unexpected(std::move(error_)); }

  // Records the failure and its place. A nullptr entry, used for missing keys, leaves the position
  // empty. k is not used.
  void set_error(std::size_t k, std::string message, const KeyValue* at) {
    failed_ = true;
    error_.message = std::move(message);
    error_.position = at ? at->position : std::nullopt;
    (void)k;
  }

  // The key's only value; nullptr when the key is missing, or when it is
  // repeated (then failed_ is set).
  const Value* single(std::size_t k) {
    const Seen& s = seen_[k];
    if (s.empty()) return nullptr;
    if (s.size() > 1) {
      set_error(k, "key " + quoted_key(k) + " is given more than once", s[1]);
      return nullptr;
    }
    return &s.front()->value;
  }

  // Always returns false, so readers can return its result directly. The position is the key's
  // only entry. For example, port 70000 gives "key `port`: expected an integer from 0 to 65535,
  // found the integer 70000".
  bool wrong_kind(std::size_t k, const Value& v, std::string_view expected) {
    std::string m = "key " + quoted_key(k) + ": expected ";
    m.append(expected);
    m += ", found ";
    m += describe(v);
    set_error(k, std::move(m), seen_[k].front());
    return false;
  }

  // Clears out first, so a missing or absent key leaves the field unset. Both Some(x) and a bare x
  // are read as x. A rate given as Some(100) or as 100 yields 100, while Some(0) fails the rate
  // check.
  template <class T, class Read> bool optional_field(std::size_t k, std::optional<T>& out, Read read) {
    out.reset();
    const Value* v = single(k);
    // nullptr is fine for a missing key, but fails when single() has flagged a repeat.
    if (!v) return !failed_;
    if (v->kind == Value::Kind::Absent) return true;
    const Value& inner = v->kind == Value::Kind::Some ? v->items.front() : *v;
    // A present None inside Some(...) is not a value of the field's type.
    T value{};
    if (!(this->*read)(k, inner, value)) return false;
    out = std::move(value);
    return true;
  }

  // No Some unwrapping here, so the value itself must have the field's shape. A missing key is
  // reported with no position, as "missing key `included_root_paths`".
  template <class T, class Read> bool required_field(std::size_t k, T& out, Read read) {
    const Value* v = single(k);
    if (!v) {
      if (failed_) return false;
      set_error(k, "missing key " + quoted_key(k), nullptr);
      return false;
    }
    return (this->*read)(k, *v, out);
  }

  // A Name, or under the YAML dialect also a plain text, is looked up by its PascalCase name. Any
  // other kind, or an unknown name, gets the error listing all four names.
  bool dal_impl(std::size_t k, const Value& v, DalImpl& out) {
    const bool spelt_as_name =
        v.kind == Value::Kind::Name || (dialect_ == Dialect::Yaml && v.kind == Value::Kind::Text);
    if (spelt_as_name) {
      if (auto d = dal_impl_from_name(v.text)) {
        out = *d;
        return true;
      }
    }
    return wrong_kind(k, v,
                      "one of `SyncStatelessFilesystemTraversal`, `AsyncStatelessFilesystemTraversal`, "
                      "`StatefulFilesystemTraversal`, `LongRunnerFsNotify`");
  }

  // All or nothing: out is replaced only when every item is a text, so a list holding one number
  // fails and leaves out untouched. An empty list is accepted.
  bool text_list(std::size_t k, const Value& v, std::vector<std::string>& out) {
    if (v.kind == Value::Kind::List) {
      std::vector<std::string> list;
      bool ok = true;
      for (const Value& item : v.items) {
        if (item.kind != Value::Kind::Text) {
          ok = false;
          break;
        }
        list.push_back(item.text);
      }
      if (ok) {
        out = std::move(list);
        return true;
      }
    }
    return wrong_kind(k, v, "a list of texts");
  }

  // The same 1..4294967295 range as the command line's parse_rate, so 0 and overflowed integers
  // are rejected.
  bool rate(std::size_t k, const Value& v, std::uint32_t& out) {
    if (v.kind == Value::Kind::UInt && !v.overflow && v.uint >= 1 &&
        v.uint <= std::numeric_limits<std::uint32_t>::max()) {
      out = static_cast<std::uint32_t>(v.uint);
      return true;
    }
    return wrong_kind(k, v, "an integer from 1 to 4294967295");
  }

  bool boolean(std::size_t k, const Value& v, bool& out) {
    if (v.kind == Value::Kind::Bool) {
      out = v.boolean;
      return true;
    }
    return wrong_kind(k, v, "a boolean");
  }

  bool text(std::size_t k, const Value& v, std::string& out) {
    if (v.kind == Value::Kind::Text) {
      out = v.text;
      return true;
    }
    return wrong_kind(k, v, "a text");
  }

  // Unlike a rate, 0 is accepted here.
  bool port(std::size_t k, const Value& v, std::uint16_t& out) {
    if (v.kind == Value::Kind::UInt && !v.overflow && v.uint <= 65535) {
      out = static_cast<std::uint16_t>(v.uint);
      return true;
    }
    return wrong_kind(k, v, "an integer from 0 to 65535");
  }

  // The accumulator is configured by host and port together. A host or port
  // that is given but wrong fails the load instead of silently dropping the
  // sink; once any TLS key is given, TLS must be complete, so a typo never
  // downgrades the connection to plain HTTP.
  bool accumulator(std::optional<AccumulatorSinkConfig>& out) {
    out.reset();
    std::optional<std::string> host;
    std::optional<std::uint16_t> port_value;
    // Host and port are each checked when present, even if the other is missing, so a wrongly
    // typed port without a host still fails the load.
    if (const Value* v = single(kHost)) {
      std::string h;
      if (!text(kHost, *v, h)) return false;
      host = std::move(h);
    } else if (failed_) {
      return false;
    }
    if (const Value* v = single(kPort)) {
      std::uint16_t p = 0;
      if (!port(kPort, *v, p)) return false;
      port_value = p;
    } else if (failed_) {
      return false;
    }
    if (!host || !port_value) return true;  // no accumulator; TLS keys alone mean nothing

    AccumulatorSinkConfig acc;
    acc.host = std::move(*host);
    acc.port = *port_value;
    acc.tls.reset();
    // Either TLS key turns TLS on, and then both keys are required. Host, port and ca_file alone
    // fail with "missing key `identity_file`", positioned at the ca_file entry.
    if (!seen_[kCaFile].empty() || !seen_[kIdentityFile].empty()) {
      sinks::TlsConfig tls;
      if (!tls_key(kCaFile, kIdentityFile, tls.ca_file)) return false;
      if (!tls_key(kIdentityFile, kCaFile, tls.identity_file)) return false;
      acc.tls = std::move(tls);
    }
    out = std::move(acc);
    return true;
  }

  // other is the companion key; it is named in the message and supplies the position, since k
  // itself has no entry.
  bool tls_key(std::size_t k, std::size_t other, std::string& out) {
    const Value* v = single(k);
    if (!v) {
      if (failed_) return false;
      set_error(k,
                "missing key " + quoted_key(k) + ": " + quoted_key(other) +
                    " is given, and the accumulator's TLS settings need both",
                seen_[other].front());
      return false;
    }
    return text(k, *v, out);
  }

  Dialect dialect_;
  // The entries found for each key, in input order, filled by the constructor.
  std::array<Seen, kKeyCount> seen_;
  // Set by set_error; it lets callers of single() tell a repeated key from a missing one.
  bool failed_ = false;
  // Holds the recorded failure until fail() moves it out.
  CodecError error_;
};

}  // namespace

// A fresh Binder for every call, so no state carries over between reads.
common::Result<ScannerConfig, CodecError> ScannerConfig::from_key_values(const KeyValues& entries, Dialect dialect) {
  return Binder(entries, dialect).bind();
}

}  // namespace quendrel::config

namespace quendrel::common {
// Explicit instantiation that emits common::append_text for ScannerConfig in this translation
// unit.
template void append_text<config::ScannerConfig>(std::string&, const config::ScannerConfig&, bool);
}  // namespace quendrel::common
