/*
 * Gives the access tables their reading, writing and dumping, each row listing its fields in file
 * order. lireLigne and ecrireLigne must keep the same order and widths, or a written file could
 * not be read back. Reading checks what a row can tell by itself; Codes::controlerLigne checks a
 * block against another table and so needs that table loaded. Index also owns the act loaded for
 * its code, and CodeRegroupement answers whether its period covers a date.
 */
#include "lignes_acces.h"

#include "statuts_referentiel.h"
#include "table.h"
#include "trace.h"

using vod::MODULE_CHARGEMENT;

// ---- Index ----

Index::Index(const Index& s)
    : LigneTable(),
      codeActe(s.codeActe),
      positionDonnees(s.positionDonnees),
      donneesActe(s.donneesActe ? std::make_unique<NiveauActe>(*s.donneesActe) : nullptr) {}

// The copy gets its own act, so the two rows never share one. The loading marker is not assigned:
// the target keeps its own.
Index& Index::operator=(const Index& s) {
  if (this != &s) {
    codeActe = s.codeActe;
    positionDonnees = s.positionDonnees;
    copyDonneesActe(s.donneesActe.get());
  }
  return *this;
}

void Index::copyDonneesActe(const NiveauActe* acte) {
  // The new copy is built before the old act is released, so passing the act already held by this
  // row still works.
  donneesActe = acte != nullptr ? std::make_unique<NiveauActe>(*acte) : nullptr;
}

uint16_t Index::lireLigne(Lecteur* l) {
  // Silent mode: a good index row leaves no trace, a bad one leaves a single line.
  LectureLigne r(l, "Index", true);
  // The act code is read as optional, so a blank one is not refused for being blank, unlike in
  // ActeIndexe.
  if (r.codeOptionnelFixe(codeActe, "ERREUR : Code acte invalide") ||
      r.long32(positionDonnees, "position des donnees"))
    return r.echec();
  // The act record must start inside the file: the offset is never followed blindly.
  if (r.controle(positionDonnees < l->tailleFichier(),
                 "ERREUR : la position des donnees de l'acte est hors du fichier"))
    return r.echec();
  return r.succes();
}

// The offset is written as the row holds it, not recomputed, so it must already match where the
// act record lies. The width 13 must follow that of Fixe<13> codeActe.
uint16_t Index::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "Index");
  if (w.fixe(codeActe.c.data(), 13) || w.long32(positionDonnees)) return w.echec();
  return w.succes();
}

void Index::dump(unsigned short m) {
  dump_ligne::fixe(m, "Code de l'acte", codeActe.c.data(), 13);
  dump_ligne::nombre(m, "Position des donnees dans le fichier", positionDonnees);
  // Prints a null pointer while no act is held; dumping does not load it.
  Trace::ecrire(m, "Adresse en memoire : %p", static_cast<void*>(donneesActe.get()));
}

// ---- ActeIndexe ----

uint16_t ActeIndexe::lireLigne(Lecteur* l) {
  LectureLigne r(l, "ActeIndexe");
  if (r.codeRequisFixe(codeActe, "ERREUR : code acte incorrect") ||
      r.long32(champsConcernes, "champs concernes") ||
      r.controle(champsConcernes != 0, "ERREUR : le masque champs concernes ne doit pas etre nul"))
    return r.echec();
  return r.succes();
}

uint16_t ActeIndexe::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "ActeIndexe");
  if (w.fixe(codeActe.c.data(), 13) || w.long32(champsConcernes)) return w.echec();
  return w.succes();
}

void ActeIndexe::dump(unsigned short m) {
  dump_ligne::fixe(m, "Code acte indexe", codeActe.c.data(), 13);
  dump_ligne::nombre(m, "Champs concernes", champsConcernes);
}

// ---- Arborescence ----

uint16_t Arborescence::lireLigne(Lecteur* l) {
  LectureLigne r(l, "Arborescence");
  // The label is required because a message is given for its absence; the notes have none and may
  // be missing. Hence the minimum size of 11: 4 for the code, 2 for a one-character label and its
  // terminator, 4 for the parent, 1 for the lone terminator.
  if (r.long32(codeMenu, "code menu") ||
      r.variable(libelle, "libelle", "ERREUR : libelle non renseigne") ||
      r.long32(codePere, "code pere") || r.variable(notesMenu, "notes menu"))
    return r.echec();
  return r.succes();
}

uint16_t Arborescence::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "Arborescence");
  if (w.long32(codeMenu) || w.variable(libelle) || w.long32(codePere) || w.variable(notesMenu))
    return w.echec();
  return w.succes();
}

void Arborescence::dump(unsigned short m) {
  dump_ligne::nombre(m, "Code menu", codeMenu);
  dump_ligne::texte(m, "Libelle", libelle);
  dump_ligne::nombre(m, "Code pere", codePere);
  dump_ligne::texte(m, "Notes menu", notesMenu);
}

// ---- Codes ----

uint16_t Codes::lireLigne(Lecteur* l) {
  LectureLigne r(l, "Codes");
  if (r.court(positionPremiereValeur, "position premiere valeur") ||
      r.court(nombreValeurs, "nombre de valeurs"))
    return r.echec();
  return r.succes();
}

uint16_t Codes::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "Codes");
  if (w.court(positionPremiereValeur) || w.court(nombreValeurs)) return w.echec();
  return w.succes();
}

void Codes::dump(unsigned short m) {
  dump_ligne::nombre(m, "Position premiere valeur", positionPremiereValeur);
  dump_ligne::nombre(m, "Nombre de valeurs", nombreValeurs);
}

// Works on a row already read. A null table counts as having no rows, so only an empty block
// passes then.
uint16_t Codes::controlerLigne(const Table* libelles) const {
  Trace::debut(MODULE_CHARGEMENT, "Codes::controlerLigne : controle des donnees de la ligne");
  uint16_t statut = vod::VOD_OK;
  const uint64_t lignes = libelles != nullptr ? libelles->nombreLignes() : 0;
  // An empty block passes whatever its position. With 100 label rows, position 97 and 3 values
  // give 100 and pass; position 98 and 3 values give 101 and are refused. The sum is made in 64
  // bits, so it cannot wrap at 65535.
  if (nombreValeurs != 0 &&
      static_cast<uint64_t>(positionPremiereValeur) + nombreValeurs > lignes) {
    // E9 is the accented e in Latin-1. The escape ends at the "p" since that is not a hexadecimal
    // digit; a letter from a to f there would be taken into it.
    Trace::ecrire(MODULE_CHARGEMENT, "%s",
                  "ERREUR : Position + nombre valeurs d\xE9passe le nombre de lignes de la table "
                  "Libelles Codes");
    statut = vod::VOD_ERR_LECTURE;
  }
  Trace::fin(MODULE_CHARGEMENT, "Code retour Codes::controlerLigne : 0x%04X", statut);
  return statut;
}

// ---- LibelleCode ----

LibelleCode::LibelleCode(const char* v, const char* l) {
  // A null argument leaves the corresponding text absent.
  copyValeur(v);
  copyLibelle(l);
}

uint16_t LibelleCode::lireLigne(Lecteur* l) {
  LectureLigne r(l, "LibelleCode");
  if (r.variable(valeur, "valeur du code", "ERREUR : valeur du code non renseigne") ||
      r.variable(libelle, "libelle du code", "ERREUR : libelle du code non renseigne"))
    return r.echec();
  return r.succes();
}

uint16_t LibelleCode::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "LibelleCode");
  if (w.variable(valeur) || w.variable(libelle)) return w.echec();
  return w.succes();
}

void LibelleCode::dump(unsigned short m) {
  dump_ligne::texte(m, "Valeur du code", valeur);
  dump_ligne::texte(m, "Libelle du code", libelle);
}

// ---- CodeRegroupement ----

uint16_t CodeRegroupement::lireLigne(Lecteur* l) {
  LectureLigne r(l, "CodeRegroupement");
  // The start must be a real date while the end may be unset, which estValide takes as a period
  // still open.
  if (r.codeRequisFixe(codeRegroupement, "ERREUR : code regroupement incorrect") ||
      r.dateValide(dateDebut, "ERREUR : date debut invalide") ||
      r.dateFin(dateFin, "ERREUR : date de fin invalide"))
    return r.echec();
  return r.succes();
}

uint16_t CodeRegroupement::ecrireLigne(Ecrivain* e) {
  EcritureLigne w(e, "CodeRegroupement");
  if (w.fixe(codeRegroupement.c.data(), 3) || w.date(dateDebut) || w.date(dateFin)) return w.echec();
  return w.succes();
}

void CodeRegroupement::dump(unsigned short m) {
  dump_ligne::fixe(m, "Code regroupement", codeRegroupement.c.data(), 3);
  dump_ligne::date(m, "Date de debut", dateDebut);
  dump_ligne::date(m, "Date de fin", dateFin);
}

// Both bounds are included. For a period from 01/01/2020 to 31/12/2020, 31/12/2020 is valid and
// 01/01/2021 is not; with an unset end, the later date is valid too.
bool CodeRegroupement::estValide(const Date& date) const {
  if (date < dateDebut) return false;
  return !dateFin.estRenseigne() || !(dateFin < date);
}
