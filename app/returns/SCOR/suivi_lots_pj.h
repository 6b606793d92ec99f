#pragma once
// Follow-up of the attachment batches once their B2 file left: the sending recorded, the
// service's messages (acknowledgement of receipt "AR_P/SO/…", rejection "SO/…/<code>"), and the
// check after each reception of returns of attachments still unacknowledged.
//
// Times are AAAAMMJJHHMM, measured in minutes since 1 January 1997 (an unreadable part counts
// as 0). The check acts two days (2880 minutes) after `Envoi` measured at the last reception
// (key `Date` of "Dernière_réception" in "<attachment directory>/Recept"); an attachment put on
// hold by the service waits fifteen days (21600 minutes) from its `Attente` before the paper
// circuit. A batch is sent again at most once: an attachment already sent again
// (`Réémission`) that stays unacknowledged goes to the paper circuit.
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr uint64_t kMinutesSansARL = 2880;
inline constexpr uint64_t kMinutesAttente = 21600;

// Sending recorded on every attachment of batch `lot` (base name, without extension): `Envoi`,
// and the export line "S" with the SMTP subject. 0.
int32_t PJ_MarquerEnvoi(int64_t fenetre, const char* lot, const char* date, const char* sujet);
// Acknowledgement of receipt: `Attente` now and `Mention` "Mis en attente" on the batch. 0.
int32_t LotPJ_MettreEnAttente(int64_t fenetre, const char* lot);
// Rejection by the service with its code: recorded as the error of a batch already sent again;
// otherwise the batch is sent again (code "1…": the same archive in a new B2 file) or dissolved
// (any other code: its scans wait for the next batch). 0.
int32_t LotPJ_TraiterRejetService(int64_t fenetre, const char* lot, const char* code);
// The check of the sent attachments after a reception. 0; 1 without a last reception time or
// when memory fails ("Erreur d'allocation", title "Déverrouille Lots").
int32_t PJ_SurveillerEnvois(int64_t fenetre);

// The persistent-error warning of attachments sent to the paper circuit, shown or written to
// Output.par as key `ARL` of "Fenêtre" says.
void PJ_AvertirErreurPersistante();

// What makes a new SCOR B2 file of an existing batch archive ("<lot>.zip" of the attachment
// directory) for the receiver's address, 0 when made: the batch formation's
// LotPJ_CreerFichierB2 (no maker given puts it back). Answers the maker in place before.
using CreateurB2PJ = int32_t (*)(int64_t fenetre, const char* adresse, const char* archive);
CreateurB2PJ LotPJ_DefinirCreateurB2(CreateurB2PJ createur);

namespace thelvane::scor {
// Minutes since 1997 of an AAAAMMJJHHMM time; an unreadable date or time counts as 0.
uint64_t minutes_pj(std::string_view horodatage);
// The receiver of a batch from its header: the fourth '.'-separated field of its first scan
// link's identification (else of its first external link's) gives the scheme (2 characters)
// and the fund (3 next); "" when there is none or it is too short to hold them.
std::string adresse_lot(const std::string& entete);
}  // namespace thelvane::scor

// Installs the service messages' handling into the mail's returns and the check into the
// reception of returns (the services in place kept).
void SuiviLotsPJ_Installer();
