// The calculated national health identifier (INS-C). The first name is filtered in a copy (the
// caller's text is never changed); the digest comes from the runtime's one cryptography unit.
#include "insc.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "chaines.h"
#include "cles_numeros.h"
#include "crypto.h"

namespace {

constexpr std::size_t kPrenomLu = 79;
constexpr std::size_t kPrenomMessage = 10;
constexpr std::size_t kTailleDate = 6;
constexpr std::size_t kTailleNIR = 13;
constexpr std::size_t kOctetsRetenus = 8;

// The first name as the message holds it: filtered, without blanks, on exactly 10 characters.
std::string prenom_normalise(const char* prenom) {
  std::string lu(prenom, ::strnlen(prenom, kPrenomLu));
  FiltrerChampMajuscule(lu.data(), lu.size());
  std::string sans_blancs;
  for (char c : lu)
    if (c != ' ') sans_blancs += c;
  sans_blancs.resize(kPrenomMessage, ' ');
  return sans_blancs;
}

}  // namespace

int32_t INSC_Calculer(const char* prenom, const char* date_naissance, const char* nir,
                      char* insc, char* cle) {
  if (prenom == nullptr || date_naissance == nullptr || nir == nullptr || insc == nullptr ||
      cle == nullptr)
    return 0;
  if (::strnlen(date_naissance, kTailleDate + 1) != kTailleDate ||
      ::strnlen(nir, kTailleNIR + 1) != kTailleNIR)
    return 0;
  const std::string message = prenom_normalise(prenom) + date_naissance + nir;
  const auto empreinte = thelvane::runtime::crypto::sha256(
      std::span(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
  if (!empreinte) return 0;
  uint64_t valeur = 0;
  for (std::size_t i = 0; i < kOctetsRetenus; ++i) valeur = (valeur << 8) | (*empreinte)[i];
  char chiffres[kTailleINSC + 1];
  std::snprintf(chiffres, sizeof chiffres, "%020llu", static_cast<unsigned long long>(valeur));
  std::memcpy(insc, chiffres, sizeof chiffres);
  std::snprintf(cle, kTailleCleINSC + 1, "%02d", static_cast<int>(Cle97_Calculer(chiffres, kTailleINSC)));
  return 1;
}
