// How an algorithm is shown: its JSON and text renderings, labels, specs and
// sizes. Compiled apart from the variant's copies and comparison
// (algorithm.cpp), since each half visits all the alternatives and together
// they made the slowest model file.
#include "model/algorithm.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "common/render.hpp"

namespace quendrel::model {

void CryptographicAlgorithm::write_json(common::JsonWriter& w) const { w.value(alternatives()); }
void CryptographicAlgorithm::write_text(common::TextWriter& w) const { w.value(alternatives()); }

namespace {

using A = CryptographicAlgorithm;

// Decimal digits of v; 2048 gives "2048".
std::string dec(std::uint64_t v) {
  std::string s;
  common::append_u64(s, v);
  return s;
}

// The label with the NIST names shortened, so "EC-P256" rather than
// "EC-P-256"; the lower-case forms come from `Other` curves.
std::string ec_label(const Curve& c) {
  std::string l = curve_label(c);
  // Only these three NIST names are shortened, in upper or lower case; every other label passes
  // through unchanged.
  if (l == "P-256" || l == "p-256") return "P256";
  if (l == "P-384" || l == "p-384") return "P384";
  if (l == "P-521" || l == "p-521") return "P521";
  return l;
}

template <class T, class... Ts> constexpr bool is_one_of = (std::is_same_v<T, Ts> || ...);

template <class T> constexpr bool is_ec_family = is_one_of<T, A::Ecdsa, A::Ec, A::Ecdh, A::Ecmqv>;

// "<prefix><size>" for the variants that simply name their size.
template <class T> constexpr std::string_view sized_prefix() {
  // Types not listed get an empty prefix, which the static_assert in label_of uses to reject any
  // alternative that has no label branch.
  if constexpr (std::is_same_v<T, A::Aes>) return "AES-";
  else if constexpr (std::is_same_v<T, A::HmacSha>) return "HMAC-SHA-";
  else if constexpr (std::is_same_v<T, A::Rsa>) return "RSA-";
  else if constexpr (std::is_same_v<T, A::Sha>) return "SHA-";
  else if constexpr (std::is_same_v<T, A::Sha3>) return "SHA3-";
  else if constexpr (std::is_same_v<T, A::Dsa>) return "DSA-";
  else if constexpr (std::is_same_v<T, A::Des>) return "DES-";
  else if constexpr (std::is_same_v<T, A::TripleDes>) return "3DES-";
  else if constexpr (std::is_same_v<T, A::Rc2>) return "RC2-";
  else if constexpr (std::is_same_v<T, A::Shake>) return "SHAKE-";
  else return {};
}

// The curve takes precedence over rsa_size; with neither, only the parameter is named. Parameter
// MlDsa87 with rsa_size 3072 and no curve gives "COMPOSITE-ML-DSA-87-RSA-3072".
std::string composite(const A::CompositeMlDsa& a, bool shorten_nist) {
  std::string s = "COMPOSITE-" + spec(a.parameter);
  if (a.curve) {
    s += "-EC-";
    s += shorten_nist ? ec_label(*a.curve) : curve_label(*a.curve);
  } else if (a.rsa_size) {
    s += "-RSA-" + dec(*a.rsa_size);
  }
  return s;
}

// Sized types fall to the last branch, so Aes with size 256 gives "AES-256" and Rsa with size 2048
// gives "RSA-2048".
std::string label_of(const A& alg) {
  return std::visit(
      [](const auto& a) -> std::string {
        using T = std::decay_t<decltype(a)>;
        if constexpr (is_one_of<T, A::Hidden, A::Argon2d, A::Argon2i, A::Argon2id, A::Ed25519, A::Unknown>) {
          return std::string(T::kName);
        } else if constexpr (std::is_same_v<T, A::Mgf1>) {
          return "MGF1";
        } else if constexpr (std::is_same_v<T, A::ChaCha20Poly1305>) {
          return "ChaCha20-Poly1305";
        } else if constexpr (is_ec_family<T>) {
          // Ecdsa, Ec, Ecdh and Ecmqv all share the "EC" prefix, and their size is not shown.
          return a.curve ? "EC-" + ec_label(*a.curve) : "EC";
        } else if constexpr (std::is_same_v<T, A::EdDsa>) {
          if (!a.curve) return "EdDSA";
          // The two named Edwards curves replace the EdDSA prefix entirely.
          if (a.curve->kind() == Curve::Ed25519) return "Ed25519";
          if (a.curve->kind() == Curve::Ed448) return "Ed448";
          return "EdDSA-" + ec_label(*a.curve);
        } else if constexpr (std::is_same_v<T, A::Sike>) {
          return a.curve ? "SIKE-" + ec_label(*a.curve) : "SIKE";
        } else if constexpr (std::is_same_v<T, A::MlDsa>) {
          return spec(a.parameter);
        } else if constexpr (std::is_same_v<T, A::SlhDsa>) {
          return "SLH-DSA-" + spec(a.hash);
        } else if constexpr (std::is_same_v<T, A::HashSlhDsa>) {
          return "HASH-SLH-DSA-" + spec(a.hash);
        } else if constexpr (std::is_same_v<T, A::CompositeMlDsa>) {
          return composite(a, true);
        } else if constexpr (std::is_same_v<T, A::Other>) {
          return a.curve ? a.name + "-" + ec_label(*a.curve) : a.name;
        } else {
          // Checked at compile time, so adding an alternative without a branch here fails to
          // build.
          static_assert(!sized_prefix<T>().empty(), "every alternative has a label");
          return std::string(sized_prefix<T>()) + dec(a.size);
        }
      },
      alg.alternatives());
}

// Types without their own branch reuse label_of, so for them the spec equals the label.
std::string spec_of(const A& alg) {
  return std::visit(
      [&alg](const auto& a) -> std::string {
        using T = std::decay_t<decltype(a)>;
        if constexpr (is_ec_family<T>) {
          if (a.curve) return "EC-" + curve_label(*a.curve);
          if (a.size != 0) return "EC-" + dec(a.size);
          return "EC";
        } else if constexpr (std::is_same_v<T, A::EdDsa>) {
          if (a.curve && a.curve->kind() != Curve::Ed25519 && a.curve->kind() != Curve::Ed448)
            return "EdDSA-" + curve_label(*a.curve);
          return label_of(alg);
        } else if constexpr (std::is_same_v<T, A::HmacSha>) {
          // No hyphen before the size, unlike the label: size 256 gives "HMAC-SHA256" where the
          // label is "HMAC-SHA-256".
          return "HMAC-SHA" + dec(a.size);
        } else if constexpr (std::is_same_v<T, A::Sike>) {
          std::string s = "SIKE";
          if (a.curve) s += "-" + curve_label(*a.curve);
          if (a.size != 0) s += "-" + dec(a.size);
          return s;
        } else if constexpr (std::is_same_v<T, A::SlhDsa>) {
          // Hash Shake and size 128 give "SLH-DSA-SHAKE-128".
          return "SLH-DSA-" + spec(a.hash) + "-" + dec(a.size);
        } else if constexpr (std::is_same_v<T, A::HashSlhDsa>) {
          return "HASH-SLH-DSA-" + spec(a.hash) + "-" + dec(a.size);
        } else if constexpr (std::is_same_v<T, A::CompositeMlDsa>) {
          return composite(a, false);
        } else if constexpr (std::is_same_v<T, A::Other>) {
          std::string s = a.name;
          // The size comes before the curve, and a size of 0 is left out.
          if (a.size != 0) s += "-" + dec(a.size);
          if (a.curve) s += "-" + curve_label(*a.curve);
          return s;
        } else {
          return label_of(alg);
        }
      },
      alg.alternatives());
}

}  // namespace

std::string CryptographicAlgorithm::key_algorithm_label() const { return label_of(*this); }

std::string CryptographicAlgorithm::key_algorithm_spec() const { return spec_of(*this); }

std::string CryptographicAlgorithm::signature_algorithm_spec() const {
  // Ecdsa keeps its own prefix, Rsa and Dsa drop their size, and Sha is written without a hyphen,
  // so size 256 gives "SHA256".
  if (const auto* e = std::get_if<Ecdsa>(this)) return e->curve ? "ECDSA-" + curve_label(*e->curve) : "ECDSA";
  if (std::holds_alternative<Rsa>(*this)) return "RSA";
  if (const auto* s = std::get_if<Sha>(this)) return "SHA" + dec(s->size);
  if (std::holds_alternative<Dsa>(*this)) return "DSA";
  return spec_of(*this);
}

std::optional<std::uint32_t> CryptographicAlgorithm::key_algorithm_size() const {
  return std::visit(
      [](const auto& a) -> std::optional<std::uint32_t> {
        using T = std::decay_t<decltype(a)>;
        // These types report their size even when it is 0.
        if constexpr (is_one_of<T, A::Aes, A::HmacSha, A::Rsa, A::Sha, A::Sha3, A::Dsa, A::Des, A::TripleDes, A::Rc2,
                                A::Shake, A::MlDsa, A::SlhDsa, A::HashSlhDsa, A::CompositeMlDsa>) {
          return a.size;
        } else if constexpr (is_ec_family<T> || is_one_of<T, A::Sike, A::Other>) {
          // For these types a size of 0 means the size is unknown.
          if (a.size == 0) return std::nullopt;
          return a.size;
        } else {
          // Ed25519 and EdDsa carry a size, but it does not name the key.
          return std::nullopt;
        }
      },
      alternatives());
}

}  // namespace quendrel::model
