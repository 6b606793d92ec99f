// libFuzzer harness of the read view: the input is table_v2.vod, its CRC put right before it is
// written (so that changed rows, runs and positions reach the queries instead of stopping at the
// CRC), loaded without modifications file; a load that succeeds then runs every query of the
// read view over every act of the index (a few at most), its activities and phases, at several
// dates, and over every position and list number just past each table's end. Nothing may read
// outside a table, leak, or take the read counter without giving it back. The unit tests drive
// the same function over the test norm and damaged copies of it (fuzz_lecture_test.cpp).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "banc_fuzz_vod.h"
#include "codage_vod.h"
#include "lecture_donnees.h"
#include "lignes_acces.h"
#include "lignes_calendrier.h"
#include "lignes_modificateurs.h"
#include "lignes_regles.h"
#include "niveau_acte.h"
#include "referentiel.h"
#include "statuts_referentiel.h"

namespace lecture_fuzz {

// A folder of the process's own, removed with its content when the process ends.
inline const std::string& dossier() {
  // Built on the first call and kept until the process exits, so all inputs share one folder and
  // reuse the same file name in it. Two threads of one process must therefore not run exercer at
  // the same time. An empty path means there is no folder to work in, and exercer then returns
  // without doing anything.
  static const banc_fuzz_vod::Dossier d("vodlecture");
  return d.chemin();
}

// Nothing looks at what the queries answer: the output variables are scratch, reused from call to
// call, and a refused query is as good as an answered one. What counts is that each call runs on
// the damaged rows. The caller must hold the read lock and pass the node a that chercherActe gave
// for this same acte.
inline void requetesActe(LectureDonnees& l, const Code& acte, NiveauActe& a, const Date& d) {
  ListeCodes c;
  Code code;
  Texte t;
  Date date;
  Booleen b;
  unsigned long n = 0;
  Periode p;
  Montant m;
  Coefficient k;
  l.rechercherActivites(acte, c);
  l.rechercherNaturesAssurance(acte, c);
  l.rechercherCodeStructure(acte, code);
  l.rechercherLibelleCourt(acte, t);
  l.rechercherLibelleLong(acte, t);
  l.rechercherConditionsGenerales(acte, t);
  l.rechercherNotesActe(acte, t);
  l.rechercherTypeActe(acte, code);
  l.rechercherSexeCompatible(acte, code);
  l.rechercherFraisDeplacement(acte, code);
  l.rechercherCodeMenu(acte, n);
  l.rechercherDateCreation(acte, date);
  l.rechercherDateFin(acte, date);
  l.rechercherActesIncompatibles(acte, d, c);
  l.rechercherProcedures(acte, d, c);
  l.rechercherCodesExonerationTM(acte, d, c);
  l.rechercherActesForfaitCMU(acte, d, c);
  l.rechercherAdmissionRemboursement(acte, d, code);
  l.rechercherEntentePrealable(acte, d, b);
  // Activity 1 and phase 0 are fixed here, so this query also runs for an act whose node has no
  // such activity or phase.
  l.rechercherDateModificationPrixUnitaire(acte, Code("1"), Code("0"), d, date);
  // The walk follows the loaded tree of the act and not the list c, which the queries above and
  // below keep reusing as an output.
  for (const NiveauActivite& activite : a.activites) {
    const Code ac(activite.codeActivite);
    l.rechercherPhasesDeTraitement(acte, ac, c);
    l.rechercherAgrementsRadio(acte, ac, c);
    l.rechercherRMO(acte, ac, c);
    l.rechercherCodesExtensionDocumentaire(acte, ac, c);
    l.rechercherCategorieMedicale(acte, ac, d, code);
    l.rechercherCodeRegroupement(acte, ac, d, code);
    l.rechercherClassesSpecialitesExecutant(acte, ac, d, c);
    l.rechercherModificateursApplicables(acte, ac, d, c);
    l.rechercherActesCompatibles(acte, ac, d, c);
    // The act is paired with itself, which gives a second act that is certain to be in the index.
    l.rechercherRegleAssociation(acte, ac, acte, code, d);
    for (const NiveauPhase& phase : activite.phases) {
      const Code ph(phase.codePhase);
      l.rechercherNombreDents(acte, ac, ph, code);
      l.rechercherAgeMinimal(acte, ac, ph, p);
      l.rechercherAgeMaximal(acte, ac, ph, p);
      l.rechercherDentsIncompatibles(acte, ac, ph, c);
      for (long g = 0; g <= 3; ++g) l.rechercherPrixUnitaire(acte, ac, ph, Nombre(g), d, m);
      l.rechercherSupplementCharges(acte, ac, ph, d, m);
      for (unsigned short pos = 0; pos <= 5; ++pos) l.rechercherMajorationDOM(acte, ac, ph, pos, d, k);
    }
  }
}

// Takes r beside l because the row counts and some of the keys are read straight from the tables,
// to aim the queries at what this input really holds. The two must go together: l has to be built
// on r, or the bounds would belong to another set of tables.
inline void requetesTables(LectureDonnees& l, Referentiel& r, const Date& d) {
  ListeCodes c;
  Code code, code2, code3;
  Texte t, t2;
  Date date;
  Booleen b;
  Nombre n1, n2;
  Periode p;
  Montant m;
  Coefficient k;
  unsigned short u1 = 0, u2 = 0;
  unsigned long ul = 0;
  TypeListe<Date> jours;
  TypeListe<Texte> textes, textes2;
  TypeListe<Nombre> nombres;
  // Every modifier, association, rule and indicator the tables hold, and one past them.
  std::vector<Code> courts = {Code(), Code("Z"), Code(" ")};
  // A table that is absent is skipped, and at most 16 rows of each are read. The row's real type
  // decides what is taken: a null row, or one of neither type, fails both casts and adds no code.
  for (unsigned short id : {1, 3, 22, 54, 56}) {
    const Table* tab = r.table(id);
    for (uint64_t i = 0; tab != nullptr && i < tab->nombreLignes() && i < 16; ++i) {
      LigneTable* ligne = tab->ligne(i);
      if (auto* x = dynamic_cast<Modificateur*>(ligne)) courts.emplace_back(x->codeModificateur);
      if (auto* x = dynamic_cast<PrioriteIndicateurForcage*>(ligne)) courts.emplace_back(x->indicateurForcage);
    }
  }
  // With the ten digits, courts holds at most 3 + 5 * 16 + 10 = 93 codes when each row gives one.
  for (char ch = '0'; ch <= '9'; ++ch) courts.emplace_back(ch);
  for (const Code& x : courts) {
    for (long g = 0; g <= 3; ++g) {
      l.rechercherExistenceModificateur(x, d, Nombre(g));
      l.rechercherForfaitModificateur(x, d, Nombre(g), m);
      l.rechercherTauxModificateur(x, d, Nombre(g), k);
      l.rechercherCoefficientAssociationNonPrevue(x, d, Nombre(g), k);
      l.rechercherExistenceAssociationNP(x, d, Nombre(g));
      l.rechercherCoefficientRegle(x, d, Nombre(g), k);
      l.rechercherDateModificationModificateur(x, d, Nombre(g), date);
      l.rechercherDateModificationCoefficientAssociationNP(x, d, Nombre(g), date);
    }
    l.rechercherAgeMinimumModificateur(x, d, p);
    l.rechercherAgeMaximumModificateur(x, d, p);
    l.rechercherTopControleCoherence(x, d, b);
    l.rechercherTopPresenceMultiple(x, d, b);
    l.rechercherModificateurOC(x, d, code);
    l.rechercherModificateursCompatibles(x, d, c);
    l.rechercherPrioriteIndicateurForcage(x, n1);
    // Every ordered pair is tried, x with itself included, so the cost grows with the square of
    // the list: 93 codes make 8649 calls for one date. Raising the cap of 16 rows above slows each
    // input accordingly.
    for (const Code& y : courts) l.rechercherValeurCombinaisonIndicateurs(x, y, code);
  }
  for (long g = 0; g <= 3; ++g) {
    l.rechercherModificateurs(d, c, Nombre(g));
    l.rechercherCodesAssociationsNonPrevues(d, Nombre(g), c);
    // One number varies while the other stays at 1, then the reverse; the pair 1, 1 is asked
    // twice.
    l.rechercherUneGrilleTarifaire(Nombre(g), Nombre(1), d, n1, t, t2);
    l.rechercherUneGrilleTarifaire(Nombre(1), Nombre(g), d, n1, t, t2);
  }
  l.rechercherNombreModificateursTarifants(d, n1);
  l.rechercherNombreModificateursTransmissibles(d, n1);
  l.rechercherNombreActeAssociation(d, n1);
  l.rechercherGrillesTarifaires(nombres, textes, textes2);
  for (unsigned short pos = 0; pos <= 5; ++pos) {
    l.rechercherSeuilExoTM(pos, d, m);
    l.rechercherDateModificationSeuilExoTM(pos, d, date);
  }
  l.rechercherForfaitNonConventionnes(d, m);
  l.rechercherTauxNonConventionnes(d, k);
  l.rechercherDateModificationNonConventionnes(d, date);
  // Reference lists: keywords and menus, every row's key.
  l.rechercherMotsCles(textes);
  // The loop reads textes while it runs, so the synonyms go to textes2; writing them to textes
  // would change the list and its bound under the loop. The canonical form is likewise made on a
  // separate Texte.
  for (uint16_t i = 0; i < textes.lireNombreElements() && i < 8; ++i) {
    Texte canonique(textes[i]);
    canonique.transformerFormeCanonique(true);
    l.rechercherSynonymes(canonique, textes2);
    l.rechercherActesIndexes(canonique, ~0ull, c);
  }
  // The last value is the largest that fits in 32 bits.
  for (unsigned long menu : {0ul, 1ul, 11ul, 111ul, 4294967295ul}) {
    l.rechercherMenuPere(menu, ul);
    l.rechercherTitreMenu(menu, t);
    l.rechercherNotesMenu(menu, t);
  }
  for (const char* caisse : {"0", "971", "974", "ZZZZ"}) l.rechercherJoursFeriesCaisse(Code(caisse), d, jours);
  l.rechercherJoursFeriesNationaux(d, jours);
  for (const char* s : {"01", "1A", "09", "1B", "22", "00", "123"}) {
    l.rechercherRegroupementSpecialites(Code(s), d, code);
    l.rechercherSpecialitesDansClasse(Code(s), d, c);
    for (const char* nature : {"ACO", "ADE", "ATM", "ZZZZ"}) l.rechercherDateObligationCodage(Code(nature), Code(s), date);
  }
  // Positions and numbers up to just past each table.
  auto lignes = [&](unsigned short id) {
    // Gives the row count capped at 16, and 16 for an absent table, so the queries still run when
    // there is nothing to find. The loops below include the bound: 3 rows give positions 0 to 3,
    // and 3 is the first one outside. From 16 rows on, they stop at 16.
    const Table* tab = r.table(id);
    return static_cast<unsigned short>(tab != nullptr && tab->nombreLignes() < 16 ? tab->nombreLignes() : 16);
  };
  for (unsigned short sg = 0; sg <= lignes(49); ++sg) {
    l.rechercherDescriptifSuperGroupe(sg, n1, t, code, u1);
    for (unsigned short f = 0; f <= 4; ++f) l.rechercherDescriptifFils(sg, f, u1, u2, n1, n2);
  }
  for (unsigned short g = 0; g <= lignes(50); ++g) {
    l.rechercherDescriptifGroupe(g, n1, u1);
    for (unsigned short f = 0; f <= 4; ++f) l.rechercherDescriptifChamp(g, f, code, code2, n1, n2, c);
  }
  l.rechercherNombreSuperGroupes(u1);
  l.rechercherNombreGroupes(u1);
  // Goes one further than the loops above, so that the end is passed whether numbering starts at 0
  // or at 1: with 3 rows, i runs from 0 to 4.
  for (unsigned short i = 0; i <= lignes(19) + 1u; ++i) l.rechercherValeursConcept(i, d, c);
  for (unsigned short i = 0; i <= lignes(32) + 1u; ++i)
    for (const char* v : {"0", "1", "ADC", "DEN", "ZZ", ""}) l.rechercherLibelleCode(i, Code(v), t);
  // The last code has ten characters where the rule codes before it have nine, to try a longer
  // key.
  for (const char* regle : {"ASSO00001", "MODIF0001", "TARIF0001", "ZZZZ", "ASSO000011"}) {
    l.rechercherInformationsRegle(Code(regle), t, t2, code, code2, code3);
    l.rechercherReferenceCdC(Code(regle), code);
    l.rechercherReglesNonVerifiables(Code(regle), c);
  }
  for (const char* service : {"COHERENCE", "DEPASSEMENT", "", "ZZ"}) l.rechercherReglesEntrainantDebrayage(Texte(service), c);
  l.rechercherCodesRegroupement(d, c);
  for (const char* g : {"ADC", "ATM", "ZZ1", "ZZZZ"}) {
    l.rechercherExistenceCodeRegroupement(Code(g), d);
    l.rechercherDateCreationCodeRegroupement(Code(g), date);
  }
  Booleen cmu;
  l.rechercherForfaitCMU(Code("CMU"), cmu);
  l.rechercherExistenceNaturePrestation(Code("ACO"));
}

// Runs one input from file to queries. Everything is rebuilt for each input except the folder, so
// an input gives the same result alone or after others, as long as the file is removed at the end.
inline void exercer(const uint8_t* data, size_t size) {
  const std::string& d = dossier();
  if (d.empty()) return;
  const std::string octets = banc_fuzz_vod::avecCRC(data, size);
  const std::string chemin = d + "/table_v2.vod";
  if (std::FILE* f = std::fopen(chemin.c_str(), "wb")) {
    if (!octets.empty()) std::fwrite(octets.data(), 1, octets.size(), f);
    std::fclose(f);
  }
  {
    // The inner block ends the life of l and then of r before the file is removed. l is declared
    // after r because it keeps a pointer to it and must be destroyed first.
    Referentiel r;
    if (r.chargerReferentiel(d.c_str(), (d + "/absent").c_str(), "0304", "1000") == vod::VOD_OK) {
      LectureDonnees l(&r);
      if (l.verrouillerLecture() == vod::VOD_OK) {
        // Switched on before the first query and read back after the last one, while the lock is
        // still held.
        l.activerVerificationModification(true);
        const Date dates[] = {Date(2009, 12, 31), Date(2015, 7, 1), Date(2020, 1, 1), Date()};
        ListeCodes actes;
        l.rechercherCodesActes(actes, "");
        for (uint16_t i = 0; i < actes.lireNombreElements() && i < 6; ++i) {
          NiveauActe* a = nullptr;
          // The node is used only after VOD_OK; otherwise a may still be null. Skipping to the
          // next act keeps the path to libererAcces, which a return from here would miss.
          if (l.chercherActe(actes[i], &a) != vod::VOD_OK) continue;
          for (const Date& date : dates) requetesActe(l, actes[i], *a, date);
        }
        // The table queries do not depend on an act, so they stay outside the loop over acts and
        // run for two of the four dates only.
        for (const Date& date : {dates[1], dates[2]}) requetesTables(l, r, date);
        Nombre compteur;
        l.lireVerificationModification(compteur);
        l.libererAcces();
        // r is new for each input, so after the one release the counter must be back at 0; any
        // other value means some query took it and kept it. abort, unlike assert, also works in a
        // build with NDEBUG. It runs no destructors, so the file that caused the stop stays in the
        // folder.
        if (r.compteurLecture != 0) std::abort();  // the lock not given back
      }
    }
  }
  // Reached whether or not the load succeeded, so that a later input whose file cannot be written
  // does not load this one.
  unlink(chemin.c_str());
}

}  // namespace lecture_fuzz

#ifndef LECTURE_FUZZ_SANS_POINT_ENTREE
// Entry point called by libFuzzer for each input. Failures show as a crash or a sanitizer report,
// never through the return value. The macro lets a test include this file and call exercer itself
// without defining the entry point.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lecture_fuzz::exercer(data, size);
  return 0;
}
#endif
