#pragma once
// The portable reader terminal (TLA): the hand-held card reader the practitioner takes on home
// visits. Commands 300 to 310 of the dispatcher identify it and check its identification,
// load its numbering range and software, load workstation invoices into it and unload them
// secured, and unload the beneficiaries and the invoices made on the terminal itself. Every
// framework call goes through the bridge's wrappers (Appel_KOB_*).
//
// Files: TLA.par (interface folder, rewritten at each identification), PatTLA.par (interface
// folder, rewritten at each beneficiaries unload), and in the invoice folder (working directory
// "FSE") the invoices "File<id>.fse" / ".dre", their index "File<id>.hif" and, while an invoice
// is in the terminal, its image "File<id>.fse.img" / ".dre.img".
//
// Safety of the exchanges: invoice files, images and the index keys the unload changes reach
// the disk (temporary file, sync, rename) before the terminal is erased, and the terminal is
// erased only when every secured invoice it holds came back and was written; otherwise the
// terminal keeps them and the next unload brings them again. Zones grow when an invoice does
// not fit; an invoice that cannot be placed is refused with a message and not marked loaded.
// The CPS holder code is never written to a trace, journal or file.
#include <cstddef>
#include <cstdint>

#include "commande.h"

// The state of the last identification, process-wide.
struct EtatTLA {
  int32_t identification_valide = 0;
  // Counters of the practitioner in use.
  int32_t beneficiaires = 0;
  int32_t fse_terminal = 0;
  int32_t fse_pdt = 0;
  int32_t fse_pdt_sec = 0;
  int32_t fse_pdt_sec_part = 0;
  int32_t dre_pdt = 0;
  int32_t dre_pdt_sec = 0;
  int32_t dre_pdt_sec_part = 0;
  char version[4] = {};       // version digits, such as "140"
  char serie[21] = {};        // serial number
  char plage[4] = {};         // range key on 3 digits
  char ps_terminal[10] = {};  // first active practitioner of the terminal, number and key
};
extern EtatTLA TLA_Etat;

// Simulation cases of the identification and of the other terminal operations (0 normally).
extern int32_t TLA_CasIdentification;
extern int32_t TLA_CasOperations;
// The CPS holder code typed for the CPS card (at most 12 characters).
extern char TLA_CodePorteurCPS[13];

// What the terminal code needs of the card-reading layer. Until their owner installs them each
// fails visibly (named in the analysis trace): no reader resource, no re-read card, no
// software zone.
struct ServicesTLA {
  // Resource names of this workstation's CPS-card reader and patient-card reader.
  void (*lire_ressource_ps)(char* tampon, std::size_t taille, const char* profil) = nullptr;
  void (*lire_ressource_lecteur)(char* tampon, std::size_t taille, const char* profil) = nullptr;
  // Re-reads the CPS card with the holder code; non-zero when read, with the practitioner
  // number (9 bytes).
  int32_t (*relire_carte_ps)(int64_t fenetre, const char* code, char* numero) = nullptr;
  // Builds the terminal software zone after the user chose the file; 0 on success.
  int32_t (*preparer_logiciel)(int32_t cas, int64_t fenetre, char* ressource, uint8_t** zone,
                               uint64_t* longueur) = nullptr;
  // Asks for a software version to force into the zone; 0 when cancelled.
  int32_t (*forcer_version_logiciel)(int64_t fenetre, uint8_t* zone, uint64_t longueur) = nullptr;
  // Writes the patient file and base entry of each beneficiary of a card-layout zone.
  void (*enregistrer_patients)(int64_t fenetre, const uint8_t* zone, uint64_t longueur) = nullptr;
  // The destination body of a scheme (2), fund (3) and centre (4): its 3-character code into
  // `code` (4 bytes); non-zero when found.
  int32_t (*chercher_organisme)(const char* regime, const char* caisse, const char* centre,
                                char* code) = nullptr;
  // The invoice builder's workspaces, for an FSE unloaded from the terminal: the secondary
  // workspace selected, its panel records cleared, the main one selected again and the invoice
  // id (9 digits), its date (AAAAMMJJ) and the main workspace's practitioner fields put into the
  // secondary one's records.
  void (*preparer_espace_secondaire)(int64_t fenetre, const char* id, const char* date) = nullptr;
  // The secondary workspace written as "File<id>.inf" into the folder, then the main workspace
  // selected again; non-zero when written.
  int32_t (*ecrire_espace_secondaire)(const char* dossier) = nullptr;
};
// Installs the services (null members keep their fallback); answers those in place before.
ServicesTLA TLA_DefinirServices(const ServicesTLA& services);

// Wires commands 300 to 310 into the dispatcher.
void TLA_Installer();
// The handler of commands 300 to 310.
void TLA_Commande(int64_t fenetre, CodeCommande code);

// Identification.
int32_t TLA_VerifierSpecialite(int32_t cas, char* ressource, char* version_cdc);
int32_t TLA_ControlerIdentification(int64_t fenetre, const uint8_t* zone, uint64_t longueur);
int32_t TLA_AfficherIdentification(const uint8_t* zone, uint64_t longueur);
int32_t TLA_EcrireFichierIdentification(const uint8_t* zone, uint64_t longueur);
int32_t TLA_SaisirPlage(int64_t fenetre, char* plage);
int32_t TLA_ChargerDonnees(int64_t fenetre);

// Workstation invoices.
int32_t TLA_PreparerChargementFactures(int32_t cas, int64_t fenetre, char* ressource,
                                       char* numero, const char* liste, uint8_t** zone,
                                       uint64_t* longueur);
int32_t TLA_EnregistrerImagesChargees(int64_t fenetre, const uint8_t* zone, uint64_t longueur);
int32_t TLA_PreparerDechargementFacturesPdT(int32_t cas, int64_t fenetre, char* ressource_ps,
                                            char* ressource_lecteur, char* code, char* numero,
                                            uint8_t** zone, uint64_t* longueur);
// Writes the unloaded invoices back; answers the number of invoices that came back and were
// not written (0 when every one was written).
int32_t TLA_RapprocherFacturesPdT(int64_t fenetre, const uint8_t* zone, uint64_t longueur);
void TLA_EffacerImages();

// Beneficiaries and terminal invoices.
int32_t TLA_PreparerDechargement(int32_t cas, int64_t fenetre, char* ressource_ps,
                                 char* ressource_lecteur, char* code, char* numero);
int32_t TLA_EcrirePatients(int64_t fenetre, const uint8_t* zone, uint64_t longueur);
int32_t TLA_AfficherBeneficiaires(const uint8_t* zone, uint64_t longueur);
// Writes the unloaded FSE (zone of `capacite` bytes, so that a false duplicate's flag can be
// set); answers how many were written, and in *non_ecrites how many could be neither written
// nor found identical on the workstation.
int32_t TLA_EcrireFSEDechargees(int64_t fenetre, uint8_t* zone, uint64_t capacite,
                                uint64_t* longueur, int32_t* non_ecrites);
int32_t TLA_PreparerTraductionFSE(int32_t cas, int64_t fenetre, const uint8_t* zone,
                                  uint64_t longueur, uint8_t** sortie, uint64_t* taille,
                                  int32_t* occurrence, int32_t* fin);
int32_t TLA_CompleterOrganisme(int64_t fenetre, uint8_t* zone, uint64_t capacite,
                               uint64_t* longueur);
int32_t TLA_CompleterIndexFSE(int64_t fenetre, const uint8_t* entree, uint64_t longueur_entree,
                              const uint8_t* traduction, uint64_t longueur_traduction);

// The invoice folder (working directory "FSE").
std::size_t TLA_DossierFactures(char* tampon, std::size_t taille);

// FOR TESTS ONLY: the state back to its start values.
void TLA_ReinitialiserPourTests();
