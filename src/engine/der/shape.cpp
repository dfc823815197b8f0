// Outer-shape tests: a strict reading of the first levels of a value that
// can only rule a decoder out, never in.
#include "engine/der/der.hpp"

namespace quendrel::engine::der {
namespace {

enum class Fit { No, Maybe };

bool tag_fits(const ShapeField& field, Tag tag) {
  if (field.any_time) return tag == tags::kUtcTime || tag == tags::kGeneralizedTime;
  return tag == field.tag;
}

Fit fits(Reader& r, const Shape& shape);

// The contents of one value that has the field's tag.
Fit contents_fit(const Tlv& tlv, const ShapeField& field) {
  if (field.contents == nullptr) return Fit::Maybe;
  auto inner = tlv.open();
  if (!inner) return Fit::Maybe;
  return fits(*inner, *field.contents);
}

Fit fits(Reader& r, const Shape& shape) {
  for (const ShapeField& field : shape.fields) {
    if (r.at_end()) {
      if (field.optional) continue;
      return Fit::No;
    }
    // A copy, so that a value that belongs to a later field stays unread.
    Reader ahead = r;
    auto tlv = ahead.read_any();
    if (!tlv) return Fit::Maybe;
    if (!tag_fits(field, tlv->tag)) {
      if (field.optional) continue;
      return Fit::No;
    }
    if (contents_fit(*tlv, field) == Fit::No) return Fit::No;
    r = ahead;
  }
  if (shape.closed && !r.at_end()) {
    // Only a value the reader can read proves that something follows; an
    // unreadable rest is the decoder's to judge.
    Reader ahead = r;
    if (ahead.read_any()) return Fit::No;
  }
  return Fit::Maybe;
}

constexpr Tag kAnyTime = tags::kUtcTime;

// AlgorithmIdentifier: an OBJECT IDENTIFIER first.
constexpr ShapeField kAlgorithmFields[] = {{tags::kObjectIdentifier}};
constexpr Shape kAlgorithm{kAlgorithmFields};

// The signed envelope shared by certificates, lists and requests.
constexpr ShapeField signed_field(const Shape* tbs) { return ShapeField{tags::kSequence, false, false, tbs}; }

constexpr ShapeField kTbsCertificateFields[] = {
    {Tag::context(0, true), true},  // version
    {tags::kInteger},               // serialNumber
    {tags::kSequence},              // signature
    {tags::kSequence},              // issuer
    {tags::kSequence},              // validity
    {tags::kSequence},              // subject
    {tags::kSequence},              // subjectPublicKeyInfo
};
constexpr Shape kTbsCertificate{kTbsCertificateFields};
constexpr ShapeField kCertificateFields[] = {signed_field(&kTbsCertificate), {tags::kSequence}, {tags::kBitString}};
constexpr Shape kCertificate{kCertificateFields, true};

constexpr ShapeField kTbsCertListFields[] = {
    {tags::kInteger, true},   // version
    {tags::kSequence},        // signature
    {tags::kSequence},        // issuer
    {kAnyTime, false, true},  // thisUpdate
};
constexpr Shape kTbsCertList{kTbsCertListFields};
constexpr ShapeField kCertificateListFields[] = {signed_field(&kTbsCertList), {tags::kSequence}, {tags::kBitString}};
constexpr Shape kCertificateList{kCertificateListFields, true};

constexpr ShapeField kRequestInfoFields[] = {
    {tags::kInteger},   // version
    {tags::kSequence},  // subject
    {tags::kSequence},  // subjectPKInfo
};
constexpr Shape kRequestInfo{kRequestInfoFields};
constexpr ShapeField kRequestFields[] = {signed_field(&kRequestInfo), {tags::kSequence}, {tags::kBitString}};
constexpr Shape kRequest{kRequestFields, true};

constexpr ShapeField kSpkiFields[] = {{tags::kSequence, false, false, &kAlgorithm}, {tags::kBitString}};
constexpr Shape kSpki{kSpkiFields, true};

constexpr ShapeField kRsaPrivateKeyFields[] = {
    {tags::kInteger}, {tags::kInteger}, {tags::kInteger}, {tags::kInteger}, {tags::kInteger},
    {tags::kInteger}, {tags::kInteger}, {tags::kInteger}, {tags::kInteger},
};
constexpr Shape kRsaPrivateKey{kRsaPrivateKeyFields};

constexpr ShapeField kEcPrivateKeyFields[] = {{tags::kInteger}, {tags::kOctetString}};
constexpr Shape kEcPrivateKey{kEcPrivateKeyFields};

constexpr ShapeField kDhParametersFields[] = {{tags::kInteger}, {tags::kInteger}};
constexpr Shape kDhParameters{kDhParametersFields};

}  // namespace

bool may_have_shape(ByteView bytes, Tag outer, const Shape& shape) {
  auto top = Reader::open(bytes);
  if (!top) return true;
  auto tlv = top->read_any();
  if (!tlv) return true;
  if (tlv->tag != outer) return false;
  return contents_fit(*tlv, ShapeField{outer, false, false, &shape}) == Fit::Maybe;
}

namespace shapes {
bool may_be_certificate(ByteView bytes) { return may_have_shape(bytes, tags::kSequence, kCertificate); }
bool may_be_certificate_list(ByteView bytes) { return may_have_shape(bytes, tags::kSequence, kCertificateList); }
bool may_be_certification_request(ByteView bytes) { return may_have_shape(bytes, tags::kSequence, kRequest); }
bool may_be_subject_public_key_info(ByteView bytes) { return may_have_shape(bytes, tags::kSequence, kSpki); }
bool may_be_rsa_private_key(ByteView bytes) { return may_have_shape(bytes, tags::kSequence, kRsaPrivateKey); }
bool may_be_ec_private_key(ByteView bytes) { return may_have_shape(bytes, tags::kSequence, kEcPrivateKey); }
bool may_be_dh_parameters(ByteView bytes) { return may_have_shape(bytes, tags::kSequence, kDhParameters); }
}  // namespace shapes

}  // namespace quendrel::engine::der
