// libFuzzer harness of the zone controller over the test norm's descriptions: the first input byte
// chooses a root of the registry and the controller's mode, the rest is the caller's input zone.
// The controller reads typed fields until it fails or the zone ends, then checks the end of the
// data; for a consult root the handler itself also answers over the same bytes. Any length,
// count or nesting in the zone must end in a status, never in a read past the zone's bytes (the
// bytes are copied into a buffer of exactly their size), a leak or an exception. The unit tests
// drive the same function over zones the norm's functions accept and changes of them
// (fuzz_controleur_test.cpp).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "norme_fuzz_vod.h"
#include "constructeur_vod.h"
#include "controleur_zone.h"
#include "date.h"
#include "gestionnaires_vod.h"
#include "interface_descriptions.h"
#include "lecture_donnees.h"
#include "referentiel.h"
#include "statuts_referentiel.h"
#include "systeme.h"
#include "type_simple.h"

namespace controleur_fuzz {

// At most this many fields read from one zone: a zone cannot hold more than its bytes.
constexpr int CHAMPS_MAX = 512;


inline banc_fuzz_vod::NormeVod& norme() {
  static banc_fuzz_vod::NormeVod n("vodcontroleur");
  return n;
}

inline void exercer(const uint8_t* data, size_t size) {
  banc_fuzz_vod::NormeVod& n = norme();
  if (!n.pret || size == 0) return;
  const SuperGroupe& racine = n.registre.lireRacine(static_cast<uint16_t>(data[0] % n.registre.lireNombreRacines()));
  const bool strict = (data[0] & 0x80) == 0;
  const size_t taille = size - 1;
  // Exactly the zone's bytes, so that the sanitizer sees any read past them.
  std::unique_ptr<uint8_t[]> octets(new uint8_t[taille == 0 ? 1 : taille]);
  for (size_t i = 0; i < taille; ++i) octets[i] = data[i + 1];
  {
    ZoneVOD zone(octets.get(), taille);
    ControleurZone controleur(zone, racine, strict);
    uint16_t cr = 0;
    for (int i = 0; cr == 0 && i < CHAMPS_MAX && !zone.finDonnees(); ++i) {
      uint16_t groupe = 0, rang = 0;
      std::unique_ptr<TypeSimple> valeur;
      cr = controleur.extraireChamp(groupe, rang, valeur);
      if (valeur) {
        uint64_t l = 0;
        valeur->lireBytes(l);
      }
    }
    if (cr == 0) controleur.verifierFinDonnees();
  }
  // The consult handler of the root, over the same bytes.
  const vod::Operation* op = vod::trouverOperation(vod::Famille::consulter, racine.lireNumero());
  const SuperGroupe* trouve = nullptr;
  Interface::Identifiant numero;
  if (op != nullptr && taille > 0 && n.registre.lireSuperGroupeConsulter(racine.lireNom(), trouve, numero) == 0 &&
      trouve == &racine) {
    ZoneVOD zone(octets.get(), taille);
    LectureDonnees l(&n.referentiel);
    if (l.verrouillerLecture() == vod::VOD_OK) {
      ZoneVOD* sortie = nullptr;
      vod::consulter(*op, Date(2020, 6, 1), &zone, racine, l, &sortie);
      if (sortie != nullptr) {
        Systeme::liberer(sortie->buffer());
        delete sortie;
      }
      l.libererAcces();
    }
  }
}

}  // namespace controleur_fuzz

#ifndef CONTROLEUR_FUZZ_SANS_POINT_ENTREE
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  controleur_fuzz::exercer(data, size);
  return 0;
}
#endif
