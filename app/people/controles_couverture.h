#pragma once
// The coverage checks run before an invoice is formatted, at the reference date, on a copy of
// the rights zone, for the selected beneficiary ([Bénéficiaire] `Rang`, default 1): each answers
// 1 when billing must stop (its message shown, error icon) and 0 when it may go on, warnings
// being recorded through the error reporter. The card check also writes the invoice's coverage
// and situation codes (1130/7 and 1130/8: the code at the reference date, then one per act,
// joined by "+").
//
// Every length read from a zone is checked by the zone library's walks; a code written into the
// invoice zone, or a period copied into the rights zone, is written only when the whole edit fits
// the zone's capacity: otherwise the zone is left as it was (and the check stops).
#include <cstdint>

// Coverage code at the reference date in long-term illness (ALD) while the invoice's own date is
// not, with [Prestation] `ALD` empty: stop. A first act dated in an ALD code: warning.
int32_t Couverture_ControlerALD(int64_t fenetre, const uint8_t* droits, uint64_t utilise);
// Situation code at the reference date a maternity code while not at the invoice's own date, and
// the invoice not in maternity (no group 1512): stop.
int32_t Couverture_ControlerMaternite(int64_t fenetre, const uint8_t* droits, uint64_t utilise);
// C2S or ACS at the reference date while the invoice does not say so (1100/2 bit 0x1 for C2S,
// the rights bits 0x1000-0x8000 for ACS): stop; the same at an act's date: warning.
int32_t Couverture_ControlerC2SACS(int64_t fenetre, const uint8_t* droits, uint64_t utilise);
// For the secured invoice types (G, I, M): no situation code at the reference date: stop.
int32_t Couverture_ControlerCodeCouverture(int64_t fenetre, const uint8_t* droits,
                                           uint64_t utilise);
// Card summary and rights zone consistency (registration number, régime, caisse, centre, name,
// first name), the online-rights tiers-payant case, then the invoice's codes 1130/7 and 1130/8.
// 0 done, 1 stop, 0xF023 the two zones disagree.
int32_t Couverture_ControlerCarte(int64_t fenetre, const uint8_t* carte, uint64_t longueur_carte,
                                  const uint8_t* droits, uint64_t utilise);
// For the secured invoice types without a situation code at the reference date: 1130/7 and
// 1130/8 emptied (1); otherwise 0.
int32_t Couverture_EffacerCodesFacture(const uint8_t* droits, uint64_t utilise);

// Copies the complementary periods (group 108) of a fresh reading into the blocks of the rights
// zone that have the same complementary organism (107/1) and no period of their own. The new
// used length of the rights zone.
uint64_t Beneficiaire_RecopierPeriodesAMC(uint8_t* droits, uint64_t utilise, uint64_t capacite,
                                          const uint8_t* frais, uint64_t longueur_frais);

// Puts the checks in the invoice commands' services.
void ControlesCouverture_Installer();
