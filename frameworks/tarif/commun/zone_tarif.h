#pragma once
// Zones of groups and fields as every tariff framework reads, checks and builds them, without
// the common services. Wire format (the shared zone format, frameworks/formats/longueur_codee.h):
//
//   zone   = group*
//   group  = number (2 bytes big-endian, never 0) | coded length of the content | field*
//   field  = coded length | that many bytes
//
// The writer codes lengths with the tariff thresholds (SEUILS_TARIF: 0..126 in one byte, 127 on
// two: 81 7F); the decoder reads a lone 0x80 as 0, which the format check refuses.
//
// A zone from outside is checked once, when loaded (usSTSSIzon_ChargerZone), and then read in
// place; a built zone is checked each time its buffer is taken (usSTSSIzon_ObtenirZone). Every
// walk still stays inside the used bytes, so a context never reads past its zone.
#include <cstdint>

namespace thelvane::tarif {

// Growth of a built zone's buffer: (buffer by reference, new size) -> status; keeps the
// content (a reallocation). The creator gives it, so that the framework that will release
// the buffer is the one that allocated it.
using FonctionCroissance = uint16_t (*)(uint8_t** buffer, uint64_t taille);

inline constexpr int32_t ZONE_LECTURE = 1;   // read-only
inline constexpr int32_t ZONE_ECRITURE = 2;  // created, or loaded with a growth function

// Initial size of a created zone asked with size 0, and the step of its growth.
inline constexpr uint64_t TAILLE_ZONE_DEFAUT = 1024;
inline constexpr uint64_t PAS_CROISSANCE = 1024;

// One cursor on a zone; several contexts may read one buffer.
struct ContexteZone {
  uint8_t* buffer;
  uint64_t capacite;        // bytes allocated (a loaded zone: its length)
  uint64_t utilise;         // bytes of the zone
  int32_t mode;             // ZONE_LECTURE or ZONE_ECRITURE
  uint16_t numero_groupe;   // current group; 0 = none
  uint16_t ordinal_groupe;  // groups stepped over since the start
  uint64_t offset_groupe;   // offset of the current group's header
  uint64_t longueur_groupe; // length of the current group's fields
  uint8_t entete_groupe;    // 2 + length prefix of the current group
  uint8_t nombre_champs;    // fields in the current group (255 at most are reachable)
  uint8_t indice_champ;     // 1-based current field; 0 = before the first
  uint8_t prefixe_champ;    // length prefix of the current field
  uint64_t offset_champ;    // offset of the current field's length prefix
  uint64_t longueur_champ;  // length of the current field's value
  FonctionCroissance croissance;
};

uint16_t usSTSSIzon_CreerZone(ContexteZone* ctx, uint64_t taille, FonctionCroissance croissance);
uint16_t usSTSSIzon_ChargerZone(ContexteZone* ctx, uint8_t* buffer, uint64_t longueur,
                                int32_t mode, FonctionCroissance croissance);
uint16_t usSTSSIzon_VerifierFormatZone(const uint8_t* buffer, uint64_t longueur);
uint16_t usSTSSIzon_ObtenirZone(ContexteZone* ctx, uint8_t** buffer, uint64_t* longueur);

void vSTSSIzon_PositionnerDebutZone(ContexteZone* ctx);
void vSTSSIzon_PositionnerDebutGroupe(ContexteZone* ctx);
bool bSTSSIzon_AvancerGroupeSuivant(ContexteZone* ctx, uint16_t* numero, uint8_t* nombre_champs);
bool bSTSSIzon_AtteindreGroupe(ContexteZone* ctx, uint16_t numero, uint8_t* nombre_champs);
bool bSTSSIzon_EstDernierGroupe(const ContexteZone* ctx);
bool bSTSSIzon_AvancerChampsSuivant(ContexteZone* ctx);
bool bSTSSIzon_LireChamp(ContexteZone* ctx, uint8_t numero, uint8_t* destination, uint64_t taille,
                         uint64_t* longueur);

uint16_t usSTSSIzon_AjouterGroupe(ContexteZone* ctx, uint16_t numero, uint8_t nombre_champs);
uint16_t usSTSSIzon_CopierGroupe(ContexteZone* destination, const ContexteZone* source);
uint16_t usSTSSIzon_ModifierChamp(ContexteZone* ctx, uint8_t numero, const uint8_t* valeur,
                                  uint64_t longueur);
void vSTSSIzon_DupliquerContexte(ContexteZone* destination, const ContexteZone* source);

// Decodes the coded length at `octets` (which must hold its whole form): a first byte 0x80, or
// one above 0x84, gives 0 on one byte.
void vSTSSIzon_ZoneDecoderLongueur(const uint8_t* octets, uint64_t* longueur, uint8_t* prefixe);
// Codes `longueur` with the tariff thresholds into `octets` (room for 5 bytes) and gives its
// size; a length above 0xFFFFFFFF gives size 0 and writes nothing.
void vSTSSIzon_TailleLongueur(uint64_t longueur, uint8_t* prefixe, uint8_t* octets);

uint16_t usSTSSIzon_ReAllouer(uint8_t** buffer, uint64_t taille);
void vSTSSIzon_Liberer(uint8_t* buffer);
void vSTSSIzon_DemarrerTrace();
void vSTSSIzon_ArreterTrace();

}  // namespace thelvane::tarif
