/*
 * Builds the shared HTTP(S) client on libcurl, loaded at run time through curl_library, and runs
 * one POST at a time on a single easy handle. With TLS, the CA file and the identity file are read
 * as PEM. Their certificates and the key are re-encoded into clean PEM strings, and the key is
 * wiped from every temporary buffer. build applies every handle option once. post_json then
 * attaches a per-request Exchange that on_header and on_body fill, runs the transfer with SIGPIPE
 * blocked, and detaches the request's pointers again. get_http_client keeps the first client it
 * builds successfully.
 */
#include "sinks/http_client.hpp"

#include <pthread.h>
#include <signal.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <vector>

#include "common/io_error.hpp"
#include "common/render.hpp"
#include "engine/decoding/openssl.hpp"
#include "platform/file_reader.hpp"
#include "sinks/curl_library.hpp"
#include "sinks/http_errors.hpp"

namespace quendrel::sinks::client {

namespace {

constexpr std::string_view kUserAgent = "fs-accumulator-client-lib";
// Answers of the accumulator are small; this bounds what a faulty peer can
// make us hold.
constexpr std::size_t kMaxResponseBytes = std::size_t{64} << 20;

using engine::decoding::BioPtr;
using engine::decoding::EvpPkeyPtr;
using engine::decoding::OpensslBytesPtr;
using engine::decoding::OpensslCharPtr;
using engine::decoding::X509Ptr;

// Key material is wiped when it goes.
struct SecretString {
  // Copying is deleted so the key text has only one owner; a move clears the source, so just the
  // new owner wipes it.
  std::string s;
  SecretString() = default;
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  SecretString(SecretString&& o) noexcept : s(std::move(o.s)) { o.s.clear(); }
  ~SecretString() {
    if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  }
};

// An encrypted key fails to decode instead of asking for a passphrase.
int no_password(char*, int, int, void*) { return 0; }

// Copies a memory BIO's contents; a BIO with no data gives an empty string.
std::string bio_contents(BIO* b) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(b, &data);
  return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

// Errors become display text: a path that is not a regular file is reported as InvalidInput, and
// any other failure uses its OS error code.
common::Result<std::vector<std::uint8_t>, std::string> read_whole(std::string_view path) {
  auto r = platform::read_whole_file(path);
  if (!r) {
    if (r.error().kind == platform::FileError::Kind::NotRegularFile) {
      return std::unexpected(
          common::IoError::custom(common::IoErrorKind::InvalidInput, "not a regular file").display());
    }
    return std::unexpected(common::IoError::from_errno(r.error().os_code).display());
  }
  return std::move(*r);
}

struct PemBlock {
  std::string name;
  std::string header;
  std::vector<unsigned char> data;
};

// Every PEM block of `text`, in order; text outside blocks is ignored.
common::Result<std::vector<PemBlock>, std::string> pem_blocks(const std::vector<std::uint8_t>& text) {
  // BIO_new_mem_buf takes an int length, so larger input is refused before the cast.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return std::unexpected(std::string("file too large"));
  BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return std::unexpected(std::string("out of memory"));
  std::vector<PemBlock> out;
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    // The error queue is cleared first so that the last error peeked belongs to this read;
    // PEM_R_NO_START_LINE means no further block, which ends the loop, and an empty file thus
    // gives zero blocks.
    ERR_clear_error();
    if (PEM_read_bio(bio.get(), &name, &header, &data, &len) != 1) {
      const unsigned long err = ERR_peek_last_error();
      ERR_clear_error();
      if (ERR_GET_LIB(err) == ERR_LIB_PEM && ERR_GET_REASON(err) == PEM_R_NO_START_LINE) break;
      return std::unexpected(std::string("malformed PEM block"));
    }
    OpensslCharPtr n(name), h(header);
    OpensslBytesPtr d(data);
    // The decoded bytes are copied into the block and then wiped in OpenSSL's buffer, since they
    // may be key material.
    PemBlock b{name, header, std::vector<unsigned char>(data, data + len)};
    OPENSSL_cleanse(data, static_cast<std::size_t>(len));
    out.push_back(std::move(b));
  }
  return out;
}

// The DER must fill the whole block: trailing bytes after the certificate make it invalid.
common::Result<X509Ptr, std::string> decode_certificate(const PemBlock& b) {
  const unsigned char* p = b.data.data();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(b.data.size())));
  if (!cert || p != b.data.data() + b.data.size()) {
    ERR_clear_error();
    return std::unexpected(std::string("invalid certificate"));
  }
  return cert;
}

// Encrypted and legacy labels count as keys, so they are reported as "encrypted or cannot be
// decoded" rather than as a missing key.
bool is_key_block(std::string_view name) {
  return name == "PRIVATE KEY" || name == "ENCRYPTED PRIVATE KEY" || name == "RSA PRIVATE KEY" ||
         name == "EC PRIVATE KEY" || name == "DSA PRIVATE KEY";
}

// Gives an empty string when writing fails.
std::string certificate_pem(X509* cert) {
  BioPtr out(BIO_new(BIO_s_mem()));
  if (!out || PEM_write_bio_X509(out.get(), cert) != 1) return {};
  return bio_contents(out.get());
}

struct TlsMaterial {
  std::string ca_pem;
  std::string cert_chain_pem;  // the identity's certificate first
  SecretString key_pem;
};

// Blocks other than CERTIFICATE are ignored, but any unreadable certificate fails the whole file;
// PEM headers and text between blocks are not kept.
common::Result<std::string, std::string> parse_ca(const std::vector<std::uint8_t>& text) {
  auto blocks = pem_blocks(text);
  if (!blocks) return std::unexpected(blocks.error());
  std::string pem;
  for (const auto& b : *blocks) {
    if (b.name != "CERTIFICATE") continue;
    auto cert = decode_certificate(b);
    if (!cert) return std::unexpected(cert.error());
    pem += certificate_pem(cert->get());
  }
  if (pem.empty()) return std::unexpected(std::string("no certificate found"));
  return pem;
}

// Every block is decoded before anything is chosen; the certificate blocks' bytes are wiped right
// after the scan because their certificates are already decoded.
common::Result<void, std::string> parse_identity(const std::vector<std::uint8_t>& text, TlsMaterial& out) {
  auto blocks = pem_blocks(text);
  if (!blocks) return std::unexpected(blocks.error());
  std::vector<X509Ptr> certs;
  std::vector<const PemBlock*> keys;
  for (const auto& b : *blocks) {
    if (b.name == "CERTIFICATE") {
      auto cert = decode_certificate(b);
      if (!cert) return std::unexpected(cert.error());
      certs.push_back(std::move(*cert));
    } else if (is_key_block(b.name)) {
      keys.push_back(&b);
    }
  }
  for (auto& b : *blocks) {
    if (!is_key_block(b.name)) OPENSSL_cleanse(b.data.data(), b.data.size());
  }
  if (certs.empty()) return std::unexpected(std::string("no certificate found"));
  if (keys.empty()) return std::unexpected(std::string("no private key found"));
  // Exactly one key block is required, whatever its label.
  if (keys.size() > 1) return std::unexpected(std::string("more than one private key found"));

  // Re-encode the one key block and decode it, refusing any passphrase.
  EvpPkeyPtr key;
  {
    BioPtr mem(BIO_new(BIO_s_mem()));
    const PemBlock& kb = *keys.front();
    // The block is written back with its own label and header so that PEM_read_bio_PrivateKey sees
    // the original form; no_password makes an encrypted key fail here.
    if (!mem || PEM_write_bio(mem.get(), kb.name.c_str(), kb.header.c_str(), kb.data.data(),
                              static_cast<long>(kb.data.size())) <= 0) {
      return std::unexpected(std::string("out of memory"));
    }
    key.reset(PEM_read_bio_PrivateKey(mem.get(), nullptr, no_password, nullptr));
    ERR_clear_error();
    // The memory BIO's buffer held the key; wipe it before it is freed.
    char* data = nullptr;
    const long n = BIO_get_mem_data(mem.get(), &data);
    if (n > 0) OPENSSL_cleanse(data, static_cast<std::size_t>(n));
  }
  // Wipes every block now, including the key block, whether or not the key was read.
  for (auto& b : *blocks) OPENSSL_cleanse(b.data.data(), b.data.size());
  if (!key) return std::unexpected(std::string("the private key is encrypted or cannot be decoded"));

  // The first certificate that matches the key is the leaf; the others keep their file order after
  // it, so [CA, leaf] gives the chain leaf, CA.
  std::size_t leaf = certs.size();
  for (std::size_t i = 0; i < certs.size(); ++i) {
    if (X509_check_private_key(certs[i].get(), key.get()) == 1) {
      leaf = i;
      break;
    }
  }
  ERR_clear_error();
  if (leaf == certs.size()) return std::unexpected(std::string("the private key matches no certificate"));

  out.cert_chain_pem = certificate_pem(certs[leaf].get());
  for (std::size_t i = 0; i < certs.size(); ++i) {
    if (i != leaf) out.cert_chain_pem += certificate_pem(certs[i].get());
  }
  // The key is written out unencrypted, and the BIO's copy is wiped before the BIO is freed.
  BioPtr kmem(BIO_new(BIO_s_mem()));
  if (!kmem || PEM_write_bio_PrivateKey(kmem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return std::unexpected(std::string("out of memory"));
  }
  out.key_pem.s = bio_contents(kmem.get());
  char* data = nullptr;
  const long n = BIO_get_mem_data(kmem.get(), &data);
  if (n > 0) OPENSSL_cleanse(data, static_cast<std::size_t>(n));
  return {};
}

// The CA is read and parsed before the identity file is opened; each error is prefixed with the
// step that failed.
common::Result<TlsMaterial, std::string> load_tls_material(std::string_view ca_path, std::string_view id_path) {
  TlsMaterial m;
  auto ca_text = read_whole(ca_path);
  if (!ca_text) return std::unexpected("reading CA failed: " + ca_text.error());
  auto ca = parse_ca(*ca_text);
  if (!ca) return std::unexpected("parsing CA failed: " + ca.error());
  m.ca_pem = std::move(*ca);
  auto id_text = read_whole(id_path);
  if (!id_text) return std::unexpected("reading client identity failed: " + id_text.error());
  auto parsed = parse_identity(*id_text, m);
  // The identity file's bytes are wiped whether or not parsing succeeded.
  OPENSSL_cleanse(id_text->data(), id_text->size());
  if (!parsed) return std::unexpected("parsing client identity failed: " + parsed.error());
  return m;
}

// The deleter holds the loaded library's free function, because libcurl's symbols are reached only
// through CurlLibrary.
struct SlistFree {
  void (*free_all)(curl_slist*) = nullptr;
  void operator()(curl_slist* l) const { free_all(l); }
};

// Either text may be null; each null becomes an empty string.
CurlError curl_error(const CurlLibrary& curl, CURLcode code, const char* detail) {
  const char* message = curl.easy_strerror(code);
  return CurlError{static_cast<std::uint64_t>(code), message ? message : "", detail ? detail : ""};
}

// Keeps a write to a connection the peer closed from raising SIGPIPE on this
// thread (libcurl does not guard against it when told not to use signals).
class SigpipeGuard {
 public:
  // Records whether a SIGPIPE was already pending before the signal is blocked on this thread.
  SigpipeGuard() {
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_);
  }
  ~SigpipeGuard() {
    // Only SIGPIPEs raised inside the guarded span are drained, with a zero-timeout wait, so
    // restoring the mask delivers none of them; a SIGPIPE that was pending before is left for the
    // old mask to deliver.
    if (!was_pending_) {
      sigset_t pipe_set;
      sigemptyset(&pipe_set);
      sigaddset(&pipe_set, SIGPIPE);
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe_set, nullptr, &zero) == SIGPIPE) {}
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t old_;
  bool was_pending_ = false;
};

// Per-request state the two callbacks fill; status and content_type describe the latest head seen.
struct Exchange {
  std::string body;
  std::string content_type;
  long status = 0;
  bool head_complete = false;
  bool too_large = false;
};

// Only `s` is lowercased, so `prefix` must already be lowercase.
bool iequals_prefix(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  // Reads at most three digits after the first space, so "HTTP/1.1 204 No Content" gives 204; each
  // new status line also clears the previous head's content type.
  if (line.starts_with("HTTP/")) {
    const std::size_t sp = line.find(' ');
    long code = 0;
    if (sp != std::string_view::npos) {
      for (std::size_t i = sp + 1; i < line.size() && i < sp + 4 && line[i] >= '0' && line[i] <= '9'; ++i) {
        code = code * 10 + (line[i] - '0');
      }
    }
    ex->status = code;
    ex->content_type.clear();
  } else if (line == "\r\n" || line == "\n") {
    // The end of an interim (1xx) head is not the response's head.
    if (ex->status >= 200) ex->head_complete = true;
  } else if (iequals_prefix(line, "content-type:")) {
    // 13 is the length of "content-type:".
    std::string_view v = line.substr(13);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
    ex->content_type.assign(v);
  }
  // Returning the full length tells libcurl the line was taken; any other count would abort the
  // transfer.
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  // The check subtracts from the limit rather than adding to the size, so it cannot overflow;
  // returning 0 makes libcurl abort with a write error, and too_large lets post_json report the
  // real cause.
  if (n > kMaxResponseBytes - ex->body.size()) {
    ex->too_large = true;
    return 0;
  }
  ex->body.append(data, n);
  return n;
}

}  // namespace

// The key blob is handed to libcurl without a copy, so the handle reads `tls` directly;
// error_buffer is filled by libcurl through CURLOPT_ERRORBUFFER.
struct HttpClient::Impl {
  const CurlLibrary& curl;
  CURL* easy = nullptr;
  std::unique_ptr<curl_slist, SlistFree> headers{nullptr, SlistFree{curl.slist_free_all}};
  TlsMaterial tls;
  char error_buffer[CURL_ERROR_SIZE] = {};

  explicit Impl(const CurlLibrary& library) : curl(library) {}
  // The handle is cleaned up in the destructor's body, before `tls`, `headers` and `error_buffer`
  // are destroyed, so it never outlives what it points to.
  ~Impl() {
    if (easy) curl.easy_cleanup(easy);
  }
};

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpClient::~HttpClient() = default;

common::Result<std::shared_ptr<HttpClient>, std::string> HttpClient::build(bool use_tls, std::string_view ca_pem_path,
                                                                           std::string_view client_identity_pem_path,
                                                                           const HttpClientOptions& options) {
  auto library = curl_library();
  if (!library) return std::unexpected(common::to_text(library.error()));
  const CurlLibrary& curl = **library;
  // Impl exists before any step that can fail, so a failed build releases the handle, list and key
  // with it.
  auto impl = std::make_unique<Impl>(curl);
  if (use_tls) {
    auto material = load_tls_material(ca_pem_path, client_identity_pem_path);
    if (!material) return std::unexpected(material.error());
    impl->tls.ca_pem = std::move(material->ca_pem);
    impl->tls.cert_chain_pem = std::move(material->cert_chain_pem);
    impl->tls.key_pem.s = std::move(material->key_pem.s);
  }
  impl->easy = curl.easy_init();
  if (!impl->easy) return std::unexpected(common::to_text(ClientBuildError{"curl_easy_init failed"}));
  CURL* h = impl->easy;

  // The second append gets the first list back; a null at either step leaves a null list, reported
  // as out of memory.
  curl_slist* list = curl.slist_append(nullptr, "Content-Type: application/json");
  // libcurl would otherwise ask for "100-continue" before large bodies.
  if (list) list = curl.slist_append(list, "Expect:");
  impl->headers.reset(list);
  if (!list) return std::unexpected(common::to_text(ClientBuildError{"out of memory"}));

  // `set` keeps only the first failing code while every option is still applied. Low-speed limit 1
  // byte/s for read_timeout seconds is what makes read_timeout work, and libcurl copies string
  // options, so the temporary user agent may go.
  CURLcode rc = CURLE_OK;
  auto set = [&rc](CURLcode r) {
    if (rc == CURLE_OK) rc = r;
  };
  set(curl.easy_setopt(h, CURLOPT_ERRORBUFFER, impl->error_buffer));
  set(curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  set(curl.easy_setopt(h, CURLOPT_USERAGENT, std::string(kUserAgent).c_str()));
  set(curl.easy_setopt(h, CURLOPT_HTTPHEADER, impl->headers.get()));
  set(curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
  set(curl.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
  set(curl.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count())));
  set(curl.easy_setopt(h, CURLOPT_TIMEOUT, 0L));
  set(curl.easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L));
  set(curl.easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.read_timeout.count())));
  set(curl.easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L));
  set(curl.easy_setopt(h, CURLOPT_TCP_KEEPIDLE, static_cast<long>(options.tcp_keepalive.count())));
  set(curl.easy_setopt(h, CURLOPT_TCP_KEEPINTVL, static_cast<long>(options.tcp_keepalive.count())));
  set(curl.easy_setopt(h, CURLOPT_MAXCONNECTS, 1L));
  set(curl.easy_setopt(h, CURLOPT_MAXAGE_CONN, static_cast<long>(options.idle_connection_timeout.count())));
  set(curl.easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header));
  set(curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body));
  if (use_tls) {
    // CA and chain are copied by libcurl, so only the key blob depends on Impl staying alive.
    curl_blob ca{impl->tls.ca_pem.data(), impl->tls.ca_pem.size(), CURL_BLOB_COPY};
    curl_blob cert{impl->tls.cert_chain_pem.data(), impl->tls.cert_chain_pem.size(), CURL_BLOB_COPY};
    // Not copied: the key stays in one place, which is wiped on release.
    curl_blob key{impl->tls.key_pem.s.data(), impl->tls.key_pem.s.size(), CURL_BLOB_NOCOPY};
    set(curl.easy_setopt(h, CURLOPT_CAINFO_BLOB, &ca));
    // Only the configured CA: no bundle file, no hashed directory (the
    // distribution's libcurl adds one by default even beside a blob).
    set(curl.easy_setopt(h, CURLOPT_CAINFO, nullptr));
    set(curl.easy_setopt(h, CURLOPT_CAPATH, nullptr));
    set(curl.easy_setopt(h, CURLOPT_SSLCERT_BLOB, &cert));
    set(curl.easy_setopt(h, CURLOPT_SSLCERTTYPE, "PEM"));
    set(curl.easy_setopt(h, CURLOPT_SSLKEY_BLOB, &key));
    set(curl.easy_setopt(h, CURLOPT_SSLKEYTYPE, "PEM"));
    set(curl.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
  }
  // All option failures share one error, with an empty detail.
  if (rc != CURLE_OK) return std::unexpected(common::to_text(ClientOptionError{curl_error(curl, rc, "")}));
  // The constructor is private, so make_shared cannot be used here.
  return std::shared_ptr<HttpClient>(new HttpClient(std::move(impl)));
}

common::Result<HttpResponse, HttpFailure> HttpClient::post_json(const std::string& url, std::string_view body) {
  // The lock is held for the whole exchange, including the option changes, so concurrent callers
  // run one after another.
  std::lock_guard lock(mu_);
  const CurlLibrary& curl = impl_->curl;
  CURL* h = impl_->easy;
  Exchange ex;
  impl_->error_buffer[0] = '\0';
  curl.easy_setopt(h, CURLOPT_URL, url.c_str());
  // libcurl does not copy POSTFIELDS, so `body` must stay valid until easy_perform returns.
  curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl.easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl.easy_setopt(h, CURLOPT_HEADERDATA, &ex);
  curl.easy_setopt(h, CURLOPT_WRITEDATA, &ex);
  CURLcode rc;
  {
    SigpipeGuard guard;
    rc = curl.easy_perform(h);
  }
  // Nothing of this exchange may outlive it in the handle.
  curl.easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
  curl.easy_setopt(h, CURLOPT_HEADERDATA, nullptr);
  curl.easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  // A missing or unparsed status line gives 0.
  const auto status = static_cast<std::uint16_t>(ex.status > 0 && ex.status < 65536 ? ex.status : 0);
  if (rc != CURLE_OK) {
    // A body over the limit is reported as ResponseTooLarge instead of libcurl's write error.
    common::AnyError cause = ex.too_large ? common::AnyError::of(ResponseTooLarge{kMaxResponseBytes})
                                          : common::AnyError::of(curl_error(curl, rc, impl_->error_buffer));
    return std::unexpected(HttpFailure{ex.head_complete, status, std::move(cause)});
  }
  // Any status, 4xx and 5xx included, counts as success here; the status is left for the caller to
  // judge.
  return HttpResponse{status, std::move(ex.content_type), std::move(ex.body)};
}

common::Result<std::shared_ptr<HttpClient>, std::string> get_http_client(bool use_tls, std::string_view ca_pem_path,
                                                                         std::string_view client_identity_pem_path) {
  // The static mutex also serialises concurrent first builds, so only one client is ever stored;
  // build runs with default options.
  static std::mutex mu;
  static std::shared_ptr<HttpClient> shared;
  std::lock_guard lock(mu);
  if (shared) return shared;
  auto built = HttpClient::build(use_tls, ca_pem_path, client_identity_pem_path);
  if (!built) return std::unexpected(built.error());
  shared = *built;
  return shared;
}

}  // namespace quendrel::sinks::client
