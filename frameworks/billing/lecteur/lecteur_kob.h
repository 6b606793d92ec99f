#pragma once
// The card reads of kobosx's reader layer: the CPS card (KOB_LireCartePS), the patient card's
// rights (KOB_LireDroitsOrbile, and usLECLireDV that the invoice securing shares), the
// patient-card serial check (KOB_LireNumSerieCarteOrbile), and what they keep of fleet tracking:
// the reader records' state and the working directory's paths. The cards are always read
// through the card management (MGC_*), which picks the transport from the reader's access mode.
//
// What a card read hands back is checked against its real size before any byte of it is taken:
// a record or message that does not hold what the tables or the layout say is refused with
// 0xF0FF, never read past.
#include <cstddef>
#include <cstdint>

#include "export.h"
#include "facturation/message_lecteur.h"
#include "statuts_kob.h"
#include "zdata.h"

// The patient card of that serial number (text, passed on unchanged) in the reader: the card
// management's check, its code converted.
namespace carte {
struct InfosLecteur;
}

THELVANE_EXPORT uint16_t KOB_LireNumSerieCarteOrbile(const char* pcNomRessourceLecteur, const char* pcNumSerie);

namespace kob {

// Access modes of a reader resource as the card management gives them.
inline constexpr uint8_t MODE_ACCES_PCSC = 1;
inline constexpr uint8_t MODE_ACCES_PCSC_TRELM = 2;  // a PC/SC reader through the manager: refused
inline constexpr uint8_t MODE_ACCES_TERMINAL = 3;    // a reader terminal through the manager

// Resource names are copied into buffers of 256 characters and their zero.
inline constexpr std::size_t TAILLE_NOM_RESSOURCE = 256;

// Reader layer statuses of the card reads.
inline constexpr Statut KOB_ERR_RESSOURCE_INCONNUE = 0xF101;
// The card management's warning that a reader terminal restarted (the card was powered again).
inline constexpr uint16_t MGC_TERMINAL_REDEMARRE = 0xA211;
// Nature of a reader message given to the conversion script: 3, read without protection or a
// warning that comes with data.
inline constexpr uint8_t NATURE_AVERTISSEMENT = 3;

// The reader function whose tables (501, 502, 505) convert the CPS card's record.
inline constexpr uint8_t FONCTION_LECTURE_CPS = 20;

// The card management's reader query and patient-card read as the card reads ask them
// (MGC_InfosLecteur, MGC_LireDroitsOrbile), in one table that tests replace to stand for readers
// of access modes the rig has not, or to watch what a read asks of the card management.
struct ServicesLecteur {
  uint16_t (*infos_lecteur)(const char* pcNomRessource, uint16_t usTypeCarte, carte::InfosLecteur* pInfos,
                            uint8_t* pucIdentification, uint16_t* pusLgIdentification);
  uint16_t (*lire_droits)(const char* pcNomRessourceOrbile, const char* pcNomRessourceCPS, const char* pcCodeCPS,
                          uint8_t ucFormatMessage, uint8_t ucProtection, uint8_t ucModeAuthentification,
                          const uint8_t* pucAlea, const char* pcNumSerie, uint8_t** ppucDonnees, uint64_t* pulTaille,
                          uint64_t* pulHandle);
};
const ServicesLecteur& services_lecteur();
namespace essai {
// Null restores the card management's own.
void remplacer_services_lecteur(const ServicesLecteur* services);
}  // namespace essai

// ---- Table conversion of a card record (conversion_lecteur.cpp) --------------------------------
//
// The record of a reader function is walked with its tables: its super-groups in order (one
// occurrence for a super-group whose maximum is 1, as many as the record holds otherwise), their
// groups and fields. Offset 0 holds the card type, which the last field of group 1 takes; 1 to 4
// are never copied; the fields follow from offset 5. A field takes its table length L (L - 4 for
// a DATE12, type 5), trimmed by its type.

// The occurrences of the repeated part that `lTailleRestante` bytes (the record less 4) hold
// beside the single part: 0 with the count (its low byte); 0xFFFF when the tables have no repeated
// part; 0xF0FF when the bytes are fewer than the single part, are not a whole number of repeated
// parts, or a DATE12 field is shorter than 4; the table engine's status otherwise.
Statut usLECCalculerNbOccurences(uint8_t ucNumFonction, int64_t lTailleRestante, uint8_t* pucNbOccurrences);
// The record into an output zone allocated for the caller (ZData of one block, its size output
// set to the bytes written): 0; 0xF0FF for a record the tables do not describe; the table
// engine's, the allocation's or the zone writer's status. On failure the size output is 0 (a
// zone already allocated stays for the caller's reset to free).
Statut usLECConverMsgLecteurDataOut(uint8_t ucNumFonction, const uint8_t* pucMessage, uint64_t szTailleMessage,
                                    ZData* ptZDataOut);

// ---- The CPS card (carte_ps.cpp) ----------------------------------------------------------------

// The read proper: reader query, access-mode checks, card-management read, table conversion,
// script. May overwrite the name buffer with the resolved name.
Statut usLECLireCartePS(char* pcNomRessourcePS, const char* pcNomRessourceLecteur, const char* pcCodePorteur,
                        ZData* ptZDataOut);
// The business script KOB_SCRIPTLireCPS_OUT over the finished zone ("ZoneCPSOut"): its result,
// 0xFFFF when the zone is missing or the call cannot be made.
Statut usSCRIPTLireCPS(ZData* ptZDataOut);

// ---- The patient card (droits_patient.cpp, message_droits.cpp) ---------------------------------

// Reader message built from a card-management record (format 1):
//   offset 0   1   the card type byte ('T' test, 'D' demonstration)
//   offset 1  20   the card's serial number (record bytes 1-4, big-endian) in decimal, right-aligned
//   offset 21      the record from its offset 5
inline constexpr std::size_t TAILLE_ENTETE_RECORD_ORBILE = 5;
inline constexpr std::size_t CHIFFRES_NUM_SERIE = 20;
inline constexpr std::size_t TAILLE_ENTETE_MESSAGE_ORBILE = 1 + CHIFFRES_NUM_SERIE;
// Its size for a record of that size (at least 5 bytes).
inline constexpr std::size_t taille_message_orbile(std::size_t szRecord) { return szRecord + 16; }

// A big-endian unsigned number of `usNbOctets` bytes (at most 8) as `usNbChiffres` decimal digits,
// right-aligned and padded with '0' (the high digits lost when the number needs more), then a
// zero byte; with no digit only the zero byte.
void BufHexaToAsciiDecimal(const uint8_t* pucOctets, char* pcTexte, uint16_t usNbOctets, uint16_t usNbChiffres);
// The message into `pucMessage` (room `szPlace`): 0 with its size; 0xF0FF for a record shorter
// than its 5-byte header; 0xF801 when the room is short.
Statut construire_message_orbile(const uint8_t* pucRecord, std::size_t szRecord, uint8_t* pucMessage,
                                 std::size_t szPlace, std::size_t* pszTaille);

Statut usLECLireDroitsOrbile(char* pcNomRessourcePS, char* pcNomRessourceLecteur, const char* pcCodePorteur,
                             const char* pcDate, char* pcTypeCarte, uint8_t* pucNumSerie, ZData* ptZDataOut);
Statut usLECV1TERPhysiqueTraitMsgOut(uint8_t ucNature, const uint8_t* pucMessage, uint64_t szTaille,
                                     ZData* ptZDataOut, const char* pcDate);
Statut usLECConverDroitsV1TERMsgOut(const uint8_t* pucMessage, uint64_t szTaille, uint8_t ucNature,
                                    const char* pcDate, ZData* ptZDataOut);
Statut usLECLDVScriptCalculerTailleMsgOut(uint16_t* pusTaille);
// The card against the opposition list: no list is kept, the card always passes.
Statut usLECControlOrbileEnOppo();
// Script KOB_LDVNumSerieOrbile over the first block of the zone ("ZoneOrbileOut"): 0 with the
// serial number text (output parameter 0, into `pcNumSerie` of `szPlace` bytes) and its size
// (parameter 1); 0xFFFF for a missing zone or a call that fails.
Statut usScriptLireNumSerieOrbile(char* pcNumSerie, std::size_t szPlace, uint16_t* pusTaille, ZData tZData);

// ---- The serial check (num_serie_orbile.cpp) ----------------------------------------------------
Statut usNumeroSerieOB(const char* pcNomRessource, const char* pcNumSerie);

// ---- Fleet tracking: reader records and paths (suivi_lecteurs.cpp) -----------------------------

// Frees every reader record (the framework's end).
void vSPLibererLecteurs();

}  // namespace kob
