#pragma once
// The serving side of the remote reader protocol and of the remote profile access: on the
// reader workstation, the relay (relais_lecteur.h) hands each request record (the bytes after
// "APIKW://", without the end marker) to the handler of its function number. The handler reads
// its arguments from group 2 (absent texts empty, absent characters 0, absent sizes 0, absent
// zones null; texts cut to code porteur 4, rights date 8, invoice number 9, reader date 12,
// serial number 31), runs the call through the bridge's wrapper with this workstation's own
// reader resources, logs it to the trace window and answers "OK/" with the result and outputs
// through the send slot of TcpClient_TableFlux. A card-system failure is not a protocol error:
// the answer carries the result.
//
// The card-holder code is never traced: it shows "****".
//
// Remote profile access (functions 24 and 25): the file is the application's own profile for
// directory "Base" and file "Thelvane.ini" (reads only), else the file of that bare name in the
// working directory whose bare key of "Répertoires" the request names, else (no directory) in
// the interface directory. A directory key or file name that is not a bare name (separators,
// "..", NUL) is refused, and so is a path that a link takes out of its directory: the read
// answers 0 and the write writes nothing. A secret (ServicesLecteurServi::cle_secrete: passwords,
// encoded and scrambled settings, keys, whatever their suffix) is never read out nor traced: the
// read answers 0 as for a missing key. Any other key of such a file is read as the peer asks,
// and a write goes through the servers' rule for what a peer writes
// (ServicesLecteurServi::ecriture_admise): one key and one value (no CR, LF or NUL, no "=" in the
// key), never a setting that names a folder, a file or a program, nor where, with which account
// and within which bounds the practice's data travels; a write refused, or that the profile
// engine could not make, answers the result 1 (0 when written). The value of a secret key a
// peer tries to write is traced as "****".
#include <cstdint>
#include <string>

// What the serving side asks of the card layer: this workstation's reader resource names
// (64 bytes), and the search of the PC/SC readers for the one holding a patient card, recorded
// as the patient-card reader. Until their owner installs them, the names are empty and the
// search does nothing, each naming itself "not available" in the analysis trace; likewise the
// profile-write rule, which refuses every write until installed.
struct ServicesLecteurServi {
  void (*lire_ressource_ps)(char* nom, uint32_t taille) = nullptr;
  void (*lire_ressource_lecteur)(char* nom, uint32_t taille) = nullptr;
  void (*detecter_lecteur_orbile)() = nullptr;
  // Whether a peer may write the key and value into the file at `chemin` (the servers' rule,
  // installed at start-up); until it is installed nothing is written.
  bool (*ecriture_admise)(const std::string& section, const std::string& cle,
                          const std::string& valeur, const std::string& chemin) = nullptr;
  // Whether the key names a secret (the servers' rule, installed at start-up); until it is
  // installed every key counts as one and nothing is read out.
  bool (*cle_secrete)(const std::string& cle) = nullptr;
};
ServicesLecteurServi Servir_DefinirServices(const ServicesLecteurServi& services);
// This workstation's practitioner and patient-card reader resources, read again at each call.
std::string Servir_RessourcePS();
std::string Servir_RessourceLecteur();

void Servir_LireConfig(const uint8_t* record, uint64_t longueur);
void Servir_LireCartePS(const uint8_t* record, uint64_t longueur);
void Servir_LireDroitsOrbile(const uint8_t* record, uint64_t longueur);
void Servir_FormaterFactures(const uint8_t* record, uint64_t longueur);
void Servir_SecuriserFacture(const uint8_t* record, uint64_t longueur);
void Servir_FormaterLot(const uint8_t* record, uint64_t longueur);
void Servir_FormaterFichier(const uint8_t* record, uint64_t longueur);
void Servir_TraduireARL(const uint8_t* record, uint64_t longueur);
void Servir_LireDateLecteur(const uint8_t* record, uint64_t longueur);
void Servir_MajDateLecteur(const uint8_t* record, uint64_t longueur);
void Servir_ChiffrerFacture(const uint8_t* record, uint64_t longueur);
void Servir_SignerFactureOrbile(const uint8_t* record, uint64_t longueur);
void Servir_CalculerHashFactureAssure(const uint8_t* record, uint64_t longueur);
void Servir_AjouterSignatureAssureFacture(const uint8_t* record, uint64_t longueur);
void Servir_SignerFactureCPS(const uint8_t* record, uint64_t longueur);
void Servir_SignerLotCPS(const uint8_t* record, uint64_t longueur);
void Servir_GetPrivateProfileString(const uint8_t* record, uint64_t longueur);
void Servir_WritePrivateProfileString(const uint8_t* record, uint64_t longueur);

// The handler of a function number (0-7, 9, 10, 24, 25, 29-34); null for any other.
using ServiceApiKW = void (*)(const uint8_t* record, uint64_t longueur);
ServiceApiKW Servir_Fonction(int32_t fonction);
