/*
 * Reads, writes and traces one dated version of the data held for an act, an activity or a phase,
 * and replaces its lists from caller arrays. Each lireHistorique takes its fields through a
 * LectureNiveau and each ecrireHistorique sends them through an EcritureNiveau, in the same order,
 * with each list preceded by its element count. The status gathered in that helper goes through
 * finLecture or finEcriture, which trace it and hand it back. None of these methods follows or
 * changes the link to the older version, so walking a chain is left to the caller.
 */
#include "historiques_niveau.h"

#include "ecrivain.h"
#include "lecteur.h"
#include "lecture_niveau.h"
#include "statuts_referentiel.h"
#include "trace.h"

using vod::MODULE_CHARGEMENT;
using vod::MODULE_ECRITURE;

namespace {

// Replaces the whole list with n elements of the source. A null source leaves the list empty
// whatever n is. The list is cleared first, so the source must not point into that same list, and
// it must hold at least n elements.
template <class T>
void copier(std::vector<T>& liste, const T* source, unsigned short n) {
  liste.clear();
  if (source != nullptr) liste.assign(source, source + n);
}

// Closes the trace opened by Trace::debut on success and on failure alike, with an error line
// first on failure. The status comes back unchanged, so callers can return the result directly.
uint16_t finLecture(uint16_t statut, const char* classe) {
  if (statut != vod::VOD_OK)
    Trace::ecrire(MODULE_CHARGEMENT, "ERREUR : erreur de lecture des donnees dans le fichier");
  Trace::fin(MODULE_CHARGEMENT, "Code retour %s::lireHistorique : 0x%04X", classe, statut);
  return statut;
}

// Counterpart of finLecture for the writing module, with the same pass-through of the status.
uint16_t finEcriture(uint16_t statut, const char* classe) {
  if (statut != vod::VOD_OK)
    Trace::ecrire(MODULE_ECRITURE, "ERREUR : erreur d'ecriture des donnees dans le fichier");
  Trace::fin(MODULE_ECRITURE, "Code retour %s::ecrireHistorique : 0x%04X", classe, statut);
  return statut;
}

}  // namespace

// ---- element records ----

void ExonerationTM::dump(unsigned short m) const { dump_ligne::caractere(m, "Code Exo TM", code); }
// The length is given apart from the array, here and in the other fixed codes, so it has to change
// together with the width in the Fixe declaration.
void Procedure::dump(unsigned short m) const { dump_ligne::fixe(m, "Procedure", code.c.data(), 13); }
void Incompatibilite::dump(unsigned short m) const {
  dump_ligne::fixe(m, "Code acte incompatible", code.c.data(), 13);
}
void ForfaitCMU::dump(unsigned short m) const {
  dump_ligne::fixe(m, "forfait CMU", codeForfaitCMU.c.data(), 3);
  dump_ligne::date(m, "Date de debut", dateDebut);
  dump_ligne::date(m, "Date de fin", dateFin);
}
void ModificateurApplicable::dump(unsigned short m) const {
  dump_ligne::caractere(m, "Code modificateur", code);
}
void ClasseSpecialiteExecutant::dump(unsigned short m) const {
  dump_ligne::fixe(m, "Classe specialite", code.c.data(), 2);
}
void Association::dump(unsigned short m) const {
  dump_ligne::fixe(m, "Code Acte", codeActe.c.data(), 13);
  dump_ligne::caractere(m, "Regle tarifaire", regleTarifaire);
}
void GrillePU::dump(unsigned short m) const {
  dump_ligne::nombre(m, "Grille", codeGrille);
  dump_ligne::reel(m, "Prix unitaire", prixUnitaire);
}

// ---- act history ----

HistoriqueNiveauActe::HistoriqueNiveauActe(unsigned short nombreCodesExoTM,
                                           unsigned short nombreProcedures,
                                           unsigned short nombreIncompatibilites,
                                           unsigned short nombreForfaitsCMU)
    : codesExoTM(nombreCodesExoTM),
      procedures(nombreProcedures),
      incompatibilites(nombreIncompatibilites),
      forfaitsCMU(nombreForfaitsCMU) {}

// Fills this version in file order. A failure stops the reading where it happens and leaves the
// object partly filled: fields already read keep their new values, and a list already sized keeps
// default elements after the bad one. The object is therefore usable only when the status is
// VOD_OK.
uint16_t HistoriqueNiveauActe::lireHistorique(Lecteur* lecteur) {
  Trace::debut(MODULE_CHARGEMENT,
               "HistoriqueNiveauActe::lireHistorique : Lecture d'une donnee historisee dans le fichier");
  LectureNiveau r(lecteur);
  uint16_t n = 0;
  // The reader calls return true when reading must stop, so the || chains skip the remaining
  // fields after the first failure. The lambda exists so that one return can leave the nested
  // loops and still reach finLecture.
  auto lire = [&]() -> bool {
    if (r.dateValide(dateEffet, "date d'effet incorrecte") ||
        r.caractere(admissionRemboursement, true, "Code admission au remboursement incorrect") ||
        r.booleen(ententePrealable, "Code entente prealable incorrect") ||
        r.nombre(n, ExonerationTM::TAILLE, "Code Exo TM obligatoire"))
      return true;
    // Drops what the list held before and makes n default elements for the loop to fill. With n at
    // 0 the list ends up empty and the loop does not run.
    codesExoTM.assign(n, {});
    for (ExonerationTM& e : codesExoTM)
      if (r.caractere(e.code, true, "Code Exo TM incorrect")) return true;
    if (r.nombre(n, Procedure::TAILLE)) return true;
    procedures.assign(n, {});
    for (Procedure& p : procedures)
      if (r.code(p.code, true, "Code procedure incorrect")) return true;
    if (r.nombre(n, Incompatibilite::TAILLE)) return true;
    incompatibilites.assign(n, {});
    for (Incompatibilite& i : incompatibilites)
      if (r.code(i.code, true, "Code acte incompatible incorrect")) return true;
    // TAILLE is the size of one element in the file, not sizeof: 3 + 4 + 4 = 11 bytes for a
    // ForfaitCMU. It has to follow the fields read in the loop below.
    if (r.nombre(n, ForfaitCMU::TAILLE)) return true;
    forfaitsCMU.assign(n, {});
    // The end date goes through dateFin and not dateValide, because a zero date there stands for
    // an open-ended period.
    for (ForfaitCMU& f : forfaitsCMU)
      if (r.code(f.codeForfaitCMU, true, "Code forfait CMU incorrect") ||
          r.dateValide(f.dateDebut, "date debut validite forfait CMU incorrecte") ||
          r.dateFin(f.dateFin, "date fin validite forfait CMU incorrecte"))
        return true;
    return false;
  };
  // The returned bool is dropped on purpose: the outcome is in r.statut.
  lire();
  return finLecture(r.statut, "HistoriqueNiveauActe");
}

// Writes the fields in the order lireHistorique reads them, so a change to one method needs the
// same change in the other. A version with one TM code and three empty lists takes 4 + 1 + 1 + 2 +
// 1 + 2 + 2 + 2 = 15 bytes, which is TAILLE_MINIMALE.
uint16_t HistoriqueNiveauActe::ecrireHistorique(Ecrivain* ecrivain) const {
  Trace::debut(MODULE_ECRITURE, "HistoriqueNiveauActe::ecrireHistorique : Ecriture d'une donnee historisee");
  EcritureNiveau w{ecrivain};
  // The writer calls return true to go on, the opposite of the reader calls. The lists are started
  // only if the fixed fields and the first count went through.
  if (w.date(dateEffet) && w.car(admissionRemboursement) && w.car(ententePrealable) &&
      w.court(static_cast<uint16_t>(codesExoTM.size()))) {
    // From here on the results of the single calls are not tested; the status is taken from
    // w.statut at the end.
    for (const ExonerationTM& e : codesExoTM) w.car(e.code);
    // Counts take two bytes in the file, so a list must not hold more than 65535 elements.
    w.court(static_cast<uint16_t>(procedures.size()));
    for (const Procedure& p : procedures) w.fixe(p.code);
    w.court(static_cast<uint16_t>(incompatibilites.size()));
    for (const Incompatibilite& i : incompatibilites) w.fixe(i.code);
    w.court(static_cast<uint16_t>(forfaitsCMU.size()));
    for (const ForfaitCMU& f : forfaitsCMU) {
      w.fixe(f.codeForfaitCMU);
      w.date(f.dateDebut);
      w.date(f.dateFin);
    }
  }
  return finEcriture(w.statut, "HistoriqueNiveauActe");
}

// Traces this version only; older versions of the chain need their own call.
void HistoriqueNiveauActe::dump(unsigned short m) const {
  dump_ligne::date(m, "Date d'effet", dateEffet);
  dump_ligne::caractere(m, "Admission au remboursement", admissionRemboursement);
  dump_ligne::caractere(m, "Entente prealable", ententePrealable);
  // The cast matches %u, which expects an unsigned int in a variable argument list, while size()
  // returns a std::size_t.
  Trace::ecrire(m, "Nombre de codes ETM : %u", static_cast<unsigned>(codesExoTM.size()));
  for (const auto& e : codesExoTM) e.dump(m);
  Trace::ecrire(m, "Nombre de procedures : %u", static_cast<unsigned>(procedures.size()));
  for (const auto& e : procedures) e.dump(m);
  Trace::ecrire(m, "Nombre d'actes incompatibles : %u", static_cast<unsigned>(incompatibilites.size()));
  for (const auto& e : incompatibilites) e.dump(m);
  Trace::ecrire(m, "Nombre de forfait CMU compatibles : %u", static_cast<unsigned>(forfaitsCMU.size()));
  for (const auto& e : forfaitsCMU) e.dump(m);
}

// As with the other copy methods, the given elements replace the list and are not added to it.
void HistoriqueNiveauActe::copyExonerationTM(const ExonerationTM* s, unsigned short n) { copier(codesExoTM, s, n); }
void HistoriqueNiveauActe::copyProcedure(const Procedure* s, unsigned short n) { copier(procedures, s, n); }
void HistoriqueNiveauActe::copyIncompatibilite(const Incompatibilite* s, unsigned short n) {
  copier(incompatibilites, s, n);
}
void HistoriqueNiveauActe::copyForfaitsCMU(const ForfaitCMU* s, unsigned short n) { copier(forfaitsCMU, s, n); }

// ---- activity history ----

HistoriqueNiveauActivite::HistoriqueNiveauActivite(unsigned short nombreModificateurs,
                                                   unsigned short nombreClassesSpecialites,
                                                   unsigned short nombreAssociations)
    : modificateurs(nombreModificateurs),
      classesSpecialites(nombreClassesSpecialites),
      associations(nombreAssociations) {}

// Works as the act's reading does, with the same partly filled object on failure. The smallest
// record is 17 bytes: date 4, category 2, grouping code 3, an empty modifier list 2, a class list
// with one class 2 + 2, and an empty association list 2.
uint16_t HistoriqueNiveauActivite::lireHistorique(Lecteur* lecteur) {
  Trace::debut(MODULE_CHARGEMENT,
               "HistoriqueNiveauActivite::lireHistorique : Lecture d'une donnee historisee dans le fichier");
  LectureNiveau r(lecteur);
  uint16_t n = 0;
  auto lire = [&]() -> bool {
    if (r.dateValide(dateEffet, "date d'effet incorrecte") ||
        r.code(categorieMedicale, false, "Categorie medicale incorrecte") ||
        r.code(codeRegroupement, true, "Code regroupement incorrect") ||
        r.nombre(n, ModificateurApplicable::TAILLE))
      return true;
    modificateurs.assign(n, {});
    for (ModificateurApplicable& m : modificateurs)
      if (r.caractere(m.code, true, "Code modificateur incorrect")) return true;
    // This count alone is given an error text here, in line with TAILLE_MINIMALE, which includes
    // one class but no modifier and no association.
    if (r.nombre(n, ClasseSpecialiteExecutant::TAILLE, "Classe specialite executant obligatoire"))
      return true;
    classesSpecialites.assign(n, {});
    for (ClasseSpecialiteExecutant& c : classesSpecialites)
      if (r.code(c.code, true, "Classe specialite incorrecte")) return true;
    if (r.nombre(n, Association::TAILLE)) return true;
    associations.assign(n, {});
    // Code and rule are read in pairs, 13 + 1 bytes per association, and a failure on either one
    // ends the reading.
    for (Association& a : associations)
      if (r.code(a.codeActe, true, "Code association acte incorrect") ||
          r.caractere(a.regleTarifaire, true, "Code regle tarifaire incorrect"))
        return true;
    return false;
  };
  lire();
  return finLecture(r.statut, "HistoriqueNiveauActivite");
}

// Mirrors the order of lireHistorique. Two modifiers, one class and one association give 9 bytes
// of fixed fields, then 2 + 2, 2 + 2 and 2 + 14, 33 bytes in all.
uint16_t HistoriqueNiveauActivite::ecrireHistorique(Ecrivain* ecrivain) const {
  Trace::debut(MODULE_ECRITURE,
               "HistoriqueNiveauActivite::ecrireHistorique : Ecriture d'une donnee historisee");
  EcritureNiveau w{ecrivain};
  if (w.date(dateEffet) && w.fixe(categorieMedicale) && w.fixe(codeRegroupement)) {
    w.court(static_cast<uint16_t>(modificateurs.size()));
    for (const auto& m : modificateurs) w.car(m.code);
    w.court(static_cast<uint16_t>(classesSpecialites.size()));
    for (const auto& c : classesSpecialites) w.fixe(c.code);
    w.court(static_cast<uint16_t>(associations.size()));
    for (const auto& a : associations) {
      w.fixe(a.codeActe);
      w.car(a.regleTarifaire);
    }
  }
  return finEcriture(w.statut, "HistoriqueNiveauActivite");
}

// Each count is traced before its elements, so an empty list still shows as a line with 0.
void HistoriqueNiveauActivite::dump(unsigned short m) const {
  dump_ligne::date(m, "Date d'effet", dateEffet);
  dump_ligne::fixe(m, "Categorie medicale", categorieMedicale.c.data(), 2);
  dump_ligne::fixe(m, "Code regroupement", codeRegroupement.c.data(), 3);
  Trace::ecrire(m, "Nombre de modificateurs : %u", static_cast<unsigned>(modificateurs.size()));
  for (const auto& e : modificateurs) e.dump(m);
  Trace::ecrire(m, "Nombre de classes specialite : %u", static_cast<unsigned>(classesSpecialites.size()));
  for (const auto& e : classesSpecialites) e.dump(m);
  Trace::ecrire(m, "Nombre d'associations : %u", static_cast<unsigned>(associations.size()));
  for (const auto& e : associations) e.dump(m);
}

void HistoriqueNiveauActivite::copyModificateurs(const ModificateurApplicable* s, unsigned short n) {
  copier(modificateurs, s, n);
}
void HistoriqueNiveauActivite::copyClassesSpecialites(const ClasseSpecialiteExecutant* s, unsigned short n) {
  copier(classesSpecialites, s, n);
}
void HistoriqueNiveauActivite::copyAssociations(const Association* s, unsigned short n) {
  copier(associations, s, n);
}

// ---- phase history ----

uint16_t HistoriqueNiveauPhase::lireHistorique(Lecteur* lecteur) {
  Trace::debut(MODULE_CHARGEMENT,
               "HistoriqueNiveauPhase::lireHistorique : Lecture d'une donnee historisee dans le fichier");
  LectureNiveau r(lecteur);
  uint16_t n = 0;
  auto lire = [&]() -> bool {
    // The six amounts follow the date with 8 bytes each, so a record with no grid takes 4 + 48 + 2
    // = 54 bytes. The values read replace the defaults, among them the 1.0 of the four DOM
    // factors.
    if (r.dateValide(dateEffet, "date d'effet incorrecte") || r.reel(prixUnitaire) ||
        r.reel(supplementCharge) || r.reel(majorationDOM1) || r.reel(majorationDOM2) ||
        r.reel(majorationDOM3) || r.reel(majorationDOM4) || r.nombre(n, GrillePU::TAILLE))
      return true;
    grillesPU.assign(n, {});
    // A grid is its code on 2 bytes and then its price on 8, so two grids add 20 bytes to the
    // record.
    for (GrillePU& g : grillesPU)
      if (r.court(g.codeGrille) || r.reel(g.prixUnitaire)) return true;
    return false;
  };
  lire();
  return finLecture(r.statut, "HistoriqueNiveauPhase");
}

// Keeps the field order of lireHistorique. The grid count is the last term of the condition, so no
// grid is written unless the date, the six amounts and the count went through.
uint16_t HistoriqueNiveauPhase::ecrireHistorique(Ecrivain* ecrivain) const {
  Trace::debut(MODULE_ECRITURE, "HistoriqueNiveauPhase::ecrireHistorique : Ecriture d'une donnee historisee");
  EcritureNiveau w{ecrivain};
  if (w.date(dateEffet) && w.reel(prixUnitaire) && w.reel(supplementCharge) &&
      w.reel(majorationDOM1) && w.reel(majorationDOM2) && w.reel(majorationDOM3) &&
      w.reel(majorationDOM4) && w.court(static_cast<uint16_t>(grillesPU.size()))) {
    for (const GrillePU& g : grillesPU) {
      w.court(g.codeGrille);
      w.reel(g.prixUnitaire);
    }
  }
  return finEcriture(w.statut, "HistoriqueNiveauPhase");
}

// Follows the order of the record in the file, then lists the grids of this version without going
// on to older ones.
void HistoriqueNiveauPhase::dump(unsigned short m) const {
  dump_ligne::date(m, "Date d'effet", dateEffet);
  dump_ligne::reel(m, "Prix unitaire de base", prixUnitaire);
  dump_ligne::reel(m, "Supplement de charge", supplementCharge);
  dump_ligne::reel(m, "Majoration DOM1", majorationDOM1);
  dump_ligne::reel(m, "Majoration DOM2", majorationDOM2);
  dump_ligne::reel(m, "Majoration DOM3", majorationDOM3);
  dump_ligne::reel(m, "Majoration DOM4", majorationDOM4);
  Trace::ecrire(m, "Nombre de grilles : %u", static_cast<unsigned>(grillesPU.size()));
  for (const auto& g : grillesPU) g.dump(m);
}

// A null source removes the grids, which has the same effect on the list as clearGrillesPU; the
// base price and the DOM factors stay as they are.
void HistoriqueNiveauPhase::copyGrillesPU(const GrillePU* s, unsigned short n) { copier(grillesPU, s, n); }
