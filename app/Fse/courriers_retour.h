#pragma once
// Returned mails and service messages applied to the sent B2 files still waiting for their
// acknowledgement ("*.b_" of the B2 directory, else the ".b_" names of the global descriptor).
//
// A reception leaves two lists in the reception directory (key `ARL` of "Répertoires"):
//   Avis     [MailError] Subject: the '+'-separated subjects (at most 2047 characters) of this
//            system's mails that came back undelivered;
//   Service  [MailError] Subject, In_Reply_To, Code_rejet, Lib_rejet: four parallel lists, item
//            i of each describing the i-th service message; Lib_rejet is split at '+' only (its
//            items may hold commas), the others at '+' or ','.
// A B2 file answers a subject when its descriptor section's `SMTP_Subject` equals it (and its
// `NumPS` equals [PS] `Identifiant` when that is set). Its lots then go back to be sent again
// (".lo_" -> ".lot", `Réémission` "O"), into a definitive error once already sent again
// (`Erreur` the reason), or on hold (`Attente`); reasons "non remis", "service/rejet",
// "service".
#include <cstdint>

// Non-delivery notices: each subject of Avis unlocks the lots of every B2 file that answers
// it ("non remis"); subjects that matched nothing stay. 0; 1 on allocation failure.
int32_t Touche_fichiers_avis(int64_t fenetre);
// Service messages, by the service message's subject and its code (see the unit). The lists
// are cleared once a message was handled and no unlocking met a lot without its ".lo_"
// marker. 0; 1 on allocation failure.
int32_t Touche_fichiers_service(int64_t fenetre);

// The lots of the B2 file `nom` (without extension) put back to be sent again, or in
// persistent error when already sent again once. 0; 1 when a lot had no ".lo_" marker, or on
// allocation failure.
int32_t Deverrouille_LOTS(int64_t fenetre, const char* nom, const char* raison);
// The lots of the B2 file in error with the reason, then offered to the recovery of lots in
// error. 0; 1 on allocation failure.
int32_t Deverrouille_FSE(int64_t fenetre, const char* nom, const char* raison);
// The lots of the B2 file (DRE lots, and FSE lots neither "OSKA" nor "DEGRADE") put on hold.
// 0; 1 on allocation failure.
int32_t KOB_Mise_en_attente_LOTS(int64_t fenetre, const char* nom, const char* raison);

// The services of the attachment batches that a service message may call, until their owner
// installs them (fallback: "not available", traced).
struct ServicesCourriersRetour {
  // Applies the service code to the attachment lot `pj`; 0.
  int32_t (*PJ_AppliquerMessageService)(int64_t fenetre, const char* pj,
                                        const char* code) = nullptr;
  // Puts the attachment lot `pj` on hold; 0.
  int32_t (*PJ_MettreEnAttente)(int64_t fenetre, const char* pj) = nullptr;
};
ServicesCourriersRetour CourriersRetour_DefinirServices(const ServicesCourriersRetour& s);

// The follow-up of a reception's services: Touche_fichiers_service, Touche_fichiers_avis.
int32_t Courriers_TraiterRetours(int64_t fenetre);
int32_t Courriers_TraiterAvis(int64_t fenetre);
int32_t Courriers_TraiterConventions(int64_t fenetre);

// Installs the follow-up of a reception into the batch commands (the services in place kept):
// the transfer's error keys decoded, the service messages, the notices, the received updates;
// and the mail client's POP3
// operations into the mail reception.
void CourriersRetour_Installer();
