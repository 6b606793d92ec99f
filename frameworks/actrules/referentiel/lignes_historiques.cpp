/*
 * Reads, writes and traces the dated rows of tables 4, 23, 25, 26 and 27. LigneDatee holds the
 * period they share and decides whether a date falls within it; each row class handles the period
 * first through the base helpers, then its own fields. As the period leads the row in the file,
 * these helpers must be called before any other field is read or written. Values are checked while
 * reading, and the first failure ends the row.
 */
#include "lignes_historiques.h"

#include "statuts_referentiel.h"
#include "trace.h"

using vod::MODULE_CHARGEMENT;

// Both ends of the period are included, and an end date not filled in leaves it open. A period
// from 1 January to 31 March covers 31 March but not 1 April; without an end it covers both.
bool LigneDatee::enVigueur(const Date& date) const {
  if (date < dateDebut) return false;
  return !dateFin.estRenseigne() || !(dateFin < date);
}

// Returns true on failure, like the LectureLigne calls, so that it can open the || chain of a
// lireLigne. The caller may give its own message for the start date; the one for the end date is
// fixed.
bool LigneDatee::lirePeriode(LectureLigne& r, const char* messageDebut) {
  return r.dateValide(dateDebut, messageDebut) ||
         r.dateFin(dateFin, "ERREUR : date de fin invalide");
}

// Keeps the order of lirePeriode, start then end, and likewise returns true on failure.
bool LigneDatee::ecrirePeriode(EcritureLigne& w) const { return w.date(dateDebut) || w.date(dateFin); }

void LigneDatee::dumpPeriode(unsigned short m) const {
  dump_ligne::date(m, "Date de debut", dateDebut);
  dump_ligne::date(m, "Date de fin", dateFin);
}

// ---- table 23 ----

uint16_t HistoriqueAgeModificateur::lireLigne(Lecteur* l) {
  LectureLigne r(l, "HistoriqueAgeModificateur");
  // Each age is a number preceded by its unit of time, so neither bound means anything without its
  // unit: 18 may count years or months.
  if (lirePeriode(r) ||
      r.codeRequis(uniteAgeMinimum, "ERREUR : Code unite de temps age min incorrect") ||
      r.court(ageMinimum, "age minimum") ||
      r.codeRequis(uniteAgeMaximum, "ERREUR : Code unite de temps age max incorrect") ||
      r.court(ageMaximum, "age maximum"))
    return r.echec();
  return r.succes();
}

uint16_t HistoriqueAgeModificateur::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "HistoriqueAgeModificateur");
  if (ecrirePeriode(w) || w.caractere(uniteAgeMinimum) || w.court(ageMinimum) ||
      w.caractere(uniteAgeMaximum) || w.court(ageMaximum))
    return w.echec();
  return w.succes();
}

void HistoriqueAgeModificateur::dump(unsigned short m) {
  dumpPeriode(m);
  dump_ligne::caractere(m, "Unite de temps de l'age minimim", uniteAgeMinimum);
  dump_ligne::nombre(m, "Age minimim", ageMinimum);
  dump_ligne::caractere(m, "Unite de temps de l'age maximum", uniteAgeMaximum);
  dump_ligne::nombre(m, "Age maximum", ageMaximum);
}

// ---- table 25 ----

uint16_t HistoriqueCoherenceModificateur::lireLigne(Lecteur* l) {
  LectureLigne r(l, "HistoriqueCoherenceModificateur");
  // The two flags stay characters in memory and are checked as booleans only here; ecrireLigne
  // writes them back as plain characters.
  if (lirePeriode(r) ||
      r.booleen(topControleCoherence, "ERREUR : Booleen Top controle coherence incorrect") ||
      r.booleen(topPresenceMultiple, "ERREUR : Booleen Top presence multiple incorrect"))
    return r.echec();
  return r.succes();
}

uint16_t HistoriqueCoherenceModificateur::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "HistoriqueCoherenceModificateur");
  if (ecrirePeriode(w) || w.caractere(topControleCoherence) || w.caractere(topPresenceMultiple))
    return w.echec();
  return w.succes();
}

void HistoriqueCoherenceModificateur::dump(unsigned short m) {
  dumpPeriode(m);
  dump_ligne::caractere(m, "Top controle coherence", topControleCoherence);
  dump_ligne::caractere(m, "Top presence multiple", topPresenceMultiple);
}

// ---- table 26 ----

uint16_t HistoriqueValeurModificateur::lireLigne(Lecteur* l) {
  LectureLigne r(l, "HistoriqueValeurModificateur");
  if (lirePeriode(r) || r.reel(forfait, "forfait")) return r.echec();
  // Zero is accepted, a negative amount is not. The test comes before the coefficient is read, so
  // a row refused here leaves that field as it was.
  if (forfait < 0) {
    Trace::ecrire(MODULE_CHARGEMENT,
                  "ERREUR : le forfait modificateur doit etre superieur ou egal a zero");
    Trace::ecrire(MODULE_CHARGEMENT, "Forfait = %f", forfait);
    // The messages are already traced, value included, so controle gets an empty text: the call is
    // there to put a failed check on r before echec(), as in the other refusals.
    r.controle(false, "");
    return r.echec();
  }
  if (r.reel(coefficient, "coefficient") ||
      r.controle(Lecteur::controlerCoefficient(coefficient), "ERREUR : coefficient invalide"))
    return r.echec();
  // A second limit on top of controlerCoefficient: a modifier may leave a price unchanged or raise
  // it, so 1 passes and 0.95 is refused.
  if (coefficient < 1) {
    Trace::ecrire(MODULE_CHARGEMENT,
                  "ERREUR : le coefficient modificateur doit etre superieur ou egal a 1");
    Trace::ecrire(MODULE_CHARGEMENT, "Coefficient = %f", coefficient);
    r.controle(false, "");
    return r.echec();
  }
  return r.succes();
}

uint16_t HistoriqueValeurModificateur::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "HistoriqueValeurModificateur");
  if (ecrirePeriode(w) || w.reel(forfait) || w.reel(coefficient)) return w.echec();
  return w.succes();
}

void HistoriqueValeurModificateur::dump(unsigned short m) {
  dumpPeriode(m);
  dump_ligne::reel(m, "Forfait", forfait);
  dump_ligne::reel(m, "Coefficient", coefficient);
}

// ---- table 27 ----

uint16_t HistoriqueModificateurOC::lireLigne(Lecteur* l) {
  LectureLigne r(l, "HistoriqueModificateurOC");
  // The only row here that passes its own message for a bad start date.
  if (lirePeriode(r, "ERREUR : date de debut invalide") ||
      r.codeRequis(codeModificateurOC, "ERREUR : code modificateur OC invalide"))
    return r.echec();
  return r.succes();
}

uint16_t HistoriqueModificateurOC::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "HistoriqueModificateurOC");
  if (ecrirePeriode(w) || w.caractere(codeModificateurOC)) return w.echec();
  return w.succes();
}

void HistoriqueModificateurOC::dump(unsigned short m) {
  dumpPeriode(m);
  dump_ligne::caractere(m, "Code modificateur OC", codeModificateurOC);
}

// ---- table 4 ----

uint16_t HistoriqueRegleTarifaire::lireLigne(Lecteur* l) {
  LectureLigne r(l, "HistoriqueRegleTarifaire");
  // Unlike table 26, no minimum of 1 is set: controlerCoefficient alone decides which coefficients
  // pass.
  if (lirePeriode(r) || r.reel(coefficient, "coefficient") ||
      r.controle(Lecteur::controlerCoefficient(coefficient), "ERREUR : coefficient invalide"))
    return r.echec();
  return r.succes();
}

uint16_t HistoriqueRegleTarifaire::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "HistoriqueRegleTarifaire");
  if (ecrirePeriode(w) || w.reel(coefficient)) return w.echec();
  return w.succes();
}

void HistoriqueRegleTarifaire::dump(unsigned short m) {
  dumpPeriode(m);
  dump_ligne::reel(m, "Coefficient", coefficient);
}
