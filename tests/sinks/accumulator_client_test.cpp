/*
 * Tests FsAccumulatorClient against a local FakePeer that logs each request and plays scripted
 * answers per path. The client keeps a scan permit: register_new_scan stores the permit the peer
 * answers with, and accumulate_metadata and report_scan_completed are refused in the client,
 * sending nothing, until a permit is kept or when the request carries a different one. Further
 * tests check the exact wire form of each request and that calls share one connection. The answer
 * tables show how each body or status becomes a success, an error answer or an HttpClientError,
 * and the last tests show how transport failures are reported.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "accumulator_client_test_support.hpp"
#include "sinks/accumulator_client.hpp"

namespace {

using namespace sink_tests;

// Registering during static initialization makes gtest set the environment up before any test here
// runs; the pointer is kept only so the call happens.
[[maybe_unused]] auto* const kNoProxy = ::testing::AddGlobalTestEnvironment(new NoProxyEnvironment);

// Plain HTTP, with no TLS paths and the short quick() timeouts; creation is checked with EXPECT
// because ASSERT can only stop a function returning void.
client::FsAccumulatorClient http_client(std::uint16_t port) {
  auto c = client::FsAccumulatorClient::create_with_options("127.0.0.1", port, std::nullopt, quick());
  EXPECT_TRUE(c) << c.error().text_form();
  return std::move(*c);
}

std::string url(std::uint16_t port, const char* path) { return "http://127.0.0.1:" + std::to_string(port) + path; }

// A port on which nothing listens.
std::uint16_t refused_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

TEST(AccumulatorClient, BaseUrlInsertsHostUnchanged) {
  auto c = client::FsAccumulatorClient::create_with_options("::1", 8443, std::nullopt, quick());
  ASSERT_TRUE(c);
  // The host goes in verbatim: the IPv6 literal ::1 gets no brackets.
  EXPECT_EQ(c->base_url(), "http://::1:8443");
}

TEST(AccumulatorClient, PermitStateMachine) {
  FakePeer peer;
  auto c = http_client(peer.port());

  // Before registration both calls fail in the client with ScanNotRegistered.
  auto early = c.accumulate_metadata({peer_permit(), sample_object("/a")});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().text_form(), "ScanNotRegistered");
  auto early_report = c.report_scan_completed({peer_permit()});
  ASSERT_FALSE(early_report);
  EXPECT_EQ(early_report.error().text_form(), "ScanNotRegistered");
  EXPECT_TRUE(peer.requests().empty()) << "nothing may be sent without a permit";

  // The request carries other_permit, but the client keeps the permit from the peer's answer,
  // peer_permit.
  auto reg = c.register_new_scan({other_permit(), sample_host()});
  ASSERT_TRUE(reg) << reg.error().text_form();
  ASSERT_TRUE(reg->is_success());
  EXPECT_EQ(reg->record()->scan_permit, peer_permit());
  EXPECT_EQ(c.scan_permit(), peer_permit());

  // A second registration is refused in the client, naming the kept permit.
  auto again = c.register_new_scan({other_permit(), sample_host()});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text_form(),
            "ScanAlreadyRegistered { previous_scan_permit: " + std::string(kPeerPermit) + " }");

  // A permit other than the kept one is refused with ScanPermitMismatch, for object calls and for
  // the completion report.
  auto mismatch = c.accumulate_metadata({other_permit(), sample_object("/a")});
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().text_form(),
            "ScanPermitMismatch { previously_registered_permit: " + std::string(kPeerPermit) +
                ", client_provided_permit: 00000000-0000-4000-8000-000000000001 }");
  EXPECT_FALSE(c.report_scan_completed({other_permit()}));

  auto sent = c.accumulate_metadata({peer_permit(), sample_object("/a")});
  ASSERT_TRUE(sent && sent->is_success());
  auto done = c.report_scan_completed({peer_permit()});
  ASSERT_TRUE(done && done->is_success());
  EXPECT_EQ(c.scan_permit(), peer_permit()) << "the permit stays after the report";
  // Only the registration, the one accepted object call and the report reached the peer: three
  // requests.
  EXPECT_EQ(peer.requests(3).size(), 3u);
}

TEST(AccumulatorClient, RequestsOnOneConnectionWithExactBodiesAndHeaders) {
  FakePeer peer;
  auto c = http_client(peer.port());
  const api::RegisterNewScanRequest reg{other_permit(), sample_host()};
  // Large enough that libcurl would otherwise ask for 100-continue.
  const auto big = sample_object("/" + std::string(2 << 20, 'x'));
  ASSERT_TRUE(c.register_new_scan(reg));
  ASSERT_TRUE(c.accumulate_metadata({peer_permit(), sample_object("/a")}));
  // The 2,097,152-byte path (2 << 20) makes this the body that would bring 100-continue; the
  // header checks below require that no Expect header was sent.
  ASSERT_TRUE(c.accumulate_metadata({peer_permit(), big}));
  ASSERT_TRUE(c.report_scan_completed({peer_permit()}));

  const auto log = peer.requests(4);
  ASSERT_EQ(log.size(), 4u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/v1/register_new_scan", quendrel::common::to_json(reg)},
      {"/v1/accumulate_metadata",
       quendrel::common::to_json(api::AccumulateMetadataRequest{peer_permit(), sample_object("/a")})},
      {"/v1/accumulate_metadata", quendrel::common::to_json(api::AccumulateMetadataRequest{peer_permit(), big})},
      {"/v1/report_scan_completed", quendrel::common::to_json(api::ReportScanCompletedRequest{peer_permit()})},
  };
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].method, "POST");
    EXPECT_EQ(log[i].version, "HTTP/1.1");
    EXPECT_EQ(log[i].path, expected[i].first);
    // EXPECT_TRUE rather than EXPECT_EQ keeps a failure from printing the two-megabyte bodies.
    EXPECT_TRUE(log[i].body == expected[i].second) << "request " << i;
    EXPECT_EQ(log[i].conn, log[0].conn) << "every call reuses the one connection";
    // Headers go into a map for lookup by name; a repeated name would keep its last value.
    std::map<std::string, std::string> headers;
    for (const auto& [name, value] : log[i].headers) headers[name] = value;
    EXPECT_EQ(headers["User-Agent"], "fs-accumulator-client-lib");
    EXPECT_EQ(headers["Content-Type"], "application/json");
    EXPECT_EQ(headers["Content-Length"], std::to_string(expected[i].second.size()));
    EXPECT_EQ(headers.count("Expect"), 0u);
    // Only these five header names may appear, so any extra header fails the test.
    for (const auto& [name, value] : headers) {
      EXPECT_TRUE(name == "Host" || name == "User-Agent" || name == "Accept" || name == "Content-Type" ||
                  name == "Content-Length")
          << "unexpected header " << name;
    }
  }
}

// One scripted answer to one call, and what the client makes of it.
struct AnswerCase {
  const char* name;
  PeerAnswer answer;
  // Exactly one of these describes the outcome.
  const char* http_client_error_prefix;  // "" for none
  int http_error_status;                 // 0 for none
  std::string http_error_body;
};

TEST(AccumulatorClient, ObjectCallAnswerTable) {
  // A 2xx answer succeeds only when the body is null, blank space around it allowed; any other
  // body, or one cut short, is a parse error. A non-2xx status, 302 included, is an error answer
  // whose body the expected values show as UTF-8 text, unless that body is cut. With no answer,
  // the one-second read timeout of quick() yields a sending error.
  const std::vector<AnswerCase> cases = {
      {"null", {.status = 200, .body = "null"}, "", 0, ""},
      {"null in blank space", {.status = 201, .body = " \r\n null \t"}, "", 0, ""},
      {"empty", {.status = 200, .body = ""}, "Error parsing the response from '", 0, ""},
      {"blank only", {.status = 200, .body = "  \n"}, "Error parsing the response from '", 0, ""},
      {"empty object", {.status = 200, .body = "{}"}, "Error parsing the response from '", 0, ""},
      {"trailing garbage", {.status = 200, .body = "null;"}, "Error parsing the response from '", 0, ""},
      {"cut body",
       {.status = 200, .body = "nullnullnull", .action = "truncate"},
       "Error parsing the response from '",
       0,
       ""},
      {"404", {.status = 404, .body = "no such scan", .content_type = "text/plain"}, "", 404, "no such scan"},
      {"302 not followed", {.status = 302, .body = "", .headers = {{"Location", "/elsewhere"}}}, "", 302, ""},
      {"latin-1",
       {.status = 500, .body_hex = "6361 66e9", .content_type = "text/plain; charset=ISO-8859-1"},
       "",
       500,
       "caf\xc3\xa9"},
      {"UTF-16 with BOM", {.status = 503, .body_hex = "fffe 6f00 6b00", .content_type = "text/plain"}, "", 503, "ok"},
      {"invalid UTF-8",
       {.status = 500, .body_hex = "61ff62"},
       "",
       500,
       "a\xef\xbf\xbd"
       "b"},
      {"error body cut",
       {.status = 500, .body = "broken", .action = "truncate"},
       "Error retrieving the error response after receiving HTTP status 500 from '",
       0,
       ""},
      {"no answer", {.action = "hang"}, "Error sending scanned object metadata: AccumulateMetadataRequest { ", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PeerAnswer answer = c.answer;
    // body_hex is written in spaced groups for reading; the spaces are removed before the peer
    // uses it.
    if (answer.body_hex) std::erase(*answer.body_hex, ' ');
    // Only the object call is scripted; registration gets the peer's usual answer and permit.
    FakePeer peer({{"/v1/accumulate_metadata", {answer}}});
    auto cl = http_client(peer.port());
    ASSERT_TRUE(cl.register_new_scan({other_permit(), sample_host()}));
    auto r = cl.accumulate_metadata({peer_permit(), sample_object("/a")});
    const std::string u = url(peer.port(), "/v1/accumulate_metadata");
    // A non-empty prefix selects the transport or parse error branch.
    if (*c.http_client_error_prefix) {
      ASSERT_FALSE(r);
      const auto* e = r.error().get_if<client::HttpClientError>();
      ASSERT_TRUE(e) << r.error().text_form();
      EXPECT_TRUE(e->message.starts_with(c.http_client_error_prefix)) << e->message;
      // Every client error message ends with the request URL in single quotes.
      EXPECT_TRUE(e->message.ends_with(u + "'")) << e->message;
      // A sending error also embeds the request's text form, so the whole message is compared.
      if (std::string_view(c.http_client_error_prefix).starts_with("Error sending")) {
        EXPECT_EQ(e->message,
                  "Error sending scanned object metadata: " +
                      quendrel::common::to_text(api::AccumulateMetadataRequest{peer_permit(), sample_object("/a")}) +
                      " ==> '" + u + "'");
      }
    } else if (c.http_error_status) {
      ASSERT_TRUE(r) << r.error().text_form();
      ASSERT_TRUE(r->error_answer());
      EXPECT_EQ(r->error_answer()->status, c.http_error_status);
      EXPECT_EQ(r->error_answer()->body, c.http_error_body);
      // try_into_raw turns an error answer into a RequestError of the form "HTTP Error (status N):
      // body", e.g. status 404 with "no such scan" gives "HTTP Error (status 404): no such scan".
      auto raw = std::move(*r).try_into_raw();
      ASSERT_FALSE(raw);
      EXPECT_EQ(raw.error(),
                client::Error(client::RequestError{"HTTP Error (status " + std::to_string(c.http_error_status) +
                                                   "): " + c.http_error_body}));
    } else {
      ASSERT_TRUE(r) << r.error().text_form();
      EXPECT_TRUE(r->is_success());
      EXPECT_TRUE(std::move(*r).try_into_raw());
    }
    // The registration and the one object call: a followed redirect or a retry would add a third
    // request.
    EXPECT_EQ(peer.requests(2).size(), 2u) << "one request per call, redirects not followed";
  }
}

TEST(AccumulatorClient, RegisterAnswerTable) {
  const std::string p = kPeerPermit;
  struct Case {
    const char* name;
    PeerAnswer answer;
    bool registered;
    int http_status;
  };
  // A registration answer must be an object with exactly one scan_permit that parses as a UUID,
  // other members being ignored; any other body is a parse error, and a non-2xx status an error
  // answer. In every failing case no permit is kept.
  const std::vector<Case> cases = {
      {"extra members", {.body = "{\"server\":\"x\",\"scan_permit\":\"" + p + "\",\"n\":[1]}"}, true, 0},
      {"missing permit", {.body = "{\"id\":\"" + p + "\"}"}, false, 0},
      {"duplicate permit", {.body = "{\"scan_permit\":\"" + p + "\",\"scan_permit\":\"" + p + "\"}"}, false, 0},
      {"permit not a UUID", {.body = "{\"scan_permit\":\"abc\"}"}, false, 0},
      {"null", {.body = "null"}, false, 0},
      {"forbidden", {.status = 403, .body = "denied"}, false, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePeer peer({{"/v1/register_new_scan", {c.answer}}});
    auto cl = http_client(peer.port());
    auto r = cl.register_new_scan({other_permit(), sample_host()});
    if (c.registered) {
      ASSERT_TRUE(r && r->is_success());
      EXPECT_EQ(cl.scan_permit(), peer_permit());
      continue;
    }
    EXPECT_FALSE(cl.scan_permit()) << "a failed registration leaves the slot empty";
    if (c.http_status) {
      ASSERT_TRUE(r && r->error_answer());
      EXPECT_EQ(r->error_answer()->status, c.http_status);
    } else {
      ASSERT_FALSE(r);
      const auto* e = r.error().get_if<client::HttpClientError>();
      ASSERT_TRUE(e);
      EXPECT_EQ(e->message, "Error parsing the response from '" + url(peer.port(), "/v1/register_new_scan") + "'");
      // The cause names the response type the body failed to parse as.
      EXPECT_NE(e->cause.text().find("struct RegisterNewScanResponse"), std::string::npos) << e->cause.text();
    }
    // The slot being empty, a new registration is sent.
    EXPECT_TRUE(cl.register_new_scan({other_permit(), sample_host()}));
  }
}

TEST(AccumulatorClient, RefusedPortIsATransportError) {
  // Nothing listens on this port, so the connect fails and the result is an HttpClientError.
  const std::uint16_t port = refused_port();
  auto cl = http_client(port);
  const api::RegisterNewScanRequest req{other_permit(), sample_host()};
  auto r = cl.register_new_scan(req);
  ASSERT_FALSE(r);
  const auto* e = r.error().get_if<client::HttpClientError>();
  ASSERT_TRUE(e);
  // The message holds the call's description, the request's text form and the quoted URL; the
  // cause mentions the failed connect.
  EXPECT_EQ(e->message, "Error registering new scan: " + quendrel::common::to_text(req) + " ==> '" +
                            url(port, "/v1/register_new_scan") + "'");
  EXPECT_NE(e->cause.text().find("connect"), std::string::npos) << e->cause.text();
  EXPECT_FALSE(cl.scan_permit());
}

TEST(AccumulatorClient, ConnectionClosedWithoutAnswerIsATransportError) {
  // The peer closes the connection without answering the registration.
  FakePeer peer({{"/v1/register_new_scan", {{.action = "close"}}}});
  auto cl = http_client(peer.port());
  auto r = cl.register_new_scan({other_permit(), sample_host()});
  ASSERT_FALSE(r);
  const auto* e = r.error().get_if<client::HttpClientError>();
  ASSERT_TRUE(e) << r.error().text_form();
  EXPECT_TRUE(e->message.starts_with("Error registering new scan: RegisterNewScanRequest { ")) << e->message;
  EXPECT_FALSE(cl.scan_permit());
}

TEST(AccumulatorClient, UnparsableUrlIsATransportError) {
  // A host containing a space still yields a client; the failure comes only with the first
  // request, and the message quotes the URL as built.
  auto c = client::FsAccumulatorClient::create_with_options("bad host", 1, std::nullopt, quick());
  ASSERT_TRUE(c);
  auto r = c->register_new_scan({other_permit(), sample_host()});
  ASSERT_FALSE(r);
  const auto* e = r.error().get_if<client::HttpClientError>();
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->message.starts_with("Error registering new scan: RegisterNewScanRequest { ")) << e->message;
  EXPECT_TRUE(e->message.ends_with(" ==> 'http://bad host:1/v1/register_new_scan'")) << e->message;
}

}  // namespace
