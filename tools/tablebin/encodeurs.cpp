/*
 * Turns values into the byte forms of a binary table file and helps read the text they come from.
 * The functions keep no state and can be called in any order. Input that cannot be encoded or read
 * gives nullopt, or -1 for a hexadecimal digit, so callers must test the result before using it.
 * The signature relies on OpenSSL for MD5 and modular arithmetic, but its padding block is laid
 * out by hand.
 */
#include "encodeurs.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <cctype>
#include <memory>

namespace tablebin {

uint16_t crc16(const uint8_t* octets, std::size_t n) {
  uint32_t r = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      // The bit about to leave must be read before the shift, because it decides whether the
      // polynomial is applied.
      const uint32_t sortant = r & 1u;
      // Data enters at bit 15. The single byte 01 gives 8000 after its first bit and 0100 after
      // the seven others, returned as 0001 once swapped.
      r = (r >> 1) | (((octets[i] >> bit) & 1u) << 15);
      if (sortant != 0) r ^= 0x8408u;
    }
  }
  return static_cast<uint16_t>(((r & 0xFFu) << 8) | (r >> 8));
}

Octets longueur_codee(uint32_t longueur) {
  if (longueur < 0x80) return {static_cast<uint8_t>(longueur)};
  std::size_t k = 4;
  if (longueur <= 0xFFu) k = 1;
  else if (longueur <= 0xFFFFu) k = 2;
  else if (longueur <= 0xFFFFFFu) k = 3;
  Octets o{static_cast<uint8_t>(0x80 + k)};
  // Highest byte first: 300 is 0x012C, so k is 2 and the result is 82 01 2C.
  for (std::size_t i = k; i > 0; --i) o.push_back(static_cast<uint8_t>(longueur >> (8 * (i - 1))));
  return o;
}

std::optional<Octets> double_decimal(std::string_view texte) {
  bool negatif = false;
  if (!texte.empty() && (texte[0] == '-' || texte[0] == '+')) {
    negatif = texte[0] == '-';
    texte.remove_prefix(1);
  }
  // Only the first point splits the text; a second one stays in the decimals and fails the digit
  // test. "5." and ".5" are both accepted, a lone point is not.
  const auto point = texte.find('.');
  std::string entier(texte.substr(0, point));
  std::string decimales(point == std::string_view::npos ? "" : texte.substr(point + 1));
  if (entier.empty() && decimales.empty()) return std::nullopt;
  for (char c : entier + decimales)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  // Leading zeros are dropped so that they do not count towards the 14 digits; an empty integer
  // part becomes "0".
  const auto premier_chiffre = entier.find_first_not_of('0');
  entier = premier_chiffre == std::string::npos ? std::string("0") : entier.substr(premier_chiffre);
  if (entier.size() > 14) return std::nullopt;
  // The integer part and the decimals share 14 digits, so "12" leaves room for 12 decimals. Excess
  // zeros at the end are removed, but any other excess digit is refused rather than rounded.
  const std::size_t place = 14 - entier.size();
  while (decimales.size() > place && decimales.back() == '0') decimales.pop_back();
  if (decimales.size() > place) return std::nullopt;
  decimales.resize(place, '0');
  const std::string chiffres = entier + "." + decimales;  // 15 characters
  // Zero has a single form: "-0.00" loses its sign.
  if (entier == "0" && decimales.find_first_not_of('0') == std::string::npos) negatif = false;
  auto demi = [&](std::size_t i) -> uint8_t {
    return chiffres[i] == '.' ? 0xF : static_cast<uint8_t>(chiffres[i] - '0');
  };
  Octets o(8);
  o[0] = static_cast<uint8_t>((negatif ? 0x10 : 0x00) | demi(0));
  // Byte 0 holds the sign and the first character, each later byte the next two. "-12.5" gives 11
  // 2F 50 and then zeros, F being the point.
  for (std::size_t i = 1; i < 8; ++i) o[i] = static_cast<uint8_t>((demi(2 * i - 1) << 4) | demi(2 * i));
  return o;
}

namespace {
// BN_clear_free wipes the number before releasing it, which matters for the private exponent.
struct LibererBn {
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
struct LibererCtx {
  void operator()(BN_CTX* p) const { BN_CTX_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, LibererBn>;
}  // namespace

std::optional<Octets> signature_md5_rsa(const Octets& message, const Octets& fichier_cle) {
  // Private-key file: decimal bit count, then modulus (128), public exponent (128), private
  // exponent (128), ...
  std::size_t i = 0;
  while (i < fichier_cle.size() && std::isspace(fichier_cle[i])) ++i;
  while (i < fichier_cle.size() && std::isdigit(fichier_cle[i])) ++i;
  if (fichier_cle.size() < i + 3 * 128) return std::nullopt;
  Bn n(BN_bin2bn(&fichier_cle[i], 128, nullptr));
  // The public exponent, at offset 128, is skipped because signing does not use it.
  Bn d(BN_bin2bn(&fichier_cle[i + 256], 128, nullptr));
  std::unique_ptr<BN_CTX, LibererCtx> ctx(BN_CTX_new());
  if (!n || !d || !ctx || BN_is_zero(n.get())) return std::nullopt;
  const int k = BN_num_bytes(n.get());

  uint8_t empreinte[16];
  unsigned int taille = 0;
  if (EVP_Digest(message.data(), message.size(), empreinte, &taille, EVP_md5(), nullptr) != 1)
    return std::nullopt;
  // Block type 1: 00 01 FF..FF 00 DigestInfo(MD5) digest.
  static const uint8_t kDigestInfoMd5[] = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                                           0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
  const std::size_t t = sizeof kDigestInfoMd5 + sizeof empreinte;
  // The 11 bytes are 00 01, at least eight FF and the 00 separator. With t = 34, the modulus needs
  // 45 bytes or more.
  if (static_cast<std::size_t>(k) < t + 11) return std::nullopt;
  Octets bloc(k, 0xFF);
  bloc[0] = 0x00;
  bloc[1] = 0x01;
  // For k = 128 the separator is at index 93, the prefix at 94 to 111 and the digest at 112 to
  // 127; the FF filling keeps 2 to 92.
  bloc[k - t - 1] = 0x00;
  std::copy(std::begin(kDigestInfoMd5), std::end(kDigestInfoMd5), bloc.end() - t);
  std::copy(std::begin(empreinte), std::end(empreinte), bloc.end() - 16);
  Bn m(BN_bin2bn(bloc.data(), k, nullptr));
  Bn s(BN_new());
  if (!m || !s || BN_mod_exp(s.get(), m.get(), d.get(), n.get(), ctx.get()) != 1)
    return std::nullopt;
  Octets signature(k);
  // Pads with zeros on the left, so a small result still fills k bytes.
  if (BN_bn2binpad(s.get(), signature.data(), k) != k) return std::nullopt;
  return signature;
}

int valeur_hexadecimale(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// i must be below s.size() on entry. E2 82 AC starts with 2, becomes 0x82 and then 0x20AC. A
// continuation byte in first place is refused.
std::optional<uint32_t> lire_utf8(const std::string& s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int suite = 0;
  uint32_t cp = 0;
  if ((c & 0xE0) == 0xC0) {
    cp = c & 0x1F;
    suite = 1;
  } else if ((c & 0xF0) == 0xE0) {
    cp = c & 0x0F;
    suite = 2;
  } else if ((c & 0xF8) == 0xF0) {
    cp = c & 0x07;
    suite = 3;
  } else {
    return std::nullopt;
  }
  for (int k = 0; k < suite; ++k) {
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

}  // namespace tablebin
