#pragma once
// The check of the AMC formulas of the main profile ([AMC] Formule_<n>, else Formule_0) against
// the tariff front's assistance before an invoice's complementary part is priced: act by act (at
// most 10), a formula whose code (its first three characters) is not among the formulas the
// front proposes (group 3760 field 2 of its answer) is refused, and the whole section [AMC] of
// the main profile goes with the message " [<act>]".
#include <cstdint>

#include "tarification_complementaire.h"

// The request of the formula check and of the tariff assistance, allocated from the front
// (capacity: the three zones + 1 024 bytes) and built as the pricing's, except: 107/3 only padded
// with '0' in front to 2 characters, every act line's base and AMO "0" and AMC amount emptied, no
// group 3710, 3700/1 "1" when beneficiary 1 has C2S outside the basic scheme and no AMC
// treatment 6. False (nothing left to release) after "Erreur allocation Assistance ZUV" when it
// could not be allocated or did not fit.
bool RequeteZUV_ConstruireVerification(int64_t fenetre, const uint8_t* carte_ps,
                                       uint64_t longueur_ps, const uint8_t* carte_patient,
                                       uint64_t longueur_patient, const uint8_t* facture,
                                       uint64_t longueur_facture, ZoneRequeteZUV& requete);

// 1 when every formula is allowed or the check does not apply ([Paramètres] Verif_formules_ZUV
// off, [AMC] Rang not 0, tariff front not loaded or switched off); 0 when a formula was refused
// or the front answered a non-zero status (reported with the request as context).
int32_t VerifierFormulesZUV(int64_t fenetre, const uint8_t* carte_ps, uint64_t longueur_ps,
                            const uint8_t* carte_patient, uint64_t longueur_patient,
                            const uint8_t* facture, uint64_t longueur_facture);
