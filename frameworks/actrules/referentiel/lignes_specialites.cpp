/*
 * Implements the row classes of tables 5 to 9, 16, 17, 19 and 20, which form chains of blocks. A
 * speciality, a class or a concept holds the position and count of its histories; the history in
 * force at a date is looked up, and for a class or a concept it designates in turn a block of
 * specialities or values. Rows are read, written and traced field by field in file order. The
 * controls check each block against the table it points into and share one ending, refuser, while
 * the searches assume nothing and check the reach of the block again.
 */
#include "lignes_specialites.h"

#include <cstring>

#include "blocs.h"
#include "lignes_textes.h"
#include "statuts_referentiel.h"
#include "table.h"
#include "texte.h"
#include "trace.h"

using vod::MODULE_CHARGEMENT;
using vod::MODULE_LECTURE;

namespace {

// The failure of a row control: the row's own line, the message, the closing line.
template <class F>
uint16_t refuser(const char* classe, const char* message, F entete) {
  // Ends both outcomes, despite the refusal in its name: a null message closes the control with
  // VOD_OK and leaves the heading untraced. The heading is passed as a function because it is
  // needed only on failure and differs from one row class to another. It is called before refuser
  // returns, so the lambdas may capture by reference.
  if (message == nullptr) return blocs::finControle(classe, vod::VOD_OK);
  entete();
  Trace::ecrire(MODULE_CHARGEMENT, "%s", message);
  return blocs::finControle(classe, vod::VOD_ERR_LECTURE);
}

void traceDebut(const Date& d) {
  unsigned short a;
  unsigned char m, j;
  // The three variables are uninitialised until this call fills them, so it has to come before the
  // trace.
  d.lireValeur(a, m, j);
  // Prints zero-padded fields, for instance 2005/03/25. A history row has no code of its own to
  // name it, so its start date identifies it in the log.
  Trace::ecrire(MODULE_CHARGEMENT, "Date de debut : %04u/%02u/%02u", a, m, j);
}

// Shared by several controls of this file. \xE9 is the single Latin-1 byte for an accented e. A
// hexadecimal escape takes in every hexadecimal digit that follows; it ends here because p is not
// one, which matters if the text is edited.
const char* const kDepasseHistorique =
    "ERREUR : Position + nombre d'historiques d\xE9passe le nombre de lignes de la table d'historique";

}  // namespace

// ---- table 7 ----

uint16_t ClasseSpecialite::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ClasseSpecialite");
  // The || chain stops at the first reader that returns true, its sign of failure. The calls
  // follow the layout of the row, 2 + 2 + 2 = 6 bytes, so they cannot be reordered freely.
  if (r.codeRequisFixe(classeSpecialite, "ERREUR : Classe Specialite incorrect") ||
      r.court(positionPremierHistorique, "position 1er historique") ||
      r.court(nombreHistoriques, "nombre d'historiques"))
    return r.echec();
  return r.succes();
}

uint16_t ClasseSpecialite::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ClasseSpecialite");
  // Same order as in lireLigne, so that a written row reads back. The width 2 repeats that of
  // Fixe<2>.
  if (w.fixe(classeSpecialite.c.data(), 2) || w.court(positionPremierHistorique) || w.court(nombreHistoriques))
    return w.echec();
  return w.succes();
}

void ClasseSpecialite::dump(unsigned short m) {
  dump_ligne::fixe(m, "Classe de specialite", classeSpecialite.c.data(), 2);
  dump_ligne::nombre(m, "Position 1er historique", positionPremierHistorique);
  dump_ligne::nombre(m, "Nombre d'historiques", nombreHistoriques);
  Trace::ecrire(m, "%s", "");
}

uint16_t ClasseSpecialite::controlerLigne(const Table* historiques) const {
  blocs::debutControle("ClasseSpecialite");
  // The check runs while the arguments are evaluated, after debutControle, so the opening line
  // comes first in the log. The lambda then runs only if a message came back.
  return refuser("ClasseSpecialite",
                 blocs::verifier(positionPremierHistorique, nombreHistoriques, historiques,
                                 "ERREUR : Le nombre d'historiques ne doit pas etre nul", kDepasseHistorique),
                 [&] {
                   // The precision stops the output after the 2 characters of the code, without
                   // relying on a terminator.
                   Trace::ecrire(MODULE_CHARGEMENT, "Classe specialite %.2s :", classeSpecialite.c.data());
                 });
}

uint16_t ClasseSpecialite::chercherHistoriqueClasseSpecialite(const Date& date,
                                                              HistoriqueClasseSpecialite** resultat,
                                                              const SourceTables* referentiel) const {
  Trace::debut(MODULE_LECTURE, "ClasseSpecialite::chercherHistoriqueClasseSpecialite");
  // Table 8 holds the histories of classes, and the type of resultat has to match it. The status
  // is kept in a variable so that the closing trace can show it before it is returned.
  const uint16_t statut =
      blocs::chercherEnVigueur(referentiel, 8, positionPremierHistorique, nombreHistoriques, date, resultat);
  Trace::fin(MODULE_LECTURE, "Code retour ClasseSpecialite::chercherHistoriqueClasseSpecialite : 0x%04X", statut);
  return statut;
}

// ---- table 8 ----

uint16_t HistoriqueClasseSpecialite::lireLigne(Lecteur* l) {
  LectureLigne r(l, "HistoriqueClasseSpecialite");
  // The period comes first, through the helper inherited from LigneDatee: two dates of 4 bytes,
  // then the position and the count, 12 bytes in all. A failed period stops the reading of the
  // row.
  if (lirePeriode(r) || r.court(positionPremiereSpecialite, "position premiere specialite") ||
      r.court(nombreSpecialites, "nombre de specialites"))
    return r.echec();
  return r.succes();
}

uint16_t HistoriqueClasseSpecialite::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "HistoriqueClasseSpecialite");
  // ecrirePeriode must stay first, as lirePeriode does in reading.
  if (ecrirePeriode(w) || w.court(positionPremiereSpecialite) || w.court(nombreSpecialites)) return w.echec();
  return w.succes();
}

void HistoriqueClasseSpecialite::dump(unsigned short m) {
  dumpPeriode(m);
  dump_ligne::nombre(m, "Position premiere specialite", positionPremiereSpecialite);
  dump_ligne::nombre(m, "Nombre de specialites", nombreSpecialites);
  Trace::ecrire(m, "%s", "");
}

uint16_t HistoriqueClasseSpecialite::controlerLigne(const Table* specialites) const {
  blocs::debutControle("HistoriqueClasseSpecialite");
  // An empty block is refused: a class history must designate at least one speciality. The table
  // to pass is 9, the one that specialites reads from.
  return refuser("HistoriqueClasseSpecialite",
                 blocs::verifier(positionPremiereSpecialite, nombreSpecialites, specialites,
                                 "ERREUR : Le nombre de specialites ne doit pas etre nul", kDepasseHistorique),
                 [&] { traceDebut(dateDebut); });
}

uint16_t HistoriqueClasseSpecialite::specialites(const SourceTables* referentiel,
                                                std::vector<SpecialiteDansClasse*>& resultat) const {
  // Second step of the path from a class to its specialities: first
  // chercherHistoriqueClasseSpecialite for a date, then this call on the row it returned.
  return blocs::lignes(referentiel, 9, positionPremiereSpecialite, nombreSpecialites, resultat);
}

// ---- table 6 ----

uint16_t HistoriqueSpecialite::lireLigne(Lecteur* l) {
  LectureLigne r(l, "HistoriqueSpecialite");
  // Here the history carries the class code itself instead of a block, so the row needs no
  // controlerLigne and no further lookup.
  if (lirePeriode(r) || r.codeRequisFixe(classeSpecialite, "ERREUR : Code classe specialite incorrect"))
    return r.echec();
  return r.succes();
}

uint16_t HistoriqueSpecialite::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "HistoriqueSpecialite");
  if (ecrirePeriode(w) || w.fixe(classeSpecialite.c.data(), 2)) return w.echec();
  return w.succes();
}

void HistoriqueSpecialite::dump(unsigned short m) {
  dumpPeriode(m);
  dump_ligne::fixe(m, "Classe de specialite", classeSpecialite.c.data(), 2);
  Trace::ecrire(m, "%s", "");
}

// ---- table 19 ----

uint16_t ConceptCCAM::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ConceptCCAM");
  // The row has no code: a concept is identified by the rank of its row alone. Inserting or
  // removing a row would therefore renumber the concepts after it.
  if (r.court(positionPremierHistorique, "position 1er historique") ||
      r.court(nombreHistoriques, "nombre d'historiques"))
    return r.echec();
  return r.succes();
}

uint16_t ConceptCCAM::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ConceptCCAM");
  if (w.court(positionPremierHistorique) || w.court(nombreHistoriques)) return w.echec();
  return w.succes();
}

void ConceptCCAM::dump(unsigned short m) {
  dump_ligne::nombre(m, "Position 1er historique", positionPremierHistorique);
  dump_ligne::nombre(m, "Nombre d'historiques", nombreHistoriques);
  Trace::ecrire(m, "%s", "");
}

uint16_t ConceptCCAM::controlerLigne(const Table* historiques) const {
  blocs::debutControle("ConceptCCAM");
  // The null message accepts a concept without histories. The heading is empty because the row
  // holds nothing that could name it.
  return refuser("ConceptCCAM",
                 blocs::verifier(positionPremierHistorique, nombreHistoriques, historiques, nullptr,
                                 kDepasseHistorique),
                 [] {});
}

uint16_t ConceptCCAM::rechercherHistoriqueConceptCCAM(const Date& date, HistoriqueConceptCCAM** resultat,
                                                      const SourceTables* referentiel) const {
  Trace::debut(MODULE_LECTURE, "ConceptCCAM::rechercherHistoriqueConceptCCAM");
  // Same lookup as for a class, in table 20. Since a concept may have no history, a caller has to
  // expect a failure status even from a row that passed its control.
  const uint16_t statut =
      blocs::chercherEnVigueur(referentiel, 20, positionPremierHistorique, nombreHistoriques, date, resultat);
  Trace::fin(MODULE_LECTURE, "Code retour ConceptCCAM::rechercherHistoriqueConceptCCAM : 0x%04X", statut);
  return statut;
}

// ---- table 20 ----

uint16_t HistoriqueConceptCCAM::lireLigne(Lecteur* l) {
  LectureLigne r(l, "HistoriqueConceptCCAM");
  // Same 12-byte layout as a class history, with the block lying in table 21.
  if (lirePeriode(r) || r.court(positionPremiereValeur, "position premiere valeur") ||
      r.court(nombreValeurs, "nombre de valeurs"))
    return r.echec();
  return r.succes();
}

uint16_t HistoriqueConceptCCAM::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "HistoriqueConceptCCAM");
  if (ecrirePeriode(w) || w.court(positionPremiereValeur) || w.court(nombreValeurs)) return w.echec();
  return w.succes();
}

void HistoriqueConceptCCAM::dump(unsigned short m) {
  dumpPeriode(m);
  dump_ligne::nombre(m, "Position premiere valeur", positionPremiereValeur);
  dump_ligne::nombre(m, "Nombre de valeur", nombreValeurs);
  Trace::ecrire(m, "%s", "");
}

uint16_t HistoriqueConceptCCAM::controlerLigne(const Table* valeurs) const {
  blocs::debutControle("HistoriqueConceptCCAM");
  // Unlike the concept that owns it, a history may not be empty: once a period exists, it must
  // have at least one value.
  return refuser("HistoriqueConceptCCAM",
                 blocs::verifier(positionPremiereValeur, nombreValeurs, valeurs,
                                 "ERREUR : Le nombre de valeurs ne doit pas etre nul",
                                 "ERREUR : Position + nombre de valeurs d\xE9passe le nombre de lignes de la "
                                 "table Valeurs Concepts CCAM"),
                 [&] { traceDebut(dateDebut); });
}

uint16_t HistoriqueConceptCCAM::valeurs(const SourceTables* referentiel,
                                       std::vector<ValeurConceptCCAM*>& resultat) const {
  // To be called on the row found by rechercherHistoriqueConceptCCAM. The class of the values is
  // only declared in the header of this file, which is why lignes_textes.h is included above.
  return blocs::lignes(referentiel, 21, positionPremiereValeur, nombreValeurs, resultat);
}

// ---- table 5 ----

uint16_t Specialite::lireLigne(Lecteur* l) {
  LectureLigne r(l, "Specialite");
  // Code, position, count, as in table 7, but the block lies in table 6.
  if (r.codeRequisFixe(specialite, "ERREUR : code specialite incorrect") ||
      r.court(positionPremierHistorique, "position 1er historique") ||
      r.court(nombreHistoriques, "nombre d'historiques"))
    return r.echec();
  return r.succes();
}

uint16_t Specialite::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "Specialite");
  if (w.fixe(specialite.c.data(), 2) || w.court(positionPremierHistorique) || w.court(nombreHistoriques))
    return w.echec();
  return w.succes();
}

void Specialite::dump(unsigned short m) {
  dump_ligne::fixe(m, "Code specialite", specialite.c.data(), 2);
  dump_ligne::nombre(m, "Position 1er historique", positionPremierHistorique);
  dump_ligne::nombre(m, "Nombre d'historiques", nombreHistoriques);
  Trace::ecrire(m, "%s", "");
}

uint16_t Specialite::controlerLigne(const Table* historiques) const {
  blocs::debutControle("Specialite");
  // At least one history is required, so a speciality with a count of zero is refused and traced
  // with its code.
  return refuser("Specialite",
                 blocs::verifier(positionPremierHistorique, nombreHistoriques, historiques,
                                 "ERREUR : Le nombre d'historiques ne doit pas etre nul", kDepasseHistorique),
                 [&] { Trace::ecrire(MODULE_CHARGEMENT, "Code specialite %.2s :", specialite.c.data()); });
}

uint16_t Specialite::chercherHistoriqueSpecialite(const Date& date, HistoriqueSpecialite** resultat,
                                                  const SourceTables* referentiel) const {
  Trace::debut(MODULE_LECTURE, "Specialite::chercherHistoriqueSpecialite");
  // Table 6 gives the class of the speciality at the date: the row found carries the class code
  // directly.
  const uint16_t statut =
      blocs::chercherEnVigueur(referentiel, 6, positionPremierHistorique, nombreHistoriques, date, resultat);
  Trace::fin(MODULE_LECTURE, "Code retour Specialite::chercherHistoriqueSpecialite : 0x%04X", statut);
  return statut;
}

// ---- table 9 ----

uint16_t SpecialiteDansClasse::lireLigne(Lecteur* l) {
  LectureLigne r(l, "SpecialiteDansClasse");
  // The optional reader lets a blank code through, where tables 5 and 17 require theirs. Code that
  // walks the specialities of a class may therefore meet a blank one.
  if (r.codeOptionnelFixe(specialite, "ERREUR : code specialite")) return r.echec();
  return r.succes();
}

uint16_t SpecialiteDansClasse::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "SpecialiteDansClasse");
  if (w.fixe(specialite.c.data(), 2)) return w.echec();
  return w.succes();
}

void SpecialiteDansClasse::dump(unsigned short m) {
  dump_ligne::fixe(m, "Code specialite", specialite.c.data(), 2);
  Trace::ecrire(m, "%s", "");
}

// ---- table 16 ----

uint16_t ObligationCodage::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ObligationCodage");
  // The code is 3 wide here, not 2 as for specialities, which makes the row 7 bytes long.
  if (r.codeRequisFixe(codeNaturePrestation, "ERREUR : Code nature de prestation incorrect") ||
      r.court(positionPremiereSpecialite, "Position 1ere specialite") ||
      r.court(nombreSpecialites, "nombre specialites"))
    return r.echec();
  return r.succes();
}

uint16_t ObligationCodage::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ObligationCodage");
  if (w.fixe(codeNaturePrestation.c.data(), 3) || w.court(positionPremiereSpecialite) ||
      w.court(nombreSpecialites))
    return w.echec();
  return w.succes();
}

void ObligationCodage::dump(unsigned short m) {
  dump_ligne::fixe(m, "Code nature de prestation", codeNaturePrestation.c.data(), 3);
  dump_ligne::nombre(m, "Position 1ere specialite", positionPremiereSpecialite);
  dump_ligne::nombre(m, "Nombre de specialites", nombreSpecialites);
  Trace::ecrire(m, "%s", "");
}

uint16_t ObligationCodage::controlerLigne(const Table* dates) const {
  blocs::debutControle("ObligationCodage");
  // A nature of benefit may have no obligation date, hence the null first message.
  // rechercherDateObligationCodage handles that case on its own.
  return refuser("ObligationCodage",
                 blocs::verifier(positionPremiereSpecialite, nombreSpecialites, dates, nullptr,
                                 "ERREUR : Position + nombre de specialites d\xE9passe le nombre de lignes de "
                                 "la table Dates Obligation Codage"),
                 [&] {
                   Trace::ecrire(MODULE_CHARGEMENT, "Nature de prestation %.3s :", codeNaturePrestation.c.data());
                 });
}

uint16_t ObligationCodage::rechercherDateObligationCodage(const Code& specialite, DateObligationCodage** resultat,
                                                          const SourceTables* referentiel) const {
  Trace::debut(MODULE_LECTURE, "ObligationCodage::rechercherDateObligationCodage");
  // Stays at VOD_ERR_ABSENT until a branch below changes it. This is the result both for an empty
  // block and for a speciality that is not in the block.
  uint16_t statut = vod::VOD_ERR_ABSENT;
  // A code without a value is searched as an empty text, so that strlen never receives null.
  const char* valeur = specialite.lireValeur() != nullptr ? specialite.lireValeur() : "";
  const std::size_t longueur = std::strlen(valeur);
  // Must come before the Fixe<2> below, which has room for 2 characters only. A code such as "123"
  // is refused with VOD_ERR_TABLE, the status also used for a block out of reach; only the trace
  // tells the two apart.
  if (longueur > 2) {
    Trace::ecrire(MODULE_LECTURE, "ERREUR : code specialite trop long (%lu caracteres)",
                  static_cast<unsigned long>(longueur));
    statut = vod::VOD_ERR_TABLE;
  } else if (nombreSpecialites == 0) {
    // Leaves the status at VOD_ERR_ABSENT. Tested before the reach of the block, so that the
    // position of an empty block is not examined.
    Trace::ecrire(MODULE_LECTURE, "ERREUR : Pas de code specialite pour cette nature de prestation");
  } else if (!blocs::atteignable<DateObligationCodage>(referentiel, 17, positionPremiereSpecialite,
                                                       nombreSpecialites)) {
    statut = blocs::horsTable(MODULE_LECTURE, 17, positionPremiereSpecialite, nombreSpecialites);
  } else {
    // Pads the code with blanks so that it compares equal to the stored one: "1" becomes "1 ".
    const Fixe<2> cherche(valeur);
    // The end is exclusive: position 4 with 3 rows visits rows 4, 5 and 6. The 32-bit sum cannot
    // wrap, even with both fields at 65535. The status in the condition stops the loop at the
    // first match.
    for (uint32_t i = positionPremiereSpecialite;
         statut == vod::VOD_ERR_ABSENT && i < static_cast<uint32_t>(positionPremiereSpecialite) + nombreSpecialites;
         ++i) {
      DateObligationCodage* d = blocs::ligneDe<DateObligationCodage>(referentiel, 17, i);
      // Compares the whole padded code. On a match, the caller receives a pointer to the table's
      // own row; on any failure *resultat keeps its former value, so the status has to be tested
      // first.
      if (d->specialite == cherche) {
        *resultat = d;
        statut = vod::VOD_OK;
      }
    }
    // Placed inside this branch so that the other failures, which have traced their own reason, do
    // not also report a code not found.
    if (statut != vod::VOD_OK)
      Trace::ecrire(MODULE_LECTURE, "ERREUR : Code specialite non trouve dans la table Dates Obligation Codage");
  }
  Trace::fin(MODULE_LECTURE, "Code retour ObligationCodage::rechercherDateObligationCodage : 0x%04X", statut);
  return statut;
}

// ---- table 17 ----

uint16_t DateObligationCodage::lireLigne(Lecteur* l) {
  LectureLigne r(l, "DateObligationCodage");
  // The date goes through dateValide, so a row with an incorrect date is refused at reading,
  // before any search can return it.
  if (r.codeRequisFixe(specialite, "ERREUR : code specialite incorrect") ||
      r.dateValide(dateObligation, "ERREUR : date obligation incorrecte"))
    return r.echec();
  return r.succes();
}

uint16_t DateObligationCodage::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "DateObligationCodage");
  // 2 bytes of code then 4 of date, the order in which lireLigne takes them.
  if (w.fixe(specialite.c.data(), 2) || w.date(dateObligation)) return w.echec();
  return w.succes();
}

void DateObligationCodage::dump(unsigned short m) {
  dump_ligne::fixe(m, "Specialite", specialite.c.data(), 2);
  dump_ligne::date(m, "Date d'obligation", dateObligation);
  Trace::ecrire(m, "%s", "");
}
