#pragma once
// Replacing practitioners: a holder of a practice authorises a replacing practitioner to bill
// in the holder's name. "RP.par" of the application folder (created 0600: it copies the
// holder's identity) holds
//   [Titulaires]  <replacing practitioner's number>=<holder number>+<holder number>...
//                 (at most 63 characters)
//   [<holder number>]  copies of twenty keys of the holder's [PS] section of the main profile
//   [<replacing practitioner's number>]  Dates_1 (starts) and Dates_2 (ends), "JJ/MM/AAAA",
//                 read back as "+" lists, the n-th start going with the n-th end
// and the main profile [Remplacement] <holder number>=<replacing practitioner> while the
// replacement session is active, [PS] Nom_origine, Prénom_origine, Idnat_origine the replacing
// practitioner's own identity.
#include <cstdint>

// The dialog of the holder whose card was read: the replacing practitioner's number and key and
// an optional period; 1 confirmed, 0 cancelled.
int32_t DlgPraticienRemplacant(int64_t fenetre);
// When a replacing practitioner's card is read: the holder chosen (asked only among several),
// the authorisation in force on the working date, the session activated (asked), then situation
// n of the zone rewritten with the holder's identity. The new used length; the old one when
// nothing was chosen, confirmed or in force, or when the rewritten zone would not fit
// `capacite` (the zone then keeps its bytes).
uint64_t ChoisirTitulaireRemplace(int64_t fenetre, int32_t n, uint8_t* zone, uint64_t capacite,
                                  uint64_t utilise);
// Removes the holder from the replacing practitioner's list and deletes the holder's section.
void SupprimerTitulaire(const char* remplacant, const char* titulaire);

// Wires command 36 into the dispatcher and the two operations into the practitioner records.
void PraticiensRemplacants_Installer();
