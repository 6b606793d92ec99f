#pragma once
// Installation of received files: update packages, parameter archives and files copied by hand
// arrive in the updates folder ("Mises_a_jour") or the parameters folder ("Paramètres"); the
// installers move them into the folders where the application and the card-system frameworks
// read them, a file replacing an installed one only when its version is more recent, each file
// installed written on a line of the installation trace "install.txt" of the updates folder,
// then reload the frameworks whose tables changed.
//
// Received file kinds (from the updates folder):
//   "*.tab"                          tables folder           text line "Version ... : <v>"
//   "*.htm", "*.xml"                 pages folder            version comment or meta tag
//   "*.kob", "*.smc", "*.sms", "*.ssp"   [KOB] RepertoireTable   header bytes or "<base>.txt"
//   "*.vod"                          [VOD] RepertoireTable   header bytes or "<base>.txt"
//   "*.zuv"                          [ZUV] RepertoireTable   header bytes or "<base>.txt"
//   "*.cer", "*.der", "*.pem"        never installed by this channel: trust anchors are not
//                                    replaced by a received file (traced, then removed)
// The framework table folders are keys of the card-system configuration file (korum.ini).
//
// Version order: both versions are cut to 31 characters and read as "."-separated numbers,
// compared component by component as numbers (1.75.10 is more recent than 1.75.9, 2.10 than
// 2.9; a missing component counts as 0). A version that is not digits and dots is never more
// recent. A received file that is not more recent is dropped from the updates folder.
//
// Integrity: a binary table file whose protection field is a CRC (four hexadecimal digits other
// than "0000" at offset 0) is installed only when the CRC-16 of its bytes from offset 4 matches;
// a signed file ("0000") is checked by its framework when loaded. The replaced table files of a
// framework are kept beside them until the framework reloads: a failed reload puts them back,
// removes what was new and leaves the received files in the updates folder.
//
// Received settings: "Params.par", "Internet.par", "CodPS.par" and "Imprim.par" are merged key
// by key through an allow-list: for the main profile only the practitioner, invoice and display
// sections and a few keys of "Paramètres"; in every file no transport or security key (hosts,
// ports, addresses, logins, passwords, scrambled keys, certificates, proxies, servers, folders,
// commands), so a received file never redirects the workstation nor changes its trust.
#include <cstddef>
#include <cstdint>
#include <string>

#include "commande.h"

// Installs every received table, page and framework file; 1 when done or nothing to do, 0 when
// the user declined. With `demander` the user is asked first (its default answer taken when bit
// 20 of Mode_KOB is set).
int MAJ_InstallerTables(int64_t fenetre, int demander);
// Merges the received settings and moves the received pages, act and practitioner files; 1,
// 0 when no parameters folder is known.
int Params_Installer();

// The per-file installers (callbacks of the folder walk, source and destination of the file
// mover): 0 installed, skipped or refused; 1 source not opened; 2 destination not created.
int MAJ_InstallerTable(const char* nom);
int MAJ_InstallerPage(const char* nom);
int MAJ_InstallerCertificat(const char* nom);
int MAJ_InstallerFichierVersionne(const char* nom);
// Copies without question, keeps the modification time, removes the source.
int MAJ_DeplacerFichierDate(const char* nom);

// 1 when `recue` is more recent than `installee`.
int Version_EstPlusRecente(const char* recue, const char* installee);
// 1 when moment a ("AAAAMMJJHHMM") is later than b, counted in minutes since 1 January 1997.
int DateHeure_EstPlusRecente(const char* a, const char* b);
// The 4 characters at offset 18 of the file's first 22 bytes: 4 and the version (terminated), or
// 0 (file shorter or not opened; the buffer then empty).
int MAJ_LireVersionEntete(const char* chemin, char* tampon, std::size_t taille);
// The 5 characters at offset 23 of the first 28 bytes: 5, or 0.
int MAJ_LireVersionEntete5(const char* chemin, char* tampon, std::size_t taille);

namespace thelvane::installation {

// The version readers (empty: no version).
std::string version_table(const std::string& chemin);
std::string version_page(const std::string& chemin);
std::string version_entete(const std::string& chemin);
// The received binary file's version: its companion "<base>.txt" ([Header] Version, at most 31
// characters) when there is one, else the header's. The companion leaves the updates folder
// with its file (installed or refused), never before it.
std::string version_binaire_recue(const std::string& dossier, const std::string& nom);
// The path of the companion "<base>.txt" of a received file.
std::string compagnon(const std::string& dossier, const std::string& nom);
// False for a binary table file whose CRC protection does not match its bytes.
bool integrite_binaire(const std::string& octets);
// True when a received key may be written into the profile: `principal` for the main profile.
bool cle_recue_admise(const char* section, const char* cle, bool principal);
// Merges the received settings file `source` into `destination` key by key, writing only the
// keys cle_recue_admise admits (`principal`: the destination is the main profile), with the
// profile merge's line grammar. Nothing when the source is missing or is the destination.
void fusionner_recu(const std::string& destination, const std::string& source, bool principal);

}  // namespace thelvane::installation

// Frameworks reloaded after their tables changed.
enum class FrameworkTables { kob, vod, zuv };
// What the installer asks of the framework loading. Installation_Installer puts the bridge's
// loaders in place (Handle_*, Terminer_*, Charger_*); until then each fails visibly (named in
// the analysis trace): no framework counts as loaded, no reload succeeds.
struct ServicesInstallation {
  int32_t (*framework_charge)(FrameworkTables f) = nullptr;
  // Unloads and loads again; 1 when loaded.
  int32_t (*recharger_framework)(FrameworkTables f) = nullptr;
  // The update packages taken into the updates folder (mode 0 from the update server, 1 from
  // the reference folder); 1 when every package available was taken. Its owner, the online
  // updates, is not built: until it installs it each call fails visibly.
  int32_t (*MAJ_TelechargerPaquets)(int64_t fenetre, int32_t mode) = nullptr;
};
ServicesInstallation Installation_DefinirServices(const ServicesInstallation& services);

// Puts the framework loaders in place and wires commands 14 (IDM_MAJ_INSTALL), 155 and 156 into
// the dispatcher. 14 runs nothing when the edition option 42 is defined, nor for a host program
// unless the parameter starts with 'M'; otherwise it installs the received tables, asking
// first. 155 takes the update packages from the update server, 156 from the reference folder,
// then each installs the received tables the same way (files put there by hand included).
void Installation_Installer();
void Installation_Commande(int64_t fenetre, CodeCommande code);

// FOR TESTS ONLY: clears the installed flag.
void Installation_ReinitialiserPourTests();
