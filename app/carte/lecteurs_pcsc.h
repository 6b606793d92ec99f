#pragma once
// The readers the card operations name: the practitioner reader resource (the CPS card's) and the
// patient-card reader resource, from section "KORUM-Orbile" of the profile file, else from the
// reader-access manager's trelm.ini ("/Library/Preferences/trelm.ini" under the system root:
// sections "CANAL<c>.PAD<p>.LAD_<1..4>" with `LAD` "1" for the CPS card's logical reader, "0" for
// the patient card's, and `NomLAD`; `NbCanaux` of [CONFIG], `NbPAD` of [CANAL<c>]).
//
// The PC/SC readers, listed through the system's PCSC framework opened by path
// ("/System/Library/Frameworks/PCSC.framework/PCSC" under the system root), at most 10: the user
// chooses among them, or the reader holding a CPS card (PKCS#11 card state) or a patient card
// (the card-signature library's presence check) is recorded automatically.
//
// The NFC test reads the electronic patient card's file over a PC/SC reader and writes it whole to
// "qrcode.xml" of the application folder (readable by the user alone: it holds the patient's
// data). The card's answers are outside input: the file read is bounded by its 1024-byte buffer
// (a card that sends more is refused, status 3), and an answer is taken only for the bytes the
// reader reported.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr std::size_t kTailleRessourceLecteur = 64;
inline constexpr int32_t kLecteursPcscMax = 10;
inline constexpr std::size_t kTailleNomLecteur = 1024;
inline constexpr std::size_t kTailleFichierNfc = 1024;

// NFC reading results.
inline constexpr int32_t kNfcLu = 0;
inline constexpr int32_t kNfcCarteAbsente = 1;
inline constexpr int32_t kNfcProtocole = 2;
inline constexpr int32_t kNfcCommande = 3;

int32_t LireRessourcePS(char* nom, std::size_t taille, const char* profil);
int32_t LireRessourceLecteur(char* nom, std::size_t taille, const char* profil);

void Option_CanalPAD(int64_t fenetre, const char* option);
int32_t ChoisirCanalPAD(int32_t canal, int32_t pad, const char* profil);
void ReinitialiserKOB();

int32_t Pcsc_Charger();
// Up to `maximum` names, each in its own slot of 1024 bytes of `noms`.
int32_t Pcsc_ListerLecteurs(char (*noms)[kTailleNomLecteur], int32_t maximum);

int32_t DefinirRessourcesLecteur(int64_t fenetre);
int32_t Cps_ChoisirRessource(int64_t fenetre);
int32_t Pcsc_DetecterLecteurOrbile(int64_t fenetre);

// The card-signature library's presence check of a patient card (looked up in libpelv at each
// call); 0xFFFF when the library is not loaded or lacks it.
uint16_t PELV_ControlePresenceCarteOrbile(const char* ressource, char* serie, uint8_t* etat);

int32_t Nfc_Tester();
int32_t Nfc_LireCarteOrbile(intptr_t contexte, const char* lecteur);

// One exchange with the card: the command, and its answer (empty when the exchange failed).
using EchangeNfc = std::function<std::vector<uint8_t>(const std::vector<uint8_t>& commande)>;
// The electronic patient card's file read through `echange` (application and file selected
// first): kNfcLu with the data, kNfcCommande when a command failed or the data would pass
// kTailleFichierNfc bytes.
int32_t Nfc_LireFichier(const EchangeNfc& echange, std::vector<uint8_t>* donnees);
