// The accumulator client over TLS: client identities, handshake failures
// and creation errors.
#include <gtest/gtest.h>

#include "accumulator_client_test_support.hpp"
#include "sinks/accumulator_client.hpp"

namespace {

using namespace sink_tests;

// Registers the environment so gtest sets it up before any test here runs.
[[maybe_unused]] auto* const kNoProxy = ::testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

// A TlsPaths of the test CA and the named client identity file from pki().
client::TlsPaths identity(const std::string& file) { return {pki("ca.pem"), pki(file)}; }

// The peer presents `server`.pem with its key and checks client certificates against the test CA.
std::optional<PeerTls> peer_tls(const std::string& server) {
  return PeerTls{pki(server + ".pem"), pki(server + ".key"), pki("ca.pem")};
}

quendrel::common::Result<client::FsAccumulatorClient, client::Error> tls_client(std::uint16_t port,
                                                                                client::TlsPaths paths) {
  return client::FsAccumulatorClient::create_with_options("127.0.0.1", port, std::move(paths), quick());
}

TEST(AccumulatorClientTls, MutualTlsDelivers) {
  FakePeer peer({}, peer_tls("server"));
  auto c = tls_client(peer.port(), identity("identity.pem"));
  ASSERT_TRUE(c) << c.error().text_form();
  // Giving TLS paths switches base_url to https.
  EXPECT_EQ(c->base_url(), "https://127.0.0.1:" + std::to_string(peer.port()));
  auto reg = c->register_new_scan({other_permit(), sample_host()});
  ASSERT_TRUE(reg) << reg.error().text_form();
  ASSERT_TRUE(c->accumulate_metadata({peer_permit(), sample_object("/a")}));
  ASSERT_TRUE(c->report_scan_completed({peer_permit()}));
  const auto log = peer.requests(3);
  ASSERT_EQ(log.size(), 3u);
  // The first and last requests share one TLS connection.
  EXPECT_EQ(log[0].conn, log[2].conn);
  // The peer logs the subject of the client certificate it verified, which names test-client.
  EXPECT_EQ(log[0].client_subject, R"([["commonName","test-client"]])");
}

TEST(AccumulatorClientTls, HandshakeFailuresAreTransportErrors) {
  struct Case {
    const char* name;
    const char* server;
    const char* identity_file;
  };
  // Each case breaks verification on one side, but every file is well formed, so creation succeeds
  // and the failure shows only at the first request.
  for (const Case& k : {Case{"server from a rogue CA", "rogue-server", "identity.pem"},
                        Case{"server with the wrong name", "wrong-name", "identity.pem"},
                        Case{"client from a rogue CA", "server", "rogue-identity.pem"}}) {
    SCOPED_TRACE(k.name);
    FakePeer peer({}, peer_tls(k.server));
    auto c = tls_client(peer.port(), identity(k.identity_file));
    ASSERT_TRUE(c) << c.error().text_form();
    auto r = c->register_new_scan({other_permit(), sample_host()});
    ASSERT_FALSE(r);
    const auto* e = r.error().get_if<client::HttpClientError>();
    ASSERT_TRUE(e) << r.error().text_form();
    EXPECT_TRUE(e->message.starts_with("Error registering new scan: ")) << e->message;
    EXPECT_TRUE(peer.requests().empty()) << "nothing may reach an unverified peer";
  }
}

TEST(AccumulatorClientTls, CreationFailuresNameTheFiles) {
  TempDir dir;
  write_file(dir.path("junk.pem"), "no PEM here\n");
  write_file(dir.path("bad-cert.pem"), "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
  write_file(dir.path("two-keys.pem"),
             read_file(pki("client.key")) + read_file(pki("client.key")) + read_file(pki("client.pem")));
  write_file(dir.path("key-mismatch.pem"), read_file(pki("server.key")) + read_file(pki("client.pem")));
  // The chain may come first: the certificate that matches the key is the one presented.
  write_file(dir.path("chain-first.pem"),
             read_file(pki("ca.pem")) + read_file(pki("client.pem")) + read_file(pki("client.key")));
  struct Case {
    std::string ca;
    std::string id;
    std::string cause;  // "" when creation succeeds
  };
  // Creation reads and parses both files up front, so no peer is needed and port 4443 is never
  // contacted. Each cause names the step that failed, reading or parsing, CA or client identity;
  // dir.root() is a directory, so reading it as the identity fails.
  const std::vector<Case> cases = {
      {dir.path("missing.pem"), pki("identity.pem"), "reading CA failed: No such file or directory (os error 2)"},
      {dir.path("junk.pem"), pki("identity.pem"), "parsing CA failed: no certificate found"},
      {dir.path("bad-cert.pem"), pki("identity.pem"), "parsing CA failed: "},
      {pki("ca.pem"), dir.path("missing.pem"),
       "reading client identity failed: No such file or directory (os error 2)"},
      {pki("ca.pem"), dir.root(), "reading client identity failed: "},
      {pki("ca.pem"), pki("cert-only-identity.pem"), "parsing client identity failed: no private key found"},
      {pki("ca.pem"), pki("client.key"), "parsing client identity failed: no certificate found"},
      {pki("ca.pem"), pki("encrypted-identity.pem"), "parsing client identity failed: the private key is encrypted"},
      {pki("ca.pem"), dir.path("two-keys.pem"), "parsing client identity failed: more than one private key found"},
      {pki("ca.pem"), dir.path("key-mismatch.pem"),
       "parsing client identity failed: the private key matches no certificate"},
      {pki("ca.pem"), dir.path("chain-first.pem"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + " / " + c.ca);
    auto r = tls_client(4443, {c.ca, c.id});
    if (c.cause.empty()) {
      EXPECT_TRUE(r) << r.error().text_form();
      continue;
    }
    ASSERT_FALSE(r);
    const auto* e = r.error().get_if<client::HttpClientError>();
    ASSERT_TRUE(e);
    // The message names the host, the port and both paths, whatever the cause.
    EXPECT_EQ(e->message, "Error instantiating HTTPS client for '127.0.0.1':4443, ca_pem_path: '" + c.ca +
                              "', client_identity_pem_path: '" + c.id + "'");
    // The cause text begins with a quote before the expected words.
    EXPECT_TRUE(e->cause.text().starts_with("\"" + c.cause)) << e->cause.text();
    EXPECT_EQ(e->cause.text().find("PRIVATE KEY"), std::string::npos) << "no key material in messages";
  }
}

// Unlike the creation case, this one completes a handshake and a registration, so the peer
// accepted the certificate picked from the chain-first file.
TEST(AccumulatorClientTls, ChainFirstIdentityPresentsTheMatchingCertificate) {
  TempDir dir;
  write_file(dir.path("chain-first.pem"),
             read_file(pki("ca.pem")) + read_file(pki("client.pem")) + read_file(pki("client.key")));
  FakePeer peer({}, peer_tls("server"));
  auto c = tls_client(peer.port(), identity(dir.path("chain-first.pem")));
  ASSERT_TRUE(c);
  auto r = c->register_new_scan({other_permit(), sample_host()});
  EXPECT_TRUE(r) << r.error().text_form();
}

}  // namespace
