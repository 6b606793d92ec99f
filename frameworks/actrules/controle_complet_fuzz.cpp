// libFuzzer harness of the full control over the test norm: the caller's input zone (the whole
// invoice zone) read in tolerant mode, the lines built, the refusals made before the rules, the
// rules run and the answer written. The first input byte chooses the handler: the full control,
// or one of the single rules or yes/no controls, whose readers take the rest the same way. Any
// zone must end in a status, never in a read past its bytes (copied into a buffer of exactly
// their size), a leak or an exception. The unit tests drive the same function over the zones the
// norm's functions accept and changes of them (fuzz_controle_complet_test.cpp).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "norme_fuzz_vod.h"
#include "constructeur_vod.h"
#include "date.h"
#include "gestionnaires_vod.h"
#include "interface_descriptions.h"
#include "lecture_donnees.h"
#include "referentiel.h"
#include "scalaires.h"
#include "statuts_referentiel.h"
#include "systeme.h"

namespace controle_complet_fuzz {


inline banc_fuzz_vod::NormeVod& norme() {
  static banc_fuzz_vod::NormeVod n("vodcomplet");
  return n;
}

void liberer(ZoneVOD* sortie) {
  if (sortie == nullptr) return;
  Systeme::liberer(sortie->buffer());
  delete sortie;
}

// The handlers a first byte chooses: 0 the full control, then the single rules, then the
// controls, by their rank in their family.
inline void exercer(const uint8_t* data, size_t size) {
  banc_fuzz_vod::NormeVod& n = norme();
  if (!n.pret || size == 0) return;
  const auto regles = vod::operations(vod::Famille::appliquer);
  const auto controles = vod::operations(vod::Famille::controler);
  const size_t choix = data[0] % (1 + regles.size() + controles.size());
  const size_t taille = size - 1;
  // Exactly the zone's bytes, so that the sanitizer sees any read past them.
  std::unique_ptr<uint8_t[]> octets(new uint8_t[taille == 0 ? 1 : taille]);
  for (size_t i = 0; i < taille; ++i) octets[i] = data[i + 1];
  ZoneVOD zone(octets.get(), taille);
  LectureDonnees l(&n.referentiel);
  if (l.verrouillerLecture() != vod::VOD_OK) return;
  ZoneVOD* sortie = nullptr;
  if (choix == 0) {
    const SuperGroupe* description = nullptr;
    uint16_t niveau = 0;
    if (n.registre.lireSuperGroupeControleComplet(description) == 0)
      vod::controleComplet(zone, *description, l, &sortie, niveau);
  } else if (choix <= regles.size()) {
    const vod::Operation& op = regles[choix - 1];
    for (uint16_t i = 0; i < n.registre.lireNombreRacines(); ++i)
      if (n.registre.lireRacine(i).lireNumero() == op.numero && i >= n.registre.lireBorne(4)) {
        vod::appliquer(op, zone, n.registre.lireRacine(i), l, &sortie);
        break;
      }
  } else {
    const vod::Operation& op = controles[choix - 1 - regles.size()];
    for (uint16_t i = 0; i < n.registre.lireNombreRacines(); ++i)
      if (n.registre.lireRacine(i).lireNumero() == op.numero) {
        Booleen reponse;
        vod::controler(op, Date(2024, 6, 3), zone, n.registre.lireRacine(i), l, reponse);
        break;
      }
  }
  liberer(sortie);
  l.libererAcces();
}

}  // namespace controle_complet_fuzz

#ifndef CONTROLE_COMPLET_FUZZ_SANS_POINT_ENTREE
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  controle_complet_fuzz::exercer(data, size);
  return 0;
}
#endif
