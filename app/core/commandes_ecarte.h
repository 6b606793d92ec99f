#pragma once
// The electronic patient card: the card application of the patient's phone, received as a QR
// code (the hand scanner, whose key monitor writes it, or the scanner server) or through an NFC
// exchange with a contactless PC/SC reader. Its text is "qrcode.xml" of the application folder;
// the electronic patient-card teleservice then authenticates the patient and gives the patient
// data. Commands 420 to 429 of the dispatcher chain these steps:
//   420       QR-code acquisition, then authentication (425), or restore (426) for 'K'
//   421       NFC acquisition only; 422 NFC then as 420; 429 NFC then the context request (423)
//   423, 424  authentication context request (request options 0, resp. 1)
//   425       authentication and patient definition, then online rights (406) in eOB mode
//   426       restore of the authentication context; 427 its destruction; 428 signature
// Host programs reach them through the '~' sub-commands ('R' 420, 'T' 422, 'V' 425, 'K' 426):
// the parameter then starts with the sub-command letter, and its second character is the
// option letter of these commands. Command mode here means the sub-command interpreter's bit.
//
// "qrcode.xml" is read later by the teleservice: what a host program gives ('D') is decoded
// into at most 1023 bytes, under that fixed name only, readable by the user alone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "commande.h"

// Interaction bit of the sub-command interpreter (letter 'C'): command mode for these commands.
inline constexpr uint64_t kBitCommandesECarte = 0x100000;

// The teleservice steps these commands run.
enum class EtapeECarte : int32_t {
  contexte,                  // authentication context request
  authentification,          // authentication, first form
  authentification_seconde,  // authentication, second form
  restitution,               // restore of the authentication context
  destruction,               // destruction of the authentication context
  signature,                 // signature service
};

// What the commands need of the teleservices, the report windows, the scanner server and the
// NFC reader. Until their owners install them each fails visibly: named in the analysis trace
// and reported as not available (an error answer in command mode). Statuses: 0 done.
struct ServicesCommandesECarte {
  // The authentication context request with its two request options; its answer is kept until
  // ECarte_LibererReponse.
  int32_t (*ECarte_ContexteAuthentification)(int64_t fenetre, int32_t option1,
                                             int32_t option2) = nullptr;
  // Authentication of the patient of "qrcode.xml", first (1) or second (2) form, defining the
  // patient.
  int32_t (*ECarte_Authentification)(int64_t fenetre, int32_t forme) = nullptr;
  int32_t (*ECarte_RestitutionContexte)(int64_t fenetre) = nullptr;
  int32_t (*ECarte_DestructionContexte)(int64_t fenetre) = nullptr;
  int32_t (*ECarte_SignatureDistante)(int64_t fenetre) = nullptr;
  // Frees the teleservice's answer buffer.
  void (*ECarte_LibererReponse)() = nullptr;
  // Test mode of the workstation: the step run inside a report window of that title and menu,
  // with the teleservice's fill, before and after callbacks (options as for the direct run).
  int32_t (*ECarte_ExecuterRapport)(int64_t fenetre, const char* titre, const char* menu,
                                    EtapeECarte etape, int32_t option) = nullptr;
  // The QR code read from the scanner server into "qrcode.xml"; 1 read, 0 failed.
  int32_t (*Scanner_LireQrCode)(int64_t fenetre) = nullptr;
  // The NFC exchange with the contactless reader, the card's text into "qrcode.xml"; 0 read,
  // non-zero failed. In place by default: the reader layer's NFC reading.
  int32_t (*Nfc_LireCarteOrbile)(int64_t fenetre) = nullptr;
};
// Installs the services (null members keep their fallback); answers those in place before.
ServicesCommandesECarte CommandesECarte_DefinirServices(const ServicesCommandesECarte& services);

// Wires commands 420 to 429 into the dispatcher, with the reader layer's NFC reading.
void CommandesECarte_Installer();
// The handler of commands 420 to 429.
void CommandesECarte_Commande(int64_t fenetre, CodeCommande code);

// "qrcode.xml" of the application folder.
std::string ECarte_CheminQrCode();
// Replaces "qrcode.xml" with the text decoded from its URL escapes (%XX, UTF-8 sequences folded
// to single Latin-1 bytes); a text whose decoding passes 1023 bytes is refused. 1 written, 0 not.
int32_t ECarte_EcrireQrCode(const char* texte, std::size_t longueur);
