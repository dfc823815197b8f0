#pragma once
// Owning handles for every OpenSSL object the extractors create, plus the
// one-time library set-up and the error-queue helpers.
//
// Every decoder holds what OpenSSL hands back in one of these handles, so the
// object is released on every path. Call `ensure_openssl_initialised()` before
// the first OpenSSL call of a decoder: it makes sure the host's openssl.cnf is
// never read, whatever file is being scanned. After a failed decode call
// `ERR_clear_error()` (or `openssl_error_stack_text()`, which drains the queue).

#include <memory>
#include <string>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace quendrel::engine::decoding {

// Sets OpenSSL up once per process without loading any configuration file.
// Cheap after the first call; safe from any thread.
void ensure_openssl_initialised();

// Drains OpenSSL's error queue of this thread into one text,
// `ErrorStack([Error { code: N, library: "...", reason: "...", file: "...", line: N }, ...])`.
// Only library, reason and source location are kept: the extra data OpenSSL
// may attach is never shown.
std::string openssl_error_stack_text();

namespace openssl_detail {
template <auto Free> struct Deleter {
  template <class T> void operator()(T* p) const noexcept { Free(p); }
};
struct CryptoFree {
  void operator()(void* p) const noexcept { OPENSSL_free(p); }
};
struct X509StackFree {
  void operator()(STACK_OF(X509) * p) const noexcept { sk_X509_pop_free(p, X509_free); }
};
struct X509CrlStackFree {
  void operator()(STACK_OF(X509_CRL) * p) const noexcept { sk_X509_CRL_pop_free(p, X509_CRL_free); }
};
}  // namespace openssl_detail

template <class T, auto Free> using OpensslPtr = std::unique_ptr<T, openssl_detail::Deleter<Free>>;

// The handles of the low-level key types (RSA, EC_KEY, DH), deprecated in
// OpenSSL 3, are declared in the one extractor that uses each, so no other
// file instantiates their deprecated free functions.

using X509Ptr = OpensslPtr<X509, &X509_free>;
using X509CrlPtr = OpensslPtr<X509_CRL, &X509_CRL_free>;
using X509ReqPtr = OpensslPtr<X509_REQ, &X509_REQ_free>;
using X509NamePtr = OpensslPtr<X509_NAME, &X509_NAME_free>;
using X509NameEntryPtr = OpensslPtr<X509_NAME_ENTRY, &X509_NAME_ENTRY_free>;
using X509AlgorPtr = OpensslPtr<X509_ALGOR, &X509_ALGOR_free>;
using X509PubkeyPtr = OpensslPtr<X509_PUBKEY, &X509_PUBKEY_free>;
using X509SigPtr = OpensslPtr<X509_SIG, &X509_SIG_free>;
using X509StackPtr = std::unique_ptr<STACK_OF(X509), openssl_detail::X509StackFree>;
using X509CrlStackPtr = std::unique_ptr<STACK_OF(X509_CRL), openssl_detail::X509CrlStackFree>;

using EvpPkeyPtr = OpensslPtr<EVP_PKEY, &EVP_PKEY_free>;
using EvpPkeyCtxPtr = OpensslPtr<EVP_PKEY_CTX, &EVP_PKEY_CTX_free>;
using EvpMdCtxPtr = OpensslPtr<EVP_MD_CTX, &EVP_MD_CTX_free>;
using EvpMdPtr = OpensslPtr<EVP_MD, &EVP_MD_free>;
using Pkcs8PrivKeyInfoPtr = OpensslPtr<PKCS8_PRIV_KEY_INFO, &PKCS8_PRIV_KEY_INFO_free>;

using EcGroupPtr = OpensslPtr<EC_GROUP, &EC_GROUP_free>;
using EcPointPtr = OpensslPtr<EC_POINT, &EC_POINT_free>;

using BioPtr = OpensslPtr<BIO, &BIO_free_all>;
using BignumPtr = OpensslPtr<BIGNUM, &BN_free>;
using BnCtxPtr = OpensslPtr<BN_CTX, &BN_CTX_free>;

using Pkcs7Ptr = OpensslPtr<PKCS7, &PKCS7_free>;
using Pkcs12Ptr = OpensslPtr<PKCS12, &PKCS12_free>;

using Asn1ObjectPtr = OpensslPtr<ASN1_OBJECT, &ASN1_OBJECT_free>;
using Asn1IntegerPtr = OpensslPtr<ASN1_INTEGER, &ASN1_INTEGER_free>;
using Asn1TimePtr = OpensslPtr<ASN1_TIME, &ASN1_TIME_free>;
using Asn1StringPtr = OpensslPtr<ASN1_STRING, &ASN1_STRING_free>;
using Asn1OctetStringPtr = OpensslPtr<ASN1_OCTET_STRING, &ASN1_OCTET_STRING_free>;
using Asn1TypePtr = OpensslPtr<ASN1_TYPE, &ASN1_TYPE_free>;

// Memory OpenSSL allocated for us (BN_bn2hex, ASN1_STRING_to_UTF8, i2d_* with
// a null output pointer): released with OPENSSL_free.
using OpensslCharPtr = std::unique_ptr<char, openssl_detail::CryptoFree>;
using OpensslBytesPtr = std::unique_ptr<unsigned char, openssl_detail::CryptoFree>;

}  // namespace quendrel::engine::decoding
