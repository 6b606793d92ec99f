#pragma once
// The health-professional (CPS) card as the application reaches it itself, without the card-system
// frameworks: through the card authority's PKCS#11 module "/usr/local/lib/libcps3_pkcs11_osx.dylib"
// (under the system root), loaded once by path and reached only through the function table of its
// C_GetFunctionList.
//
// What it serves: whether a CPS card sits in a reader and its serial number (card watch, assertion
// cache, reader choice), the holder code, the card's two certificates and its professional data
// objects, signatures with the card's two private keys, the current practitioner session that the
// signing features share, and the secure client's own crypto session.
//
// Module state (library, function table, slot table, session list, certificate buffer, current
// session, crypto session, the holder code for the crypto session) lives in one struct under one
// lock: the card watch queries the card state from the main thread while the worker thread opens
// sessions and searches the slot table, which the watch may empty.
//
// Statuses (unsigned 16-bit): 0 success; 0xA004 object not found (for keys and certificates, not
// exactly one); 0xA00E bad argument or out of memory; 0xA013 module not loaded or not initialised;
// 0xA100 unknown reader resource (or a name over 64 characters); a PKCS#11 failure r as
// (r - 0x5000) mod 0x10000, i.e. 0xB000 + r (wrong code 0xB0A0, no token 0xB0E0).
#include <cstddef>
#include <cstdint>

inline constexpr uint16_t kCpsObjetAbsent = 0xA004;
inline constexpr uint16_t kCpsArgument = 0xA00E;
inline constexpr uint16_t kCpsModule = 0xA013;
inline constexpr uint16_t kCpsRessourceInconnue = 0xA100;

// Kinds of certificate.
inline constexpr int32_t kCpsCertificatSignature = 1;
inline constexpr int32_t kCpsCertificatAuthentification = 2;

// Session states of Cps_EtatSession besides 0 and the raw PKCS#11 codes.
inline constexpr int32_t kCpsSessionDejaLoguee = 0x100;
inline constexpr int32_t kCpsSessionNonLoguee = 257;
inline constexpr int32_t kCpsSessionInvalide = 179;

// One open session on a reader's card.
struct SessionCps {
  char ressource[65] = {};
  unsigned long session = 0;
  int32_t logged = 0;
};

// The status of a PKCS#11 return value: 0 for CKR_OK only; an error whose mapped 16 bits would be
// 0 answers 0xFFFF.
uint16_t Cps_StatutPkcs11(unsigned long rv);

// Module and slots.
uint16_t Cps_ChargerCryptolib();
uint16_t MemorisationSlot();
uint16_t Cps_ChercherSlot(const char* ressource, unsigned long* slot);

// Sessions. A record opened here is freed by Cps_FermerSession.
uint16_t Cps_OuvrirSession(const char* ressource, SessionCps** session);
uint16_t Cps_FermerSession(SessionCps* session);
// Presents the holder code (its first four characters at most).
uint16_t Cps_PresenterCode(SessionCps* session, const char* code);
int32_t Cps_EtatSession(SessionCps* session);
// -1 module not loaded or resource unknown, 0 no card, 1 card present; with `serie` (21 bytes at
// least) the card's serial number on 20 digits.
int32_t Cps_LireEtatCarte(const char* ressource, char* serie);

// Card objects and keys.
// The certificate stays in the module's buffer until the next certificate read.
uint16_t Cps_LireCertificat(SessionCps* session, int32_t sorte, uint16_t* longueur,
                            const uint8_t** certificat);
uint16_t Cps_SignerSignature(SessionCps* session, int32_t sha256, unsigned long longueur,
                             const uint8_t* donnees, unsigned long* longueur_signature,
                             uint8_t* signature, int32_t init);
uint16_t Cps_SignerAuthentification(SessionCps* session, unsigned long longueur,
                                    const uint8_t* donnees, unsigned long* longueur_signature,
                                    uint8_t* signature, int32_t init);
uint16_t Cps_LireInfos(SessionCps* session, uint16_t* longueur, uint8_t* tampon);
uint16_t Cps_LireActivite(SessionCps* session, int32_t situation, uint16_t* longueur,
                          uint8_t* tampon);

// The current practitioner session.
uint16_t Cps_OuvrirSessionCourante(const char* code);
// Ends the practitioner session: a valid one is closed and forgotten, one gone invalid with its
// card stays until the next opening replaces it; either way the kept holder code is emptied.
void Cps_FermerSessionCourante();
// The current session, null when none. Callers on the worker thread only.
SessionCps* Cps_SessionCourante();

// The secure client's crypto session.
// Keeps the holder code (at most 12 characters) for the openings of the crypto session, in the
// module's one buffer, wiped whenever it is emptied; never traced. Every opening presents it, so
// that later uses of the card need not ask again. It is emptied by an empty or null code, by a
// code the card does not take (any presentation refused), by the practitioner's card leaving its
// reader (the reader named by the main profile: no token, a session gone invalid, a card found
// absent), by the end of the practitioner session (Cps_FermerSessionCourante) and at program end.
void SessionCrypto_MemoriserCode(const char* code);
// Copies the kept code with its terminator into `code` under the module lock: 1; 0 (and an
// empty text when `taille` allows) when nothing is kept or it does not fit in `taille` bytes.
int32_t SessionCrypto_RestituerCode(char* code, std::size_t taille);
int32_t SessionCrypto_Ouvrir();
void SessionCrypto_Fermer();
int32_t SessionCrypto_LireInfosPS(const char* fichier);
int32_t SessionCrypto_LireCertificat(uint8_t* tampon, uint16_t* longueur);
int32_t SessionCrypto_Signer(const uint8_t* donnees, unsigned long longueur, uint8_t* signature,
                             unsigned long* longueur_signature);
// The card's signing step of the TLS client's card key: SessionCrypto_Signer's signature (at
// most 260 bytes) with 32-bit lengths; 1 on success, 0 on failure.
int32_t Cps_SignerCondensat(const uint8_t* octets, uint32_t longueur, uint8_t* signature,
                            uint32_t* longueur_signature);

// The professional data of the card's TLV values: the first element's contents walked for the
// first element of `etiquette` (0x85, 0x86), its value (at most 128 bytes) with trailing blanks
// removed into `sortie` (129 bytes). False when there is none inside the data.
bool Cps_ValeurTLV(const uint8_t* donnees, std::size_t longueur, uint8_t etiquette, char* sortie);

// Tests: closes every session, finalises and unloads the module, forgets every state.
void Cps_ReinitialiserPourTests();
