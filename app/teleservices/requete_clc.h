#pragma once
// The complementary insurer's commitment request (CLC, "CaLCul en ligne"): when the rights answer
// named the commitment service, the invoice's acts are sent to the insurer (endpoint [CLC]
// `URL`/`Host`), which commits to an amount. Its answer, checked for authenticity like the rights
// answer, is written into:
//
//   invoice zone  1321 f3 the adherent number up to 8 characters, else f12 (the other emptied);
//                 f4 the commitment number blank-filled to 16 (16 blanks after a refusal);
//                 f5 first character the attachment indicator
//   rights zone   109 f6 (or 108 f2 when the block has 107 and no 109) the commitment's end,
//                 AAAAMMJJ0000, on a copy checked against the zone's capacity
//   act flux      [AMC] Montant_remboursable (Actes.par, else OBActes.par of the interface
//                 directory, else the main profile; the main profile too when another)
//   main profile  [AMC] Table; section AMC deleted when the commitment is dropped
//
// A billing deadline already past on the invoice date sends a second request cancelling the
// commitment ([Standard] AnnulationCLC "2", EngagementCLC, IdReponseCLC for the templates); its
// answer drops the commitment with a warning. A refusal reason (`Motif`) is shown from table
// "Motifamc". A failed authenticity check drops the commitment and answers 0.
#include <cstdint>

// The request into the text window `fenetre`: 1 the insurer's amount was taken without refusal,
// or the commitment was cancelled; 0 otherwise.
int32_t CLC_Requete(int64_t fenetre);
// Frees the answer buffer; 1.
int32_t CLC_Terminer(int64_t fenetre);
// Clears the commitment-ran flag and deletes [Standard] AnnulationCLC, EngagementCLC and
// IdReponseCLC (each rights request starts so).
void CLC_Reinitialiser();
// 1 from the start of a commitment request until the next rights request.
int32_t CLC_EnCours();
// Clears the exchange-failure flag (1 after an exchange of the request failed).
void CLC_EffacerEchec();
int32_t CLC_EnEchec();
// 1 when [CLC] URL and Host of the main profile are both set.
int32_t CLC_URLDefinie();
// The banner of the rights request.
void CLC_EcrireEntete(int64_t fenetre);
