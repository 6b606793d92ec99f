#pragma once
// The patient flux file "Patient.par" of the interface folder: after every card reading (or a
// patient defined from a flux, the base or a stored invoice) the card's data for the selected
// beneficiary and for every beneficiary of the card, for host programs to read, and the main
// identity and card values copied into the main profile for the invoice builder.
//
// Names follow [Paramètres] `VersionPatientpar` (default `VersionPatient.par`, default 0): 0
// keeps the accented section and key names ("Bénéficiaire", "Assuré", "Prénom"...), any other
// version the unaccented ones ("Beneficiaire", "Assure", "Prenom"...). The main profile always
// keeps the accented names.
//
// A host program may read the flux at any moment: it is built whole in a temporary file beside
// it (0600: it holds personal data), synced, then renamed over the old one, so that a reader
// only ever sees a whole old or a whole new file; the writers that change only the rights part
// work the same way on a copy of the flux. A card the writer rejects (régime 09 or 12, a
// régime/caisse/centre the organism table does not know) leaves no flux at all (the old one is
// removed: it described another card) and answers 1, which the card commands report. With
// [Paramètres] `FluxXML` "O" "Patient.xml" is made from it beside, as atomically.
#include <cstdint>

// Rebuilds the flux for the card's zones (summary zone, rights zone). 0 done, 1 the card was
// rejected (message shown to `fenetre`) or the flux could not be written.
int32_t EcrirePatientPar(int64_t fenetre, const uint8_t* carte, uint64_t longueur_carte,
                         const uint8_t* droits, uint64_t longueur_droits);

// Rewrites the rights part of the flux for the selected beneficiary after its rights were read
// again or checked: the complementary rights and identity, the complementary tiers payant, its
// "Bénéficiaire_<rang>" section and its periods. The rest of the flux stays. 0.
int32_t EcrireDroitsPatientPar(int64_t fenetre, const uint8_t* carte, uint64_t longueur_carte,
                               const uint8_t* droits, uint64_t longueur_droits);
// After a hand edit of the rights zone: the complementary rights' keys (C2S, ACS, tiers payant)
// and their panels. Closed rights only clear the panels. 0.
int32_t MajDroitsAMCPatientPar(int64_t fenetre, const uint8_t* droits, uint64_t longueur);

// The flux's name form: 0 accented, otherwise unaccented.
uint32_t VersionFluxPatient();

// The complementary-insurer online services forget the former beneficiary at each rewrite of the
// flux (a newly read or selected beneficiary). Installed by the teleservices (null puts the
// fallback back); until then each rewrite names the reset as not available in the analysis trace.
void PatientPar_DefinirReinitialisationAMC(void (*reinitialiser)());
