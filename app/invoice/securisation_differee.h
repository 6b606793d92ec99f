#pragma once
// Deferred securing: invoices formed without the practitioner card's signature (index Type
// DESYNCHRO, DEGRADE or OSKA) are secured later from their stored parts, then their parts are
// replaced by the secured ones and their Type becomes KORUM.
//
// The securing input (131 072 bytes at most) holds group 150 for the FSE part, then group 160
// for the DRE part, each with 1 the grouping text of the index, 2 the stored plain content,
// 3 the 32-byte HMAC decoded from the index (64 hexadecimal digits), 4 empty.
//
// Interruption marker: [KORUM-Orbile] Numéro_FSE_encours of the main profile names the invoice
// whose parts are being replaced. It is cleared only once every part and the index are whole
// on the disk: a replacement that failed or was killed leaves it, and the next securing asks
// whether to go on.
#include <cstddef>
#include <cstdint>

// Prepares the securing of the current invoice: resources (64 bytes each), the situation's
// logical number, the billing number (number and key, 10 bytes), the input zone (released by the
// caller with Appel_KOB_LibererZoneMem). 0 ready (no zone with a simulation case); 1 refused,
// the message shown.
int32_t Facture_PreparerSecurisation(int32_t cas, int64_t fenetre, char* ressource_ps,
                                     char* ressource_lecteur, char* situation, char* numero_ps,
                                     uint8_t** zone, uint64_t* longueur);
// 1 when a DESYNCHRO invoice of the current practitioner was found and made the current
// invoice (the last in the folder's order), else 0.
int32_t Facture_ChercherDesynchro();
// Replaces the stored parts by the secured ones of `zone`; 1 when every part and the index
// were written.
int32_t Facture_RemplacerFichiers(int64_t fenetre, const uint8_t* zone, uint64_t longueur);
// The 32 bytes of a text of exactly 64 hexadecimal digits; false for any other text.
bool HexaVersOctets32(const char* texte, uint8_t* octets);

// Installs the three securing services of the invoice commands 65 and 66.
void SecurisationDifferee_Installer();
