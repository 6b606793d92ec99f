/*
 * Loads, writes back, traces and cross-checks the modifier rows, then answers lookups on them. A
 * modifier or a grid does not hold its child rows: it keeps a position and a count into another
 * table, and the searches turn that pair into rows through the blocs helpers. Finding a value
 * takes two steps: rechercherGrille gives the grid row of a modifier, then that row's own search
 * gives the value in force at a date. Reading and writing go through the fields in the same order,
 * and controlerLigne compares blocks with other tables, so those must already be filled.
 */
#include "lignes_modificateurs.h"

#include "blocs.h"
#include "statuts_referentiel.h"
#include "table.h"
#include "trace.h"

using vod::MODULE_CHARGEMENT;
using vod::MODULE_LECTURE;

// ---- table 22 ----

uint16_t Modificateur::lireLigne(Lecteur* l) {
  LectureLigne r(l, "Modificateur");
  // A reader call yields true on failure, so the || chain stops at the first field that cannot be
  // read and the fields after it keep the values they had. The order is that of the row's bytes:
  // one code character, then ten 16-bit numbers.
  if (r.codeRequis(codeModificateur, "ERREUR : code modificateur incorrect") ||
      r.court(positionPremierHistoriqueAge, "Position 1er historique age") ||
      r.court(nombreHistoriquesAge, "nombre historiques age") ||
      r.court(positionPremierCodeCompatible, "1er code modificateur compatible") ||
      r.court(nombreCodesCompatibles, "nombre codes modificateurs compatibles") ||
      r.court(positionPremierHistoriqueCoherence, "Position 1er historique Coherence") ||
      r.court(nombreHistoriquesCoherence, "nombre historiques Coherence") ||
      r.court(positionPremiereGrille, "Position 1er grille tarifaire") ||
      r.court(nombreGrilles, "nombre grilles tarifaire") ||
      r.court(positionPremierHistoriqueOC, "Position 1er historique OC") ||
      r.court(nombreHistoriquesOC, "nombre historiques OC"))
    return r.echec();
  return r.succes();
}

// Mirrors lireLigne field by field. Swapping two of the numbers here alone would still give a row
// of 21 bytes, but it would read back with a position or count in the wrong field.
uint16_t Modificateur::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "Modificateur");
  if (w.caractere(codeModificateur) || w.court(positionPremierHistoriqueAge) ||
      w.court(nombreHistoriquesAge) || w.court(positionPremierCodeCompatible) ||
      w.court(nombreCodesCompatibles) || w.court(positionPremierHistoriqueCoherence) ||
      w.court(nombreHistoriquesCoherence) || w.court(positionPremiereGrille) || w.court(nombreGrilles) ||
      w.court(positionPremierHistoriqueOC) || w.court(nombreHistoriquesOC))
    return w.echec();
  return w.succes();
}

// Traces under the module the caller gives, unlike the checks and searches below, which name
// MODULE_CHARGEMENT and MODULE_LECTURE themselves.
void Modificateur::dump(unsigned short m) {
  dump_ligne::caractere(m, "Code modificateur", codeModificateur);
  dump_ligne::nombre(m, "Position 1er historique age", positionPremierHistoriqueAge);
  dump_ligne::nombre(m, "Nombre historiques age", nombreHistoriquesAge);
  dump_ligne::nombre(m, "Position 1er code modificateur compatible", positionPremierCodeCompatible);
  dump_ligne::nombre(m, "Nombre codes modificateurs compatibles", nombreCodesCompatibles);
  dump_ligne::nombre(m, "Position 1er historique coherence", positionPremierHistoriqueCoherence);
  dump_ligne::nombre(m, "Nombre historiques coherence", nombreHistoriquesCoherence);
  dump_ligne::nombre(m, "Position 1ere grille tarifaire", positionPremiereGrille);
  dump_ligne::nombre(m, "Nombre grilles tarifaires", nombreGrilles);
  dump_ligne::nombre(m, "Position 1er historique OC", positionPremierHistoriqueOC);
  dump_ligne::nombre(m, "Nombre historiques OC", nombreHistoriquesOC);
  Trace::ecrire(m, "%s", "");
}

// Checks the five position and count pairs in turn. verifier gives a null message for an
// acceptable block, and the first refusal ends the checks, so a row with two bad blocks shows only
// the first of them.
uint16_t Modificateur::controlerLigne(const Table* ages, const Table* compatibles, const Table* coherences,
                                      const Table* grilles, const Table* oc) const {
  blocs::debutControle("Modificateur");
  // The null argument stands where the message for a count of zero goes: a modifier may have no
  // age history.
  const char* message = blocs::verifier(
      positionPremierHistoriqueAge, nombreHistoriquesAge, ages, nullptr,
      "ERREUR : Position + nombre d'historiques Age Modificateurs d\xE9passe le nombre de lignes de la "
      "table d'historique");
  if (message == nullptr)
    message = blocs::verifier(positionPremierCodeCompatible, nombreCodesCompatibles, compatibles, nullptr,
                              "ERREUR : Position + nombre des codes modificateurs d\xE9passe le nombre de "
                              "lignes de la table Modificateurs Compatibles");
  // Here a zero count has its own message, so a modifier without any coherence history is refused.
  if (message == nullptr)
    message = blocs::verifier(positionPremierHistoriqueCoherence, nombreHistoriquesCoherence, coherences,
                              "ERREUR : Le nombre d'historiques Coherence ne doit pas etre nul",
                              "ERREUR : Position + nombre d'historiques Coherence d\xE9passe le nombre de "
                              "lignes de la table d'historique");
  // A modifier also needs a grid. Only its own block is checked here; the value block of a grid is
  // checked by ModificaGrille::controlerLigne.
  if (message == nullptr)
    message = blocs::verifier(positionPremiereGrille, nombreGrilles, grilles,
                              "ERREUR : Le nombre de grilles tarifaire ne doit pas etre nul",
                              "ERREUR : Position + nombre de grilles tarifaire d\xE9passe le nombre de "
                              "lignes de la table modificaGrille");
  if (message == nullptr)
    message = blocs::verifier(positionPremierHistoriqueOC, nombreHistoriquesOC, oc, nullptr,
                              "ERREUR : Position + nombre d'historiques OC d\xE9passe le nombre de lignes "
                              "de la table d'historique");
  if (message == nullptr) return blocs::finControle("Modificateur", vod::VOD_OK);
  // The message does not say which row failed, so the code is traced just before it.
  Trace::ecrire(MODULE_CHARGEMENT, "Code modificateur %c :", codeModificateur);
  Trace::ecrire(MODULE_CHARGEMENT, "%s", message);
  // The status is the same whichever block failed; only the trace tells them apart.
  return blocs::finControle("Modificateur", vod::VOD_ERR_LECTURE);
}

// The table number and the type of `resultat` go together: changing one without the other would
// look for one row type in another's table.
uint16_t Modificateur::rechercherHistoriqueAgeModificateur(const Date& date, HistoriqueAgeModificateur** resultat,
                                                           const SourceTables* referentiel) const {
  Trace::debut(MODULE_LECTURE, "Modificateur::rechercherHistoriqueAgeModificateur");
  const uint16_t statut = blocs::chercherEnVigueur(referentiel, 23, positionPremierHistoriqueAge,
                                                   nombreHistoriquesAge, date, resultat);
  // The status is held in a variable so that the closing trace can show it; with a single exit,
  // the opening and closing traces stay paired.
  Trace::fin(MODULE_LECTURE, "Code retour Modificateur::rechercherHistoriqueAgeModificateur : 0x%04X", statut);
  return statut;
}

// A checked modifier has at least one row in this block, but not necessarily one that covers
// `date`, so VOD_ERR_HISTORIQUE remains possible.
uint16_t Modificateur::rechercherHistoriqueCoherenceModificateurs(const Date& date,
                                                                  HistoriqueCoherenceModificateur** resultat,
                                                                  const SourceTables* referentiel) const {
  Trace::debut(MODULE_LECTURE, "Modificateur::rechercherHistoriqueCoherenceModificateurs");
  const uint16_t statut = blocs::chercherEnVigueur(referentiel, 25, positionPremierHistoriqueCoherence,
                                                   nombreHistoriquesCoherence, date, resultat);
  Trace::fin(MODULE_LECTURE, "Code retour Modificateur::rechercherHistoriqueCoherenceModificateurs : 0x%04X",
             statut);
  return statut;
}

// An empty OC block passes controlerLigne, so finding nothing is an ordinary outcome here; test
// the status before using `*resultat`.
uint16_t Modificateur::rechercherHistoriqueModificateursOC(const Date& date, HistoriqueModificateurOC** resultat,
                                                           const SourceTables* referentiel) const {
  Trace::debut(MODULE_LECTURE, "Modificateur::rechercherHistoriqueModificateursOC");
  const uint16_t statut = blocs::chercherEnVigueur(referentiel, 27, positionPremierHistoriqueOC,
                                                   nombreHistoriquesOC, date, resultat);
  Trace::fin(MODULE_LECTURE, "Code retour Modificateur::rechercherHistoriqueModificateursOC : 0x%04X", statut);
  return statut;
}

// Takes no date, so rows come back whatever their period: a caller who wants those valid on a
// given day has to test enVigueur on them.
uint16_t Modificateur::codesCompatibles(const SourceTables* referentiel,
                                        std::vector<ModificateurCompatible*>& resultat) const {
  return blocs::lignes(referentiel, 24, positionPremierCodeCompatible, nombreCodesCompatibles, resultat);
}

// For callers who need the grid row but not its place in table 62; the local index is filled, then
// dropped.
uint16_t Modificateur::rechercherGrille(unsigned short grille, ModificaGrille** resultat,
                                        const SourceTables* referentiel) const {
  unsigned long index = 0;
  return rechercherGrille(grille, resultat, index, referentiel);
}

// Stops at the first match, so of two rows with the same code the earlier one wins. With position
// 10 and count 3 it looks at rows 10, 11 and 12: a match on 11 sets `index` to 11, no match sets
// it to 13. `*resultat` is written only on a match.
uint16_t Modificateur::rechercherGrille(unsigned short grille, ModificaGrille** resultat, unsigned long& index,
                                        const SourceTables* referentiel) const {
  Trace::debut(MODULE_LECTURE, "Modificateur::rechercherGrille");
  // Starts as "not found" and doubles as the loop condition: a match or an unreachable block
  // changes it, which ends the search.
  uint16_t statut = vod::VOD_ERR_HISTORIQUE;
  // Held on 32 bits because the sum of two 16-bit values can pass 65535: 65000 + 1000 gives 66000,
  // which 16 bits would wrap to 464.
  const uint32_t fin = static_cast<uint32_t>(positionPremiereGrille) + nombreGrilles;
  // Must come before the loop, which dereferences the rows without a null test. When the block is
  // out of reach, the new status keeps the loop from starting.
  if (!blocs::atteignable<ModificaGrille>(referentiel, 62, positionPremiereGrille, nombreGrilles))
    statut = blocs::horsTable(MODULE_LECTURE, 62, positionPremiereGrille, nombreGrilles);
  for (uint32_t i = positionPremiereGrille; statut == vod::VOD_ERR_HISTORIQUE && i < fin; ++i) {
    ModificaGrille* g = blocs::ligneDe<ModificaGrille>(referentiel, 62, i);
    if (g->codeGrille == grille) {
      *resultat = g;
      // Counts from the start of the table, not from the start of the block.
      index = i;
      statut = vod::VOD_OK;
    }
  }
  // Covers both failures, so `index` alone does not prove that a row exists there.
  if (statut != vod::VOD_OK) index = fin;
  Trace::fin(MODULE_LECTURE, "Code retour Modificateur::rechercherGrille : 0x%04X", statut);
  return statut;
}

// ---- table 24 ----

uint16_t ModificateurCompatible::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ModificateurCompatible");
  // The code comes before the period, the reverse of tables 18 and 44 below, so lirePeriode cannot
  // move to the front. The message passed reports a bad start as an effect date.
  if (r.codeRequis(codeModificateur, "ERREUR : code modificateur incorrect") ||
      lirePeriode(r, "ERREUR : date d'effet invalide"))
    return r.echec();
  return r.succes();
}

uint16_t ModificateurCompatible::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ModificateurCompatible");
  if (w.caractere(codeModificateur) || ecrirePeriode(w)) return w.echec();
  return w.succes();
}

// Writes both dates itself instead of calling dumpPeriode, so that the start carries the effect
// date label.
void ModificateurCompatible::dump(unsigned short m) {
  dump_ligne::caractere(m, "Code modificateur", codeModificateur);
  dump_ligne::date(m, "Date d'effet", dateDebut);
  dump_ligne::date(m, "Date de fin", dateFin);
  Trace::ecrire(m, "%s", "");
}

// ---- table 62 ----

uint16_t ModificaGrille::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ModificaGrille");
  // Three 16-bit numbers taken as they are read: whether the block fits in table 26 is settled
  // only by controlerLigne.
  if (r.court(codeGrille, "code grille tarifaire") ||
      r.court(positionPremierHistoriqueValeur, "Position 1ere historique valeur") ||
      r.court(nombreHistoriquesValeur, "nombre historiques valeur"))
    return r.echec();
  return r.succes();
}

uint16_t ModificaGrille::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ModificaGrille");
  if (w.court(codeGrille) || w.court(positionPremierHistoriqueValeur) || w.court(nombreHistoriquesValeur))
    return w.echec();
  return w.succes();
}

void ModificaGrille::dump(unsigned short m) {
  dump_ligne::nombre(m, "Code grille tarifaire", codeGrille);
  dump_ligne::nombre(m, "Position 1er historique valeur", positionPremierHistoriqueValeur);
  dump_ligne::nombre(m, "Nombre historiques valeur", nombreHistoriquesValeur);
  Trace::ecrire(m, "%s", "");
}

// A grid without value histories passes, since the message for a zero count is null; a later
// search in it then finds nothing in force.
uint16_t ModificaGrille::controlerLigne(const Table* valeurs) const {
  blocs::debutControle("ModificaGrille");
  const char* message = blocs::verifier(positionPremierHistoriqueValeur, nombreHistoriquesValeur, valeurs, nullptr,
                                        "ERREUR : Position + nombre de historique valeur d\xE9passe le nombre "
                                        "de lignes de la table Histo valeur modificateur");
  if (message == nullptr) return blocs::finControle("ModificaGrille", vod::VOD_OK);
  // The row does not hold the modifier it belongs to, so its grid code is the only identity the
  // trace can give.
  Trace::ecrire(MODULE_CHARGEMENT, "Code grille tarifaire : %u", codeGrille);
  Trace::ecrire(MODULE_CHARGEMENT, "%s", message);
  return blocs::finControle("ModificaGrille", vod::VOD_ERR_LECTURE);
}

// Works on the row that rechercherGrille returned and looks only in its own block, so two grids of
// one modifier can give different values for the same date.
uint16_t ModificaGrille::rechercherHistoriqueValeurModificateurs(const Date& date,
                                                                 HistoriqueValeurModificateur** resultat,
                                                                 const SourceTables* referentiel) const {
  Trace::debut(MODULE_LECTURE, "ModificaGrille::rechercherHistoriqueValeurModificateurs");
  // No line of its own when nothing is in force: the caller says what it means.
  const uint16_t statut = blocs::chercherEnVigueur(referentiel, 26, positionPremierHistoriqueValeur,
                                                   nombreHistoriquesValeur, date, resultat, nullptr);
  Trace::fin(MODULE_LECTURE, "Code retour ModificaGrille::rechercherHistoriqueValeurModificateurs : 0x%04X",
             statut);
  return statut;
}

// ---- tables 18 and 44 ----

uint16_t NombreModificateurTarifant::lireLigne(Lecteur* l) {
  LectureLigne r(l, "NombreModificateurTarifant");
  // Both dates precede the number. No message is passed to lirePeriode, so a bad start is reported
  // with the default text.
  if (lirePeriode(r) || r.court(nombreModificateursTarifants, "nombre de modificateurs tarifiants"))
    return r.echec();
  return r.succes();
}

uint16_t NombreModificateurTarifant::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "NombreModificateurTarifant");
  if (ecrirePeriode(w) || w.court(nombreModificateursTarifants)) return w.echec();
  return w.succes();
}

void NombreModificateurTarifant::dump(unsigned short m) {
  dumpPeriode(m);
  dump_ligne::nombre(m, "Nombre de modificateurs tarifiants", nombreModificateursTarifants);
  Trace::ecrire(m, "%s", "");
}

// Same 10-byte layout as the previous type: nothing in the bytes tells a row of table 18 from one
// of table 44, so the class must be chosen from the table being read.
uint16_t NombreModificateurTransmissible::lireLigne(Lecteur* l) {
  LectureLigne r(l, "NombreModificateurTransmissible");
  if (lirePeriode(r) ||
      r.court(nombreModificateursTransmissibles, "du nombre de modificateurs transmissibles"))
    return r.echec();
  return r.succes();
}

uint16_t NombreModificateurTransmissible::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "NombreModificateurTransmissible");
  // Period first, as in lireLigne; both calls share the writer `w`, whose echec() therefore covers
  // a failure in either.
  if (ecrirePeriode(w) || w.court(nombreModificateursTransmissibles)) return w.echec();
  return w.succes();
}

void NombreModificateurTransmissible::dump(unsigned short m) {
  dumpPeriode(m);
  dump_ligne::nombre(m, "Nombre de modificateurs transmissibles", nombreModificateursTransmissibles);
  Trace::ecrire(m, "%s", "");
}
