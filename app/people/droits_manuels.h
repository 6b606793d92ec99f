#pragma once
// Hand edits of the selected beneficiary's rights in the rights zone, as the invoice flux asks
// them: the long-term illness (ALD) flag forced on every coverage period, the AMO service code
// replaced, the end of a maternity situation moved earlier. Each leaves its marker in the
// block's group 113 (inserted with three empty fields at the end of the block when missing):
// field 1 "A" ALD forced, 2 "M" an end moved, 3 "S" the service code changed.
//
// Every edit checks first that the whole change fits the zone's capacity; an edit that would
// not fit is refused (0) and the zone is left as it was.
#include <cstdint>

// Coverage code 1 written into every period whose code is not 1 to 3; "A" into a group 113
// inserted for it (an existing group is left unchanged). 1 done, 0 refused for room.
int32_t Beneficiaire_ForcerALD(int32_t rang, uint8_t* zone, uint64_t capacite, uint64_t* utilise);
// The service code 104/15 replaced (start and end texts "JJ/MM/AA" or "JJ/MM/AAAA" into 104/16
// and 104/17 when not empty, as AAAAMMJJ0000), "S" into 113/3. 1 done or nothing to change, 0
// refused for room.
int32_t Beneficiaire_DefinirServiceAMO(int32_t rang, int32_t code, const char* debut,
                                       const char* fin, uint8_t* zone, uint64_t capacite,
                                       uint64_t* utilise);
// Every maternity period (situation code modulo 1000 = 103) ends at `fin`, the next period
// starting the day after; "M" into a group 113 inserted for it. 1 done, 0 for an invalid date, a
// period that would be lengthened, or no room.
int32_t Beneficiaire_FermerSituationMaternite(int32_t rang, const char* fin, uint8_t* zone,
                                              uint64_t capacite, uint64_t* utilise);

// The selected beneficiary's service code 104/15 while its service period (104/16, 104/17)
// holds the reference date, else 0.
int32_t Beneficiaire_ServiceAMOReference(int32_t rang, const uint8_t* zone, uint64_t utilise);

// "Données pour service AMO" (command 948): the service code chosen among the labels of table
// "Codserv" for codes 1, 2, 3, 10 to 14; a new code replaces 104/15, 104/17 becomes the working
// date and 113/3 "S". 1.
int32_t ServiceAMO_Dialogue(int64_t fenetre, uint8_t* zone, uint64_t capacite, uint64_t* utilise);

// "Données droits patient pour AMO" (command 48): the selected beneficiary's coverage periods,
// one row each (start and end dates, an ALD box, the situation code with its "Libsit" label),
// and the AMO service code. On confirmation: a ticked box forces coverage code 1 ("A"); an end
// moved earlier on a maternity period (situation 103) is written and the following starts take
// the dates shown ("M"); a new service code holds up to the working date ("S"). An edit that
// would not fit the zone is not made. 1.
int32_t DroitsPatientAMO_Dialogue(int64_t fenetre, uint8_t* zone, uint64_t capacite,
                                  uint64_t* utilise);
// Its change callback: a moved end starts the next period the day after, a moved start ends the
// previous one the day before; the changed date control is listed (negated id, int32) for
// redrawing. The notifications of its own changes are ignored. The number listed.
int32_t DroitsPatientAMO_SurChangement(int32_t controle, int32_t t_declare, int32_t t_base,
                                       char** t_valeurs, int32_t t_nombre, int32_t b_declare,
                                       int32_t b_base, int32_t* b_valeurs, int32_t b_nombre,
                                       int32_t i_declare, int32_t i_base, int32_t* i_valeurs,
                                       int32_t i_nombre, int32_t n_declare, int32_t n_base,
                                       double* n_valeurs, int32_t n_nombre, int32_t d_declare,
                                       int32_t d_base, int64_t* d_valeurs, int32_t d_nombre,
                                       char* sortie, int32_t taille_sortie);
// Its validation callback: keeps the confirmed values for the dialog; always accepts (1).
int32_t DroitsPatientAMO_SurValidation(int64_t fenetre, int32_t t_declare, char** t_valeurs,
                                       int32_t t_nombre, int32_t b_declare, int32_t* b_valeurs,
                                       int32_t b_nombre, int32_t i_declare, int32_t* i_valeurs,
                                       int32_t i_nombre, int32_t n_declare, double* n_valeurs,
                                       int32_t n_nombre, int32_t d_declare, int64_t* d_valeurs,
                                       int32_t d_nombre);

// Commands 48 and 948 (both card zones filled); after either, Patient.par's complementary
// rights and the ALD flag follow the zone.
void DroitsManuels_Installer();
