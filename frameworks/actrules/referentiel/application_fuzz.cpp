// libFuzzer harness of the recorded modifications applied again: the input is modrefv2.vod, its
// CRC put right before it is written, loaded beside the test norm's table_v2.vod. A load that
// succeeds then loads every act of the index (which re-applies the act's rows), and makes and
// cancels a change of every kind through the write view, saving at the end. Nothing may read
// outside a table, leak, or leave a counter taken. The unit tests drive the same function over
// the norm's modifications file and damaged copies of it (fuzz_application_test.cpp).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "banc_fuzz_vod.h"
#include "codage_vod.h"
#include "lignes_acces.h"
#include "modification_donnees.h"
#include "referentiel.h"
#include "statuts_referentiel.h"
#ifndef APPLICATION_FUZZ_SANS_POINT_ENTREE
#include "constructeur_vod.h"
#endif

namespace application_fuzz {

// A folder of the process's own, removed with its content when the process ends.
inline const std::string& dossier() {
  static const banc_fuzz_vod::Dossier d("vodappl");
  return d.chemin();
}

inline void ecrire(const std::string& chemin, const std::string& octets) {
  if (std::FILE* f = std::fopen(chemin.c_str(), "wb")) {
    if (!octets.empty()) std::fwrite(octets.data(), 1, octets.size(), f);
    std::fclose(f);
  }
}

// `reference`: the bytes of table_v2.vod, written once.
inline void exercer(const uint8_t* data, size_t size, const std::string& reference) {
  const std::string& d = dossier();
  if (d.empty()) return;
  static bool referenceEcrite = false;
  if (!referenceEcrite) {
    ecrire(d + "/table_v2.vod", reference);
    referenceEcrite = true;
  }
  unlink((d + "/modifv2~.vod").c_str());
  ecrire(d + "/modrefv2.vod", banc_fuzz_vod::avecCRC(data, size));
  Referentiel r;
  if (r.chargerReferentiel(d.c_str(), d.c_str(), "0304", "1000") != vod::VOD_OK) return;
  ModificationDonnees m(&r);
  if (m.verrouillerEcriture() != vod::VOD_OK) abort();
  const Table* index = r.table(0);
  for (uint64_t i = 0; index != nullptr && i < index->nombreLignes() && i < 8; ++i) {
    const auto* l = dynamic_cast<const Index*>(index->ligne(i));
    if (l == nullptr) continue;
    NiveauActe* acte = nullptr;
    m.chercherActe(Code(l->codeActe.c.data(), 13), &acte);
  }
  const Code aafa("AAFA001"), a1("1"), p0("0");
  const Date d1(2031, 1, 1), d2(2032, 2, 29);
  m.modifierPrixUnitaire(aafa, a1, p0, d1, Nombre(1), Montant(1), true);
  m.modifierSupplementCharges(aafa, a1, p0, d2, Montant(2), true);
  m.modifierMajorationDOM(aafa, a1, p0, d2, 3, Coefficient(1.5), true);
  m.modifierCoefficientAssociationNonPrevue(Code("1"), d1, Coefficient(0.5), Nombre(1), true);
  m.modifierTauxModificateur(Code("F"), d1, Coefficient(0.8), Nombre(1), true);
  m.modifierSeuil(d1, 2, Montant(90), true);
  m.modifierTauxNonConventionnes(d1, Coefficient(0.5), true);
  m.ajouterCodeRegroupement(d1, Code("ZZZ"), Texte("Essai"), true);
  m.modifierCodeRegroupement(aafa, a1, d2, Code("ZZZ"), true);
  m.annulerModificationsPrixUnitaire(aafa, a1, p0);
  m.annulerModificationsMajorationDOM(aafa, a1, p0, 3);
  m.annulerModificationsCoefficientAssociationNonPrevue(Code("1"));
  m.annulerModificationsValeurModificateur(Code("F"));
  m.annulerModificationsSeuilExoTM(1);
  m.annulerModificationsValeurNonConventionnes();
  m.annulerNouveauxCodesRegroupement();
  NiveauActe* acte = nullptr;
  m.chercherActe(aafa, &acte);
  m.libererAcces();
  if (r.compteurEcriture != 0 || r.compteurLecture != 0) abort();
  r.sauvegarderModifications();
}

}  // namespace application_fuzz

#ifndef APPLICATION_FUZZ_SANS_POINT_ENTREE
namespace {

std::string lireSource(const std::string& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::ostringstream o;
  o << f.rdbuf();
  return o.str();
}

const std::string& norme() {
  static const std::string octets = [] {
    const std::string d = THELVANE_VOD_NORME "/";
    const vodbin::Octets o = vodbin::construire(lireSource(d + "table_v2.txt"), {},
                                                [&](const std::string& nom) { return lireSource(d + nom); });
    return std::string(o.begin(), o.end());
  }();
  return octets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  application_fuzz::exercer(data, size, norme());
  return 0;
}
#endif
