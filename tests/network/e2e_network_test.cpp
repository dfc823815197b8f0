// The built executable on trees of Zeek logs: network-only scans, and one
// scan with both switches on. The binary is
// QUENDREL_BINARY_DIR/quendrel-fs-scanner; build it before this test.

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

const std::string& kBinary = test_support::kScannerBinary;
const std::string kFixtures = QUENDREL_FIXTURES;
// 2021-01-01T00:00:00Z on every file of the tree, so the listing is fixed.
constexpr std::time_t kFixedMtime = 1609459200;

using Outcome = test_support::RunOutcome;
using test_support::lines_of;
using test_support::read_file;
using test_support::replace_all;
using test_support::write_file;

std::string path_of(const std::string& line) {
  const std::string key = "file_path: \"";
  const std::size_t from = line.find(key);
  if (from == std::string::npos) return {};
  const std::size_t start = from + key.size();
  return line.substr(start, line.find('"', start) - start);
}

// Directory order is the file system's, but the records of one log must keep
// their line order: order by file only. (A stable sort by position as
// tie-break: this libstdc++'s std::stable_sort calls a function clang
// reports as deprecated.)
void order_by_file(std::vector<std::string>& lines) {
  std::vector<std::size_t> order(lines.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const std::string pa = path_of(lines[a]), pb = path_of(lines[b]);
    return pa != pb ? pa < pb : a < b;
  });
  std::vector<std::string> sorted;
  sorted.reserve(lines.size());
  for (std::size_t i : order) sorted.push_back(std::move(lines[i]));
  lines = std::move(sorted);
}

struct Listing {
  std::vector<std::string> items;  // the "Ok(" and "Err(" lines
  std::vector<std::string> tail;   // what follows them
};

Listing listing_of(const std::string& out) {
  Listing l;
  const auto lines = lines_of(out);
  std::size_t i = 0;
  // The host header ends with the first empty line.
  while (i < lines.size() && !lines[i].empty()) ++i;
  for (++i; i < lines.size() && (lines[i].rfind("Ok(", 0) == 0 || lines[i].rfind("Err(", 0) == 0); ++i) {
    l.items.push_back(lines[i]);
  }
  for (; i < lines.size(); ++i) l.tail.push_back(lines[i]);
  return l;
}

// Zeek records as the listing shows them, after lower-casing of the log.
const std::string kDns0 =
    "ZeekDns(DnsMetadata { log_metadata: LogMetadata { ts: MilliTime(1700000000123), uid: Some(\"c1x9\") }, "
    "source_ip: 10.0.0.5, destination_ip: 10.0.0.53, source_port: 53000, destination_port: 53, "
    "proto: Some(\"udp\"), query: Some(\"intranet\") })";
const std::string kDns1 =
    "ZeekDns(DnsMetadata { log_metadata: LogMetadata { ts: MilliTime(1700000001000), uid: Some(\"c2\") }, "
    "source_ip: fe80::1, destination_ip: ::1, source_port: 53001, destination_port: 53, proto: Some(\"tcp\"), "
    "query: None })";
const std::string kSsl0 =
    "ZeekTls(TlsMetadata { log_metadata: LogMetadata { ts: MilliTime(1700000002500), uid: Some(\"cta\") }, "
    "crypto: TlsCryptoMetadata { cipher: Some(\"tls_aes_256_gcm_sha384\"), version: Some(\"tlsv13\"), "
    "curve: Some(X25519), key_exchange: None, certificate_auth: None, bulk_cipher: Some(Aes { size: 256, mode: "
    "Some(Gcm) }), hash: Some(Sha { size: 384 }) }, source_ip: Some(192.0.2.1), destination_ip: "
    "Some(2001:db8::1), source_port: Some(50000), destination_port: Some(443) })";
const std::string kSsl1 =
    "ZeekTls(TlsMetadata { log_metadata: LogMetadata { ts: MilliTime(1700000003000), uid: Some(\"ctb\") }, "
    "crypto: TlsCryptoMetadata { cipher: Some(\"tls_ecdhe_ecdsa_with_aes_128_cbc_sha256\"), version: "
    "Some(\"tlsv12\"), curve: Some(P384), key_exchange: Some(Ecdh { size: 0, curve: None }), certificate_auth: "
    "Some(Ecdsa { size: 0, curve: None }), bulk_cipher: Some(Aes { size: 128, mode: Some(Cbc) }), hash: "
    "Some(HmacSha { size: 256 }) }, source_ip: Some(192.0.2.1), destination_ip: Some(192.0.2.2), "
    "source_port: Some(50001), destination_port: Some(443) })";
const std::string kX509 =
    "ZeekX509(X509CryptoMetadata { log_metadata: LogMetadata { ts: MilliTime(1700000004000), uid: None }, "
    "fingerprint: [1, 35, 69, 103], subject_cn: {\"CommonName\": \"leaf\", \"OrganizationName\": \"org\", "
    "\"CountryName\": \"us\"}, issuer_cn: {\"CommonName\": \"ca\"}, serial: \"0a\", valid_from: "
    "MilliTime(1600000000000), valid_to: MilliTime(1800000000000), signature_algorithm: Ecdsa { size: 0, curve: "
    "None }, pubkey_algorithm: Ec { size: 256, curve: None }, exponent: None, san_dns: [\"leaf.example\"], "
    "is_ca: Some(false) })";
const std::string kHttp =
    "ZeekHttp(HttpMetadata { log_metadata: LogMetadata { ts: MilliTime(1700000005000), uid: Some(\"ch1\") }, "
    "source_ip: 10.1.1.1, destination_ip: 10.1.1.2, source_port: 1234, destination_port: 80, "
    "method: Some(\"post\"), host: Some(\"login.example\") })";

// One Zeek dns line of exactly `length` bytes, its query padded with "x".
std::string dns_line(std::size_t length) {
  const std::string head =
      "{\"ts\":1,\"uid\":\"c\",\"id.orig_h\":\"10.0.0.1\",\"id.resp_h\":\"10.0.0.2\",\"id.orig_p\":1,"
      "\"id.resp_p\":53,\"query\":\"";
  const std::string end = "\"}";
  const std::size_t fixed = head.size() + end.size();
  return head + std::string(length > fixed ? length - fixed : 0, 'x') + end;
}

class NetworkEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kBinary)) << kBinary << " is missing: build the quendrel-fs-scanner target first";
    root_ = (dir_ / "tree").string();
    fs::create_directories(root_);
    const passwd* user = ::getpwuid(::getuid());
    user_ = user != nullptr ? user->pw_name : std::to_string(::getuid());
  }

  void copy_in(const std::string& fixture, const std::string& as) {
    fs::copy_file(kFixtures + "/" + fixture, root_ + "/" + as);
  }

  // Fixes every modification time, then scans the tree with the given switches.
  Outcome scan(bool filesystem, bool network) {
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      const timespec times[2] = {{kFixedMtime, 0}, {kFixedMtime, 0}};
      EXPECT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), times, 0), 0);
    }
    const fs::path config = dir_ / "scan.config.ron";
    write_file(config, std::string("{\n    \"included_root_paths\": [\"") + root_ +
                           "\"],\n"
                           "    \"excluded_path_regexes\": [],\n"
                           "    \"network_scan_enabled\": Some(" +
                           (network ? "true" : "false") +
                           "),\n"
                           "    \"filesystem_scan_enabled\": Some(" +
                           (filesystem ? "true" : "false") +
                           "),\n"
                           "    \"send_to_stdout\": true,\n}\n");
    return run({"--config-file", config.string()});
  }

  Outcome run(const std::vector<std::string>& args) {
    const fs::path out = dir_ / ".out", err = dir_ / ".err";
    test_support::Launch l;
    l.program = kBinary;
    l.argv = {(dir_ / "scanner").string()};
    l.argv.insert(l.argv.end(), args.begin(), args.end());
    l.stdout_path = out.string();
    l.stderr_path = err.string();
    Outcome r;
    const pid_t pid = test_support::spawn(l);
    if (pid < 0) return r;
    r.code = test_support::wait_for(pid);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
  }

  // The listing line of one record of the log `name` in the tree.
  std::string network_line(const std::string& name, const std::string& record) const {
    const std::string path = root_ + "/" + name;
    return "Ok(Network(NetworkLogScannedObject { file_info: FileInfo { file_path: \"" + path + "\", file_size: Some(" +
           std::to_string(fs::file_size(path)) +
           "), file_permissions: Some(Permissions { user: OwnerAndFlags { id: \"" + std::to_string(::getuid()) +
           "\", name: \"" + user_ +
           "\", flags: [] }, group: None, everyone: [] }), modification_unix_millis: "
           "1609459200000 }, metadata: Zeek([" +
           record + "]) }))";
  }

  test_support::TempDir scratch_{"quendrel-net-e2e"};
  fs::path dir_ = scratch_.root();
  std::string root_;
  std::string user_;
};

TEST_F(NetworkEndToEnd, NetworkOnlyListsOneObjectPerRecordOfEachLog) {
  struct Log {
    std::string name;
    std::vector<std::string> records;
  };
  // bad_middle.log is an http log with one unreadable line between two good
  // ones: it is offered, gives the first record, then the line's failure.
  // The certificate is no log.
  const std::vector<Log> logs = {
      {"dns.log", {kDns0, kDns1}}, {"ssl.log", {kSsl0, kSsl1}},  // lines end in CR LF
      {"x509.log", {kX509}},       {"http.log", {kHttp}},       {"bad_middle.log", {kHttp}},
  };
  for (const auto& log : logs) copy_in("network/" + log.name, log.name);
  copy_in("e2e/tree/server-cert.pem", "server-cert.pem");

  const Outcome r = scan(false, true);
  ASSERT_EQ(r.code, 0) << r.err;
  Listing listing = listing_of(r.out);
  std::vector<std::string> expected;
  for (const auto& log : logs) {
    for (const auto& record : log.records) expected.push_back(network_line(log.name, record));
  }
  expected.push_back(
      "Err(NetworkLogError { message: \"Invalid JSON in Http log\", cause: LogLineError { path: \"" + root_ +
      "/bad_middle.log\", line: 2, cause: RecordReadError { message: \"EOF while parsing an object\" } } })");
  order_by_file(listing.items);
  order_by_file(expected);
  EXPECT_EQ(listing.items, expected);

  ASSERT_GE(listing.tail.size(), 3u) << r.out;
  EXPECT_EQ(listing.tail[0], "  ... scanning completed!");
  // Five logs offered, seven objects, and the bad line's failure counted.
  EXPECT_NE(r.out.find("  inspected_entries_count: 5 -- "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  extracted_metadata_count: 7 -- "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  traversed_entries_count: 6 -- "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  extraction_errors_count: 1\n"), std::string::npos) << r.out;
  // The http log's credentials go nowhere.
  for (const std::string secret : {"hunter2", "Hunter2", "alice"}) {
    EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
    EXPECT_EQ(r.err.find(secret), std::string::npos) << secret;
  }
}

TEST_F(NetworkEndToEnd, OnlyAValidUtf8SniffedPrefixGetsALogOffered) {
  struct Case {
    std::string name;
    std::string text;  // empty: copy the fixture of that name
    std::size_t objects;
  };
  const std::string second = dns_line(200) + "\n";
  const std::vector<Case> cases = {
      // A short first line; byte 1024 is the second byte of an "é" further on.
      {"window_cut.log", "", 0},
      // The same log with that character a byte later, whole in the prefix.
      {"window_whole.log", "", 2},
      // A first line of exactly 1024 bytes is complete in the prefix.
      {"first_1024.log", dns_line(1024) + "\n" + second, 2},
      // A first line that runs past byte 1024 and is cut inside a character.
      {"first_cut.log", dns_line(1100).replace(1023, 2, "\xc3\xa9") + "\n" + second, 0},
  };
  for (const auto& c : cases) {
    if (c.text.empty()) {
      copy_in("network/" + c.name, c.name);
    } else {
      write_file(root_ + "/" + c.name, c.text);
    }
  }
  // Preconditions on the generated files: where byte 1024 falls.
  const std::string cut = read_file(root_ + "/first_cut.log");
  ASSERT_EQ(cut.substr(1023, 2), "\xc3\xa9");
  ASSERT_GT(cut.find('\n'), 1024u);
  ASSERT_EQ(read_file(root_ + "/first_1024.log").find('\n'), 1024u);

  const Outcome r = scan(false, true);
  ASSERT_EQ(r.code, 0) << r.err;
  std::map<std::string, std::size_t> per_file;
  for (const auto& line : listing_of(r.out).items) {
    EXPECT_EQ(line.rfind("Ok(Network(", 0), 0u) << line;
    ++per_file[fs::path(path_of(line)).filename().string()];
  }
  for (const auto& c : cases) EXPECT_EQ(per_file[c.name], c.objects) << c.name;
}

TEST_F(NetworkEndToEnd, BothSwitchesListFileAndNetworkObjects) {
  copy_in("e2e/tree/server-cert.pem", "server-cert.pem");
  copy_in("network/dns.log", "dns.log");
  std::string certificate;
  for (const auto& line : lines_of(read_file(kFixtures + "/e2e/tree.expected"))) {
    if (line.find("@ROOT@/server-cert.pem\"") != std::string::npos) certificate = line;
  }
  ASSERT_FALSE(certificate.empty());
  replace_all(certificate, "@ROOT@", root_);
  replace_all(certificate, "@UID@", std::to_string(::getuid()));
  replace_all(certificate, "@USER@", user_);

  const Outcome r = scan(true, true);
  ASSERT_EQ(r.code, 0) << r.err;
  Listing listing = listing_of(r.out);
  std::vector<std::string> expected = {network_line("dns.log", kDns0), network_line("dns.log", kDns1), certificate};
  order_by_file(listing.items);
  EXPECT_EQ(listing.items, expected);
  ASSERT_FALSE(listing.tail.empty());
  EXPECT_EQ(listing.tail[0], "  ... scanning completed!");
  EXPECT_NE(r.out.find("  extracted_metadata_count: 3 -- "), std::string::npos) << r.out;
}

}  // namespace
