#pragma once
// The calls of the reader-access manager TRELM, as the system binds them by name from its two
// libraries (client "/Library/Frameworks/trelmclosx.framework/trelmclosx", information
// "/Library/Frameworks/trelminosx.framework/trelminosx"). Each returns a code: 0 success, any
// other value an error that callers keep. The codes callers rely on are named below.
//
// Resource record, 26 bytes, as DonneTableRessources lays them out:
//   offset  0  NomAlias, 9 bytes, NUL-terminated
//   offset  9  NomRessource, 9 bytes, NUL-terminated
//   offset 18  LAD (logical address)       offset 19  PAD (access point)
//   offset 20  channel index (coupler)     offset 21  channel type: 1 a reader of the manager,
//                                                     3 a PC/SC reader reached through it
//   offset 22  two bytes not read          offset 24  flag, 16 bits (0 for the reader itself)
//
// Versions: LireVersion writes the manager's version as 4 characters (spaces allowed at the end,
// no terminator), and lists its reader protocols into the caller's table: the count holds the
// table's room on entry and the number of entries written on return; an entry is a 32-bit
// protocol type (in the machine's byte order) and a 4-character version. Tin_LireVersion
// (information library, optional) writes the information library's version the same way.
#include <cstddef>
#include <cstdint>

extern "C" {

struct ProtocoleTrelm {
  uint32_t ulType;
  char acVersion[4];
};
static_assert(sizeof(ProtocoleTrelm) == 8 && offsetof(ProtocoleTrelm, acVersion) == 4);

// Client library.
typedef uint16_t (*OuvrirSession_t)(const char* pcApplication, const char* pcRessource,
                                    uint16_t* pusSession, uint8_t* pucOctet);
typedef uint16_t (*FermerSession_t)(uint16_t usSession, uint16_t* pusNonLu);
typedef uint16_t (*DebutExclusivite_t)(const char* pcListeRessources, int32_t lReserve1,
                                       int32_t lReserve2, uint16_t* pusExclusivite);
typedef uint16_t (*FinExclusivite_t)(uint16_t usExclusivite);
typedef uint16_t (*EcritContexte_t)(int32_t lType, uint16_t usSession, uint8_t* pucContexte,
                                    uint32_t* pulLongueur);
typedef uint16_t (*LitContexte_t)(int32_t lType, uint16_t usSession, uint8_t* pucContexte,
                                  uint32_t* pulLongueur);
typedef uint16_t (*Echange_t)(uint16_t usSession, uint16_t usTempo, const uint8_t* pucMessage,
                              uint32_t ulLongueur, uint8_t* pucReponse, uint32_t* pulLongueur);
typedef uint16_t (*LireVersion_t)(char* pcVersion, uint16_t* pusNombre, ProtocoleTrelm* ptProtocoles);
typedef uint16_t (*Tin_LireVersion_t)(char* pcVersion);
// Information library.
typedef uint16_t (*DonneNombreRessources_t)(uint16_t* pusNombre);
typedef uint16_t (*DonneTableRessources_t)(uint8_t* pucTable, uint16_t* pusNombre);

}  // extern "C"

namespace trelm {

inline constexpr std::size_t TAILLE_RESSOURCE = 26;
inline constexpr std::size_t TAILLE_VERSION = 4;
inline constexpr std::size_t OFFSET_ALIAS = 0;
inline constexpr std::size_t OFFSET_NOM = 9;
inline constexpr std::size_t TAILLE_NOM = 9;
inline constexpr std::size_t OFFSET_LAD = 18;
inline constexpr std::size_t OFFSET_PAD = 19;
inline constexpr std::size_t OFFSET_INDEX_CANAL = 20;
inline constexpr std::size_t OFFSET_TYPE_CANAL = 21;
inline constexpr std::size_t OFFSET_DRAPEAU = 24;

inline constexpr uint8_t CANAL_LECTEUR_TRELM = 1;
inline constexpr uint8_t CANAL_PCSC = 3;

inline constexpr uint16_t TRELM_OK = 0;
inline constexpr uint16_t TRELM_OCCUPE = 4;              // exclusivity held elsewhere for now
inline constexpr uint16_t TRELM_SESSION_DEJA_OUVERTE = 0x0800;

inline constexpr const char* CHEMIN_CLIENT = "/Library/Frameworks/trelmclosx.framework/trelmclosx";
inline constexpr const char* CHEMIN_INFO = "/Library/Frameworks/trelminosx.framework/trelminosx";

}  // namespace trelm
