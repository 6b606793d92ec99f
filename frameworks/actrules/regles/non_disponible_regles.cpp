// NOT YET AVAILABLE: the steps of the rules pipeline that the act lines run (their regulation,
// unit price, base and exoneration controls) are not built yet. Each call fails visibly: an
// error trace line "<control> non disponible" and REGLES_ERR_NON_DISPONIBLE, never a silent
// success. Each definition leaves this file when the pipeline lands.
#include "facture.h"
#include "ligne_acte.h"
#include "statuts_regles.h"
#include "trace.h"

namespace {

// Gives the controls of act lines, associations, sessions and invoices a body that does no work:
// each passes a fixed label to this helper and returns its status unchanged. The parameters are
// left unnamed because none is read, so the invoice, the lines and the error lists come back as
// they were given. The refusal therefore reaches the caller through the returned status alone, not
// through an Erreur in the list. No state is kept between calls, and the order of calls does not
// matter.
uint16_t nonDisponible(const char* controle) {
  Trace::erreur(regles::M, "%s non disponible", controle);
  return regles::REGLES_ERR_NON_DISPONIBLE;
}

}  // namespace

// Virtual in the header, so this body runs for a plain or attached line; a LigneCCAM reaches its
// own override instead.
uint16_t LigneActe::controlerReglementation(Facture&, unsigned, Reglementation&, TypeListe<Erreur>&) {
  return nonDisponible("LigneActe::controlerReglementation");
}
uint16_t LigneActe::controlerPU(Facture&, Tarification&, TypeListe<Erreur>&) {
  return nonDisponible("LigneActe::controlerPU");
}
uint16_t LigneActe::controlerBaseActe(Facture&, Tarification&, TypeListe<Erreur>&) {
  return nonDisponible("LigneActe::controlerBaseActe");
}
uint16_t LigneActe::controlerExoActe(Facture&, Tarification&, TypeListe<Erreur>&) {
  return nonDisponible("LigneActe::controlerExoActe");
}
uint16_t LigneActe::controlerExo(Facture&, Tarification&, TypeListe<Erreur>&) {
  return nonDisponible("LigneActe::controlerExo");
}
uint16_t LigneActe::controlerExoSeanceExoneree(Facture&, Tarification&, TypeListe<Erreur>&) {
  return nonDisponible("LigneActe::controlerExoSeanceExoneree");
}
uint16_t LigneActe::controlerExoSeanceNonExoneree(Facture&, Tarification&, TypeListe<Erreur>&) {
  return nonDisponible("LigneActe::controlerExoSeanceNonExoneree");
}

// The overrides do not call the LigneActe versions, so one call leaves one trace line, and its
// label tells which kind of line was run: controlerPU on an act-coding line traces
// "LigneCCAM::controlerPU non disponible".
uint16_t LigneCCAM::controlerReglementation(Facture&, unsigned, Reglementation&, TypeListe<Erreur>&) {
  return nonDisponible("LigneCCAM::controlerReglementation");
}
uint16_t LigneCCAM::controlerPU(Facture&, Tarification&, TypeListe<Erreur>&) {
  return nonDisponible("LigneCCAM::controlerPU");
}
uint16_t LigneCCAM::controlerBaseActe(Facture&, Tarification&, TypeListe<Erreur>&) {
  return nonDisponible("LigneCCAM::controlerBaseActe");
}
uint16_t LigneCCAM::controlerExoActe(Facture&, Tarification&, TypeListe<Erreur>&) {
  return nonDisponible("LigneCCAM::controlerExoActe");
}
uint16_t LigneCCAM::controlerExo(Facture&, Tarification&, TypeListe<Erreur>&) {
  return nonDisponible("LigneCCAM::controlerExo");
}
uint16_t LigneCCAM::controlerExoSeanceExoneree(Facture&, Tarification&, TypeListe<Erreur>&) {
  return nonDisponible("LigneCCAM::controlerExoSeanceExoneree");
}
uint16_t LigneCCAM::controlerExoSeanceNonExoneree(Facture&, Tarification&, TypeListe<Erreur>&) {
  return nonDisponible("LigneCCAM::controlerExoSeanceNonExoneree");
}

// Not virtual: both kinds of line share this body, so the trace says LigneActe even when the
// object is a LigneCCAM.
uint16_t LigneActe::traiterErreur(TypeListe<Erreur>&, Erreur&, Regles&) {
  return nonDisponible("LigneActe::traiterErreur");
}
uint16_t LigneActe::verifierModificationReferentiel(Regles&, char) {
  return nonDisponible("LigneActe::verifierModificationReferentiel");
}
// The labels of this class start with "Association::", without the CCAM suffix; search the traces
// for that prefix.
uint16_t AssociationCCAM::controlerReglementation(Reglementation&, TypeListe<Erreur>&) {
  return nonDisponible("Association::controlerReglementation");
}
uint16_t AssociationCCAM::rechercherActePu(Tarification&, TypeListe<Erreur>&) {
  return nonDisponible("Association::rechercheActePu");
}
uint16_t AssociationCCAM::traiterErreur(TypeListe<Erreur>&, Erreur&, Regles&) {
  return nonDisponible("Association::traiterErreur");
}
// Explicit specialization for the type the header aliases as Seance. Being a full specialization
// and not inline, it must stay defined in a single source file.
template <>
uint16_t SeanceDe<LigneCCAM>::controlerExoFacture(Facture&, Tarification&) {
  return nonDisponible("Seance::controlerExoFacture");
}
// Returns at once without running the invoice's other controls, so a call traces this label only.
uint16_t Facture::controler(Reglementation&, Tarification&, TypeListe<Erreur>&) {
  return nonDisponible("Facture::controler");
}
uint16_t Facture::controlerReglementation(Reglementation&, TypeListe<Erreur>&) {
  return nonDisponible("Facture::controlerReglementation");
}
uint16_t Facture::controlerExoFacture(Tarification&, TypeListe<Erreur>&) {
  return nonDisponible("Facture::controlerExoFacture");
}
uint16_t Facture::traiterErreur(TypeListe<Erreur>&, Erreur&, const Nombre&, const Date&, Regles&) {
  return nonDisponible("Facture::traiterErreur");
}
