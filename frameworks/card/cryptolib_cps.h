#pragma once
// The CPS card's PKCS#11 module, "/usr/local/lib/libcps3_pkcs11_osx.dylib" under the system root,
// as the card management uses it: loading and initialisation, the slot of each reader, one
// PKCS#11 session per reader kept for reuse, the login, the signature, the card's two
// certificates, random bytes, the versions, the translation of every PKCS#11 return value into
// the card-management family, and the closing. Reached only through the function table of its
// C_GetFunctionList.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace carte {

inline constexpr const char* CHEMIN_CRYPTOLIB = "/usr/local/lib/libcps3_pkcs11_osx.dylib";
inline constexpr uint16_t MGC_ERR_CRYPTOLIB = 0xA013;  // module absent or unusable

// Labels of the card's objects.
inline constexpr const char* LABEL_CLE_SIGNATURE = "CPS_PRIV_SIG";
inline constexpr const char* LABEL_CERTIFICAT_SIGNATURE = "Certificat de Signature CPS";
inline constexpr const char* LABEL_CERTIFICAT_AUTHENTIFICATION = "Certificat d'Authentification CPS";

// Signature algorithms: 1 SHA-256 with RSA PKCS #1, any other value SHA-1 with RSA PKCS #1.
inline constexpr int ALGO_SHA256 = 1;
inline constexpr int ALGO_SHA1 = 2;
// Certificate types.
inline constexpr int CERTIFICAT_SIGNATURE = 1;
inline constexpr int CERTIFICAT_AUTHENTIFICATION = 2;

// The PKCS#11 session of one reader. The key is the reader's whole name: two readers never share
// a session, whatever the length of their names.
//
// What the session found on the card is kept with it: the handle of its signature key, and its
// two certificates as read. An object handle holds for the session it was found in, and the
// session ends with the card (taken out, changed, the reader gone; every operation tests the
// session first), so the card's objects are searched and its certificates read once per card
// session instead of at every signature. A record replaced by a new session starts with nothing;
// a signature whose key handle the module answers invalid (a login renews the handles of private
// objects on some modules) searches once more.
struct SessionCPS {
  std::string nom;
  unsigned long hSession = 0;
  int iConnecte = 0;
  unsigned long hCleSignature = 0;  // 0: not searched yet in this session
  std::vector<uint8_t> certificats[2];  // signature, authentication; empty: not read yet
  // The session's state as its test has just read it, for a login without code that follows at
  // once (which would otherwise ask the same again); -1 when none. Any other operation on the
  // session clears it.
  long lEtatTeste = -1;
};

// 0 or 0xA013 (the module cannot be opened).
uint16_t CRYPTO_RechercheLib();
// Loads when needed, binds and initialises the module once: 0, 0xA013, 0xA00E.
uint16_t CRYPTO_InitLib();
// (Re)builds the slot table, one resource name per slot: 0, 0xA00E.
uint16_t CRYPTO_MemorisationSlot();
// The resource name of a slot from its 64-character description (blank-padded, not terminated).
void getNomRessource(const unsigned char* pucDescription, char* pcNom, std::size_t szNom);
// The slot of a resource name: 0, 0xA00E (not initialised), 0xA100 (no slot of that name).
uint16_t CRYPTO_RechercheSlot(const char* pcNomRessource, unsigned long* pulSlot);
// The interface and module versions as "%d.%d": 0, 0xA00E when not initialised, or the
// translated PKCS#11 failure.
uint16_t CRYPTO_LireConfig(char* pcVersionInterface, char* pcVersionModule, std::size_t szTaille);
// 0 with the reader's session, 1 when it has none.
int CRYPTO_ChercheSession(const char* pcNomRessource, SessionCPS** ppSession);
uint16_t CRYPTO_OuvrirSession(const char* pcNomRessource, uint16_t usTypeRessource, SessionCPS** ppSession);
// 0 with *piValide 1 (usable) or 0 (to be replaced), 0xA211 (reader restarted), or a status.
uint16_t CRYPTO_TestSession(SessionCPS* pSession, int* piValide);
// A null or empty code: the code typed on the reader, when not already presented.
uint16_t CRYPTO_Login(SessionCPS* pSession, const char* pcCode);
// A null buffer asks the length alone, leaving the operation active for the next call.
uint16_t CRYPTO_Signer(SessionCPS* pSession, int iAlgo, unsigned long ulLgDonnees, const uint8_t* pucDonnees,
                       unsigned long* pulLgSignature, uint8_t* pucSignature, int iForcage);
// The certificate in a block owned by a handle of kind 4.
uint16_t CRYPTO_LireCertificat(SessionCPS* pSession, int iType, uint16_t* pusTaille, uint8_t** ppucCertificat,
                               uint64_t* pulHandle);
uint16_t CRYPTO_GenererDonneesAleatoireCPS(SessionCPS* pSession, std::size_t szTaille, uint8_t* pucTampon);
uint16_t CRYPTO_FermerSession(SessionCPS* pSession);
// Closes every session, finalises and unloads the module: 0.
uint16_t CRYPTO_FermerSessions();

// The card-management status of a PKCS#11 return value.
uint16_t getErrMGC(unsigned long rv);
// The same, the absent token refined by the reader's card state.
uint16_t getErrMGCWithNomRessourceCPS(const char* pcNomRessource, uint16_t usTypeRessource, unsigned long rv);

// The reader's session ready for an operation: found and tested (replaced when no longer
// valid), or opened. A failing test (0xA211 included) is the result.
uint16_t CRYPTO_SessionLecteur(const char* pcNomRessource, uint16_t usTypeRessource, SessionCPS** ppSession);

// Whether the module was found (the reader search reads it).
bool CRYPTO_DetectionAuto();

namespace pelv {
// The identifier of the card-signature library's application name, which this layer also serves:
// "_" and a random identifier in the layout of a version-4 UUID (8-4-4-4-12 lower-case
// hexadecimal digits) from the standard generator seeded with the time; 38 bytes with the
// terminator.
void genereUUID(char* pcTexte);
}  // namespace pelv

}  // namespace carte
