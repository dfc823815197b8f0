// d2i_DHparams and DH_get0_pqg are deprecated in OpenSSL 3 but are what the
// finding is defined by (including q filled in for named groups).
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "engine/extractors/params.hpp"

#include <limits>

#include <openssl/dh.h>

#include "engine/decoding/curves.hpp"
#include "engine/decoding/openssl.hpp"
#include "engine/der/der.hpp"
#include "engine/extractors/key_common.hpp"
#include "engine/sniff.hpp"
#include "engine/split.hpp"
#include "model/finding.hpp"

namespace quendrel::engine::extractors {

namespace {

using DhPtr = decoding::OpensslPtr<DH, &DH_free>;

// The longest identifier taken as a curve name, in contents octets.
constexpr std::size_t kMaxCurveOidOctets = 39;

// Unsigned big-endian magnitude in the fewest bytes; zero gives none.
common::Bytes bn_bytes(const BIGNUM* bn) {
  const int bits = BN_num_bits(bn);
  // BN_num_bits gives 0 for zero, which yields an empty vector. Otherwise the bit count rounds up
  // to whole bytes: 2048 bits give 256 bytes, and 9 bits give 2.
  if (bits <= 0) return {};
  common::Bytes out((static_cast<std::size_t>(bits) + 7) / 8);
  // BN_bn2bin writes exactly as many bytes as the size computed above, with no sign.
  BN_bn2bin(bn, out.data());
  return out;
}

}  // namespace

engine::ExtractResult DhParamsMatchAndExtract::operation(std::string_view, const FileContents& content) {
  if (auto der = complete_der_bytes(content)) return extract_from_der(*der);
  return key_common::no_finding();
}

engine::ExtractResult DhParamsMatchAndExtract::extract_from_der(ByteView der) {
  decoding::ensure_openssl_initialised();
  // d2i_DHparams takes its length as a long. Input longer than a long can hold gets no finding
  // rather than a truncating cast.
  if (der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) return key_common::no_finding();
  // A cheap shape test on the DER, made before OpenSSL parses it.
  if (!der::shapes::may_be_dh_parameters(der)) return key_common::no_finding();
  const unsigned char* p = der.data();
  DhPtr dh(d2i_DHparams(nullptr, &p, static_cast<long>(der.size())));
  if (!dh) {
    // A failed parse leaves entries on OpenSSL's error queue. Clearing them keeps stale errors
    // away from later OpenSSL calls.
    ERR_clear_error();
    return key_common::no_finding();
  }
  const BIGNUM* bn_p = nullptr;
  const BIGNUM* bn_q = nullptr;
  const BIGNUM* bn_g = nullptr;
  // These pointers are owned by dh and valid only while it lives. bn_bytes copies them out before
  // dh is freed.
  DH_get0_pqg(dh.get(), &bn_p, &bn_q, &bn_g);
  if (bn_p == nullptr || bn_g == nullptr) return key_common::no_finding();
  model::DiffieHellmanParamsMetadata params{bn_bytes(bn_p), bn_bytes(bn_g), std::nullopt};
  // q stays absent when OpenSSL reports none.
  if (bn_q != nullptr) params.q = bn_bytes(bn_q);
  return key_common::make_finding(model::CryptographicMetadata{model::CryptographicMetadata::Parameters{
      model::ParametersMetadata{model::ParametersMetadata::DiffieHellman{std::move(params)}}}});
}

bool EcParamsMatchAndExtract::matches(std::string_view path, engine::ContentReader& content_reader,
                                      engine::FileContext& file_context) const {
  if (match_pem_or_der(path, content_reader, file_context)) return true;
  const MatchData& md = populate_match_data(path, content_reader, file_context);
  // A file not taken as PEM or DER still matches when its first sniffed byte is 0x06, the OBJECT
  // IDENTIFIER tag. An empty or unread prefix does not match.
  return md.first_bytes && !md.first_bytes->empty() && md.first_bytes->front() == 0x06;
}

engine::ExtractResult EcParamsMatchAndExtract::operation(std::string_view, const FileContents& content) {
  if (auto der = complete_der_bytes(content)) return extract_from_der(*der);
  return key_common::no_finding();
}

engine::ExtractResult EcParamsMatchAndExtract::extract_from_der(ByteView der) {
  auto tlv = der::read_single(der);
  // The input must be a single TLV holding an OID. Anything else, such as explicit parameters in a
  // SEQUENCE, gives no finding.
  if (!tlv || tlv->tag != der::tags::kObjectIdentifier) return key_common::no_finding();
  auto oid = der::decode_oid(*tlv);
  // An identifier longer than kMaxCurveOidOctets contents octets gives no finding, even when it
  // decodes.
  if (!oid || oid->content.size() > kMaxCurveOidOctets) return key_common::no_finding();
  model::Curve curve = decoding::EcCurve::from_oid(oid->content).to_metadata_curve();
  return key_common::make_finding(model::CryptographicMetadata{
      model::CryptographicMetadata::Parameters{model::ParametersMetadata{model::ParametersMetadata::EllipticCurve{
          model::EllipticCurveParamsMetadata{model::EllipticCurveParamsMetadata::NamedCurve{std::move(curve)}}}}}});
}

}  // namespace quendrel::engine::extractors
