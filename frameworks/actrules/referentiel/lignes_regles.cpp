/*
 * Implements the row classes of tables 45 to 48 and 54 to 57, which turn file rows into objects
 * and back. A row is filled by lireLigne, written in the same field order by ecrireLigne and
 * traced by dump. Some rows own no list but hold a position and a count that designate a block of
 * rows in another table: 45 points into 46, 47 into 48, 56 into 57. For these, controlerLigne
 * checks the block against the target table once that table is available, and regles or
 * rechercherCombinaisonException later follows it through SourceTables.
 */
#include "lignes_regles.h"

#include "blocs.h"
#include "statuts_referentiel.h"
#include "table.h"
#include "texte.h"
#include "trace.h"

using vod::MODULE_CHARGEMENT;
using vod::MODULE_LECTURE;

// ---- table 45 ----

uint16_t ServiceDebrayable::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ServiceDebrayable");
  // A reader returns true on failure, so the || chain stops at the first field that cannot be read
  // and leaves the later ones unread. The order of the calls is the layout of the row: text,
  // position, count. Swapping two calls would still compile, but would put the bytes in the wrong
  // fields.
  if (r.variable(identifiant, "identifiant", "ERREUR : identifiant non renseigne") ||
      r.court(positionPremiereRegle, "position premiere regle") || r.court(nombreRegles, "du nombre de regles"))
    return r.echec();
  return r.succes();
}

uint16_t ServiceDebrayable::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ServiceDebrayable");
  // Must list the fields in the order lireLigne reads them, or a written row could not be read
  // back. A failure ends the chain, but the fields before it have already been handed to the
  // writer.
  if (w.variable(identifiant) || w.court(positionPremiereRegle) || w.court(nombreRegles)) return w.echec();
  return w.succes();
}

void ServiceDebrayable::dump(unsigned short m) {
  dump_ligne::texte(m, "Identifiant", identifiant);
  dump_ligne::nombre(m, "Position premiere regle", positionPremiereRegle);
  dump_ligne::nombre(m, "Nombre de regles", nombreRegles);
  Trace::ecrire(m, "%s", "");
}

uint16_t ServiceDebrayable::controlerLigne(const Table* regles) const {
  blocs::debutControle("ServiceDebrayable");
  // The result is the text of the broken rule, or null when the block is valid. The first text
  // serves a count of zero, the second a block that runs past the table: position 10 with 5 rows
  // cannot fit in a table of 12.
  const char* message = blocs::verifier(
      positionPremiereRegle, nombreRegles, regles,
      "ERREUR : Le nombre de regles entrainant debrayage pour un service donne ne doit pas etre nul",
      "ERREUR : Position + nombre de regles depasse le nombre de lignes de la table References Regles "
      "Entrainant Debrayage");
  if (message == nullptr) return blocs::finControle("ServiceDebrayable", vod::VOD_OK);
  // The identifier is an optional text, hence the fallback: a null pointer must not reach %s. It
  // is traced before the message so that the log tells which row was refused.
  Trace::ecrire(MODULE_CHARGEMENT, "Identifiant service : %s", identifiant ? identifiant->c_str() : "");
  Trace::ecrire(MODULE_CHARGEMENT, "%s", message);
  return blocs::finControle("ServiceDebrayable", vod::VOD_ERR_LECTURE);
}

uint16_t ServiceDebrayable::regles(const SourceTables* referentiel,
                                   std::vector<ReferenceRegleEntrainantDebrayage*>& resultat) const {
  // 46 is the table that controlerLigne must have been given. The number and the element type of
  // the vector go together: change one and the other has to follow.
  return blocs::lignes(referentiel, 46, positionPremiereRegle, nombreRegles, resultat);
}

// ---- tables 46 and 48 ----

uint16_t ReferenceRegleEntrainantDebrayage::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ReferenceRegleEntrainantDebrayage");
  // A single required code makes up the whole row, so a failure here is the failure of the row.
  if (r.codeRequisFixe(referenceRegle, "ERREUR : reference regle incorrecte")) return r.echec();
  return r.succes();
}

uint16_t ReferenceRegleEntrainantDebrayage::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ReferenceRegleEntrainantDebrayage");
  // The width is that of Fixe<10> and is repeated by hand here and in dump. If the field changes
  // size, these literals and TAILLE_MINIMALE have to change with it.
  if (w.fixe(referenceRegle.c.data(), 10)) return w.echec();
  return w.succes();
}

void ReferenceRegleEntrainantDebrayage::dump(unsigned short m) {
  dump_ligne::fixe(m, "Reference regle", referenceRegle.c.data(), 10);
  Trace::ecrire(m, "%s", "");
}

uint16_t ReferenceRegleNonVerifiable::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ReferenceRegleNonVerifiable");
  // Same layout as a row of table 46. The class is separate so that a block of table 48 yields its
  // own row type.
  if (r.codeRequisFixe(referenceRegle, "ERREUR : reference regle incorrecte")) return r.echec();
  return r.succes();
}

uint16_t ReferenceRegleNonVerifiable::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ReferenceRegleNonVerifiable");
  if (w.fixe(referenceRegle.c.data(), 10)) return w.echec();
  return w.succes();
}

void ReferenceRegleNonVerifiable::dump(unsigned short m) {
  dump_ligne::fixe(m, "Reference regle", referenceRegle.c.data(), 10);
  Trace::ecrire(m, "%s", "");
}

// ---- table 47 ----

uint16_t ReferenceRegleEnErreur::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ReferenceRegleEnErreur");
  // Reads 10 + 2 + 2 = 14 bytes, the code first. A refused code stops the chain before the
  // position and the count are read, and they keep the values they had.
  if (r.codeRequisFixe(referenceRegle, "ERREUR : reference regle incorrecte") ||
      r.court(positionPremiereRegle, "position premiere regle") || r.court(nombreRegles, "du nombre de regles"))
    return r.echec();
  return r.succes();
}

uint16_t ReferenceRegleEnErreur::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ReferenceRegleEnErreur");
  if (w.fixe(referenceRegle.c.data(), 10) || w.court(positionPremiereRegle) || w.court(nombreRegles))
    return w.echec();
  return w.succes();
}

void ReferenceRegleEnErreur::dump(unsigned short m) {
  dump_ligne::fixe(m, "Reference regle", referenceRegle.c.data(), 10);
  dump_ligne::nombre(m, "Position premiere regle", positionPremiereRegle);
  dump_ligne::nombre(m, "Nombre de regles", nombreRegles);
  Trace::ecrire(m, "%s", "");
}

uint16_t ReferenceRegleEnErreur::controlerLigne(const Table* regles) const {
  blocs::debutControle("ReferenceRegleEnErreur");
  // Same two rules as for a service, but the block lies in table 48, so that is the table to pass.
  // The count must not be zero: a row of table 47 without rules is refused.
  const char* message = blocs::verifier(
      positionPremiereRegle, nombreRegles, regles,
      "ERREUR : Le nombre de regles non verifiables pour une regle en erreur donnee ne doit pas etre nul",
      "ERREUR : Position + nombre de regles depasse le nombre de lignes de la table References Regles Non "
      "Verifiables");
  if (message == nullptr) return blocs::finControle("ReferenceRegleEnErreur", vod::VOD_OK);
  // The precision limits the output to the 10 characters of the code, so the array needs no
  // terminator.
  Trace::ecrire(MODULE_CHARGEMENT, "Reference regle en erreur : %.10s", referenceRegle.c.data());
  Trace::ecrire(MODULE_CHARGEMENT, "%s", message);
  return blocs::finControle("ReferenceRegleEnErreur", vod::VOD_ERR_LECTURE);
}

uint16_t ReferenceRegleEnErreur::regles(const SourceTables* referentiel,
                                        std::vector<ReferenceRegleNonVerifiable*>& resultat) const {
  return blocs::lignes(referentiel, 48, positionPremiereRegle, nombreRegles, resultat);
}

// ---- table 55 ----

uint16_t ReferenceCdC::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ReferenceCdC");
  // Both codes are 10 wide and follow each other, the rule first. The two calls differ only in
  // field and message, so an accidental swap would go unnoticed by the compiler.
  if (r.codeRequisFixe(identifiant, "ERREUR : identifiant de la regle incorrect") ||
      r.codeRequisFixe(referenceRegleCdC, "ERREUR : reference regle CdC incorrecte"))
    return r.echec();
  return r.succes();
}

uint16_t ReferenceCdC::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ReferenceCdC");
  if (w.fixe(identifiant.c.data(), 10) || w.fixe(referenceRegleCdC.c.data(), 10)) return w.echec();
  return w.succes();
}

void ReferenceCdC::dump(unsigned short m) {
  dump_ligne::fixe(m, "Identifiant de la regle", identifiant.c.data(), 10);
  dump_ligne::fixe(m, "Reference regle CdC", referenceRegleCdC.c.data(), 10);
  Trace::ecrire(m, "%s", "");
}

// ---- table 54 ----

uint16_t PrioriteIndicateurForcage::lireLigne(Lecteur* l) {
  LectureLigne r(l, "PrioriteIndicateurForcage");
  // The indicator is one character in a plain char and must be present, unlike the indicators of
  // tables 56 and 57, which go through codeOptionnel.
  if (r.codeRequis(indicateurForcage, "ERREUR : indicateur de forcage incorrect") ||
      r.court(priorite, "de la priorite"))
    return r.echec();
  return r.succes();
}

uint16_t PrioriteIndicateurForcage::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "PrioriteIndicateurForcage");
  if (w.caractere(indicateurForcage) || w.court(priorite)) return w.echec();
  return w.succes();
}

void PrioriteIndicateurForcage::dump(unsigned short m) {
  dump_ligne::caractere(m, "Indicateur de forcage", indicateurForcage);
  dump_ligne::nombre(m, "Priorite", priorite);
  Trace::ecrire(m, "%s", "");
}

// ---- table 56 ----

uint16_t ExceptionPrioriteIndicateur::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ExceptionPrioriteIndicateur");
  // The address and the length 1 let a plain char serve as a code of one character.
  if (r.codeOptionnel(&indicateur, 1, "ERREUR : code indicateur forcage a combiner incorrect") ||
      r.court(positionPremiereException, "position 1ere exception") ||
      r.court(nombreExceptions, "nombre exceptions"))
    return r.echec();
  return r.succes();
}

uint16_t ExceptionPrioriteIndicateur::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ExceptionPrioriteIndicateur");
  if (w.caractere(indicateur) || w.court(positionPremiereException) || w.court(nombreExceptions))
    return w.echec();
  return w.succes();
}

void ExceptionPrioriteIndicateur::dump(unsigned short m) {
  dump_ligne::caractere(m, "Indicateur", indicateur);
  dump_ligne::nombre(m, "Position 1ere exception", positionPremiereException);
  dump_ligne::nombre(m, "Nombre exceptions", nombreExceptions);
  Trace::ecrire(m, "%s", "");
}

uint16_t ExceptionPrioriteIndicateur::controlerLigne(const Table* exceptions) const {
  blocs::debutControle("ExceptionPrioriteIndicateur");
  // The null in place of the first message means that a count of zero is no error: an indicator
  // may have no exception at all.
  const char* message = blocs::verifier(positionPremiereException, nombreExceptions, exceptions, nullptr,
                                        "ERREUR : Position + nombre d'exceptions d\xE9passe le nombre de lignes de "
                                        "la table d'exceptions");
  if (message != nullptr) Trace::ecrire(MODULE_CHARGEMENT, "%s", message);
  // The closing line names no class: the system's own wording.
  return blocs::finControle("controlerLigne", message == nullptr ? vod::VOD_OK : vod::VOD_ERR_LECTURE);
}

uint16_t ExceptionPrioriteIndicateur::rechercherCombinaisonException(const Code& present,
                                                                     ValeurException** resultat,
                                                                     const SourceTables* referentiel) const {
  Trace::debut(MODULE_LECTURE, "ExceptionPrioriteIndicateur::rechercherCombinaisonException");
  // The status is also the loop condition below: it stays at VOD_ERR_ABSENT while nothing is
  // found, and any other value ends the search.
  uint16_t statut = vod::VOD_ERR_ABSENT;
  // Checked before the loop because the row returned by ligneDe is dereferenced there without a
  // test. The failure is given its own status, so that a block out of reach is not taken for a
  // missing exception.
  if (!blocs::atteignable<ValeurException>(referentiel, 57, positionPremiereException, nombreExceptions)) {
    statut = blocs::horsTable(MODULE_LECTURE, 57, positionPremiereException, nombreExceptions);
  } else {
    // A code without a value is compared as '\0' instead of being dereferenced.
    const char premier = present.lireValeur() != nullptr ? present.lireValeur()[0] : '\0';
    // Visits rows position to position + count - 1: position 3 with 2 rows gives rows 3 and 4. The
    // index has 32 bits because the sum of two 16-bit fields may pass 65535, for instance 65000 +
    // 1000, where a 16-bit index would wrap.
    for (uint32_t i = positionPremiereException;
         statut == vod::VOD_ERR_ABSENT && i < static_cast<uint32_t>(positionPremiereException) + nombreExceptions;
         ++i) {
      ValeurException* v = blocs::ligneDe<ValeurException>(referentiel, 57, i);
      // The first match wins, so row order matters if an indicator appears twice. With rows A/B
      // then C/D, a code starting with C yields the second row, whose indicateurRetourne is D. The
      // pointer designates the table's row and is written only on success.
      if (v->indicateurPresent == premier) {
        *resultat = v;
        statut = vod::VOD_OK;
      }
    }
    if (statut != vod::VOD_OK)
      Trace::ecrire(MODULE_LECTURE,
                    "ERREUR : La combinaison des deux indicateurs n'est pas une exception \xE0 la regle de priorite");
  }
  Trace::fin(MODULE_LECTURE, "Code retour de ExceptionPrioriteIndicateur::rechercherCombinaisonException : 0x%04X",
             statut);
  return statut;
}

// ---- table 57 ----

uint16_t ValeurException::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ValeurException");
  // The indicator present comes first, the one returned second. rechercherCombinaisonException
  // compares the first, so their order decides which rows match.
  if (r.codeOptionnel(&indicateurPresent, 1, "ERREUR : code indicateur forcage deja present incorrect") ||
      r.codeOptionnel(&indicateurRetourne, 1, "ERREUR : code indicateur forcage retourne incorrect"))
    return r.echec();
  return r.succes();
}

uint16_t ValeurException::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ValeurException");
  if (w.caractere(indicateurPresent) || w.caractere(indicateurRetourne)) return w.echec();
  return w.succes();
}

void ValeurException::dump(unsigned short m) {
  dump_ligne::caractere(m, "Indicateur deja present", indicateurPresent);
  dump_ligne::caractere(m, "Indicateur retourne", indicateurRetourne);
  Trace::ecrire(m, "%s", "");
}
