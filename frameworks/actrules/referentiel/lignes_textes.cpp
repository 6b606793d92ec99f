/*
 * Moves rows of variable-length texts between file and memory, and ties each keyword to its
 * synonyms and indexed acts. A MotCle row carries two pairs of position and count, which synonymes
 * and actesIndexes turn into lists of rows from tables 29 and 30. controlerMotsCles walks the
 * loaded keywords and has each one check its two blocks, stopping at the first failure. The other
 * three classes hold a single text each and differ mainly in whether reading accepts an empty one.
 */
#include "lignes_textes.h"

#include "blocs.h"
#include "lignes_acces.h"
#include "statuts_referentiel.h"
#include "table.h"
#include "trace.h"

using vod::MODULE_CHARGEMENT;

// ---- table 58 ----

uint16_t MotCle::lireLigne(Lecteur* l) {
  LectureLigne r(l, "MotCle");
  // The numbers have no fixed offset: they begin where the second text ends, so both texts must be
  // read first and in this order.
  if (r.variable(motCle, "Mot-cle", "ERREUR : mot-cle non renseigne") ||
      r.variable(motCleCanonique, "Mot-cle sous forme canonique", "ERREUR : mot-cle sous forme canonique non renseigne") ||
      r.long32(positionPremierSynonyme, "position 1er synonyme") || r.court(nombreSynonymes, "nombre synonymes") ||
      r.long32(positionPremierActeIndexe, "position 1er code acte indexe") ||
      r.court(nombreActesIndexes, "nombre codes actes indexes"))
    return r.echec();
  return r.succes();
}

uint16_t MotCle::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "MotCle");
  if (w.variable(motCle) || w.variable(motCleCanonique) || w.long32(positionPremierSynonyme) ||
      w.court(nombreSynonymes) || w.long32(positionPremierActeIndexe) || w.court(nombreActesIndexes))
    return w.echec();
  return w.succes();
}

void MotCle::dump(unsigned short m) {
  // A text held as none must not be dereferenced, hence the fallback to an empty string.
  Trace::ecrire(m, "Mot-cle : %s", motCle ? motCle->c_str() : "");
  Trace::ecrire(m, "Mot-cle sous forme canonique: %s", motCleCanonique ? motCleCanonique->c_str() : "");
  dump_ligne::nombre(m, "Position 1er synonyme", positionPremierSynonyme);
  dump_ligne::nombre(m, "Nombre synonymes", nombreSynonymes);
  dump_ligne::nombre(m, "Position 1er acte indexe", positionPremierActeIndexe);
  dump_ligne::nombre(m, "Nombre actes indexes", nombreActesIndexes);
  Trace::ecrire(m, "%s", "");
}

uint16_t MotCle::controlerLigne(const Table* synonymes, const Table* actesIndexes) const {
  blocs::debutControle("MotCle");
  // With nullptr as the zero-count message, a keyword without synonyms passes. The second block is
  // checked only if this one passed, so a row reports at most one message.
  const char* message = blocs::verifier(positionPremierSynonyme, nombreSynonymes, synonymes, nullptr,
                                        "ERREUR : Position + nombre de synonymes d\xE9passe le nombre de lignes de "
                                        "la table Synonymes");
  if (message == nullptr)
    message = blocs::verifier(positionPremierActeIndexe, nombreActesIndexes, actesIndexes, nullptr,
                              "ERREUR : Position + nombre d'actes indexes d\xE9passe le nombre de lignes de la "
                              "table Actes Indexes");
  if (message == nullptr) return blocs::finControle("MotCle", vod::VOD_OK);
  Trace::ecrire(MODULE_CHARGEMENT, "Mot Cle %s :", motCle ? motCle->c_str() : "");
  Trace::ecrire(MODULE_CHARGEMENT, "%s", message);
  return blocs::finControle("MotCle", vod::VOD_ERR_LECTURE);
}

uint16_t MotCle::synonymes(const SourceTables* referentiel, std::vector<Synonyme*>& resultat) const {
  // The table number and the element type of the vector must agree; the number is a plain integer,
  // so the compiler cannot catch a mismatch.
  return blocs::lignes(referentiel, 29, positionPremierSynonyme, nombreSynonymes, resultat);
}

uint16_t MotCle::actesIndexes(const SourceTables* referentiel, std::vector<ActeIndexe*>& resultat) const {
  return blocs::lignes(referentiel, 30, positionPremierActeIndexe, nombreActesIndexes, resultat);
}

uint16_t controlerMotsCles(const Table* motsCles, const Table* synonymes, const Table* actesIndexes) {
  // Both tables load at first need: until then the blocks have nothing to be checked against.
  if (motsCles == nullptr || motsCles->etatTable() != Table::CHARGEE) {
    // The literal is split before the last letter because a hex escape takes every hex digit that
    // follows: "\xE9e" would be read as one value too large for a char. An "s" or "p" after the
    // escape needs no split.
    Trace::ecrire(MODULE_CHARGEMENT,
                  "Referentiel::controlerTableMotsCles non fait car table Mots Cl\xE9s non charg\xE9" "e");
    return vod::VOD_OK;
  }
  // Without table 30 the synonym blocks are not checked either, even if table 29 is loaded. VOD_OK
  // here therefore does not prove that the blocks are in range.
  if (actesIndexes == nullptr || actesIndexes->etatTable() != Table::CHARGEE) {
    Trace::ecrire(MODULE_CHARGEMENT,
                  "Referentiel::controlerTableMotsCles non fait car table Actes Index\xE9s non charg\xE9" "e");
    return vod::VOD_OK;
  }
  for (uint64_t i = 0; i < motsCles->nombreLignes(); ++i) {
    const auto* mot = dynamic_cast<const MotCle*>(motsCles->ligne(i));
    // The cast gives null for a missing row as well as for a row of another class; both end the
    // control as a read error.
    if (mot == nullptr) return vod::VOD_ERR_LECTURE;
    const uint16_t statut = mot->controlerLigne(synonymes, actesIndexes);
    if (statut != vod::VOD_OK) return statut;
  }
  return vod::VOD_OK;
}

// ---- table 29 ----

uint16_t Synonyme::lireLigne(Lecteur* l) {
  LectureLigne r(l, "Synonyme");
  if (r.variable(motCleSynonyme, "synonyme", "ERREUR : synonyme non renseigne")) return r.echec();
  return r.succes();
}

uint16_t Synonyme::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "Synonyme");
  // The text must be set before writing: none goes out as a lone NUL, which lireLigne refuses when
  // the row is read back.
  if (w.variable(motCleSynonyme)) return w.echec();
  return w.succes();
}

void Synonyme::dump(unsigned short m) {
  Trace::ecrire(m, "Synonyme : %s", motCleSynonyme ? motCleSynonyme->c_str() : "");
  Trace::ecrire(m, "%s", "");
}

// ---- table 21 ----

uint16_t ValeurConceptCCAM::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ValeurConceptCCAM");
  if (r.variable(valeurConcept, "valeur concept", "ERREUR : chaine valeur concept non renseignee"))
    return r.echec();
  return r.succes();
}

uint16_t ValeurConceptCCAM::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ValeurConceptCCAM");
  if (w.variable(valeurConcept)) return w.echec();
  return w.succes();
}

void ValeurConceptCCAM::dump(unsigned short m) {
  Trace::ecrire(m, "Commentaire : %s", valeurConcept ? valeurConcept->c_str() : "");
  Trace::ecrire(m, "%s", "");
}

// ---- table 52 ----

uint16_t ValeurAutorisee::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ValeurAutorisee");
  // No error message is passed, unlike for Synonyme and ValeurConceptCCAM: that is what lets an
  // empty value through, held as none.
  if (r.variable(valeur, "de la valeur")) return r.echec();
  return r.succes();
}

uint16_t ValeurAutorisee::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ValeurAutorisee");
  if (w.variable(valeur)) return w.echec();
  return w.succes();
}

void ValeurAutorisee::dump(unsigned short m) {
  Trace::ecrire(m, "Valeur  : %s", valeur ? valeur->c_str() : "");
  Trace::ecrire(m, "%s", "");
}
