// libFuzzer harness of the reading of patient-card zones from what a card holds: the table of
// contents and the zones of a first-generation card (from the image of its working zone) and of
// the first-generation-compatible file of a second-generation card (from its memory image). The
// first byte chooses the generation (even: first); the next two give the start of the working zone
// (first generation) or the file's size (second); the rest is the image. The layer then loads the
// matrix, searches zones, walks a first/next search, reads and unpacks zones, builds the general
// information and scans the file's table piece by piece; reads the image does not cover go to a
// reader without a card and fail. No zone read may exceed the room given. The unit tests run the
// seeds through the same function.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "etat_carte.h"
#include "fichier_orbile1.h"
#include "orbile1.h"
#include "orbile2.h"
#include "scot.h"

namespace zones_fuzz {

namespace {

void exiger(bool condition) {
  if (!condition) std::abort();
}

void lire_zones(uint16_t n) {
  carte::EntreeTableMatieres e{};
  for (uint16_t i = 0; i < 260 && carte::RecupInfoPtr(n, i, &e) == carte::TOR_OK; ++i) {
  }
  for (uint8_t type : {51, 52, 60}) {
    carte::DescripteurZone z{0, type, 0, 0, 0, 0};
    uint16_t indice = 0;
    carte::Cherche_Zone_Chaine(n, &indice, &z);
  }
  carte::DescripteurZone z{0, 0, 0, 0, 0, 0};
  carte::Statut s = carte::PremiereV1(n, 0, &z);
  for (int pas = 0; s == carte::TOR_OK && pas < 300; ++pas) {
    for (uint8_t options : {0, 1, 2}) {
      uint8_t sortie[64];
      carte::RequeteLectureV1 r{z.type, z.sous_type, z.rang, options, "4N2X", sortie, 0, sizeof sortie, 0, 0};
      if (carte::LectureV1(n, &r) == carte::TOR_OK) exiger(r.lg_sortie <= sizeof sortie);
    }
    uint8_t donnees[4 * 128];
    uint16_t octets = 0;
    if (z.longueur <= 128 && carte::Lit_Zone(n, z, donnees, &octets, 0) == carte::TOR_OK) exiger(octets == 4 * z.longueur);
    s = carte::SuivanteV1(n, 0, &z);
  }
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  if (taille < 3) return;
  carte::FinTORVAL();
  carte::EtatTorval& etat = carte::etat_torval();
  etat.G_usCompteurLecteurs = 1;
  if (carte::Allocinit(1) != carte::TOR_OK) return;
  etat.G_usCompteurLecteurs = 2;
  const uint16_t n = 1;
  const uint16_t valeur = static_cast<uint16_t>(octets[1] << 8 | octets[2]);
  const uint8_t* image = octets + 3;
  const size_t lg = taille - 3;
  carte::T_TORVAL_Gen g{};
  if (octets[0] % 2 == 0) {
    carte::LecteurSCOT* s = carte::lecteur_scot(n);
    const size_t dans_image = std::min(lg, carte::TAILLE_IMAGE_SCOT);
    s->G_sAdrDebZT = valeur;
    s->G_sAdrFinZT = static_cast<uint16_t>(std::min<size_t>(0xFFFF, valeur + 2 * dans_image));
    std::memcpy(s->G_sCacheData.data(), image, dans_image);
    s->G_sFlagCache = 1;
    s->G_sEtatChargementCache = carte::CHARGEMENT_FINI;
    carte::OnSCOT(n);
    s->G_sFlagCache = 1;
    carte::OnORBILE1(n, static_cast<uint16_t>(1 + octets[0] % 6), 0x40, 0x00, 0x09);
    lire_zones(n);
    carte::GenORBILE1(n, &g);
  } else {
    carte::LecteurV2* v2 = carte::lecteur_v2(n);
    v2->G_iLongueurEF_ORBILE1 = valeur;
    std::memcpy(v2->G_sDonnesCarteV2, image, std::min(lg, carte::TAILLE_IMAGE_ORBILE1));
    v2->G_sEtatCacheV2 = 1;
    v2->G_sTabTypeCarteV2 = carte::CARTE_ORBILE2;
    carte::RazTabMat(n);
    lire_zones(n);
    carte::GenORBILE2(n, &g);
    bool debut_vu = false, fin = false;
    uint16_t debut = 0, donnees = 0;
    for (size_t p = 0; p + carte::MORCEAU_ORBILE1 <= lg && !fin; p += carte::MORCEAU_ORBILE1)
      if (carte::ExaminerMorceauTableV2(image + p, &debut_vu, &debut, &fin, &donnees) == carte::TOR_OK && fin)
        exiger(donnees <= carte::TAILLE_IMAGE_ORBILE1);
  }
  exiger(std::memchr(g.num_serie_texte, 0, sizeof g.num_serie_texte) != nullptr);
  carte::FinTORVAL();
}

}  // namespace zones_fuzz

// The unit tests include this file for exercer() alone.
#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zones_fuzz::exercer(data, size);
  return 0;
}
#endif
