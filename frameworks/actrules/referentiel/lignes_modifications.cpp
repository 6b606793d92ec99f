/*
 * Reads, writes and traces rows that carry new tariff data, such as a price, a coefficient, a
 * threshold or a grouping code, with the single date on which it takes effect. A row may name its
 * target by codes or by a position. Reading refuses malformed codes and invalid dates but takes
 * amounts and positions as they come; a position becomes an index only through indiceParmiQuatre,
 * which checks its range. Some rows can also be built in memory by a constructor, which makes none
 * of these checks.
 */
#include "lignes_modifications.h"

#include <algorithm>

#include "statuts_referentiel.h"
#include "trace.h"

namespace {

// A code read as it stands, then checked: blank, or capitals and digits followed by blanks.
template <std::size_t N>
bool codeOptionnel(LectureLigne& r, Fixe<N>& champ, const char* label, const char* refus) {
  // Yields true on failure, like the reader calls it is chained with. The || makes sure the field
  // is examined only after a successful read, and N comes from the field's own type, so 13
  // characters are checked for an act code and 3 for a grouping code.
  return r.fixeTexte(champ, label) || r.controle(Lecteur::controlerCode(champ.c.data(), N), refus);
}

// Overload for a one-character code, handled as an array of length 1, so that the chains below can
// mix both kinds.
bool codeOptionnel(LectureLigne& r, char& champ, const char* label, const char* refus) {
  return r.caractere(champ, label) || r.controle(Lecteur::controlerCode(&champ, 1), refus);
}

// controle receives the condition that must hold and yields true when it does not, so an invalid
// date stops a chain just as a failed read does.
bool lireDateEffet(LectureLigne& r, Date& champ) {
  return r.date(champ, "date d'effet") || r.controle(champ.estValide(), "ERREUR : date d'effet invalide");
}

// A position 1 to 4 of one of four values; a position from the file is trusted no further.
uint16_t indiceParmiQuatre(uint16_t position, const char* classe, std::size_t& indice) {
  // Positions count from 1 and indexes from 0: 1 gives 0 and 4 gives 3. Zero has to be refused
  // before the subtraction, since 0 - 1u would wrap to a huge index.
  if (position >= 1 && position <= 4) {
    indice = position - 1u;
    return vod::VOD_OK;
  }
  // `indice` is left as the caller had it, so it means something only when the status is VOD_OK.
  Trace::ecrire(vod::MODULE_LECTURE, "ERREUR : %s : position %u hors de 1 a 4", classe, position);
  return vod::VOD_ERR_TABLE;
}

}  // namespace

// ---- table 35 ----

ModificationPrixUnitaire::ModificationPrixUnitaire(const char* acte, char activite, char phase, uint16_t grille,
                                                   const Date& effet, double prix)
    : codeActivite(activite), codePhase(phase), codeGrille(grille), dateEffet(effet), prixUnitaire(prix) {
  // Copies exactly 13 characters without looking for a terminator, so `acte` must not be null and
  // must hold at least 13, padded if the code is shorter.
  std::copy(acte, acte + 13, codeActe.c.begin());
}

uint16_t ModificationPrixUnitaire::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ModificationPrixUnitaire");
  // The three codes may be blank, but the date must be valid. It is checked as soon as it is read,
  // so a refused date leaves the price unread.
  if (codeOptionnel(r, codeActe, "code de l'acte", "ERREUR : code de l'acte incorrect") ||
      codeOptionnel(r, codeActivite, "code activite", "ERREUR : code activite incorrect") ||
      codeOptionnel(r, codePhase, "code phase de traitement", "ERREUR : code phase de traitement incorrect") ||
      r.court(codeGrille, "ERREUR : Grille") || lireDateEffet(r, dateEffet) ||
      r.reel(prixUnitaire, "prix unitaire"))
    return r.echec();
  return r.succes();
}

// The checks are not repeated on writing: a row built with a malformed code is written as it
// stands, and lireLigne would then refuse it.
uint16_t ModificationPrixUnitaire::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ModificationPrixUnitaire");
  if (w.fixe(codeActe.c.data(), 13) || w.caractere(codeActivite) || w.caractere(codePhase) ||
      w.court(codeGrille) || w.date(dateEffet) || w.reel(prixUnitaire))
    return w.echec();
  return w.succes();
}

void ModificationPrixUnitaire::dump(unsigned short m) {
  // The length is passed with the characters, so the code is not handled as a terminated string.
  dump_ligne::fixe(m, "Code acte", codeActe.c.data(), 13);
  dump_ligne::caractere(m, "Code activite", codeActivite);
  dump_ligne::caractere(m, "Code phase", codePhase);
  dump_ligne::nombre(m, "Code grille", codeGrille);
  dump_ligne::date(m, "Date d'effet", dateEffet);
  dump_ligne::reel(m, "Prix unitaire", prixUnitaire);
  Trace::ecrire(m, "%s", "");
}

// ---- table 36 ----

ModificationSupplementCharge::ModificationSupplementCharge(const char* acte, char activite, char phase,
                                                           const Date& effet, double supplement)
    : codeActivite(activite), codePhase(phase), dateEffet(effet), nouveauSupplement(supplement) {
  // Needs 13 readable characters, as in table 35.
  std::copy(acte, acte + 13, codeActe.c.begin());
}

uint16_t ModificationSupplementCharge::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ModificationSupplementCharge");
  // No grid stands between the phase and the date: this is the difference in layout from table 35,
  // so the two chains are not interchangeable.
  if (codeOptionnel(r, codeActe, "code de l'acte", "ERREUR : code de l'acte incorrect") ||
      codeOptionnel(r, codeActivite, "code activite", "ERREUR : code activite incorrect") ||
      codeOptionnel(r, codePhase, "code phase de traitement", "ERREUR : code phase de traitement incorrect") ||
      lireDateEffet(r, dateEffet) || r.reel(nouveauSupplement, "nouveau supplement"))
    return r.echec();
  return r.succes();
}

uint16_t ModificationSupplementCharge::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ModificationSupplementCharge");
  // The supplement goes last, after the date, as lireLigne expects it.
  if (w.fixe(codeActe.c.data(), 13) || w.caractere(codeActivite) || w.caractere(codePhase) ||
      w.date(dateEffet) || w.reel(nouveauSupplement))
    return w.echec();
  return w.succes();
}

void ModificationSupplementCharge::dump(unsigned short m) {
  dump_ligne::fixe(m, "Code acte", codeActe.c.data(), 13);
  dump_ligne::caractere(m, "Code activite", codeActivite);
  dump_ligne::caractere(m, "Code phase", codePhase);
  dump_ligne::date(m, "Date d'effet", dateEffet);
  dump_ligne::reel(m, "Nouveau supplement", nouveauSupplement);
  Trace::ecrire(m, "%s", "");
}

// ---- table 37 ----

ModificationMajorationDOM::ModificationMajorationDOM(const char* acte, char activite, char phase, uint16_t position,
                                                     const Date& effet, double majoration)
    : codeActivite(activite), codePhase(phase), positionDOM(position), dateEffet(effet),
      nouvelleMajoration(majoration) {
  // `position` is stored as given, even outside 1 to 4; its range is tested when indiceMajoration
  // is called.
  std::copy(acte, acte + 13, codeActe.c.begin());
}

uint16_t ModificationMajorationDOM::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ModificationMajorationDOM");
  // The position sits where table 35 has its grid, and both are 16-bit numbers: the bytes alone do
  // not tell the two kinds of row apart.
  if (codeOptionnel(r, codeActe, "code de l'acte", "ERREUR : code de l'acte incorrect") ||
      codeOptionnel(r, codeActivite, "code activite", "ERREUR : code activite incorrect") ||
      codeOptionnel(r, codePhase, "code phase de traitement", "ERREUR : code phase de traitement incorrect") ||
      r.court(positionDOM, "position DOM") || lireDateEffet(r, dateEffet) ||
      r.reel(nouvelleMajoration, "nouvelle majoration"))
    return r.echec();
  return r.succes();
}

uint16_t ModificationMajorationDOM::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ModificationMajorationDOM");
  // The position is written as it was read, counted from 1, and not as the index derived from it.
  if (w.fixe(codeActe.c.data(), 13) || w.caractere(codeActivite) || w.caractere(codePhase) ||
      w.court(positionDOM) || w.date(dateEffet) || w.reel(nouvelleMajoration))
    return w.echec();
  return w.succes();
}

void ModificationMajorationDOM::dump(unsigned short m) {
  dump_ligne::fixe(m, "Code acte", codeActe.c.data(), 13);
  dump_ligne::caractere(m, "Code activite", codeActivite);
  dump_ligne::caractere(m, "Code phase", codePhase);
  dump_ligne::nombre(m, "Position DOM", positionDOM);
  dump_ligne::date(m, "Date d'effet", dateEffet);
  dump_ligne::reel(m, "Nouvelle majoration", nouvelleMajoration);
  Trace::ecrire(m, "%s", "");
}

// Use this rather than subtracting 1 from positionDOM, which reading does not bound: position 3
// gives index 2, while 7 gives VOD_ERR_TABLE and a trace line naming the class.
uint16_t ModificationMajorationDOM::indiceMajoration(std::size_t& indice) const {
  return indiceParmiQuatre(positionDOM, "ModificationMajorationDOM", indice);
}

// ---- table 38 ----

uint16_t ModificationRegleAssociationNonPrevue::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ModificationRegleAssociationNonPrevue");
  // The row names no act: besides the date, its keys are the association code, which may be blank,
  // and the grid.
  if (codeOptionnel(r, codeAssociation, "code Association", "ERREUR : code association non valide") ||
      r.court(codeGrille, "ERREUR : Grille") || lireDateEffet(r, dateEffet) ||
      r.reel(nouveauCoefficient, "nouveau coefficient"))
    return r.echec();
  return r.succes();
}

uint16_t ModificationRegleAssociationNonPrevue::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ModificationRegleAssociationNonPrevue");
  // The code is one character and the grid a 16-bit number, so exchanging them here would shift
  // what lireLigne reads.
  if (w.caractere(codeAssociation) || w.court(codeGrille) || w.date(dateEffet) || w.reel(nouveauCoefficient))
    return w.echec();
  return w.succes();
}

void ModificationRegleAssociationNonPrevue::dump(unsigned short m) {
  dump_ligne::caractere(m, "Code association", codeAssociation);
  dump_ligne::nombre(m, "Code grille", codeGrille);
  dump_ligne::date(m, "Date d'effet", dateEffet);
  dump_ligne::reel(m, "Nouveau coefficient", nouveauCoefficient);
  Trace::ecrire(m, "%s", "");
}

// ---- table 39 ----

uint16_t ModificationSeuil::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ModificationSeuil");
  // The position gets no range check at this point: a row with position 9 still loads, and is
  // refused only when indiceSeuil is called.
  if (r.court(positionSeuil, "position seuil") || lireDateEffet(r, dateEffet) ||
      r.reel(nouveauSeuil, "nouveau seuil"))
    return r.echec();
  return r.succes();
}

uint16_t ModificationSeuil::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ModificationSeuil");
  if (w.court(positionSeuil) || w.date(dateEffet) || w.reel(nouveauSeuil)) return w.echec();
  return w.succes();
}

void ModificationSeuil::dump(unsigned short m) {
  dump_ligne::nombre(m, "Position seuil", positionSeuil);
  dump_ligne::date(m, "Date d'effet", dateEffet);
  dump_ligne::reel(m, "Nouveau seuil", nouveauSeuil);
  Trace::ecrire(m, "%s", "");
}

// Same rule of 1 to 4 as for table 37; the class name passed is what tells the two apart in the
// trace.
uint16_t ModificationSeuil::indiceSeuil(std::size_t& indice) const {
  return indiceParmiQuatre(positionSeuil, "ModificationSeuil", indice);
}

// ---- table 40 ----

uint16_t ModificationModificateur::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ModificationModificateur");
  // The flat amount comes before the rate. Both are reals side by side, so exchanging them in only
  // one of lireLigne and ecrireLigne would pass every check and swap the values.
  if (codeOptionnel(r, codeModificateur, "code modificateur", "ERREUR : code modificateur incorrect") ||
      r.court(codeGrille, "code Grille") || lireDateEffet(r, dateEffet) ||
      r.reel(nouveauForfait, "nouveau forfait") || r.reel(nouveauTaux, "nouveau taux"))
    return r.echec();
  return r.succes();
}

uint16_t ModificationModificateur::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ModificationModificateur");
  // Both amounts are always written: the row has no mark for one that is left unchanged.
  if (w.caractere(codeModificateur) || w.court(codeGrille) || w.date(dateEffet) || w.reel(nouveauForfait) ||
      w.reel(nouveauTaux))
    return w.echec();
  return w.succes();
}

void ModificationModificateur::dump(unsigned short m) {
  dump_ligne::caractere(m, "Code modificateur", codeModificateur);
  dump_ligne::nombre(m, "Code grille", codeGrille);
  dump_ligne::date(m, "Date d'effet", dateEffet);
  dump_ligne::reel(m, "Nouveau forfait", nouveauForfait);
  dump_ligne::reel(m, "Nouveau taux", nouveauTaux);
  Trace::ecrire(m, "%s", "");
}

// ---- table 41 ----

uint16_t ModificationNonConventionne::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ModificationNonConventionne");
  // The row has neither code nor grid, so the effect date is its only key. The date is checked
  // before either amount is read.
  if (lireDateEffet(r, dateEffet) || r.reel(nouveauForfait, "nouveau forfait") ||
      r.reel(nouveauTaux, "nouveau taux"))
    return r.echec();
  return r.succes();
}

uint16_t ModificationNonConventionne::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ModificationNonConventionne");
  // Date, flat amount, rate: the order lireLigne relies on.
  if (w.date(dateEffet) || w.reel(nouveauForfait) || w.reel(nouveauTaux)) return w.echec();
  return w.succes();
}

void ModificationNonConventionne::dump(unsigned short m) {
  dump_ligne::date(m, "Date d'effet", dateEffet);
  dump_ligne::reel(m, "Nouveau forfait", nouveauForfait);
  dump_ligne::reel(m, "Nouveau taux", nouveauTaux);
  Trace::ecrire(m, "%s", "");
}

// ---- table 42 ----

ModificationCodeRegroupement::ModificationCodeRegroupement(const char* acte, char activite, const Date& effet,
                                                           const char* code)
    : codeActivite(activite), dateEffet(effet) {
  // 13 characters are taken from `acte` and 3 from `code`, whatever their real length, so both
  // pointers must reach that far.
  std::copy(acte, acte + 13, codeActe.c.begin());
  std::copy(code, code + 3, nouveauCode.c.begin());
}

uint16_t ModificationCodeRegroupement::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ModificationCodeRegroupement");
  // There is no phase here, unlike tables 35 to 37. The new code goes through codeOptionnel, so
  // three blanks are accepted, whereas table 43 refuses them.
  if (codeOptionnel(r, codeActe, "code acte", "ERREUR : code acte invalide") ||
      codeOptionnel(r, codeActivite, "code activite", "ERREUR : code activite invalide") ||
      lireDateEffet(r, dateEffet) ||
      codeOptionnel(r, nouveauCode, "nouveau code", "ERREUR : nouveau code incorrect"))
    return r.echec();
  return r.succes();
}

uint16_t ModificationCodeRegroupement::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ModificationCodeRegroupement");
  // The new code follows the date instead of joining the other codes, and has to stay there to
  // match lireLigne.
  if (w.fixe(codeActe.c.data(), 13) || w.caractere(codeActivite) || w.date(dateEffet) ||
      w.fixe(nouveauCode.c.data(), 3))
    return w.echec();
  return w.succes();
}

void ModificationCodeRegroupement::dump(unsigned short m) {
  dump_ligne::fixe(m, "Code acte", codeActe.c.data(), 13);
  dump_ligne::caractere(m, "Code activite", codeActivite);
  dump_ligne::date(m, "Date d'effet", dateEffet);
  dump_ligne::fixe(m, "Nouveau code", nouveauCode.c.data(), 3);
  Trace::ecrire(m, "%s", "");
}

// ---- table 43 ----

ModificationNouveauCodeRegroupement::ModificationNouveauCodeRegroupement(const Date& effet, const char* code,
                                                                         const char* libelle)
    : dateEffet(effet) {
  // Copies 3 characters without checking that they are filled in, although lireLigne requires it:
  // a blank code given here could be written but not read back.
  std::copy(code, code + 3, nouveauCodeRegroupement.c.begin());
  copyNouveauLibelle(libelle);
}

uint16_t ModificationNouveauCodeRegroupement::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ModificationNouveauCodeRegroupement");
  // The code is read with fixeTexte and not codeOptionnel because it must be filled in:
  // controlerCode alone would let three blanks through, so codeRenseigne is tested as well, with
  // one message for both refusals. The test follows the read in the chain, so it sees the new
  // characters and not the field's former content.
  if (lireDateEffet(r, dateEffet) ||
      r.fixeTexte(nouveauCodeRegroupement, "nouveau code regroupement") ||
      r.controle(Lecteur::codeRenseigne(nouveauCodeRegroupement.c.data(), 3) &&
                     Lecteur::controlerCode(nouveauCodeRegroupement.c.data(), 3),
                 "ERREUR : nouveau code regroupement incorrect") ||
      r.variable(nouveauLibelle, "nouveau libelle"))
    return r.echec();
  return r.succes();
}

uint16_t ModificationNouveauCodeRegroupement::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ModificationNouveauCodeRegroupement");
  // The label is the only field of variable length; being last, it leaves the date and the code at
  // fixed places in the row.
  if (w.date(dateEffet) || w.fixe(nouveauCodeRegroupement.c.data(), 3) || w.variable(nouveauLibelle))
    return w.echec();
  return w.succes();
}

void ModificationNouveauCodeRegroupement::dump(unsigned short m) {
  dump_ligne::date(m, "Date d'effet", dateEffet);
  dump_ligne::fixe(m, "Nouveau code regroupement", nouveauCodeRegroupement.c.data(), 3);
  // Unlike the code above it, the label is passed without a length.
  dump_ligne::texte(m, "Nouveau libelle", nouveauLibelle);
  Trace::ecrire(m, "%s", "");
}
