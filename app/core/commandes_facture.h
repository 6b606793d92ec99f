#pragma once
// The invoice commands of the dispatcher: an invoice (FSE with its DRE) from act entry to the
// secured invoice files.
//
//   61  IDM_ACTES           checks the cards, opens the invoice and runs act entry ('~')
//   62  IDM_DRE_ANNUL       re-reads a DRE to cancel it
//   63  IDM_DRE_RECTIF      re-reads a DRE to correct it
//   64  IDM_FORM_FSE        re-reads the rights when due, formats, ciphers and signs the invoice
//                           and writes its files ('@', 'A' in complete mode, "_<number>")
//   65  IDM_SECU_FSE        adds the CPS signature to the invoice waiting for it ('=')
//   66  IDM_SECU_FSE_BATCH  the same for every desynchronised invoice, without a code dialog
//   122 IDM_FSE             invoice management by letter: 'C' last number, 'L' load a status,
//                           'S' status, 'V' validate, 'W' invalidate ('%' with the text)
//   172, 173, 182, 183      act entry started from an invoice template "Actes_<name>.par"
//   174                     the invoice in progress saved as a template
//
// Interaction bits read (Mode_KOB): 0x10 act entry, 0x20 complete mode ('A'; with a parameter
// starting with 'S' it is a simulation), 0x40 formatting requested.
//
// The workspace lock is the lock file of the invoice folder (working directory "FSE"): taken
// when an invoice is defined, released on every path of the formatting and securing commands.
// The invoice is numbered under it: when another workstation still holds it at the end of the
// bounded wait, act entry refuses the invoice instead of numbering it unlocked.
// The CPS card-holder code (CodePorteurCPS) is emptied before each signature loop and wiped
// after it; the traces only say whether one was given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "commande.h"
#include "zone_groupes.h"

// What these commands ask of the invoice builder, the patients and practitioners, the tariff
// rules, the batches and the teleservices. Until their owners install them each fails visibly
// (named in the analysis trace) and answers a failure; Carte_PossedeGroupe113,
// Facture_LireNumero and Relecture_FiltrerSelonMode have their real default (the first and
// the last are the functions below, which their owners install).
struct ServicesCommandesFacture {
  // -- invoice builder
  // Defines a new FSE/DRE and allocates the 64 KB invoice zone (ZoneFacture); 0 on success.
  int32_t (*Facture_Definir)(int64_t fenetre, int32_t cas, const char* profil,
                             const ZoneGroupes& ps, const ZoneGroupes& patient,
                             const ZoneGroupes& droits) = nullptr;
  // Act entry; 0 while entry goes on, non-zero when it ends or is abandoned.
  int32_t (*Facture_SaisirActes)(int64_t fenetre, const char* profil, const ZoneGroupes& ps,
                                 const ZoneGroupes& patient) = nullptr;
  // Completes the invoice and gives the formatting inputs: the two reader resources (64 bytes
  // each), the invoice kind, the securing mode and the input zone (released by the caller with
  // Appel_KOB_LibererZoneMem); 0 on success.
  int32_t (*Facture_PreparerFormatage)(int32_t cas, int64_t fenetre, char* ressource_ps,
                                       char* ressource_lecteur, char* nature, char* mode,
                                       uint8_t** entree, uint64_t* taille) = nullptr;
  // Writes the invoice files and the ".hif" index; 0 on failure.
  int32_t (*EcrireFSE)(int64_t fenetre, const uint8_t* entree, uint64_t taille,
                       const uint8_t* sortie, uint64_t taille_sortie) = nullptr;
  // The patient-card block and the card-system output block of the invoice data file.
  int32_t (*FichierDonnees_EcrireBlocCarte)(int64_t fenetre, const uint8_t* facture,
                                            uint64_t longueur, const uint8_t* droits,
                                            uint64_t longueur_droits) = nullptr;
  int32_t (*FichierDonnees_EcrireBlocKOB)(int64_t fenetre, const uint8_t* sortie,
                                          uint64_t longueur) = nullptr;
  // Puts the ".bak" copy of the invoice data file back; 1 when restored.
  int32_t (*FichierDonnees_Restaurer)(int64_t fenetre, int64_t ignore, const uint8_t* facture,
                                      uint64_t longueur) = nullptr;
  // The invoice waiting for its CPS signature: the resources (64 bytes each), the situation
  // character, the practitioner number (10 bytes) and the securing input; 0 when ready.
  int32_t (*Securisation_TrouverFactureEnAttente)(int32_t cas, int64_t fenetre,
                                                  char* ressource_ps, char* ressource_lecteur,
                                                  char* situation, char* numero_ps,
                                                  uint8_t** entree, uint64_t* taille) = nullptr;
  // Replaces the ".fse" and ".dre" by the signed parts, with their digests; 0 when it failed.
  int32_t (*Securisation_EcrireFactureSignee)(int64_t fenetre, int64_t ignore1, int64_t ignore2,
                                              const uint8_t* sortie, uint64_t taille) = nullptr;
  // 1 with the identifier of the next desynchronised invoice of the practitioner, 0 for none.
  int32_t (*Securisation_FactureDesynchroSuivante)(char* identifiant, std::size_t taille) = nullptr;
  // Re-reads the selected DRE for its cancellation, for its correction; 0 when read.
  int32_t (*DRE_RelireAnnulation)(int32_t cas, int64_t fenetre) = nullptr;
  int32_t (*DRE_RelireRectification)(int32_t cas, int64_t fenetre) = nullptr;
  // Coverage checks at the reference date (on a copy of the rights zone); 0 when billing may
  // go on. The online-rights check answers 0xF023 when the card must be read again.
  int32_t (*Couverture_ControlerALD)(int64_t fenetre, uint8_t* droits, uint64_t longueur) = nullptr;
  int32_t (*Couverture_ControlerMaternite)(int64_t fenetre, uint8_t* droits,
                                           uint64_t longueur) = nullptr;
  int32_t (*Couverture_ControlerCMUC)(int64_t fenetre, uint8_t* droits, uint64_t longueur) = nullptr;
  int32_t (*Couverture_ControlerObsolete)(int64_t fenetre, uint8_t* droits,
                                          uint64_t longueur) = nullptr;
  int32_t (*Couverture_ControlerDroitsADRi)(int64_t fenetre, const uint8_t* carte,
                                            uint64_t longueur_carte, uint8_t* droits,
                                            uint64_t longueur) = nullptr;
  // After a re-read: the complementary periods (group 108) of the rights read before copied
  // into the fresh rights' blocks of the same insurer that have none; their new used length.
  uint64_t (*Beneficiaire_RecopierPeriodesAMC)(uint8_t* droits, uint64_t utilise,
                                               uint64_t capacite, const uint8_t* precedents,
                                               uint64_t longueur) = nullptr;
  // "Sélection de facture type": the chosen template's path into `chemin`, empty when cancelled.
  void (*FactureType_Choisir)(int64_t ignore1, int64_t ignore2, const char* repertoire,
                              char* chemin, std::size_t taille) = nullptr;
  // The accident question of an invoice under the accident insurance nature.
  void (*Assurance_QuestionAccident)(int64_t fenetre) = nullptr;
  // 1 when the patient-card zone holds group 113 (real default).
  int32_t (*Carte_PossedeGroupe113)(const uint8_t* zone, uint64_t longueur) = nullptr;
  // Field 1 of group 1110 right-aligned into 9 zero-filled digits (10 bytes); 1 when the
  // invoice has a number (real default).
  int32_t (*Facture_LireNumero)(const uint8_t* zone, uint64_t longueur, char* numero) = nullptr;

  // -- patients and practitioners
  // Sets the simulation case and reads the two reader resources (64 bytes each); `date`
  // (AAAAMMJJ, 9 bytes) receives the reading date. 0.
  int32_t (*DefinirDateLecture)(int32_t cas, char* ressource_ps, char* ressource_lecteur,
                                char* date, int32_t lecture) = nullptr;
  // The beneficiary's reference date (AAAAMMJJ) into `date` (9 bytes).
  void (*DateReference)(char* date) = nullptr;
  void (*EffacerDateLecture)() = nullptr;
  // 1 when the selected beneficiary has an online-rights result.
  int32_t (*ADR_Present)() = nullptr;

  // -- tariff and coding rules
  // 0 when the LPP coding of the invoice is coherent.
  int32_t (*LPP_ControlerFacture)(int64_t fenetre, const uint8_t* droits, uint64_t longueur) = nullptr;
  // Evaluates the invoice's reference date and sets the re-read flag; 0 after the evaluation.
  int32_t (*Facture_EvaluerDateReference)(int64_t fenetre, const uint8_t* droits,
                                          uint64_t longueur, int32_t* relecture) = nullptr;
  // Clears the re-read flag for the modes 'G', 'I', 'M' and with an online-rights result; 1
  // (real default).
  int32_t (*Relecture_FiltrerSelonMode)(int64_t fenetre, int32_t* relecture) = nullptr;

  // -- batches
  // Copies "<folder>/<name>.par" over Actes.par; 0 when that file holds no act.
  int32_t (*Actes_ChargerFichier)(const char* nom) = nullptr;
  // "Enregistrement facture type"; the template's file name back in `identifiant` (at least
  // 128 bytes); 0 when saved.
  int32_t (*Facture_EnregistrerModele)(int64_t fenetre, char* identifiant) = nullptr;
  // Last invoice number of the practitioner (at least 16 bytes); 0 when it cannot be read.
  int32_t (*Compteur_FSE_Lire)(char* numero, const char* profil) = nullptr;
  // Validates, invalidates an invoice in its index; loads its status; writes its status text
  // (`taille` bytes). Each 0 when the invoice cannot be read.
  int32_t (*Facture_Valider)(int64_t fenetre, const char* identifiant) = nullptr;
  int32_t (*Facture_Invalider)(int64_t fenetre, const char* identifiant) = nullptr;
  int32_t (*Facture_ChargerStatut)(int64_t fenetre, const char* identifiant) = nullptr;
  int32_t (*Facture_LireStatut)(int64_t fenetre, const char* identifiant, char* texte,
                                std::size_t taille) = nullptr;

  // -- teleservices
  // Online rights request of the beneficiary; non-zero when it reported an error.
  int32_t (*ADRi_Requete)(int64_t fenetre, int32_t drapeaux) = nullptr;
  // Sends the patient hash of the invoice to the electronic patient-card signature service;
  // 0, or the status it reported itself.
  uint16_t (*ECarte_SignatureDistante)(int64_t fenetre, const uint8_t* empreinte,
                                       uint64_t longueur) = nullptr;

  // -- invoice builder (act entry)
  // Attaches the act source before act entry (`flux` when that file exists, else the main
  // profile) and sets the act offset; answers the number of acts the invoice already holds,
  // which act entry writes into the flux as [Dialogues] Decalage.
  int32_t (*Facture_OuvrirFluxActes)(const char* flux) = nullptr;
};
// Installs the services (null members keep their fallback); answers those in place before.
ServicesCommandesFacture CommandesFacture_DefinirServices(const ServicesCommandesFacture& s);
const ServicesCommandesFacture& CommandesFacture_Services();

// Wires the commands into the dispatcher.
void CommandesFacture_Installer();

// 1 when the patient-card rights zone holds a group 113 in any beneficiary's block: its rights
// were forced or edited by hand. The hand edits of the rights install it.
int32_t Carte_PossedeGroupe113(const uint8_t* zone, uint64_t longueur);
// The re-read flag cleared for the operating-mode letters 'G', 'I' and 'M' and when the
// beneficiary has an online-rights result (ADR_Present in place); 1. The tariff rules' filter,
// installed with the rules' services at start-up.
int32_t Relecture_FiltrerSelonMode(int64_t fenetre, int32_t* relecture);

// The act-entry offset: minus the acts the invoice held when the act source was attached (the
// negated [Dialogues] "Decalage" of Actes.par when act entry continues from that file, "/C"); it
// grows by one for each act the user cancels. Act k takes item k - 1 + offset of each list.
extern int32_t DecalageSaisieActes;

// Invoice templates.
// The template copied into Actes.par (both paths): whole, or with the edition option of
// reduced templates only the act keys appended to their lists. 1 done, 0 when the template
// cannot be read.
int32_t FactureType_CopierModele(const char* modele, const char* actes, int32_t reduit);
// The supplementary CCAM codes of a '+'-separated list with their leading 'X', 'Y' or 'Z'
// replaced: '1' at the first use of the letter since the counters were reset, '2' afterwards.
std::string FactureType_RecoderSupplements(const std::string& liste);
void FactureType_ReinitialiserCompteurs();

// FOR TESTS ONLY: the offset and the template counters back to 0.
void CommandesFacture_ReinitialiserPourTests();
