/*
 * Reads, writes, traces and checks the rows of tables 1, 2, 60 and 63 to 68, and searches the
 * blocks some of them point to. Such a row holds a first position and a count: an association
 * leads to its grids in table 60, a grid to its dated coefficients in table 2, a pair of contexts
 * to its dated grids in table 66. The lookups follow one link at a time through SourceTables, so a
 * caller takes the row found by rechercherGrille and asks it for the coefficient at a date. The
 * controlerLigne methods test a block against the table it points to.
 */
#include "lignes_grilles.h"

#include "blocs.h"
#include "statuts_referentiel.h"
#include "table.h"
#include "trace.h"

using vod::MODULE_CHARGEMENT;
using vod::MODULE_LECTURE;

using blocs::dansTable;
using blocs::finControle;
using blocs::ligneDe;

// ---- table 1 ----

uint16_t AssociationNonPrevue::lireLigne(Lecteur* l) {
  // The calls on r return true on failure, so the || chain stops at the first bad field and leaves
  // the later ones unread. The order of the operands is the order of the fields in the file: a
  // 1-byte code, then two 2-byte numbers.
  LectureLigne r(l, "AssociationNonPrevue");
  if (r.codeRequis(codeAssociation, "ERREUR : code association incorrect") ||
      r.court(positionPremiereGrille, "position premiere grille") ||
      r.court(nombreGrilles, "nombre de grilles"))
    return r.echec();
  return r.succes();
}

// Writes the fields in the order lireLigne reads them; changing one without the other would shift
// the fields that follow. Here too true means failure, and the first one ends the writing.
uint16_t AssociationNonPrevue::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "AssociationNonPrevue");
  if (w.caractere(codeAssociation) || w.court(positionPremiereGrille) || w.court(nombreGrilles))
    return w.echec();
  return w.succes();
}

void AssociationNonPrevue::dump(unsigned short m) {
  dump_ligne::caractere(m, "Code Association", codeAssociation);
  dump_ligne::nombre(m, "Position 1er Grille", positionPremiereGrille);
  dump_ligne::nombre(m, "Nombre de Grilles", nombreGrilles);
}

// Needs table 60 as its argument, since the row knows only a position and a count. Both outcomes
// leave through finControle, after the opening trace.
uint16_t AssociationNonPrevue::controlerLigne(const Table* assoGrilles) const {
  Trace::debut(MODULE_CHARGEMENT, "AssociationNonPrevue::controlerLigne : controle des donnees de la ligne");
  const char* message = nullptr;
  // An association without a grid is refused by a test of its own, with its own message, before
  // the bounds are looked at. The other tables checked in this file have no such test on their
  // count.
  if (nombreGrilles == 0)
    message = "ERREUR : Le nombre de grilles ne doit pas etre nul";
  else if (!dansTable(positionPremiereGrille, nombreGrilles, assoGrilles))
    message = "ERREUR : Position + nombre de grille d\xE9passe le nombre de lignes de la table asso grille";
  if (message == nullptr) return finControle("AssociationNonPrevue", vod::VOD_OK);
  // The association code is traced before the message, so that the log tells which row was
  // refused.
  Trace::ecrire(MODULE_CHARGEMENT, "Code association NP %c :", codeAssociation);
  Trace::ecrire(MODULE_CHARGEMENT, "%s", message);
  return finControle("AssociationNonPrevue", vod::VOD_ERR_LECTURE);
}

// For callers that need the row but not its place in table 60: the position goes into a local
// variable and is dropped.
uint16_t AssociationNonPrevue::rechercherGrille(unsigned short grille, AssoGrille** resultat,
                                                const SourceTables* referentiel) const {
  unsigned long position = 0;
  return rechercherGrille(grille, resultat, position, referentiel);
}

// Scans the association's block in order and stops at the first row with the wanted grid code, so
// a duplicate further on is ignored. *resultat is written only on success, while position is set
// on every path.
uint16_t AssociationNonPrevue::rechercherGrille(unsigned short grille, AssoGrille** resultat,
                                                unsigned long& position,
                                                const SourceTables* referentiel) const {
  Trace::debut(MODULE_LECTURE, "AssociationNonPrevue::rechercherGrille");
  // "Not found" is the starting status and also the loop's condition: the scan goes on only while
  // it still holds. A block out of reach replaces it with the status of horsTable.
  uint16_t statut = vod::VOD_ERR_HISTORIQUE;
  // The whole block is tested before the scan because the loop uses each row from ligneDe without
  // a null test.
  if (!blocs::atteignable<AssoGrille>(referentiel, 60, positionPremiereGrille, nombreGrilles))
    statut = blocs::horsTable(MODULE_LECTURE, 60, positionPremiereGrille, nombreGrilles);
  // The index is wider than the 16-bit fields: a block at 65530 with 10 rows ends before 65540, a
  // bound that a 16-bit index would never reach, as it wraps to 0 after 65535.
  for (uint32_t i = positionPremiereGrille;
       statut == vod::VOD_ERR_HISTORIQUE && i < static_cast<uint32_t>(positionPremiereGrille) + nombreGrilles; ++i) {
    AssoGrille* g = ligneDe<AssoGrille>(referentiel, 60, i);
    if (g->codeGrille == grille) {
      *resultat = g;
      position = i;
      statut = vod::VOD_OK;
      break;
    }
  }
  // On failure the position is the one just past the block: with first position 12 and 3 grids,
  // rows 12 to 14 are scanned and position becomes 15.
  if (statut != vod::VOD_OK) position = static_cast<unsigned long>(positionPremiereGrille) + nombreGrilles;
  Trace::fin(MODULE_LECTURE, "Code retour AssociationNonPrevue::rechercherGrille : 0x%04X", statut);
  return statut;
}

// ---- table 60 ----

uint16_t AssoGrille::lireLigne(Lecteur* l) {
  LectureLigne r(l, "AssoGrille");
  if (r.court(codeGrille, "code grille") ||
      r.court(positionPremierHistorique, "position premier historique") ||
      r.court(nombreHistoriques, "nombre d'historiques"))
    return r.echec();
  return r.succes();
}

uint16_t AssoGrille::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "AssoGrille");
  if (w.court(codeGrille) || w.court(positionPremierHistorique) || w.court(nombreHistoriques))
    return w.echec();
  return w.succes();
}

void AssoGrille::dump(unsigned short m) {
  dump_ligne::nombre(m, "Code Grille", codeGrille);
  dump_ligne::nombre(m, "Position premier Historique", positionPremierHistorique);
  dump_ligne::nombre(m, "Nombre de Historique", nombreHistoriques);
}

// Tests the grid's block against table 2. The count has no test of its own here, so an empty block
// is left to dansTable to judge.
uint16_t AssoGrille::controlerLigne(const Table* historiques) const {
  Trace::debut(MODULE_CHARGEMENT, "AssoGrille::controlerLigne : controle des donnees de la ligne");
  if (dansTable(positionPremierHistorique, nombreHistoriques, historiques))
    return finControle("AssoGrille", vod::VOD_OK);
  Trace::ecrire(MODULE_CHARGEMENT, "Code Grille : %u", codeGrille);
  // \xE9 is the accented e in ISO-8859-1. A hexadecimal escape takes in every hex digit after it;
  // it ends here because p is not one.
  Trace::ecrire(MODULE_CHARGEMENT, "%s",
                "ERREUR : Position + nombre de Historique d\xE9passe le nombre de lignes de la "
                "table Histo asso non prevue");
  return finControle("AssoGrille", vod::VOD_ERR_LECTURE);
}

// Leaves the search by date to chercherEnVigueur, limited to this grid's block of table 2, and
// returns its status unchanged once traced.
uint16_t AssoGrille::rechercherHistoriqueAssociationNP(const Date& date,
                                                       HistoriqueAssociationNonPrevue** resultat,
                                                       const SourceTables* referentiel) const {
  Trace::debut(MODULE_LECTURE, "AssoGrille::rechercherHistoriqueAssociationNP");
  const uint16_t statut = blocs::chercherEnVigueur(referentiel, 2, positionPremierHistorique,
                                                   nombreHistoriques, date, resultat);
  Trace::fin(MODULE_LECTURE, "Code retour AssoGrille::rechercherHistoriqueAssociationNP : 0x%04X", statut);
  return statut;
}

// ---- table 2 ----

uint16_t HistoriqueAssociationNonPrevue::lireLigne(Lecteur* l) {
  LectureLigne r(l, "HistoriqueAssociationNonPrevue");
  // The coefficient must be read before controlerCoefficient looks at it; the left-to-right order
  // of || ensures this, and a failed read skips the check. The start and end dates go through
  // different readers, dateValide and dateFin.
  if (r.dateValide(dateDebut, "ERREUR : date debut invalide") ||
      r.dateFin(dateFin, "ERREUR : date de fin invalide") ||
      r.reel(coefficient, "ERREUR : coefficient invalide") ||
      r.controle(Lecteur::controlerCoefficient(coefficient), "ERREUR : coefficient invalide"))
    return r.echec();
  return r.succes();
}

uint16_t HistoriqueAssociationNonPrevue::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "HistoriqueAssociationNonPrevue");
  if (w.date(dateDebut) || w.date(dateFin) || w.reel(coefficient)) return w.echec();
  return w.succes();
}

void HistoriqueAssociationNonPrevue::dump(unsigned short m) {
  dump_ligne::date(m, "Date de debut", dateDebut);
  dump_ligne::date(m, "Date de fin", dateFin);
  dump_ligne::reel(m, "Coefficient", coefficient);
}

// ---- tables 63 and 64 ----

uint16_t ContexteTarifaire::lireLigne(Lecteur* l) {
  // Serves tables 63 and 64 alike: the derived class gives its name and the label of its code
  // through the constructor, and only these texts differ. The row keeps the bare pointers, so the
  // texts must outlive it, as string literals do.
  LectureLigne r(l, classe_);
  if (r.court(codeContexte, labelCode_) || r.fixeTexte(libelle, "ERREUR : libelle invalide"))
    return r.echec();
  return r.succes();
}

uint16_t ContexteTarifaire::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, classe_);
  // The width must stay equal to that of the Fixe<117> member, whose buffer is passed as a bare
  // pointer.
  if (w.court(codeContexte) || w.fixe(libelle.c.data(), 117)) return w.echec();
  return w.succes();
}

void ContexteTarifaire::dump(unsigned short m) {
  dump_ligne::nombre(m, labelCode_, codeContexte);
  dump_ligne::fixe(m, "Libelle", libelle.c.data(), 117);
}

// ---- table 65 ----

uint16_t ConTarifaire::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ConTarifaire");
  if (r.court(codeContextePS, "code contexte PS") || r.court(codeContexteBN, "code contexte BN") ||
      r.court(positionPremiereGrille, "position premiere grille") ||
      r.court(nombreGrilles, "nombre de grilles"))
    return r.echec();
  return r.succes();
}

uint16_t ConTarifaire::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ConTarifaire");
  if (w.court(codeContextePS) || w.court(codeContexteBN) || w.court(positionPremiereGrille) ||
      w.court(nombreGrilles))
    return w.echec();
  return w.succes();
}

void ConTarifaire::dump(unsigned short m) {
  dump_ligne::nombre(m, "Code contexte PS", codeContextePS);
  dump_ligne::nombre(m, "Code contexte BN", codeContexteBN);
  dump_ligne::nombre(m, "Position premiere grille", positionPremiereGrille);
  dump_ligne::nombre(m, "Nombre de grilles", nombreGrilles);
}

// Tests the pair's block against table 66. On refusal both context codes are traced, since it
// takes the two together to name the pair.
uint16_t ConTarifaire::controlerLigne(const Table* grilles) const {
  Trace::debut(MODULE_CHARGEMENT, "ConTarifaire::controlerLigne : controle des donnees de la ligne");
  if (dansTable(positionPremiereGrille, nombreGrilles, grilles))
    return finControle("ConTarifaire", vod::VOD_OK);
  Trace::ecrire(MODULE_CHARGEMENT, "Code contexte PS : %u", codeContextePS);
  Trace::ecrire(MODULE_CHARGEMENT, "Code contexte BN : %u", codeContexteBN);
  Trace::ecrire(MODULE_CHARGEMENT, "%s",
                "ERREUR : Position + nombre de grilles d\xE9passe le nombre de lignes de la table "
                "Histo grille tarifaire");
  return finControle("ConTarifaire", vod::VOD_ERR_LECTURE);
}

// Finds the grid history in force at a date within the pair's block of table 66. *resultat is
// written only on success, so the caller must look at the status first.
uint16_t ConTarifaire::rechercherGrilleTarifaire(const Date& date, HistoGrilleTar** resultat,
                                                 const SourceTables* referentiel) const {
  Trace::debut(MODULE_LECTURE, "ConTarifaire::rechercherGrilleTarifaire");
  uint16_t statut = vod::VOD_OK;
  // A block out of reach returns at once with the status of horsTable, kept distinct from
  // VOD_ERR_ABSENT, and the closing trace is written before leaving.
  if (!blocs::atteignable<HistoGrilleTar>(referentiel, 66, positionPremiereGrille, nombreGrilles)) {
    statut = blocs::horsTable(MODULE_LECTURE, 66, positionPremiereGrille, nombreGrilles);
    Trace::fin(MODULE_LECTURE, "Code retour ConTarifaire::rechercherGrilleTarifaire : 0x%04X", statut);
    return statut;
  }
  // An empty block gives no row without a search. It ends in the same VOD_ERR_ABSENT as a date
  // that no row covers; only the traced message tells the two cases apart.
  HistoGrilleTar* h = nombreGrilles == 0 ? nullptr
                                         : blocs::premierEnVigueur<HistoGrilleTar>(
                                               referentiel, 66, positionPremiereGrille, nombreGrilles, date);
  if (h == nullptr) {
    Trace::ecrire(MODULE_LECTURE, "%s",
                  nombreGrilles == 0 ? "ERREUR : grille tarifaire pour cette date"
                                     : "ERREUR : date non trouve dans la table histo grille tarifaire");
    statut = vod::VOD_ERR_ABSENT;
  } else {
    *resultat = h;
  }
  Trace::fin(MODULE_LECTURE, "Code retour ConTarifaire::rechercherGrilleTarifaire : 0x%04X", statut);
  return statut;
}

// ---- table 66 ----

uint16_t HistoGrilleTar::lireLigne(Lecteur* l) {
  LectureLigne r(l, "HistoGrilleTar");
  // The grid code comes before the period here, whereas in table 2 the dates come first.
  if (r.court(codeGrille, "grille tarifaire") ||
      r.dateValide(dateDebut, "ERREUR : date debut incorrecte") ||
      r.dateFin(dateFin, "ERREUR : date fin incorrecte"))
    return r.echec();
  return r.succes();
}

uint16_t HistoGrilleTar::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "HistoGrilleTar");
  if (w.court(codeGrille) || w.date(dateDebut) || w.date(dateFin)) return w.echec();
  return w.succes();
}

void HistoGrilleTar::dump(unsigned short m) {
  dump_ligne::nombre(m, "Grille tarifaire", codeGrille);
  dump_ligne::date(m, "Date debut", dateDebut);
  dump_ligne::date(m, "Date fin", dateFin);
}

// ---- table 67 ----

uint16_t InfosGril::lireLigne(Lecteur* l) {
  LectureLigne r(l, "InfosGril");
  // Both texts have a fixed width, so a row takes 2 + 100 + 250 = 352 bytes however short its
  // label and definition are.
  if (r.court(codeGrille, "code grille") || r.fixeTexte(libelle, "ERREUR : libelle invalide") ||
      r.fixeTexte(definition, "ERREUR : definition invalide"))
    return r.echec();
  return r.succes();
}

uint16_t InfosGril::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "InfosGril");
  // 100 and 250 repeat the sizes of the two Fixe members and must change with them, and with
  // TAILLE_MINIMALE.
  if (w.court(codeGrille) || w.fixe(libelle.c.data(), 100) || w.fixe(definition.c.data(), 250))
    return w.echec();
  return w.succes();
}

void InfosGril::dump(unsigned short m) {
  dump_ligne::nombre(m, "code grille", codeGrille);
  dump_ligne::fixe(m, "Libelle", libelle.c.data(), 100);
  dump_ligne::fixe(m, "Definition", definition.c.data(), 250);
}

// ---- table 68 ----

uint16_t CMUforfait::lireLigne(Lecteur* l) {
  LectureLigne r(l, "CMUforfait");
  // The row is nothing but this 3-character code: it has no block to check and no period.
  if (r.fixeTexte(codeForfaitCMU, "ERREUR de lecture code grille")) return r.echec();
  return r.succes();
}

uint16_t CMUforfait::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "CMUforfait");
  if (w.fixe(codeForfaitCMU.c.data(), 3)) return w.echec();
  return w.succes();
}

void CMUforfait::dump(unsigned short m) {
  dump_ligne::fixe(m, "code forfait CMU", codeForfaitCMU.c.data(), 3);
}
