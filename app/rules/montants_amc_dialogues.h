#pragma once
// The AMC amounts of a complementary pricing that do not come from the tariff front: amounts
// given with the act data flux, the user's entries in the amount dialogs, the local amounts of
// the local path; the act markers after an answer; and the two caps that keep an AMC amount
// within the fee charged less the AMO reimbursement.
//
// Amounts are integers in hundredths in the zones, euros with 2 decimals in the dialogs and the
// act data flux ([AMC] Total_montant_remboursable, Montant_remboursable: a '+' list, item k for
// act k). Act roles: act number field 1; fee 6 (1610) / 4 (1620) / 5 (1630); AMO 14 / 9 / 9;
// AMC amount 15 / 10 / 10. Totals 1910: 2 fees, 3 AMO, 5 and 6 AMC.
//
// Amount dialog model: at most 335 texts and 334 decimal fields (ids from 800); a line k at
// (10, 15k + 8), its field at (x, 15k + 6, 40, 14); lines past the model are not made.
//
// Act marker, group 2010 in an act's block: 1 act number, 2 one character ('1' set by the user,
// else the tariff front's marker).
#include <cstdint>

// The owner, the export flag and the per-act amount-set counters are the complementary
// pricing's state (TarificationZUV_Etat, tarification_complementaire.h).

// The occurrence of group `groupe` in the zone whose act number (field 1) is `acte`; when none,
// the first occurrence that does not exist.
int32_t ZoneZUV_OccurrenceActe(int32_t groupe, int64_t acte, const uint8_t* zone,
                               uint64_t longueur);

// Initial amounts of the routed case, into the request before it is sent (the invoice is
// ZoneFacture). 1 to go on; 0 when the act data flux's amounts cannot be taken (message given):
// the pricing ends with 0.
int32_t MontantsAMC_Initiaux(uint8_t* requete, uint64_t capacite, uint64_t* utilise);

// Local amounts of the local path with AMC tiers-payant, into the work zone. `reste_entier`:
// the whole-remaining-amount case (each act's total less its AMO appended first, never below 0).
void MontantsAMC_Locaux(int32_t reste_entier, uint8_t* travail, uint64_t capacite,
                        uint64_t* utilise);

// The markers of the answer's (or work zone's) act lines copied into the invoice's acts.
void MontantsAMC_MarquerActes(const uint8_t* reponse, uint64_t longueur);

// The modification dialog "Modifications éventuelles de tarif. AMC" over the answer (or work
// zone; the request when that has no act line). 1 to go on; 0 when the user refused the
// amounts: the invoice's AMC part is emptied and "Pas de montant accepté" shown; the caller
// releases its zones and ends with 0.
int32_t MontantsAMC_Modifier(const uint8_t* reponse, uint64_t longueur_reponse,
                             const uint8_t* requete, uint64_t longueur_requete);

// The amount to keep for act (groupe, occurrence) of the invoice: the cap max(0, fee - AMO)
// when `montant` is above it ("plafonné") or one below it ("arrondi"), with a warning titled
// "Avertissement sur montant AMC <ligne>"; else `montant`.
int64_t MontantAMC_PlafonnerActe(int64_t fenetre, int32_t groupe, int32_t occurrence,
                                 int32_t ligne, int64_t montant);
// The same for the invoice total against max(0, 1910/2 - 1910/3).
int64_t MontantAMC_PlafonnerFacture(int64_t fenetre, int64_t total);

// Writes marker `marque` on act (groupe, occurrence) numbered `acte` of the invoice (a group 2010
// made before the block's 2020, else at its end, when it has none); nothing for NUL. Answers 1.
int32_t Acte_MarquerAMC(int32_t groupe, int32_t occurrence, int64_t acte, char marque);
// 1 when the block of act (groupe, occurrence) of the zone holds a group 2010.
int32_t Acte_AMarqueurAMC(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                          uint64_t longueur);
