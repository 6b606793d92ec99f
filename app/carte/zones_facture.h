#pragma once
// The patient card zone and the invoice zone kept across one invoice: a copy of the patient card
// zone taken when the invoice starts and put back when the invoice ends on the same card (the
// invoice may have been built on a re-read zone), the last act line removed, a group 2030
// appended, and the command mode that the mail transfer dialogs prepare as an outside caller would.
#include <cstdint>

// Each answers 1 (LibererCopieZoneCarte 0, SupprimerDernierActe 0 when there was no act line).
int32_t PreparerFacture();
int32_t TerminerFacture();
int32_t LibererCopieZoneCarte();
int32_t SupprimerDernierActe();
int32_t Facture_AjouterGroupe2030(int32_t numero, char caractere, const char* texte);
// 0.
int32_t PreparerCommandeExterne(int64_t fenetre, int32_t lettre, const char* texte);
