// The simulated card's RSA signatures (second-generation card, INTERNAL AUTHENTICATE).
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <memory>

#include "modele_carte.h"

namespace cardsim {

namespace {

// The numbers freed here include the private exponent, so their memory is wiped before it is
// released.
struct LibererBn {
  void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, LibererBn>;

Bn nombre(const std::vector<uint8_t>& octets) {
  return Bn(BN_bin2bn(octets.data(), static_cast<int>(octets.size()), nullptr));
}

}  // namespace

// 00 01 FF ... FF 00 <data> as long as the modulus, raised to the private exponent.
std::vector<uint8_t> signer_bloc_type1(const std::vector<uint8_t>& module, const std::vector<uint8_t>& prive,
                                       const std::vector<uint8_t>& donnees) {
  const std::size_t k = module.size();
  // The 11 bytes are 00 01, at least eight FF and the 00 before the data: a 128-byte modulus takes
  // up to 117 bytes of data.
  if (k < donnees.size() + 11) return {};
  std::vector<uint8_t> bloc(k, 0xFF);
  bloc[0] = 0x00;
  bloc[1] = 0x01;
  // With k = 128 and 32 bytes of data the separator falls at index 95, the data fills 96 to 127,
  // and the FF of the initial fill remain at 2 to 94.
  bloc[k - donnees.size() - 1] = 0x00;
  std::copy(donnees.begin(), donnees.end(), bloc.end() - static_cast<long>(donnees.size()));
  const Bn n = nombre(module), d = nombre(prive), m = nombre(bloc);
  Bn s(BN_new());
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
  // The null tests come first because the later terms dereference the pointers. The block must be
  // below the modulus; its leading 00 ensures that when the modulus starts with a non-zero byte.
  if (!n || !d || !m || !s || !ctx || BN_is_zero(n.get()) || BN_cmp(m.get(), n.get()) >= 0 ||
      BN_mod_exp(s.get(), m.get(), d.get(), n.get(), ctx.get()) != 1)
    return {};
  std::vector<uint8_t> r(k);
  // The padded form keeps leading zeros, so the signature is as long as the modulus even when its
  // value is small.
  if (BN_bn2binpad(s.get(), r.data(), static_cast<int>(k)) != static_cast<int>(k)) return {};
  return r;
}

// Assembles an OpenSSL key from the modulus, the private exponent and the fixed public exponent
// 65537, which prive has to match, then signs the SHA-256 digest of the data. A failing step
// returns an empty vector.
std::vector<uint8_t> signer_pss_sha256(const std::vector<uint8_t>& module, const std::vector<uint8_t>& prive,
                                       const std::vector<uint8_t>& donnees) {
  const Bn n = nombre(module), d = nombre(prive);
  static const uint8_t e_octets[] = {0x01, 0x00, 0x01};
  const Bn e(BN_bin2bn(e_octets, 3, nullptr));
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
  if (!n || !d || !e || !bld || BN_num_bits(n.get()) < 512 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d.get()) != 1)
    return {};
  // The builder keeps pointers to the numbers pushed, so n, e and d must live until this
  // conversion.
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(bld.get()), OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> fabrique(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                                       EVP_PKEY_CTX_free);
  EVP_PKEY* brute = nullptr;
  if (!params || !fabrique || EVP_PKEY_fromdata_init(fabrique.get()) != 1 ||
      EVP_PKEY_fromdata(fabrique.get(), &brute, EVP_PKEY_KEYPAIR, params.get()) != 1)
    return {};
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> cle(brute, EVP_PKEY_free);
  uint8_t condensat[32];
  unsigned int lg_condensat = 0;
  if (EVP_Digest(donnees.data(), donnees.size(), condensat, &lg_condensat, EVP_sha256(), nullptr) != 1) return {};
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, cle.get(), nullptr),
                                                                  EVP_PKEY_CTX_free);
  std::size_t taille = 0;
  // The operation is initialised before its options are set, and the salt length is accepted only
  // once PSS is chosen. The last call has no output buffer and merely stores the needed size in
  // taille.
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), 32) != 1 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &taille, condensat, lg_condensat) != 1)
    return {};
  std::vector<uint8_t> r(taille);
  if (EVP_PKEY_sign(ctx.get(), r.data(), &taille, condensat, lg_condensat) != 1) return {};
  r.resize(taille);
  return r;
}

}  // namespace cardsim
