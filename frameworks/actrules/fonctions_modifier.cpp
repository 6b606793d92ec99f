/*
 * Applies the user's changes of tariff values and cancels them, with one handler per value in each
 * of two classes. A handler reads its fields in order, checks that none is left, runs the lookups
 * its value needs, and ends with a single call to the ModificationDonnees it borrows. All these
 * steps share the status cr: the first failure is kept, the later steps are skipped, and the write
 * is not reached. Modifications work at the date of effect given to the constructor, whereas
 * cancellations have no date at all.
 */
#include "fonctions_modifier.h"

#include <cstring>

#include "cp1252.h"
#include "fonctions_consulter.h"
#include "liaison_vod.h"
#include "passage_fonction.h"
#include "statuts_vod.h"

using thelvane::cp1252::operator""_w1252;
using namespace vod;

namespace {

// Passed as the last argument of every change made below, so that the change is recorded among the
// user's modifications; the cancellations take no such flag.
constexpr bool ENREGISTRER = true;

}  // namespace

// Opens a handler by declaring p and cr in its scope, which the rest of the body uses by name. The
// trace name is joined from adjacent string literals, so both arguments must be literals:
// "FonctionsModifier" and "CCAM_37" give "FonctionsModifier::CCAM_37". The caller supplies the
// last semicolon.
#define DEBUT(classe, nom)                            \
  Passage p(MOD_MODIFICATION, classe "::" nom);      \
  uint16_t cr = 0

// ---- modifications ----

FonctionsModifier::FonctionsModifier(const Date& dateEffet, ZoneVOD* zone, const SuperGroupe& description,
                                     ModificationDonnees& ecrivain)
    : Fonctions(zone, description), dateEffet_(dateEffet), ecrivain_(ecrivain) {}

// Both bounds are accepted, since the comparisons are strict. For an act created on 1 January 2020
// and ended on 31 December 2024, those two days pass, while 31 December 2019 and 1 January 2025
// both give VOD_ERR_DATE_EFFET. A failed lookup returns its own status instead, which lets the
// caller tell it from a refused date.
uint16_t FonctionsModifier::controlerDateEffet(const Code& acte) {
  tracer(MOD_MODIFICATION, NIVEAU_DETAIL, "FonctionsModifier::controlerDateEffet >> IN");
  Date creation, fin;
  uint16_t cr = ecrivain_.rechercherDateCreation(acte, creation);
  if (cr == 0 && dateEffet_ < creation) {
    tracer1252(MOD_MODIFICATION, NIVEAU_ERREUR, "date d'effet antérieure a la date de création de l'acte"_w1252.c_str());
    cr = VOD_ERR_DATE_EFFET;
  }
  if (cr == 0) cr = ecrivain_.rechercherDateFin(acte, fin);
  // An act without an end date leaves fin unset, and then there is no upper bound to check.
  if (cr == 0 && fin.estRenseigne() && fin < dateEffet_) {
    tracer1252(MOD_MODIFICATION, NIVEAU_ERREUR, "date d'effet postérieure a la date de fin de l'acte"_w1252.c_str());
    cr = VOD_ERR_DATE_EFFET;
  }
  tracer(MOD_MODIFICATION, NIVEAU_DETAIL, "FonctionsModifier::controlerDateEffet << OUT : cr = 0x%04X", cr);
  return cr;
}

// Turns the two contexts into the number of the grid in force at the date of effect, which the
// per-grid changes need as their key. The label and definition come back from the same lookup and
// are dropped. When cr is already set, numero stays as the caller made it, so it must not be used
// without testing cr.
void FonctionsModifier::grille(uint16_t& cr, const Nombre& contextePS, const Nombre& contexteBS, Nombre& numero) {
  Texte libelle, definition;
  if (cr == 0)
    cr = ecrivain_.rechercherUneGrilleTarifaire(contextePS, contexteBS, dateEffet_, numero, libelle, definition);
}

uint16_t FonctionsModifier::CCAM_37() {
  DEBUT("FonctionsModifier", "CCAM_37");
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  const Code phase = lirePhase(cr);
  const Montant prix = lireMontant(cr);
  const Nombre ps = lireNombre(cr);
  const Nombre bs = lireNombre(cr);
  verifierFinDonnees(cr);
  // The date is checked before the grid is looked up, so a request wrong on both counts reports
  // the date.
  dateEffetActe(cr, acte);
  Nombre numero;
  grille(cr, ps, bs, numero);
  if (cr == 0) cr = ecrivain_.modifierPrixUnitaire(acte, activite, phase, dateEffet_, numero, prix, ENREGISTRER);
  return p.fin(cr);
}

uint16_t FonctionsModifier::CCAM_39() {
  DEBUT("FonctionsModifier", "CCAM_39");
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  const Code phase = lirePhase(cr);
  const Montant supplement = lireMontant(cr);
  verifierFinDonnees(cr);
  dateEffetActe(cr, acte);
  if (cr == 0) cr = ecrivain_.modifierSupplementCharges(acte, activite, phase, dateEffet_, supplement, ENREGISTRER);
  return p.fin(cr);
}

uint16_t FonctionsModifier::CCAM_42() {
  DEBUT("FonctionsModifier", "CCAM_42");
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  const Code code = lireCode(cr);
  verifierFinDonnees(cr);
  dateEffetActe(cr, acte);
  // The new code must already exist at the date of effect itself, not merely at some other date;
  // otherwise the act would be tied to a code that is unknown when the change starts to apply.
  if (cr == 0 && !ecrivain_.rechercherExistenceCodeRegroupement(code, dateEffet_)) {
    tracer1252(MOD_MODIFICATION, NIVEAU_ERREUR, "code regroupement inexistant dans le référentiel"_w1252.c_str());
    cr = VOD_ERR_REGROUPEMENT_INEXISTANT;
  }
  if (cr == 0) cr = ecrivain_.modifierCodeRegroupement(acte, activite, dateEffet_, code, ENREGISTRER);
  return p.fin(cr);
}

uint16_t FonctionsModifier::CCAM_47a() {
  DEBUT("FonctionsModifier", "CCAM_47a");
  const Code caisse = lireCode(cr);
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  const Code phase = lirePhase(cr);
  const Coefficient majoration = lireCoefficient(cr);
  verifierFinDonnees(cr);
  unsigned short position = 0;
  // The fund code is turned into a position before the act's dates are looked at, so an unknown
  // fund is reported first. The write receives the position, not the code.
  if (cr == 0) cr = positionDOM(caisse, position);
  dateEffetActe(cr, acte);
  if (cr == 0)
    cr = ecrivain_.modifierMajorationDOM(acte, activite, phase, dateEffet_, position, majoration, ENREGISTRER);
  return p.fin(cr);
}

uint16_t FonctionsModifier::TB02_1() {
  DEBUT("FonctionsModifier", "TB02_1");
  const Code code = lireCode(cr);
  const Coefficient coefficient = lireCoefficient(cr);
  const Nombre ps = lireNombre(cr);
  const Nombre bs = lireNombre(cr);
  verifierFinDonnees(cr);
  Nombre numero;
  // No act is named here, so there is no date check against an act's life; the date of effect
  // serves to choose the grid and to date the change.
  grille(cr, ps, bs, numero);
  if (cr == 0) cr = ecrivain_.modifierCoefficientAssociationNonPrevue(code, dateEffet_, coefficient, numero, ENREGISTRER);
  return p.fin(cr);
}

uint16_t FonctionsModifier::TB07_1() {
  DEBUT("FonctionsModifier", "TB07_1");
  const Code caisse = lireCode(cr);
  const Montant seuil = lireMontant(cr);
  verifierFinDonnees(cr);
  // Unlike positionDOM, positionSeuil returns the position directly and has no status to test, so
  // it can be called inside the argument list.
  if (cr == 0) cr = ecrivain_.modifierSeuil(dateEffet_, positionSeuil(caisse), seuil, ENREGISTRER);
  return p.fin(cr);
}

uint16_t FonctionsModifier::TB11_1() {
  DEBUT("FonctionsModifier", "TB11_1");
  const Code modificateur = lireCode(cr);
  const Montant forfait = lireMontant(cr);
  const Nombre ps = lireNombre(cr);
  const Nombre bs = lireNombre(cr);
  verifierFinDonnees(cr);
  Nombre numero;
  grille(cr, ps, bs, numero);
  if (cr == 0) cr = ecrivain_.modifierForfaitModificateur(modificateur, dateEffet_, forfait, numero, ENREGISTRER);
  return p.fin(cr);
}

uint16_t FonctionsModifier::TB11_2() {
  DEBUT("FonctionsModifier", "TB11_2");
  const Code modificateur = lireCode(cr);
  const Coefficient taux = lireCoefficient(cr);
  const Nombre ps = lireNombre(cr);
  const Nombre bs = lireNombre(cr);
  verifierFinDonnees(cr);
  Nombre numero;
  grille(cr, ps, bs, numero);
  if (cr == 0) cr = ecrivain_.modifierTauxModificateur(modificateur, dateEffet_, taux, numero, ENREGISTRER);
  return p.fin(cr);
}

uint16_t FonctionsModifier::TB12_1() {
  DEBUT("FonctionsModifier", "TB12_1");
  const Montant forfait = lireMontant(cr);
  verifierFinDonnees(cr);
  if (cr == 0) cr = ecrivain_.modifierForfaitNonConventionnes(dateEffet_, forfait, ENREGISTRER);
  return p.fin(cr);
}

uint16_t FonctionsModifier::TB12_2() {
  DEBUT("FonctionsModifier", "TB12_2");
  const Coefficient taux = lireCoefficient(cr);
  verifierFinDonnees(cr);
  if (cr == 0) cr = ecrivain_.modifierTauxNonConventionnes(dateEffet_, taux, ENREGISTRER);
  return p.fin(cr);
}

// Existence is the error here, the reverse of CCAM_42: a code to be created must be found in
// neither of two tables. The first test passes an empty date rather than the date of effect, so a
// code valid only in another period is refused as well.
uint16_t FonctionsModifier::TB13_1() {
  DEBUT("FonctionsModifier", "TB13_1");
  const Code code = lireCode(cr);
  const Texte libelle = lireTexte(cr);
  verifierFinDonnees(cr);
  // Already a grouping code at any date.
  if (cr == 0 && ecrivain_.rechercherExistenceCodeRegroupement(code, Date())) {
    tracer1252(MOD_MODIFICATION, NIVEAU_ERREUR,
               "le code regroupement existe déjà dans la table Codes Regroupement"_w1252.c_str());
    cr = VOD_ERR_REGROUPEMENT_EXISTANT;
  }
  // Reached only if the first table does not hold the code, so a code present in both reports
  // VOD_ERR_REGROUPEMENT_EXISTANT.
  if (cr == 0 && ecrivain_.rechercherExistenceNaturePrestation(code)) {
    tracer1252(MOD_MODIFICATION, NIVEAU_ERREUR,
               "le code regroupement existe déjà dans la table Obligation Codage"_w1252.c_str());
    cr = VOD_ERR_NATURE_PRESTATION;
  }
  if (cr == 0) cr = ecrivain_.ajouterCodeRegroupement(dateEffet_, code, libelle, ENREGISTRER);
  return p.fin(cr);
}

// ---- cancellations ----

FonctionsAnnuler::FonctionsAnnuler(ZoneVOD* zone, const SuperGroupe& description, ModificationDonnees& ecrivain)
    : Fonctions(zone, description), ecrivain_(ecrivain) {}

// The request carries just the key of the value, without price, contexts or date. A request laid
// out for the modification of the same name would have fields left over and stop at the end check.
uint16_t FonctionsAnnuler::CCAM_37() {
  DEBUT("FonctionsAnnuler", "CCAM_37");
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  const Code phase = lirePhase(cr);
  verifierFinDonnees(cr);
  if (cr == 0) cr = ecrivain_.annulerModificationsPrixUnitaire(acte, activite, phase);
  return p.fin(cr);
}

uint16_t FonctionsAnnuler::CCAM_39() {
  DEBUT("FonctionsAnnuler", "CCAM_39");
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  const Code phase = lirePhase(cr);
  verifierFinDonnees(cr);
  if (cr == 0) cr = ecrivain_.annulerModificationsSupplementCharges(acte, activite, phase);
  return p.fin(cr);
}

uint16_t FonctionsAnnuler::CCAM_42() {
  DEBUT("FonctionsAnnuler", "CCAM_42");
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  verifierFinDonnees(cr);
  if (cr == 0) cr = ecrivain_.annulerModificationsCodeRegroupement(acte, activite);
  return p.fin(cr);
}

uint16_t FonctionsAnnuler::CCAM_47a() {
  DEBUT("FonctionsAnnuler", "CCAM_47a");
  const Code caisse = lireCode(cr);
  const Code acte = lireCode(cr);
  const Code activite = lireCode(cr);
  const Code phase = lirePhase(cr);
  verifierFinDonnees(cr);
  unsigned short position = 0;
  // Uses the same conversion as the modification, so that the cancellation aims at the position
  // the change was written to.
  if (cr == 0) cr = positionDOM(caisse, position);
  if (cr == 0) cr = ecrivain_.annulerModificationsMajorationDOM(acte, activite, phase, position);
  return p.fin(cr);
}

uint16_t FonctionsAnnuler::TB02_1() {
  DEBUT("FonctionsAnnuler", "TB02_1");
  const Code code = lireCode(cr);
  verifierFinDonnees(cr);
  if (cr == 0) cr = ecrivain_.annulerModificationsCoefficientAssociationNonPrevue(code);
  return p.fin(cr);
}

uint16_t FonctionsAnnuler::TB07_1() {
  DEBUT("FonctionsAnnuler", "TB07_1");
  const Code caisse = lireCode(cr);
  verifierFinDonnees(cr);
  if (cr == 0) cr = ecrivain_.annulerModificationsSeuilExoTM(positionSeuil(caisse));
  return p.fin(cr);
}

// Stands opposite both TB11_1 and TB11_2: the modifier alone is the key, and the request cannot
// ask for the amount or the rate separately.
uint16_t FonctionsAnnuler::TB11() {
  DEBUT("FonctionsAnnuler", "TB11");
  const Code modificateur = lireCode(cr);
  verifierFinDonnees(cr);
  if (cr == 0) cr = ecrivain_.annulerModificationsValeurModificateur(modificateur);
  return p.fin(cr);
}

// There is no key to read, so the status comes straight from the writer and needs no guard: cr is
// still 0 at this point.
uint16_t FonctionsAnnuler::TB12() {
  DEBUT("FonctionsAnnuler", "TB12");
  cr = ecrivain_.annulerModificationsValeurNonConventionnes();
  return p.fin(cr);
}

// No code is passed, so a single added grouping code cannot be picked out for cancellation.
uint16_t FonctionsAnnuler::TB13_1() {
  DEBUT("FonctionsAnnuler", "TB13_1");
  cr = ecrivain_.annulerNouveauxCodesRegroupement();
  return p.fin(cr);
}
