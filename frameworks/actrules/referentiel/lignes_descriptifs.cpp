/*
 * Describes the layout of groups as a tree spread over several tables. A super-group points to a
 * block of child rows, each child names a group or another super-group by position, a group points
 * to a block of fields, and a field to a block of allowed values. Each lireLigne only stores these
 * positions and counts; the controlerLigne methods check them once the target tables can be
 * supplied. The accessors then turn a block into row pointers through blocs::lignes, with the
 * number of the target table.
 */
#include "lignes_descriptifs.h"

#include "blocs.h"
#include "lignes_textes.h"
#include "statuts_referentiel.h"
#include "table.h"
#include "trace.h"

using vod::MODULE_CHARGEMENT;

// ---- table 49 ----

uint16_t DescriptifSuperGroupe::lireLigne(Lecteur* l) {
  LectureLigne r(l, "DescriptifSuperGroupe");
  // The name must be present, while the function code may be blank. The child position and count
  // are stored unchecked until controlerLigne.
  if (r.court(numeroSuperGroupe, "numero de super-groupe") ||
      r.variable(nom, "nom de super-groupe", "ERREUR : nom de super-groupe non renseigne") ||
      r.codeOptionnel(&codeFonctionVOD, 1, "ERREUR : code fonction VOD incorrect") ||
      r.court(positionPremierFils, "position du premier fils") || r.court(nombreFils, "nombre de fils"))
    return r.echec();
  return r.succes();
}

uint16_t DescriptifSuperGroupe::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "DescriptifSuperGroupe");
  // Must follow the field order of lireLigne: the name has a variable length, so a field moved
  // across it would be read back from the wrong bytes.
  if (w.court(numeroSuperGroupe) || w.variable(nom) || w.caractere(codeFonctionVOD) ||
      w.court(positionPremierFils) || w.court(nombreFils))
    return w.echec();
  return w.succes();
}

void DescriptifSuperGroupe::dump(unsigned short m) {
  dump_ligne::nombre(m, "Numero de super-groupe", numeroSuperGroupe);
  dump_ligne::texte(m, "Nom de super-groupe", nom);
  dump_ligne::caractere(m, "Code fonction VOD", codeFonctionVOD);
  dump_ligne::nombre(m, "Position du premier fils", positionPremierFils);
  dump_ligne::nombre(m, "Nombre de fils", nombreFils);
}

// The table to pass is the one of child rows, number 53, the same that fils reads. Both exits go
// through finControle, which closes what debutControle opened and hands back the status.
uint16_t DescriptifSuperGroupe::controlerLigne(const Table* fils) const {
  blocs::debutControle("DescriptifSuperGroupe");
  const char* message = blocs::verifier(positionPremierFils, nombreFils, fils, nullptr,
                                        "ERREUR : Position + nombre de fils depasse le nombre de lignes de la table "
                                        "Fils Super-groupes");
  if (message == nullptr) return blocs::finControle("DescriptifSuperGroupe", vod::VOD_OK);
  // The super-group number is traced ahead of the reason so that the faulty row can be found in
  // the file.
  Trace::ecrire(MODULE_CHARGEMENT, "Numero super-groupe : %u", numeroSuperGroupe);
  Trace::ecrire(MODULE_CHARGEMENT, "%s", message);
  return blocs::finControle("DescriptifSuperGroupe", vod::VOD_ERR_LECTURE);
}

// The block is resolved at each call from the position and count held; nothing is cached in the
// row.
uint16_t DescriptifSuperGroupe::fils(const SourceTables* referentiel, std::vector<FilsSuperGroupe*>& resultat) const {
  return blocs::lignes(referentiel, 53, positionPremierFils, nombreFils, resultat);
}

// ---- table 53 ----

uint16_t FilsSuperGroupe::lireLigne(Lecteur* l) {
  LectureLigne r(l, "FilsSuperGroupe");
  // Any 16-bit value is accepted for the two positions, AUCUN included, because the row cannot
  // tell here how many groups or super-groups exist.
  if (r.court(positionGroupeFils, "position du groupe fils") ||
      r.court(positionSuperGroupeFils, "position du super-groupe fils") ||
      r.court(occurrencesMinimum, "nombre d'occurences minimum") ||
      r.court(occurrencesMaximum, "nombre d'occurences maximum"))
    return r.echec();
  return r.succes();
}

uint16_t FilsSuperGroupe::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "FilsSuperGroupe");
  if (w.court(positionGroupeFils) || w.court(positionSuperGroupeFils) || w.court(occurrencesMinimum) ||
      w.court(occurrencesMaximum))
    return w.echec();
  return w.succes();
}

void FilsSuperGroupe::dump(unsigned short m) {
  dump_ligne::nombre(m, "Position du groupe fils", positionGroupeFils);
  dump_ligne::nombre(m, "Position du super-groupe fils", positionSuperGroupeFils);
  dump_ligne::nombre(m, "Nombre d'occurences minimum", occurrencesMinimum);
  dump_ligne::nombre(m, "Nombre d'occurences maximum", occurrencesMaximum);
}

// Takes the super-groups first and the groups second, the reverse of the order in which the fields
// are stored and tested. Both parameters have the same type, so swapping them would compile and
// check each position against the wrong table.
uint16_t FilsSuperGroupe::controlerLigne(const Table* superGroupes, const Table* groupes) const {
  blocs::debutControle("FilsSuperGroupe");
  const char* message = nullptr;
  // Only the position that names the child is used, but a position set must never lie outside
  // its table: a zone built from it would read another row.
  if (positionGroupeFils != AUCUN && !blocs::dansTable(positionGroupeFils, 1, groupes))
    message = "ERREUR : la position du groupe fils d\xE9passe le nombre de lignes de la table Groupes";
  else if (positionSuperGroupeFils != AUCUN && !blocs::dansTable(positionSuperGroupeFils, 1, superGroupes))
    message = "ERREUR : la position du super-groupe fils d\xE9passe le nombre de lignes de la table Super-groupes";
  // The tests are chained with else, so when both positions are out of range only the group's
  // message is kept; the trace that follows still gives both values.
  if (message == nullptr) return blocs::finControle("FilsSuperGroupe", vod::VOD_OK);
  Trace::ecrire(MODULE_CHARGEMENT, "Position du groupe fils : %u, position du super-groupe fils : %u",
                positionGroupeFils, positionSuperGroupeFils);
  Trace::ecrire(MODULE_CHARGEMENT, "%s", message);
  return blocs::finControle("FilsSuperGroupe", vod::VOD_ERR_LECTURE);
}

// ---- table 50 ----

uint16_t DescriptifGroupe::lireLigne(Lecteur* l) {
  LectureLigne r(l, "DescriptifGroupe");
  // All three fields are plain numbers, so reading fails only when the file cannot supply them;
  // the block itself is judged in controlerLigne.
  if (r.court(numeroGroupe, "numero de groupe") || r.court(positionPremierChamp, "position premier champ") ||
      r.court(nombreChamps, "nombre de champs"))
    return r.echec();
  return r.succes();
}

uint16_t DescriptifGroupe::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "DescriptifGroupe");
  if (w.court(numeroGroupe) || w.court(positionPremierChamp) || w.court(nombreChamps)) return w.echec();
  return w.succes();
}

void DescriptifGroupe::dump(unsigned short m) {
  dump_ligne::nombre(m, "Numero de groupe", numeroGroupe);
  dump_ligne::nombre(m, "Position premier champ", positionPremierChamp);
  dump_ligne::nombre(m, "Nombre de champs", nombreChamps);
}

// Expects the table of fields, number 51, which champs reads with the same position and count.
uint16_t DescriptifGroupe::controlerLigne(const Table* champs) const {
  blocs::debutControle("DescriptifGroupe");
  const char* message = blocs::verifier(positionPremierChamp, nombreChamps, champs, nullptr,
                                        "ERREUR : Position + nombre de champs depasse le nombre de lignes de la "
                                        "table Champs");
  if (message == nullptr) return blocs::finControle("DescriptifGroupe", vod::VOD_OK);
  Trace::ecrire(MODULE_CHARGEMENT, "Numero du groupe : %u", numeroGroupe);
  Trace::ecrire(MODULE_CHARGEMENT, "%s", message);
  return blocs::finControle("DescriptifGroupe", vod::VOD_ERR_LECTURE);
}

// Returns the status of blocs::lignes as it is, so a caller should test it before using the
// result.
uint16_t DescriptifGroupe::champs(const SourceTables* referentiel, std::vector<DescriptifChamp*>& resultat) const {
  return blocs::lignes(referentiel, 51, positionPremierChamp, nombreChamps, resultat);
}

// ---- table 51 ----

uint16_t DescriptifChamp::lireLigne(Lecteur* l) {
  LectureLigne r(l, "DescriptifChamp");
  // Format and type are single characters that must not be blank; a bad one stops the row before
  // the sizes are read.
  if (r.codeRequis(formatAttendu, "ERREUR : format attendu incorrect") ||
      r.codeRequis(typeDonnee, "ERREUR : type de donnee incorrect") ||
      r.court(tailleMinimale, "taille minimale") || r.court(tailleMaximale, "taille maximale") ||
      r.court(positionPremiereValeur, "position de la premiere valeur") ||
      r.court(nombreValeurs, "nombre de valeurs"))
    return r.echec();
  return r.succes();
}

uint16_t DescriptifChamp::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "DescriptifChamp");
  // The two characters then the four 16-bit numbers make a row of 10 bytes, in the order lireLigne
  // expects.
  if (w.caractere(formatAttendu) || w.caractere(typeDonnee) || w.court(tailleMinimale) ||
      w.court(tailleMaximale) || w.court(positionPremiereValeur) || w.court(nombreValeurs))
    return w.echec();
  return w.succes();
}

void DescriptifChamp::dump(unsigned short m) {
  dump_ligne::caractere(m, "Format attendu", formatAttendu);
  dump_ligne::caractere(m, "Type de donnee", typeDonnee);
  dump_ligne::nombre(m, "Taille minimale", tailleMinimale);
  dump_ligne::nombre(m, "Tailee maximale", tailleMaximale);
  dump_ligne::nombre(m, "Position de la premiere valeur", positionPremiereValeur);
  dump_ligne::nombre(m, "Nombre de valeurs", nombreValeurs);
}

// Checks the block of allowed values only; the two sizes play no part in it.
uint16_t DescriptifChamp::controlerLigne(const Table* valeurs) const {
  blocs::debutControle("DescriptifChamp");
  const char* message = blocs::verifier(positionPremiereValeur, nombreValeurs, valeurs, nullptr,
                                        "ERREUR : Position + nombre de valeurs autorisees depasse le nombre de "
                                        "lignes de la table Valeurs Autorisees");
  // The row has no number or code of its own to trace, so the reason stands alone, and one exit
  // serves both outcomes.
  if (message != nullptr) Trace::ecrire(MODULE_CHARGEMENT, "%s", message);
  return blocs::finControle("DescriptifChamp", message == nullptr ? vod::VOD_OK : vod::VOD_ERR_LECTURE);
}

// Reads table 52, the one whose rows controlerLigne must be given for the check to apply to the
// same block.
uint16_t DescriptifChamp::valeursAutorisees(const SourceTables* referentiel,
                                            std::vector<ValeurAutorisee*>& resultat) const {
  return blocs::lignes(referentiel, 52, positionPremiereValeur, nombreValeurs, resultat);
}
