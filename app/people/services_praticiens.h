#pragma once
// What the practitioner choice asks of the parts of the practitioner records that are not built
// yet: the practitioner base, the supplier settings and the replacement sessions. Until their
// owners install them each names itself in the analysis trace ("not available") and changes
// nothing: no record is stored, the zone keeps its length, no titular is chosen or removed.
#include <cstdint>

struct ServicesPraticiens {
  // Stores the chosen practitioner as a record of the practitioner base; 0 when stored.
  int32_t (*EnregistrerDossierPS)(int64_t fenetre, const uint8_t* zone, uint64_t utilise) = nullptr;
  // Situation n completed from FR.par (supplier); the new used length.
  uint64_t (*CompleterSituationFournisseur)(int64_t fenetre, int32_t n, uint8_t* zone,
                                            uint64_t capacite, uint64_t utilise) = nullptr;
  // The titular a replacing practitioner bills for (RP.par); the new used length.
  uint64_t (*ChoisirTitulaireRemplace)(int64_t fenetre, int32_t n, uint8_t* zone,
                                       uint64_t capacite, uint64_t utilise) = nullptr;
  // The titular removed from the replacing practitioner's list of RP.par.
  void (*SupprimerTitulaire)(const char* remplacant, const char* titulaire) = nullptr;
};
// Installs the services (null members keep their fallback); answers those in place before.
ServicesPraticiens ServicesPraticiens_Definir(const ServicesPraticiens& services);
const ServicesPraticiens& ServicesPraticiens_EnPlace();
