#pragma once
// ModificationDonnees: the write view on the referential. Only what the load needs of it is
// declared here: the re-application of the recorded modifications to the tables (after the
// modifications file is read) and to an act record (after it is read). Until the modification
// operations exist, these stand in non_disponible_referentiel.cpp.
#include <cstdint>

class Referentiel;
class NiveauActe;

class ModificationDonnees {
 public:
  explicit ModificationDonnees(Referentiel* referentiel) : referentiel_(referentiel) {}

  uint16_t appliquerModificationsReglesAssociationsNP();
  uint16_t appliquerModificationsModificateurs();
  uint16_t appliquerModificationsReductionNC();
  uint16_t appliquerModificationsSeuils();
  uint16_t appliquerModificationsNouveauCodeRegroupement();
  uint16_t appliquerModificationsCodesRegroupement(const char codeActe[13], NiveauActe& acte);
  uint16_t appliquerModificationsHistoriquePhase(const char codeActe[13], NiveauActe& acte);

 private:
  Referentiel* referentiel_;
};
