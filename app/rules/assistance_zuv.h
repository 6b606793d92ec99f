#pragma once
// The complementary tariff assistance: the tariff front is asked (ZUV_Assistance) which AMC
// formulas it allows for the invoice, for all acts or act by act as the user chooses in the act
// choice dialog "Assistance ZUV - choix des actes"; its diagnostics are shown and the chosen
// formula is kept in [AMC] of the main profile (ChoisirFormuleAMC, choix_formule.h), where the
// next complementary pricing finds it. The invoice zone is not changed.
//
// Every zone the front gives is released once used (each pass's answer, the request on every
// path), so that the front's allocations come back to their start whatever the outcome. The act
// choice dialog's change callback is ChoixActesZUV_SurChangement (choix_formule.h).
#include <cstdint>

// 1 when the formula choice ended with a formula (or nothing to choose), 0 otherwise (reported,
// except a cancelled act choice).
int32_t AssistanceTarificationComplementaire(int64_t fenetre, const uint8_t* ps, uint64_t longueur_ps,
                                             const uint8_t* patient, uint64_t longueur_patient,
                                             const uint8_t* facture, uint64_t longueur_facture);

// Wires command 60 (IDM_ASSISTANCE_ZUV) to the assistance on the current card and invoice zones.
void AssistanceZUV_Installer();
