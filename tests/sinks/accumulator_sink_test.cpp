/*
 * Drives AccumulatorSink against FakePeer, a scripted accumulator that runs as a child process and
 * logs every request it gets, and checks both those requests and the sink's error output.
 * SinkUnderTest builds the sink for a loopback port with short timeouts. It hands the sink a
 * descriptor on a temp file, so err() can read back the lines the sink writes. consume wraps the
 * items in a CountingStream, which shows how far the sink read its input. In these tests a run
 * makes one registration, then one accumulate request per object item in stream order, then one
 * completion report.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include "scan_item_support.hpp"
#include "sink_test_support.hpp"
#include "sinks/accumulator_sink.hpp"

namespace {

using namespace sink_tests;
using quendrel::sinks::AccumulatorSettings;
using quendrel::sinks::AccumulatorSink;

quendrel::common::Uuid group() { return *quendrel::common::Uuid::parse("0e7a4c1d-9b2f-4d3e-8a6b-5c4d3e2f1a0b"); }
// The accumulate and report bodies below are expected to carry this value, so it is the permit the
// fake peer returns when a scan is registered.
quendrel::common::Uuid peer_permit() { return *quendrel::common::Uuid::parse(kPeerPermit); }

// The one-second read timeout turns a peer scripted to hang into a prompt client error instead of
// a stalled test.
quendrel::sinks::client::HttpClientOptions quick() {
  quendrel::sinks::client::HttpClientOptions o;
  o.connect_timeout = std::chrono::seconds(5);
  o.read_timeout = std::chrono::seconds(1);
  return o;
}

// A sink whose standard-error lines land in a file.
struct SinkUnderTest {
  TempDir dir;
  int err_fd = -1;
  std::optional<AccumulatorSink> sink;

  explicit SinkUnderTest(std::uint16_t port, std::optional<quendrel::sinks::TlsConfig> tls = {}) {
    // The sink writes its error lines through this descriptor; O_TRUNC gives each fixture an empty
    // file, which the tests expecting no errors rely on.
    err_fd = ::open(dir.path("stderr").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto s = AccumulatorSink::create_with_options(AccumulatorSettings{"127.0.0.1", port, std::move(tls)}, group(),
                                                  quick(), err_fd);
    EXPECT_TRUE(s) << s.error().text_form();
    if (s) sink.emplace(std::move(*s));
  }
  ~SinkUnderTest() { ::close(err_fd); }
  std::string err() const { return read_file(dir.path("stderr")); }

  quendrel::common::Result<void, quendrel::sinks::Error> consume(std::vector<quendrel::traversal::ScanItem> items,
                                                                 int* pulls) {
    // sample_host() is the host info sent with the registration; the stream is passed as a
    // unique_ptr, so the sink owns it for the call.
    return sink->consume_scanned_metadata(sample_host(), std::make_unique<CountingStream>(std::move(items), pulls));
  }
};

// Three items, the middle one an error: one consume sends two objects and writes one error line.
std::vector<quendrel::traversal::ScanItem> two_objects_around_an_error() {
  std::vector<quendrel::traversal::ScanItem> items;
  items.emplace_back(sample_object("/srv/a.pem"));
  items.emplace_back(std::unexpected(sample_error("owner lookup failed")));
  items.emplace_back(sample_object("/srv/b.pem"));
  return items;
}

std::vector<std::string> paths_of(const std::vector<PeerRequest>& log) {
  std::vector<std::string> out;
  for (const auto& e : log) out.push_back(e.path);
  return out;
}

TEST(AccumulatorSink, DeliversRegisterObjectsReportAndListsErrorItems) {
  FakePeer peer;
  SinkUnderTest s(peer.port());
  int pulls = 0;
  ASSERT_TRUE(s.consume(two_objects_around_an_error(), &pulls));
  // Four pulls for three items, because CountingStream also counts the final call that returns
  // nullopt.
  EXPECT_EQ(pulls, 4);
  // requests(4) waits until the log holds at least four entries and then returns all of them, so
  // the size assert below also catches extra requests.
  const auto log = peer.requests(4);
  EXPECT_EQ(paths_of(log), (std::vector<std::string>{"/v1/register_new_scan", "/v1/accumulate_metadata",
                                                     "/v1/accumulate_metadata", "/v1/report_scan_completed"}));
  ASSERT_EQ(log.size(), 4u);
  EXPECT_TRUE(log[0].body ==
              quendrel::common::to_json(quendrel::sinks::RegisterNewScanRequest{group(), sample_host()}));
  EXPECT_TRUE(log[1].body == quendrel::common::to_json(quendrel::sinks::AccumulateMetadataRequest{
                                 peer_permit(), sample_object("/srv/a.pem")}));
  EXPECT_TRUE(log[2].body == quendrel::common::to_json(quendrel::sinks::AccumulateMetadataRequest{
                                 peer_permit(), sample_object("/srv/b.pem")}));
  EXPECT_TRUE(log[3].body == quendrel::common::to_json(quendrel::sinks::ReportScanCompletedRequest{peer_permit()}));
  // Registration and report carry the same connection id in the peer's log, so both went over one
  // connection.
  EXPECT_EQ(log[0].conn, log[3].conn);
  // The error item is not sent; its text form goes to the error file as a single line.
  EXPECT_EQ(s.err(), "MiscError { message: \"owner lookup failed\" }\n");
}

TEST(AccumulatorSink, EmptySequenceRegistersAndReports) {
  FakePeer peer;
  SinkUnderTest s(peer.port());
  int pulls = 0;
  ASSERT_TRUE(s.consume({}, &pulls));
  EXPECT_EQ(paths_of(peer.requests(2)),
            (std::vector<std::string>{"/v1/register_new_scan", "/v1/report_scan_completed"}));
  EXPECT_EQ(s.err(), "");
}

TEST(AccumulatorSink, RegistrationForbiddenReadsNoFile) {
  // A script maps a request path to the answers the peer gives there; here registration gets a 403
  // with that body.
  FakePeer peer({{"/v1/register_new_scan", {{.status = 403, .body = "not this host"}}}});
  SinkUnderTest s(peer.port());
  int pulls = 0;
  auto r = s.consume(two_objects_around_an_error(), &pulls);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text_form(),
            "AccumulatorClientError { message: \"Bad response when registering a new scan\", cause: RequestError { "
            "message: \"HTTP Error (status 403): not this host\" } }");
  // No pulls: registration happens before the stream is read, so a refused registration leaves the
  // input untouched, and the one logged request shows nothing else was sent.
  EXPECT_EQ(pulls, 0);
  EXPECT_EQ(peer.requests(1).size(), 1u);
}

TEST(AccumulatorSink, UnreachableServiceFailsRegistrationAndReadsNoFile) {
  std::uint16_t port;
  {
    FakePeer gone;  // a port that was just in use and is now closed
    port = gone.port();
  }
  SinkUnderTest s(port);
  int pulls = 0;
  auto r = s.consume(two_objects_around_an_error(), &pulls);
  ASSERT_FALSE(r);
  const std::string text = r.error().text_form();
  // Only a prefix is checked because the rest holds transport details; "Couldn't register" marks a
  // request that got no answer, while "Bad response" above marks an answer with an error status.
  EXPECT_TRUE(
      text.starts_with("AccumulatorClientError { message: \"Couldn't register a new scan\", cause: "
                       "HttpClientError { message: \"Error registering new scan: RegisterNewScanRequest { "))
      << text;
  EXPECT_EQ(pulls, 0);
}

TEST(AccumulatorSink, FailedObjectIsReportedAndSkipped) {
  // Only the first accumulate request gets the 500; the single expected error line below shows
  // that the second one was answered normally.
  FakePeer peer({{"/v1/accumulate_metadata", {{.status = 500, .body = "disk full"}}}});
  SinkUnderTest s(peer.port());
  int pulls = 0;
  std::vector<quendrel::traversal::ScanItem> items;
  items.emplace_back(sample_object("/srv/a.pem"));
  items.emplace_back(sample_object("/srv/b.pem"));
  // A failed object does not fail the run: it is written to the error file, and the next item is
  // still sent, as log[2] shows.
  ASSERT_TRUE(s.consume(std::move(items), &pulls));
  EXPECT_EQ(s.err(),
            "AccumulatorClientError { message: \"Bad response when sending out a scanned object\", cause: "
            "RequestError { message: \"HTTP Error (status 500): disk full\" } }\n");
  const auto log = peer.requests(4);
  EXPECT_EQ(paths_of(log), (std::vector<std::string>{"/v1/register_new_scan", "/v1/accumulate_metadata",
                                                     "/v1/accumulate_metadata", "/v1/report_scan_completed"}));
  ASSERT_EQ(log.size(), 4u);
  EXPECT_NE(log[2].body.find("/srv/b.pem"), std::string::npos);
}

TEST(AccumulatorSink, UndeliverableObjectNestsThreeTextForms) {
  // The peer never answers the first accumulate request, so the failure comes from the client's
  // read timeout.
  FakePeer peer({{"/v1/accumulate_metadata", {{.action = "hang"}}}});
  SinkUnderTest s(peer.port());
  int pulls = 0;
  std::vector<quendrel::traversal::ScanItem> items;
  items.emplace_back(sample_object("/srv/a.pem"));
  items.emplace_back(sample_object("/srv/b.pem"));
  ASSERT_TRUE(s.consume(std::move(items), &pulls));
  const std::string err = s.err();
  const std::string url = "http://127.0.0.1:" + std::to_string(peer.port()) + "/v1/accumulate_metadata";
  const std::string expected_start =
      "AccumulatorClientError { message: \"Couldn't send out a scanned object\", cause: HttpClientError { message: "
      "\"Error sending scanned object metadata: AccumulateMetadataRequest { scan_permit: " +
      std::string(kPeerPermit) + ", scanned_object: ";
  // The line nests three text forms: the sink's AccumulatorClientError, the HttpClientError naming
  // the request and the URL, and the CurlError from the transport.
  EXPECT_TRUE(err.starts_with(expected_start)) << err;
  EXPECT_NE(err.find(" ==> '" + url + "'\", cause: CurlError { "), std::string::npos) << err;
  // One newline means only the hung object failed, and the report is still sent last.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_EQ(paths_of(peer.requests(4)).back(), "/v1/report_scan_completed");
}

TEST(AccumulatorSink, ReportRefusedFailsTheRunNamingThePermit) {
  FakePeer peer({{"/v1/report_scan_completed", {{.status = 500, .body = "later"}}}});
  SinkUnderTest s(peer.port());
  int pulls = 0;
  auto r = s.consume(two_objects_around_an_error(), &pulls);
  // A refused report fails the whole run, and its message names the permit being reported.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text_form(),
            "AccumulatorClientError { message: \"Bad response when reporting scan id '" + std::string(kPeerPermit) +
                "' as complete\", cause: RequestError { message: \"HTTP Error (status 500): later\" } }");
  // By then both objects were already delivered: registration, two accumulates and the report make
  // four.
  EXPECT_EQ(peer.requests(4).size(), 4u) << "every object was sent first";
}

TEST(AccumulatorSink, ReportUnanswered) {
  FakePeer peer({{"/v1/report_scan_completed", {{.action = "hang"}}}});
  SinkUnderTest s(peer.port());
  int pulls = 0;
  auto r = s.consume({}, &pulls);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text_form().starts_with(
      "AccumulatorClientError { message: \"Couldn't report a scan id '" + std::string(kPeerPermit) +
      "' as complete\", cause: HttpClientError { message: \"Error reporting scan as completed: "
      "ReportScanCompletedRequest { scan_permit: " +
      std::string(kPeerPermit) + " } ==> '"))
      << r.error().text_form();
}

TEST(AccumulatorSink, SecondConsumeFailsWithoutARequest) {
  FakePeer peer;
  SinkUnderTest s(peer.port());
  int pulls = 0;
  ASSERT_TRUE(s.consume({}, &pulls));
  int second_pulls = 0;
  // The sink keeps the permit from its first run, so a second consume fails before it reads the
  // stream or sends anything, and the peer still holds only the first run's two requests.
  auto r = s.consume(two_objects_around_an_error(), &second_pulls);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text_form(),
            "AccumulatorClientError { message: \"Couldn't register a new scan\", cause: "
            "ScanAlreadyRegistered { previous_scan_permit: " +
                std::string(kPeerPermit) + " } }");
  EXPECT_EQ(second_pulls, 0);
  EXPECT_EQ(peer.requests(2).size(), 2u);
}

TEST(AccumulatorSink, MutualTlsDelivery) {
  // The peer serves server.pem and takes ca.pem as its client CA; the sink trusts ca.pem and
  // presents identity.pem, and all four requests arrive over that channel.
  FakePeer peer({}, PeerTls{pki("server.pem"), pki("server.key"), pki("ca.pem")});
  SinkUnderTest s(peer.port(), quendrel::sinks::TlsConfig{pki("ca.pem"), pki("identity.pem")});
  int pulls = 0;
  ASSERT_TRUE(s.consume(two_objects_around_an_error(), &pulls));
  EXPECT_EQ(peer.requests(4).size(), 4u);
}

TEST(AccumulatorSink, CreationFailureWithPlaceholderTlsPaths) {
  // A default TlsConfig holds the placeholder paths quoted in the message, and creation fails
  // because the CA file can't be read, so no peer is needed; no error descriptor is passed here.
  auto s = AccumulatorSink::create_with_options(AccumulatorSettings{"127.0.0.1", 1234, quendrel::sinks::TlsConfig{}},
                                                group(), quick());
  ASSERT_FALSE(s);
  EXPECT_EQ(
      s.error().text_form(),
      "AccumulatorClientError { message: \"Couldn't instantiate the `AccumulatorSink`\", cause: HttpClientError { "
      "message: \"Error instantiating HTTPS client for '127.0.0.1':1234, ca_pem_path: "
      "'build-with-quendrel-provided-script/pki/ca/ca-cert.pem', client_identity_pem_path: "
      "'build-with-quendrel-provided-script/pki/clients/<client-name>/identity.pem'\", cause: \"reading CA "
      "failed: No such file or directory (os error 2)\" } }");
}

}  // namespace
