#pragma once
// The dispatcher's batch, transmission and history commands: the chain that follows the secured
// invoices to the receiving centres.
//
//   67  IDM_FORM_LOT      one batch formatted and signed with the CPS card per run
//   68  IDM_FORM_FIC      one B2 file per run
//   69  IDM_TRAD_ARL      one acknowledgement translated per run
//   70  IDM_VID_NOEMIE    one NOEMIE return decoded per run
//   90, 91, 92           teletransmission started: send 'e', receive 'r', both '2'
//   93, 94, 95           end of sending, of receiving, of both: the returns processed
//   96  IDM_FORM_SEND     the whole chain in one command
//   100, 104, 109        invoice, batch and payment histories (window, or a sub-command letter)
//   102, 106, 9102       history cache rebuilt (invoices, batches, from the backup files)
//   103, 107, 108        purge of old invoice, batch and backup files
//   9100, 9104, 4109     invoice, batch and payment history exports (CSV)
//
// A command that works through a list handles one item per run. It keeps its interaction bit
// of Mode_KOB set while items remain and posts itself again in mode 2, so that the chain runs
// from the posted-message queue: 0x80 batches, 0x100 B2 files, 0x10000 acknowledgements,
// 0x10000000 NOEMIE returns; 0x200 and 0x400 ask for sending and receiving once the files are
// formatted. A failed item clears its command's bit, which stops that chain; the other bits stay.
//
// The CPS card-holder code that a host program gives batch formatting (four leading digits of
// the parameter) goes to the card only; its buffer is wiped after the run.
//
// The batch-parameter zone (1 024 bytes) holds the input's batch data, from group 87 (or 7) up
// to group 89 (or 9), then the output's batch head, from group 90 (or 10) up to group 91 (or
// 11): each span runs from the start of its first group to the start of its last one. Spans
// that do not fit fail the batch; nothing is written past the zone.
#include <cstddef>
#include <cstdint>

#include "commande.h"

inline constexpr std::size_t kTailleParametresLot = 1024;

// What these commands call of the batches and transmission, returns and history subsystems and
// of the shell's history windows. Zones handed out (the batch, B2 file, acknowledgement and
// signature inputs) are allocated with Appel_KOB_AllouerZoneMem and released by the command
// with Appel_KOB_LibererZoneMem. Results: 0 done, anything else failed (the service reports
// its own error), unless told otherwise. Until their owner installs them, each fails visibly:
// the line "Service CommandesLots.<member> non disponible dans cette version" in the analysis
// trace, and the failure result.
struct ServicesCommandesLots {
  // The next batch of the practitioner; *fin = 1 when no invoice is left to batch.
  int32_t (*Lot_PreparerSuivant)(int32_t cas, int64_t fenetre, const char* ressource_ps,
                                 const char* ressource_lecteur, const char* code_porteur,
                                 uint8_t** zone, uint64_t* longueur, int32_t* fin) = nullptr;
  // The signature input of the formatted batch (`lot`) and its parameter zone, with the
  // situation number to sign under.
  int32_t (*Lot_PreparerSignature)(int64_t fenetre, const uint8_t* lot, uint64_t longueur_lot,
                                   char* situation, const uint8_t* parametres,
                                   uint64_t longueur_parametres, uint8_t** entree,
                                   uint64_t* taille) = nullptr;
  // The ".lot" file and its ".hil" index, from the parameter zone and the signed batch.
  int32_t (*Lot_EcrireFichiers)(int64_t fenetre, const uint8_t* parametres, uint64_t longueur,
                                const uint8_t* signe, uint64_t taille) = nullptr;
  // Cancels the batch being formed.
  void (*Lot_Annuler)() = nullptr;
  // The error record of a batch (the batch output, possibly empty).
  void (*Lot_EcrireErreur)(int64_t fenetre, uint16_t statut, const uint8_t* sortie,
                           uint64_t longueur) = nullptr;

  // The next B2 file from the ".lot" files; *fin = 1 when none is left.
  int32_t (*FichierB2_PreparerSuivant)(int32_t cas, int64_t fenetre, uint8_t** zone,
                                       uint64_t* longueur, int32_t* fin) = nullptr;
  // The ".b2" file and its ".hib" descriptor from the formatted file.
  int32_t (*FichierB2_Ecrire)(int64_t fenetre, const uint8_t* fichier, uint64_t longueur) = nullptr;
  // The error record of a B2 file (its prepared input).
  void (*FichierB2_EcrireErreur)(int64_t fenetre, uint16_t statut, const uint8_t* zone,
                                 uint64_t longueur) = nullptr;

  // Starts the transmission: 'e' send, 'r' receive, '2' both. Its end posts 93, 94 or 95.
  int32_t (*Transmission_Demarrer)(int64_t fenetre, char mode) = nullptr;
  int32_t (*Transmission_TraiterEnvois)(int64_t fenetre) = nullptr;
  // The received mails: the services' returned mails, the conventions, the insurers' notices.
  int32_t (*Courriers_TraiterRetours)(int64_t fenetre) = nullptr;
  int32_t (*Courriers_TraiterConventions)(int64_t fenetre) = nullptr;
  int32_t (*Courriers_TraiterAvis)(int64_t fenetre) = nullptr;
  int32_t (*Reception_DeverrouillerLots)(int64_t fenetre) = nullptr;
  // The updates received with the returns.
  int32_t (*MisesAJour_Traiter)(int64_t fenetre) = nullptr;
  // Purge of the acknowledged invoices, of the acknowledged batches.
  int32_t (*Purge_FacturesAcquittees)(int64_t fenetre) = nullptr;
  int32_t (*Purge_LotsAcquittes)(int64_t fenetre) = nullptr;

  // Acknowledgement files not yet translated (fallback: 0, the start of the transmission then
  // fails on its own).
  int32_t (*ARL_NombreNonTraites)() = nullptr;
  // The next acknowledgement file (`noemie` 0) or NOEMIE return (`noemie` 1); *fin = 1 when
  // none is left.
  int32_t (*ARL_Suivant)(int32_t cas, int64_t fenetre, int32_t noemie, uint8_t** zone,
                         uint64_t* longueur, int32_t* fin) = nullptr;
  // Called first without a translation (`traduction` null): 2 when the acknowledgement file is
  // empty (the warning shown: it is not translated), else 0. Then with the translation: applies
  // it to its batches and sets the pending result.
  int32_t (*ARL_TraiterResultat)(int64_t fenetre, const uint8_t* arl, uint64_t longueur,
                                 const uint8_t* traduction, uint64_t taille) = nullptr;
  int32_t (*NOEMIE_Vider)(int64_t fenetre, const uint8_t* fichier, uint64_t longueur) = nullptr;
  // Appends the pending result to "Output.par" of the interface directory.
  void (*Resultat_EcrireOutput)() = nullptr;

  // The listing of a directory's histories of one kind ("hif", "hil"), made afresh (and kept
  // as its cache) when the directory has no cache.
  int32_t (*Historique_Lister)(int64_t fenetre, const char* dossier, const char* sorte) = nullptr;
  // The history cache of the directory rebuilt from its backup files.
  int32_t (*Historique_Reconstruire)(int64_t fenetre, const char* dossier) = nullptr;
  // Purges the directory's files of a kind older than the retention period.
  int32_t (*Purge_Fichiers)(int64_t fenetre, const char* dossier, const char* sorte,
                            int32_t drapeau) = nullptr;
  // History tables loaded from the directory, then exported as CSV.
  int32_t (*HistoriqueFactures_Charger)(int64_t fenetre, const char* dossier) = nullptr;
  int32_t (*HistoriqueLots_Charger)(int64_t fenetre, const char* dossier) = nullptr;
  int32_t (*HistoriquePaiements_Charger)(int64_t fenetre, const char* dossier) = nullptr;
  int32_t (*Historique_ExporterCSV)(int64_t fenetre, const char* dossier) = nullptr;
  // History windows, native table or web page: 1 shown, 0 not.
  int32_t (*Dlg_HistoriqueFactures)(int64_t fenetre) = nullptr;
  int32_t (*DlgWeb_HistoriqueFactures)(int64_t fenetre) = nullptr;
  int32_t (*Dlg_HistoriqueLots)(int64_t fenetre) = nullptr;
  int32_t (*DlgWeb_HistoriqueLots)(int64_t fenetre) = nullptr;
  int32_t (*Dlg_HistoriquePaiements)(int64_t fenetre) = nullptr;
  int32_t (*DlgWeb_HistoriquePaiements)(int64_t fenetre) = nullptr;

  // 1 when situation n of the practitioner-card zone is a health centre's: its billing number
  // (group 2, occurrence n, field 9) has '0' as third character. The default applies that rule.
  int32_t (*EstSituationCentreSante)(int32_t n, const uint8_t* zone, uint64_t longueur) = nullptr;

  // A return that the translation did not read as a batch acknowledgement, offered to the
  // claim-report recogniser, then to the attachment batches' one: 0 when taken (recorded, the
  // pending result set), 1 when not theirs (fallback: 1, not theirs).
  int32_t (*Reclamation_TraiterARL)(int64_t fenetre, const uint8_t* arl,
                                    uint64_t longueur) = nullptr;
  int32_t (*ArlSCOR_Traiter)(int64_t fenetre, const uint8_t* arl, uint64_t longueur) = nullptr;

  // The error keys the transfer left, turned into its message: 1 when there was an error (the
  // follow-up of the transmission then stops), 0 otherwise (fallback: 0, traced).
  int32_t (*Transmission_DecoderErreurs)(int64_t fenetre) = nullptr;

  // Records the date of this reception, from which the batches and attachment batches without
  // an acknowledgement measure their wait. 0.
  int32_t (*Reception_EnregistrerDate)() = nullptr;
};

// 1 when situation n of the practitioner-card zone has a billing number whose third character is
// '0': a health centre's. The batch commands' rule, also the practitioner's and the invoice's.
int32_t EstSituationCentreSante(int32_t n, const uint8_t* zone, uint64_t longueur);

// Installs the services (a null member keeps its fallback); answers those in place before.
ServicesCommandesLots CommandesLots_DefinirServices(const ServicesCommandesLots& services);

// Wires the commands into the dispatcher (start-up).
void CommandesLots_Installer();

// The batch-parameter zone from the batch input and the formatted batch: 0 with the zone in
// `parametres` (`capacite` bytes) and its length; 0xF801 (nothing written past the zone) when
// the two spans do not fit.
uint16_t Lot_ConstruireParametres(const uint8_t* entree, uint64_t longueur_entree,
                                  const uint8_t* sortie, uint64_t longueur_sortie,
                                  uint8_t* parametres, uint64_t capacite, uint64_t* longueur);

// The command a history sub-command letter posts: `lettre` (and `seconde` for 'P') of the
// invoice history (100) or of the batch history (104); 0 for a letter without one.
int32_t Historique_CommandeLettre(CodeCommande historique, uint8_t lettre, uint8_t seconde);
