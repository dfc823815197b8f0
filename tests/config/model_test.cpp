/*
 * Checks the configuration model through its key listing, its text forms and both codecs. Default
 * construction, `empty()` records and a fresh random group id per build are pinned, along with
 * which optional keys are written. A parameterised table feeds RON and YAML snippets to
 * `deserialize_config` and checks either the bound values or a fragment of the error. Because each
 * build draws a new group id, comparisons of whole records zero it first with `with_fixed_id`.
 */
#include "config/scanner_config.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/render.hpp"
#include "config/loader.hpp"

namespace {

using quendrel::config::AutomaticCodec;
using quendrel::config::Codec;
using quendrel::config::DalImpl;
using quendrel::config::ScannerConfig;

// Codec values built straight from the format, with no file name involved.
constexpr Codec kRon{AutomaticCodec::Ron};
constexpr Codec kYaml{AutomaticCodec::Yaml};

// Joins the key names from `to_key_values` with commas, in the order that function yields them.
std::string keys_of(const ScannerConfig& c) {
  std::string s;
  for (const auto& kv : c.to_key_values()) {
    if (!s.empty()) s += ',';
    s += kv.key;
  }
  return s;
}

// Zeroes the group id, the one field that differs between otherwise equal builds, so equality and
// text comparisons are deterministic.
ScannerConfig with_fixed_id(ScannerConfig c) {
  c.sink.common_options.agent_group_id = quendrel::common::Uuid{};
  return c;
}

// The default key list excludes `wanted_metadata`, `config_file_path`, the log settings and the
// group id, and `send_to_stdout` is absent while it is false.
TEST(ConfigModel, DefaultsAndTextForm) {
  ScannerConfig c;
  EXPECT_EQ(keys_of(c),
            "dal_impl,included_root_paths,excluded_path_regexes,network_scan_enabled,filesystem_scan_enabled,"
            "ca_file,identity_file,host,port");
  // The one-line text form prints every field, including those that are not keys, and shows
  // optionals as Some(...) or None.
  EXPECT_EQ(quendrel::common::to_text(with_fixed_id(c)),
            "ScannerConfig { config_file_path: \"\", log: LogConfig { dummy: None }, dal: DalConfig { dal_impl: "
            "Some(AsyncStatelessFilesystemTraversal), common_options: CommonFilesystemTraversalOptions { "
            "included_root_paths: [\"/etc\"], excluded_path_regexes: [] } }, logic: LogicConfig { wanted_metadata: "
            "[SymmetricKey, PublicKey, PrivateKey, Certificate], throttling_options: ThrottlingOptions { "
            "maximum_traversed_files_per_second: None, maximum_inspected_files_per_second: None }, runtime: "
            "RuntimeConfig { runtime_threads: 0 }, enabled_scans: ScanningOptions { network_scan_enabled: Some(false), "
            "filesystem_scan_enabled: Some(true) } }, sink: SinkConfig { send_to_stdout: false, send_to_local_file: "
            "None, send_to_accumulator_server: Some(AccumulatorSinkConfig { tls: Some(TlsConfig { ca_file: "
            "\"build-with-quendrel-provided-script/pki/ca/ca-cert.pem\", identity_file: "
            "\"build-with-quendrel-provided-script/pki/clients/<client-name>/identity.pem\" }), host: \"127.0.0.1\", "
            "port: 1234 }), common_options: CommonSinkOptions { agent_group_id: 00000000-0000-0000-0000-000000000000 } "
            "} }");
}

// The pretty form puts one field per line, indents by four spaces and leaves a trailing comma
// after each field.
TEST(ConfigModel, PrettyTextForm) {
  quendrel::config::SinkConfig s;
  s.common_options.agent_group_id = quendrel::common::Uuid{};
  s.send_to_accumulator_server->tls.reset();
  EXPECT_EQ(quendrel::common::to_text(s, true),
            "SinkConfig {\n"
            "    send_to_stdout: false,\n"
            "    send_to_local_file: None,\n"
            "    send_to_accumulator_server: Some(\n"
            "        AccumulatorSinkConfig {\n"
            "            tls: None,\n"
            "            host: \"127.0.0.1\",\n"
            "            port: 1234,\n"
            "        },\n"
            "    ),\n"
            "    common_options: CommonSinkOptions {\n"
            "        agent_group_id: 00000000-0000-0000-0000-000000000000,\n"
            "    },\n"
            "}");
}

// Each default build draws a new version-4 UUID.
TEST(ConfigModel, EveryBuildDrawsAFreshVersion4Id) {
  const ScannerConfig a, b;
  EXPECT_NE(a.sink.common_options.agent_group_id, b.sink.common_options.agent_group_id);
  const std::string id = a.sink.common_options.agent_group_id.to_string();
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  // Character 14 is the version digit and character 19 the variant digit of the 36-character form.
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
}

// Unlike default construction, `empty()` holds no values: every optional is None and every list is
// empty.
TEST(ConfigModel, EmptyRecordsHoldNoValues) {
  EXPECT_EQ(quendrel::common::to_text(quendrel::config::DalConfig::empty()),
            "DalConfig { dal_impl: None, common_options: CommonFilesystemTraversalOptions { included_root_paths: "
            "[], excluded_path_regexes: [] } }");
  EXPECT_EQ(quendrel::common::to_text(quendrel::config::LogicConfig::empty()),
            "LogicConfig { wanted_metadata: [], throttling_options: ThrottlingOptions { "
            "maximum_traversed_files_per_second: None, maximum_inspected_files_per_second: None }, runtime: "
            "RuntimeConfig { runtime_threads: 0 }, enabled_scans: ScanningOptions { network_scan_enabled: None, "
            "filesystem_scan_enabled: None } }");
}

// Throttling keys appear only when set, `send_to_stdout` only when true, and the TLS keys only
// while `tls` is held. `network_scan_enabled` is listed even after being reset.
TEST(ConfigModel, OptionalKeysWrittenOnlyWhenHeld) {
  ScannerConfig c;
  c.logic.throttling_options.maximum_traversed_files_per_second = 100;
  c.logic.throttling_options.maximum_inspected_files_per_second = 5;
  c.logic.enabled_scans.network_scan_enabled.reset();
  c.sink.send_to_stdout = true;
  c.sink.send_to_local_file = "out.json";
  c.sink.send_to_accumulator_server->tls.reset();
  EXPECT_EQ(keys_of(c),
            "dal_impl,included_root_paths,excluded_path_regexes,maximum_traversed_files_per_second,"
            "maximum_inspected_files_per_second,network_scan_enabled,filesystem_scan_enabled,send_to_stdout,"
            "send_to_local_file,host,port");
  // Dropping the accumulator removes `host` and `port` from the listing as well.
  c.sink.send_to_accumulator_server.reset();
  c.sink.send_to_stdout = false;
  EXPECT_EQ(keys_of(c),
            "dal_impl,included_root_paths,excluded_path_regexes,maximum_traversed_files_per_second,"
            "maximum_inspected_files_per_second,network_scan_enabled,filesystem_scan_enabled,send_to_local_file");

  // A reset optional is still written, as None in RON and as null in YAML, and set values are
  // wrapped in Some(...) in RON.
  const std::string ron = *kRon.serialize_config(c, "");
  EXPECT_NE(ron.find("\"network_scan_enabled\": None,"), std::string::npos);
  EXPECT_NE(ron.find("\"maximum_traversed_files_per_second\": Some(100),"), std::string::npos);
  EXPECT_NE(ron.find("\"send_to_local_file\": Some(\"out.json\"),"), std::string::npos);
  const std::string yaml = *kYaml.serialize_config(c, "");
  EXPECT_NE(yaml.find("network_scan_enabled: null\n"), std::string::npos);
  // Both codecs must round-trip the absence of a value as absent and keep the set values.
  for (const Codec& codec : {kRon, kYaml}) {
    auto back = codec.deserialize_config<ScannerConfig>(*codec.serialize_config(c, ""));
    ASSERT_TRUE(back.has_value()) << back.error().text_form();
    EXPECT_FALSE(back->logic.enabled_scans.network_scan_enabled.has_value());
    EXPECT_EQ(back->logic.throttling_options, c.logic.throttling_options);
    EXPECT_EQ(back->sink.send_to_local_file, c.sink.send_to_local_file);
  }
}

// Reading written defaults reproduces the same keys and the same serialized text. Fields outside
// the key list come back empty, and each read draws its own group id.
TEST(ConfigModel, WrittenDefaultsReadBackWithAfterReadingValues) {
  const ScannerConfig defaults;
  for (const Codec& codec : {kRon, kYaml}) {
    const std::string text = *codec.serialize_config(defaults, "\nsome docs\n");
    auto a = codec.deserialize_config<ScannerConfig>(text);
    auto b = codec.deserialize_config<ScannerConfig>(text);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->to_key_values().size(), defaults.to_key_values().size());
    // Compared after serialising, so the differing group ids and the unstored fields do not
    // matter.
    EXPECT_EQ(*codec.serialize_config(*a, ""), *codec.serialize_config(defaults, ""));
    EXPECT_TRUE(a->logic.wanted_metadata.empty());
    EXPECT_TRUE(a->config_file_path.empty());
    EXPECT_NE(a->sink.common_options.agent_group_id, defaults.sink.common_options.agent_group_id);
    // Two reads of one file differ only in the group id.
    EXPECT_NE(a->sink.common_options.agent_group_id, b->sink.common_options.agent_group_id);
    EXPECT_EQ(with_fixed_id(*a), with_fixed_id(*b));
  }
}

// ------------------------------------------------------------ reading

constexpr const char* kRoots = "\"included_root_paths\": [\"/\"], \"excluded_path_regexes\": [],";

// One snippet to read. With a null `error_part` the read must succeed and `check` runs if given;
// otherwise the error must contain that fragment.
struct BindCase {
  const char* name;
  AutomaticCodec codec;
  std::string text;
  const char* error_part;  // nullptr: reading succeeds
  // May stay null when success alone is the point.
  std::function<void(const ScannerConfig&)> check = nullptr;
};

class ConfigRead : public testing::TestWithParam<BindCase> {};

// Reads straight from text with a codec built from the case's format; no file is involved.
TEST_P(ConfigRead, Binds) {
  const BindCase& c = GetParam();
  auto r = Codec{c.codec}.deserialize_config<ScannerConfig>(c.text);
  if (c.error_part == nullptr) {
    ASSERT_TRUE(r.has_value()) << r.error().text_form();
    if (c.check) c.check(*r);
  } else {
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().text_form().find(c.error_part), std::string::npos) << r.error().text_form();
  }
}

// Wraps a body in a RON map after the two required root keys, so each body must begin its own
// pairs; `kRoots` ends with a comma for this reason.
std::string ron(std::string body) { return "{" + std::string(kRoots) + body + "}"; }
// The YAML counterpart, with the required keys listed before the body.
std::string yaml(std::string body) { return "included_root_paths: [/]\nexcluded_path_regexes: []\n" + body; }

// Used where keys are present that must not create an accumulator sink.
const auto kNoAccumulator = [](const ScannerConfig& c) { EXPECT_FALSE(c.sink.send_to_accumulator_server); };

// Rates accept `Some(n)` or a bare `n` in the range 1 to 4294967295, so 0, negative numbers,
// floats and 4294967296 are all rejected. `()` and an empty YAML value count as absent, while
// "yes" is text, not a boolean. `dal_impl` takes a bare variant in RON or a string in YAML.
// Unknown keys are ignored even when repeated, but any known key given twice is an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigRead,
    testing::Values(
        BindCase{"only_roots", AutomaticCodec::Ron, ron(""), nullptr,
                 [](const ScannerConfig& c) {
                   EXPECT_FALSE(c.dal.dal_impl);
                   EXPECT_EQ(c.logic.throttling_options, quendrel::config::ThrottlingOptions{});
                   EXPECT_EQ(c.logic.enabled_scans, quendrel::config::ScanningOptions::empty());
                   EXPECT_FALSE(c.sink.send_to_stdout);
                   EXPECT_FALSE(c.sink.send_to_accumulator_server);
                   EXPECT_EQ(c.dal.common_options.included_root_paths, std::vector<std::string>{"/"});
                 }},
        BindCase{"only_roots_yaml", AutomaticCodec::Yaml, yaml(""), nullptr, kNoAccumulator},
        BindCase{"missing_excluded", AutomaticCodec::Ron,
                 "{\"included_root_paths\": [], \"dal_impl\": None, \"host\": \"h\", \"port\": 1}",
                 "missing key `excluded_path_regexes`"},
        BindCase{"missing_included_yaml", AutomaticCodec::Yaml, "excluded_path_regexes: []\n",
                 "missing key `included_root_paths`"},
        BindCase{"roots_not_text", AutomaticCodec::Ron, "{\"included_root_paths\": [1], \"excluded_path_regexes\": []}",
                 "key `included_root_paths`: expected a list of texts"},
        BindCase{"roots_yaml_integer_item", AutomaticCodec::Yaml,
                 "included_root_paths: [2024]\nexcluded_path_regexes: []\n", "expected a list of texts"},
        BindCase{"rate_wrapped_and_bare", AutomaticCodec::Ron,
                 ron("\"maximum_traversed_files_per_second\": Some(100), \"maximum_inspected_files_per_second\": 100"),
                 nullptr,
                 [](const ScannerConfig& c) {
                   EXPECT_EQ(c.logic.throttling_options.maximum_traversed_files_per_second, 100u);
                   EXPECT_EQ(c.logic.throttling_options.maximum_inspected_files_per_second, 100u);
                 }},
        BindCase{"rate_max", AutomaticCodec::Yaml, yaml("maximum_traversed_files_per_second: 4294967295\n"), nullptr,
                 [](const ScannerConfig& c) {
                   EXPECT_EQ(c.logic.throttling_options.maximum_traversed_files_per_second, 4294967295u);
                 }},
        BindCase{"rate_zero", AutomaticCodec::Ron, ron("\"maximum_traversed_files_per_second\": Some(0)"),
                 "key `maximum_traversed_files_per_second`: expected an integer from 1 to 4294967295"},
        BindCase{"rate_too_large", AutomaticCodec::Yaml, yaml("maximum_inspected_files_per_second: 4294967296\n"),
                 "key `maximum_inspected_files_per_second`"},
        BindCase{"rate_negative", AutomaticCodec::Ron, ron("\"maximum_inspected_files_per_second\": -1"),
                 "a negative integer"},
        BindCase{"rate_float", AutomaticCodec::Ron, ron("\"maximum_inspected_files_per_second\": 5.0"),
                 "key `maximum_inspected_files_per_second`"},
        BindCase{"rate_none", AutomaticCodec::Ron, ron("\"maximum_traversed_files_per_second\": None"), nullptr,
                 [](const ScannerConfig& c) {
                   EXPECT_FALSE(c.logic.throttling_options.maximum_traversed_files_per_second);
                 }},
        BindCase{"switch_unit_is_absent", AutomaticCodec::Ron, ron("\"network_scan_enabled\": ()"), nullptr,
                 [](const ScannerConfig& c) { EXPECT_FALSE(c.logic.enabled_scans.network_scan_enabled); }},
        BindCase{"switch_yes_is_text", AutomaticCodec::Yaml, yaml("network_scan_enabled: yes\n"),
                 "key `network_scan_enabled`: expected a boolean, found the text \\\"yes\\\""},
        BindCase{"switch_empty_yaml_is_absent", AutomaticCodec::Yaml, yaml("filesystem_scan_enabled:\n"), nullptr,
                 [](const ScannerConfig& c) { EXPECT_FALSE(c.logic.enabled_scans.filesystem_scan_enabled); }},
        BindCase{"stdout_true", AutomaticCodec::Ron, ron("\"send_to_stdout\": true"), nullptr,
                 [](const ScannerConfig& c) { EXPECT_TRUE(c.sink.send_to_stdout); }},
        BindCase{"stdout_wrapped_is_wrong", AutomaticCodec::Ron, ron("\"send_to_stdout\": Some(true)"),
                 "key `send_to_stdout`: expected a boolean"},
        BindCase{"local_file_not_text", AutomaticCodec::Yaml, yaml("send_to_local_file: 12\n"),
                 "key `send_to_local_file`: expected a text"},
        BindCase{"dal_impl_names", AutomaticCodec::Ron, ron("\"dal_impl\": Some(SyncStatelessFilesystemTraversal)"),
                 nullptr,
                 [](const ScannerConfig& c) { EXPECT_EQ(c.dal.dal_impl, DalImpl::SyncStatelessFilesystemTraversal); }},
        BindCase{"dal_impl_yaml_quoted", AutomaticCodec::Yaml, yaml("dal_impl: 'LongRunnerFsNotify'\n"), nullptr,
                 [](const ScannerConfig& c) { EXPECT_EQ(c.dal.dal_impl, DalImpl::LongRunnerFsNotify); }},
        BindCase{"dal_impl_ron_string_is_wrong", AutomaticCodec::Ron, ron("\"dal_impl\": \"LongRunnerFsNotify\""),
                 "key `dal_impl`"},
        BindCase{"dal_impl_cli_spelling", AutomaticCodec::Ron, ron("\"dal_impl\": asyncStatelessFilesystemTraversal"),
                 "expected one of `SyncStatelessFilesystemTraversal`, `AsyncStatelessFilesystemTraversal`, "
                 "`StatefulFilesystemTraversal`, `LongRunnerFsNotify`"},
        BindCase{"misspelt_key_ignored", AutomaticCodec::Ron,
                 ron("\"dal_imp\": Oops, \"agent_group_id\": \"x\", \"wanted_metadata\": [1], "
                     "\"config_file_path\": 3, \"dal_imp\": 1"),
                 nullptr,
                 [](const ScannerConfig& c) {
                   // Fields that are not keys, such as `wanted_metadata`, `config_file_path` and
                   // the group id, are skipped like any unknown key, whatever value they carry.
                   EXPECT_FALSE(c.dal.dal_impl);
                   EXPECT_TRUE(c.logic.wanted_metadata.empty());
                   EXPECT_TRUE(c.config_file_path.empty());
                 }},
        BindCase{"repeated_key", AutomaticCodec::Yaml, yaml("dal_impl: LongRunnerFsNotify\ndal_impl: null\n"),
                 "key `dal_impl` is given more than once"},
        BindCase{"repeated_roots", AutomaticCodec::Ron, ron("\"included_root_paths\": []"),
                 "key `included_root_paths` is given more than once"},
        // The accumulator group: host and port together, and nothing wrong
        // in it passes silently.
        BindCase{"accumulator_plain_http", AutomaticCodec::Ron, ron("\"host\": \"h\", \"port\": 0"), nullptr,
                 [](const ScannerConfig& c) {
                   ASSERT_TRUE(c.sink.send_to_accumulator_server);
                   EXPECT_EQ(c.sink.send_to_accumulator_server->host, "h");
                   // Port 0 is accepted, and without `ca_file` and `identity_file` no TLS is set
                   // up.
                   EXPECT_EQ(c.sink.send_to_accumulator_server->port, 0);
                   EXPECT_FALSE(c.sink.send_to_accumulator_server->tls);
                 }},
        BindCase{"accumulator_tls", AutomaticCodec::Yaml,
                 yaml("host: 10.0.0.1\nport: 0x50\nidentity_file: id.pem\nca_file: ca.pem\n"), nullptr,
                 [](const ScannerConfig& c) {
                   ASSERT_TRUE(c.sink.send_to_accumulator_server);
                   // The YAML integer 0x50 is read as 80.
                   EXPECT_EQ(c.sink.send_to_accumulator_server->port, 80);
                   ASSERT_TRUE(c.sink.send_to_accumulator_server->tls);
                   EXPECT_EQ(c.sink.send_to_accumulator_server->tls->ca_file, "ca.pem");
                   EXPECT_EQ(c.sink.send_to_accumulator_server->tls->identity_file, "id.pem");
                 }},
        BindCase{"missing_host_no_accumulator", AutomaticCodec::Ron, ron("\"port\": 1234, \"ca_file\": 5"), nullptr,
                 kNoAccumulator},
        BindCase{"tls_keys_alone_ignored", AutomaticCodec::Yaml, yaml("ca_file: a\nca_file: b\n"), nullptr,
                 kNoAccumulator},
        BindCase{"port_out_of_range", AutomaticCodec::Ron, ron("\"host\": \"h\", \"port\": 70000"),
                 "key `port`: expected an integer from 0 to 65535, found the integer 70000"},
        BindCase{"port_as_text", AutomaticCodec::Yaml, yaml("host: h\nport: '1234'\n"), "key `port`"},
        BindCase{"port_invalid_without_host", AutomaticCodec::Ron, ron("\"port\": \"x\""), "key `port`"},
        BindCase{"host_not_text", AutomaticCodec::Yaml, yaml("host: 1234\nport: 1\n"), "key `host`: expected a text"},
        BindCase{"host_repeated", AutomaticCodec::Ron, ron("\"host\": \"a\", \"port\": 1, \"host\": \"b\""),
                 "key `host` is given more than once"},
        BindCase{"identity_missing", AutomaticCodec::Ron, ron("\"host\": \"h\", \"port\": 1, \"ca_file\": \"c\""),
                 "missing key `identity_file`: `ca_file` is given"},
        BindCase{"ca_missing", AutomaticCodec::Yaml, yaml("host: h\nport: 1\nidentity_file: i\n"),
                 "missing key `ca_file`"},
        BindCase{"ca_not_text", AutomaticCodec::Ron,
                 ron("\"host\": \"h\", \"port\": 1, \"ca_file\": None, \"identity_file\": \"i\""),
                 "key `ca_file`: expected a text"},
        BindCase{"identity_repeated", AutomaticCodec::Yaml,
                 yaml("host: h\nport: 1\nca_file: c\nidentity_file: i\nidentity_file: j\n"),
                 "key `identity_file` is given more than once"},
        // What the watchdog appends is never read as configuration.
        BindCase{"dead_letters_after_ron", AutomaticCodec::Ron, ron("") + "\n# dl:/x/y\n# dl:/z", nullptr},
        BindCase{"dead_letter_cannot_inject_yaml_keys", AutomaticCodec::Yaml,
                 yaml("") + "\n# dl:/a\nhost: evil\nport: 1\n", nullptr, kNoAccumulator},
        BindCase{"hash_line_in_ron_fails", AutomaticCodec::Ron, ron("") + "\n# note", "after the root map"},
        BindCase{"root_not_a_map_yaml", AutomaticCodec::Yaml, "- a\n", "expected a mapping at the root"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The error quotes the whole input, including the dead-letter tail, escaped the way the text form
// escapes strings. It also gives a position with a 1-based column.
TEST(ConfigRead, ErrorEmbedsTheWholeTextAndThePosition) {
  const std::string text = ron("\"port\": 70000, \"host\": \"h\"") + "\n# dl:/p";
  auto r = kRon.deserialize_config<ScannerConfig>(text);
  ASSERT_FALSE(r.has_value());
  std::string expected_start = "Ron { message: ";
  quendrel::common::append_text_string(expected_start, "RON deserialization error for config text '" + text + "'");
  EXPECT_EQ(r.error().text_form().substr(0, expected_start.size()), expected_start);
  // Worked example: "{" plus the 58 characters of `kRoots` puts "port" at offset 59, so the
  // expected column is 60.
  const std::string position =
      "position: Some(Position { line: 1, column: " + std::to_string(text.find("\"port\"") + 1) + " })";
  EXPECT_NE(r.error().text_form().find(position), std::string::npos) << r.error().text_form();
}

}  // namespace
