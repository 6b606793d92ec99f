#pragma once
// The PC/SC transport's codes: the platform's PC/SC result codes (0x801000xx, and the few small
// system codes that reader drivers return) translated into the transport's own 16-bit codes,
// and those into the card access statuses that leave the layer. The PC/SC codes are those of
// the installed pcsc-lite headers.
#include <cstddef>
#include <cstdint>

#include "statuts_carte.h"

namespace carte {

// Transport codes (0 is success).
inline constexpr uint16_t PCSCERR_SERVICE = 0x9001;      // service unavailable or stopped
inline constexpr uint16_t PCSCERR_DELAI = 0x9002;        // time-out, reader or card not ready
inline constexpr uint16_t PCSCERR_TAMPON = 0x9003;       // buffer too small
inline constexpr uint16_t PCSCERR_COMMUNICATION = 0x9004;
inline constexpr uint16_t PCSCERR_ABMAT = 0x9005;        // reader unavailable
inline constexpr uint16_t PCSCERR_LECTEUR_INCONNU = 0x9006;
inline constexpr uint16_t PCSCERR_AUTRE = 0x9007;
inline constexpr uint16_t PCSCERR_INTERNE = 0x9008;
inline constexpr uint16_t PCSCERR_PARTAGE = 0x9009;
inline constexpr uint16_t PCSCERR_PROTOCOLE = 0x900A;
inline constexpr uint16_t PCSCERR_VALEUR = 0x900B;
inline constexpr uint16_t PCSCERR_PAS_DE_CARTE = 0x900C;
inline constexpr uint16_t PCSCERR_CARTE_CHANGEE = 0x900D;
inline constexpr uint16_t PCSCERR_CARTE_INCONNUE = 0x900E;
inline constexpr uint16_t PCSCERR_LONGUEUR_MESSAGE = 0x9100;
inline constexpr uint16_t PCSCERR_PILOTE_2 = 0x9101;
inline constexpr uint16_t PCSCERR_NON_CONNECTE = 0x9102;  // driver status 16
inline constexpr uint16_t PCSCERR_PAS_DE_SLOT = 0x9103;   // driver status 64
inline constexpr uint16_t PCSCERR_PILOTE_800C = 0x9108;

// The transport code of a PC/SC code; tolerant (1) lets the card-state warnings through as 0.
// Traces the code's text, then the conversion for every code but 0.
uint16_t XlatPCSCCode(uint64_t ulCode, int iTolerant);
// The card access status of a transport code; a failure is kept for GEST_RecupErreur: in the
// reader's slot (kind PC/SC) for an initialised reader, else as the error of readers not
// initialised.
Statut ConvertCrPCSC(uint16_t usLecteur, uint16_t usCode);
// The code's text, one debug line in "TORPCSC"; nothing for 0.
void TracePCSCCode(uint64_t ulCode);
// The text that TracePCSCCode writes ("" for 0), in ISO 8859-1.
const char* texte_code_pcsc(uint64_t ulCode, char* tampon, std::size_t taille);
// At most 256 bytes, 16 a line: offset, "=", the bytes in hexadecimal, "|", the bytes as
// characters (below 0x20 as "."), "|"; unformatted lines at debug level in "TORPCSC".
void PCSC_TraceHexa(const uint8_t* pucDonnees, std::size_t ulLongueur);
// The lines of that dump.
std::size_t lignes_hexa(const uint8_t* pucDonnees, std::size_t ulLongueur, char (*lignes)[96]);

}  // namespace carte
