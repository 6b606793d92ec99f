// libFuzzer harness of the readers of the card information file and of its cache file. The first
// byte chooses the reading: even, the input is a cache file (its records searched for two
// versions); odd, the input (from the second byte) is a card information file: its first 20 bytes
// analysed, the whole parsed into a reader's path descriptions and its descriptor part searched.
// The input is copied into a block of its exact size so that any read past it is caught; a
// content found must fit its 1024 bytes, a descriptor part must lie inside the file. The unit
// tests drive the same function over the seeds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fichier_infotech.h"

namespace infotech_fuzz {

namespace {

void exiger(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  if (taille == 0) return;
  const size_t n = taille - 1;
  auto donnees = std::make_unique<uint8_t[]>(n == 0 ? 1 : n);
  if (n != 0) std::memcpy(donnees.get(), octets + 1, n);
  if (octets[0] % 2 == 0) {
    static const uint8_t versions[][2] = {{0x01, 0x01}, {0xFF, 0x01}};
    for (const auto& v : versions) {
      uint8_t contenu[carte::TAILLE_INFOTECH];
      uint16_t lg = 0;
      const carte::ResultatCache r = carte::ChercherDansCache(donnees.get(), static_cast<uint32_t>(n), v, contenu, &lg);
      exiger(r != carte::ResultatCache::trouve || (lg > 0 && lg <= carte::TAILLE_INFOTECH && v[0] != 0xFF));
    }
    return;
  }
  const uint16_t lg = static_cast<uint16_t>(n > carte::TAILLE_INFOTECH ? carte::TAILLE_INFOTECH : n);
  if (lg >= carte::TAILLE_DEBUT_INFOTECH) {
    uint8_t version[2], date[4];
    carte::AnalyseDonneesCommunes(donnees.get(), version, date);
  }
  auto v2 = std::make_unique<carte::LecteurV2>();
  uint16_t lg_e0 = 0, lg_communes = 0, a0 = 0;
  if (carte::LectureDescriptionsCheminDansZoneCommune(*v2, donnees.get(), lg, &lg_e0, &lg_communes, &a0) == 0) {
    exiger(a0 + static_cast<size_t>(lg_e0) <= lg && lg_communes <= lg_e0);
    exiger(v2->LG_AID_MF <= carte::TAILLE_AID_MF);
    const uint8_t* partie = donnees.get() + a0 + lg_communes;
    const uint16_t lg_partie = static_cast<uint16_t>(lg_e0 - lg_communes);
    uint8_t descripteur[carte::TAILLE_DESCRIPTEUR], crt[9], se = 0, tag = 0;
    uint16_t taille_fichier = 0;
    carte::RechercheFichierInEFINFOTECH(partie, lg_partie, "AUT-ASYM", descripteur, &taille_fichier);
    carte::RechercheSEInEFINFOTECH(partie, lg_partie, "ORBILE 1", &se);
    carte::RechercheTypeObjetSecuriteInEFINFOTECH(partie, lg_partie, "CVC-CA  ", &tag);
    carte::RechercheCRTInEFINFOTECH(partie, lg_partie, "ORBILE 1", crt);
  }
}

}  // namespace infotech_fuzz

// The unit tests include this file for exercer() alone.
#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  infotech_fuzz::exercer(data, size);
  return 0;
}
#endif
