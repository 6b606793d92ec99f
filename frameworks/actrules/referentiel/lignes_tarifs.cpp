/*
 * Moves the rows of five tariff tables between file and memory, traces them, checks the blocks
 * they point to, and follows the path from a tariff rule to the coefficient history in force. A
 * rule gives a first position and a count in table 61; the grid found there gives the same pair
 * for table 4. On that path rechercherGrille comes first, and rechercherHistoRegleTarifaire is
 * called on the grid it yields. Each lireLigne takes its fields in the order ecrireLigne writes
 * them, so the two must change together.
 */
#include "lignes_tarifs.h"

#include "blocs.h"
#include "statuts_referentiel.h"
#include "table.h"
#include "trace.h"

using vod::MODULE_CHARGEMENT;
using vod::MODULE_LECTURE;

// ---- table 3 ----

uint16_t RegleTarifaire::lireLigne(Lecteur* l) {
  LectureLigne r(l, "RegleTarifaire");
  // A non-zero result means failure, so the chain stops at the first bad field and the fields
  // after it keep the values they had.
  if (r.codeRequis(codeRegle, "ERREUR : code regle tarifaire incorrect") ||
      r.court(positionPremiereGrille, "position 1er Grille") || r.court(nombreGrilles, "nombre de Grilles"))
    return r.echec();
  return r.succes();
}

uint16_t RegleTarifaire::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "RegleTarifaire");
  if (w.caractere(codeRegle) || w.court(positionPremiereGrille) || w.court(nombreGrilles)) return w.echec();
  return w.succes();
}

void RegleTarifaire::dump(unsigned short m) {
  dump_ligne::caractere(m, "Code regle tarifaire", codeRegle);
  dump_ligne::nombre(m, "Position 1ere grille", positionPremiereGrille);
  dump_ligne::nombre(m, "Nombre de grilles", nombreGrilles);
  Trace::ecrire(m, "%s", "");
}

uint16_t RegleTarifaire::controlerLigne(const Table* grilles) const {
  blocs::debutControle("RegleTarifaire");
  // A null message is the passing verdict. Giving a text for the zero count makes a rule without
  // grids an error, whereas RegleGrille gives nullptr there and lets an empty block pass. Each
  // \xE9 is a single Latin-1 byte.
  const char* message = blocs::verifier(positionPremiereGrille, nombreGrilles, grilles,
                                        "ERREUR : Le nombre de grilles ne doit pas etre nul",
                                        "ERREUR : Position + nombre de grilles d\xE9passe le nombre de lignes de "
                                        "la table RegleGrille");
  if (message == nullptr) return blocs::finControle("RegleTarifaire", vod::VOD_OK);
  Trace::ecrire(MODULE_CHARGEMENT, "Code regle %c :", codeRegle);
  Trace::ecrire(MODULE_CHARGEMENT, "%s", message);
  return blocs::finControle("RegleTarifaire", vod::VOD_ERR_LECTURE);
}

uint16_t RegleTarifaire::rechercherGrille(unsigned short grille, RegleGrille** resultat,
                                          const SourceTables* referentiel) const {
  Trace::debut(MODULE_LECTURE, "RegleTarifaire::rechercherGrille");
  // This status doubles as the "still searching" marker: the loop runs only while it holds, so a
  // match or a block out of reach ends the search.
  uint16_t statut = vod::VOD_ERR_HISTORIQUE;
  // Kept in 32 bits because the end can pass 65535: position 65000 with 1000 grids ends at 66000,
  // which a 16-bit variable would hold as 464, and the loop would not run at all.
  const uint32_t fin = static_cast<uint32_t>(positionPremiereGrille) + nombreGrilles;
  if (!blocs::atteignable<RegleGrille>(referentiel, 61, positionPremiereGrille, nombreGrilles))
    statut = blocs::horsTable(MODULE_LECTURE, 61, positionPremiereGrille, nombreGrilles);
  for (uint32_t i = positionPremiereGrille; statut == vod::VOD_ERR_HISTORIQUE && i < fin; ++i) {
    RegleGrille* g = blocs::ligneDe<RegleGrille>(referentiel, 61, i);
    // The first match wins. With position 10 and 3 grids, rows 10, 11 and 12 are tried in turn;
    // without a match *resultat is left untouched.
    if (g->codeGrille == grille) {
      *resultat = g;
      statut = vod::VOD_OK;
    }
  }
  if (statut == vod::VOD_ERR_HISTORIQUE) Trace::ecrire(MODULE_LECTURE, "ERREUR : pas de grille correspondante");
  Trace::fin(MODULE_LECTURE, "Code retour RegleTarifaire::rechercherGrille : 0x%04X", statut);
  return statut;
}

// ---- table 61 ----

uint16_t RegleGrille::lireLigne(Lecteur* l) {
  LectureLigne r(l, "RegleGrille");
  if (r.court(codeGrille, "code Grille") || r.court(positionPremierHistorique, "Position 1ere Historique") ||
      r.court(nombreHistoriques, "nombre Historiques"))
    return r.echec();
  return r.succes();
}

uint16_t RegleGrille::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "RegleGrille");
  if (w.court(codeGrille) || w.court(positionPremierHistorique) || w.court(nombreHistoriques)) return w.echec();
  return w.succes();
}

void RegleGrille::dump(unsigned short m) {
  dump_ligne::nombre(m, "Code grille", codeGrille);
  dump_ligne::nombre(m, "Position 1er historique", positionPremierHistorique);
  dump_ligne::nombre(m, "Nombre d'historiques", nombreHistoriques);
  Trace::ecrire(m, "%s", "");
}

uint16_t RegleGrille::controlerLigne(const Table* historiques) const {
  blocs::debutControle("RegleGrille");
  const char* message = blocs::verifier(positionPremierHistorique, nombreHistoriques, historiques, nullptr,
                                        "ERREUR : Position + nombre d'historiques d\xE9passe le nombre de lignes "
                                        "de la table Historiques Regles Tarifaires");
  if (message == nullptr) return blocs::finControle("RegleGrille", vod::VOD_OK);
  Trace::ecrire(MODULE_CHARGEMENT, "Code Grille : %u", codeGrille);
  Trace::ecrire(MODULE_CHARGEMENT, "%s", message);
  return blocs::finControle("RegleGrille", vod::VOD_ERR_LECTURE);
}

uint16_t RegleGrille::rechercherHistoRegleTarifaire(const Date& date, HistoriqueRegleTarifaire** resultat,
                                                    const SourceTables* referentiel) const {
  Trace::debut(MODULE_LECTURE, "RegleGrille::rechercherHistoRegleTarifaire");
  // The search is confined to this grid's block of table 4, and its status is returned unchanged
  // once traced.
  const uint16_t statut =
      blocs::chercherEnVigueur(referentiel, 4, positionPremierHistorique, nombreHistoriques, date, resultat);
  Trace::fin(MODULE_LECTURE, "Code retour RegleGrille::rechercherHistoRegleTarifaire : 0x%04X", statut);
  return statut;
}

// ---- table 10 ----

uint16_t Seuil::lireLigne(Lecteur* l) {
  LectureLigne r(l, "Seuil");
  // The period comes first, then four doubles in a fixed territory order. Nothing in the row tells
  // the doubles apart, so a swap here without the same swap in ecrireLigne would put a threshold
  // under the wrong territory.
  if (lirePeriode(r) || r.reel(seuilMetropole, "Seuil metropole") || r.reel(seuilAntilles, "Seuil Antilles") ||
      r.reel(seuilReunion, "Seuil Reunion") || r.reel(seuilGuyane, "Seuil Guyane"))
    return r.echec();
  return r.succes();
}

uint16_t Seuil::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "Seuil");
  if (ecrirePeriode(w) || w.reel(seuilMetropole) || w.reel(seuilAntilles) || w.reel(seuilReunion) ||
      w.reel(seuilGuyane))
    return w.echec();
  return w.succes();
}

void Seuil::dump(unsigned short m) {
  dumpPeriode(m);
  dump_ligne::reel(m, "Seuil metropole", seuilMetropole);
  dump_ligne::reel(m, "Seuil Antilles", seuilAntilles);
  dump_ligne::reel(m, "Seuil Reunion", seuilReunion);
  dump_ligne::reel(m, "Seuil Guyane", seuilGuyane);
  Trace::ecrire(m, "%s", "");
}

// ---- table 13 ----

uint16_t ReductionNonConventionne::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ReductionNonConventionne");
  // The coefficient check comes last because || evaluates from left to right: it sees the value
  // just read, not the default 1.0. A refused value stays in the field, and only the returned
  // status shows that the row failed.
  if (lirePeriode(r) || r.reel(forfait, "forfait") || r.reel(coefficient, "coefficient") ||
      r.controle(Lecteur::controlerCoefficient(coefficient), "ERREUR : coefficient invalide"))
    return r.echec();
  return r.succes();
}

uint16_t ReductionNonConventionne::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ReductionNonConventionne");
  if (ecrirePeriode(w) || w.reel(forfait) || w.reel(coefficient)) return w.echec();
  return w.succes();
}

void ReductionNonConventionne::dump(unsigned short m) {
  dumpPeriode(m);
  dump_ligne::reel(m, "Forfait", forfait);
  dump_ligne::reel(m, "Coefficient", coefficient);
  Trace::ecrire(m, "%s", "");
}

// ---- table 59 ----

uint16_t NombreActeAssociation::lireLigne(Lecteur* l) {
  LectureLigne r(l, "NombreActeAssociation");
  // If the period fails, the count is not read and stays at its previous value, 0 for a new row.
  if (lirePeriode(r) || r.court(nombreActesAssociation, "du nombre d'acte dans une association"))
    return r.echec();
  return r.succes();
}

uint16_t NombreActeAssociation::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "NombreActeAssociation");
  if (ecrirePeriode(w) || w.court(nombreActesAssociation)) return w.echec();
  return w.succes();
}

void NombreActeAssociation::dump(unsigned short m) {
  dumpPeriode(m);
  dump_ligne::nombre(m, "Nombre d'actes dans une association", nombreActesAssociation);
  Trace::ecrire(m, "%s", "");
}
