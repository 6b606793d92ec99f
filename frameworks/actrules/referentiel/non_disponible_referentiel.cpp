// The one place where the referential meets what is not available yet: re-applying the recorded
// modifications (tables 35 to 43) to the tables and to the act records as they load. The rows
// are read and kept, so a save writes them back unchanged; nothing is applied to the tariff
// values or grouping codes, and each call says so in the loading trace.
#include "modification_donnees.h"

#include "referentiel.h"
#include "statuts_referentiel.h"
#include "trace.h"

namespace {

uint16_t nonAppliquees(Referentiel* referentiel, const char* operation, unsigned short table) {
  const Table* t = referentiel != nullptr ? referentiel->table(table) : nullptr;
  Trace::ecrire(vod::MODULE_CHARGEMENT,
                "ModificationDonnees::%s : non disponible, %lu modification(s) de la table %03u lue(s) "
                "et non appliquee(s)",
                operation, static_cast<unsigned long>(t != nullptr ? t->nombreLignes() : 0), table);
  return vod::VOD_OK;
}

}  // namespace

uint16_t ModificationDonnees::appliquerModificationsReglesAssociationsNP() {
  return nonAppliquees(referentiel_, "appliquerModificationsReglesAssociationsNP", 38);
}
uint16_t ModificationDonnees::appliquerModificationsModificateurs() {
  return nonAppliquees(referentiel_, "appliquerModificationsModificateurs", 40);
}
uint16_t ModificationDonnees::appliquerModificationsReductionNC() {
  return nonAppliquees(referentiel_, "appliquerModificationsReductionNC", 41);
}
uint16_t ModificationDonnees::appliquerModificationsSeuils() {
  return nonAppliquees(referentiel_, "appliquerModificationsSeuils", 39);
}
uint16_t ModificationDonnees::appliquerModificationsNouveauCodeRegroupement() {
  return nonAppliquees(referentiel_, "appliquerModificationsNouveauCodeRegroupement", 43);
}
uint16_t ModificationDonnees::appliquerModificationsCodesRegroupement(const char*, NiveauActe&) {
  return nonAppliquees(referentiel_, "appliquerModificationsCodesRegroupement", 42);
}
uint16_t ModificationDonnees::appliquerModificationsHistoriquePhase(const char*, NiveauActe&) {
  return nonAppliquees(referentiel_, "appliquerModificationsHistoriquePhase", 35);
}
