#pragma once
// The TLS part of the accumulator settings: present exactly when the
// accumulator is reached over HTTPS with a client certificate. Header-only so
// the configuration library can hold it without linking the sinks.

#include <string>
#include <string_view>

namespace quendrel::sinks {

struct TlsConfig {
  static constexpr std::string_view kName = "TlsConfig";

  // PEM file of the CA that is the only trust anchor.
  std::string ca_file = "build-with-quendrel-provided-script/pki/ca/ca-cert.pem";
  // PEM file holding the client's private key and certificate chain.
  std::string identity_file = "build-with-quendrel-provided-script/pki/clients/<client-name>/identity.pem";

  template <class V> void fields(V& v) const {
    v("ca_file", ca_file);
    v("identity_file", identity_file);
  }
  friend bool operator==(const TlsConfig&, const TlsConfig&) = default;
};

}  // namespace quendrel::sinks
