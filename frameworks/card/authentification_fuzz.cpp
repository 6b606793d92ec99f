// libFuzzer harness of what offline authentication reads from a card and from its settings: a
// certificate file split into its elements, a recovered message checked for its padding and
// digest (both generations) with those elements, the body read as a certificate and its fields
// checked, the first generation's answer block, and the anchors' text form. The input is the
// certificate file; the recovered message and the answer are its first bytes, the anchors its
// text. No element may reach past the file, no body past its room. The unit tests run the seeds
// through the same function.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "authentification_v2.h"
#include "reglages_carte.h"

namespace authentification_fuzz {

namespace {

void exiger(bool condition) {
  if (!condition) std::abort();
}

bool dans(const uint8_t* p, uint16_t lg, const uint8_t* debut, size_t taille) {
  return p == nullptr ? lg == 0 : p >= debut && p + lg <= debut + taille;
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  const uint16_t lg = static_cast<uint16_t>(taille > 0xFFFF ? 0xFFFF : taille);
  auto fichier = std::make_unique<uint8_t[]>(lg == 0 ? 1 : lg);
  if (lg != 0) std::memcpy(fichier.get(), octets, lg);
  carte::ElementsCertificat e;
  if (carte::InterpreteCertificat(fichier.get(), lg, &e) == carte::TOR_OK) {
    exiger(dans(e.signature, e.lg_signature, fichier.get(), lg) && dans(e.reste, e.lg_reste, fichier.get(), lg) &&
           dans(e.reference, e.lg_reference, fichier.get(), lg));
    exiger(e.lg_signature <= 256 && e.lg_reste <= 256 && e.lg_reference <= 8);
  }
  const uint16_t n = static_cast<uint16_t>(lg < 256 ? lg : 256);
  uint8_t corps[carte::TAILLE_CORPS_MAX];
  uint16_t lg_corps = 0;
  for (int generation = 0; generation < 2; ++generation) {
    const carte::Statut s = generation == 0 ? carte::VerifierPadding(fichier.get(), n, corps, e, &lg_corps)
                                            : carte::VerifierPaddingSHA256(fichier.get(), n, corps, e, &lg_corps);
    if (s != carte::TOR_OK) continue;
    exiger(lg_corps <= sizeof corps);
    carte::CertificatCVC c{};
    if (carte::VerifierCVC(corps, lg_corps, e, &c) == carte::TOR_OK) {
      exiger(c.lg_oid <= sizeof c.oid && c.lg_module <= sizeof c.module);
      carte::ControleChampsCVCACInter(c, generation == 0 ? carte::GENERATION_SHA1 : carte::GENERATION_SHA256);
      carte::ControleChampsCVCCleAuthent(c, corps, generation == 0 ? carte::GENERATION_SHA1 : carte::GENERATION_SHA256);
    }
  }
  // The body checks also run on the input itself.
  carte::CertificatCVC c{};
  carte::VerifierCVC(fichier.get(), lg, e, &c);
  if (lg >= 16) carte::VerifierReponsePkcs1(fichier.get(), lg, fichier.get(), fichier.get() + 8);
  carte::ChargerAncres(std::string_view(reinterpret_cast<const char*>(octets), taille));
  carte::oublier_ancres();
}

}  // namespace authentification_fuzz

// The unit tests include this file for exercer() alone.
#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  authentification_fuzz::exercer(data, size);
  return 0;
}
#endif
