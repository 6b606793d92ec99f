#pragma once
// Memory zones: the exchange format of every framework call, and the process-wide table of
// 100 numbered zones through which the frameworks and the script host build, walk, search and
// change them.
//
// A structured zone is a sequence of groups, nothing before the first, nothing after the last:
//
//   group   : identifier (2 bytes, big-endian) | coded length of the content | fields...
//   field   : coded length of the value | value bytes (any bytes, no terminator)
//
// Groups hold fields only; identifier 0 is reserved (the cursor's "no current group"). Coded
// lengths are described in longueur_codee.h. A raw zone is plain bytes read and written by
// offset (invoice records, random numbers, digests).
//
// Every operation returns a 16-bit status of statuts.h (0 = success) unless its prefix says
// otherwise (MC_b*: 1 or 0, MC_st*: a size). Freeing a zone never frees its buffer: its holder
// releases it with MC_Liberer. The table is unlocked; the frameworks call it from one thread
// at a time.
#include <cstddef>
#include <cstdint>

#include "export.h"

// The descriptor of one zone. The cursor fields run from OffsetChamp to CompteurChamp; all 0
// is the start position. The end of the current group (OffsetGroupe + TailleEnteteGroupe +
// LongueurGroupe) is where the next group begins; the end of the current field (OffsetChamp +
// TailleLongueurChamp + LongueurChamp) is where the next field begins.
struct ZoneMemoire {
  uint8_t* Buffer;             // the zone's bytes
  size_t TailleBuffer;         // capacity in bytes
  size_t TailleDonnees;        // bytes holding data, never above the capacity
  int32_t Structuree;          // non-zero: groups and fields; 0: raw bytes
  size_t OffsetChamp;          // offset of the current field's coded length
  size_t OffsetGroupe;         // offset of the current group's header
  size_t TailleLongueurChamp;  // size of the current field's coded length
  size_t LongueurChamp;        // length of the current field's value
  size_t LongueurGroupe;       // length of the current group's content
  size_t TailleEnteteGroupe;   // size of the current group's header
  uint16_t IdGroupe;           // identifier of the current group, 0 = none
  uint16_t NumeroChamp;        // rank of the current field in its group from 1, 0 = none
  uint16_t CompteurGroupe;     // groups stepped onto since the last start position
  uint16_t CompteurChamp;      // fields stepped onto since the last start position
};

namespace mc {

inline constexpr uint16_t NOMBRE_ZONES = 100;

// Read access to the table ZM for the library's own units (the format control walks zones
// with the operations below and reads the cursor here): the descriptor of zone `numero`, or
// null when the number is above 99 or free.
const ZoneMemoire* ZM(uint16_t numero);

namespace essai {
// Fault injection for tests: the allocator used for descriptors and buffers (null restores
// MC_Allouer); gives the one replaced. Blocks are still released with MC_Liberer.
using Allocateur = void* (*)(size_t);
Allocateur remplacer_allocateur(Allocateur allouer);
}  // namespace essai

}  // namespace mc

// Table and life cycle.
THELVANE_EXPORT uint16_t MC_usCreerZoneMemoire(size_t taille, int structuree, uint16_t* numero);
THELVANE_EXPORT uint16_t MC_usInitialiserZoneMemoire(uint8_t* buffer, size_t taille,
                                                     uint16_t* numero, int structuree);
THELVANE_EXPORT uint16_t MC_usInitialiserZoneMemoireNonPlein(uint8_t* buffer, size_t taille,
                                                             size_t tailleDonnees,
                                                             uint16_t* numero, int structuree);
THELVANE_EXPORT uint16_t MC_usLibererZoneMemoire(uint16_t numero);
THELVANE_EXPORT uint16_t MC_usRedimensionner(uint16_t numero, size_t taille);
THELVANE_EXPORT uint16_t MC_pucLireBuffer(uint16_t numero, size_t* tailleDonnees,
                                          uint8_t** buffer);
THELVANE_EXPORT int MC_bRechercherZoneLibre(uint16_t* numero);

// Cursor, walk and search (structured zones). `parcours`: the walk flag; when non-zero,
// stepping off a group first steps through its remaining fields so that CompteurChamp counts
// them.
THELVANE_EXPORT uint16_t MC_usPositionnerDebut(uint16_t numero);
THELVANE_EXPORT uint16_t MC_usPositionnerFin(uint16_t numero, int parcours);
THELVANE_EXPORT uint16_t MC_usAvancerGroupeSuivant(uint16_t numero, uint16_t nombre, int parcours,
                                                   uint16_t* identifiant);
THELVANE_EXPORT uint16_t MC_usAvancerChampSuivant(uint16_t numero, uint16_t nombre,
                                                  uint16_t* numeroChamp, uint8_t** valeur,
                                                  size_t* longueur);
THELVANE_EXPORT uint16_t MC_usRechercherGroupe(uint16_t numero, uint16_t identifiant,
                                               uint16_t occurrence, int parcours);
THELVANE_EXPORT uint16_t MC_usRechercherGroupeSuivant(uint16_t numero, uint16_t identifiant,
                                                      uint16_t occurrence, int parcours);
THELVANE_EXPORT uint16_t MC_usRechercherChamp(uint16_t numero, uint16_t identifiant,
                                              uint16_t occurrence, uint16_t numeroChamp,
                                              int parcours, uint8_t** valeur, size_t* longueur);
THELVANE_EXPORT uint16_t MC_usLireGroupeSuivant(uint16_t numero, int parcours,
                                                uint16_t* identifiant, uint16_t* occurrence);
THELVANE_EXPORT uint16_t MC_usFinZone(uint16_t numero, int* fin);
THELVANE_EXPORT uint16_t MC_usFinGroupe(uint16_t numero, int* fin);
THELVANE_EXPORT uint16_t MC_usFinDonnees(uint16_t numero, int* fin);
THELVANE_EXPORT uint16_t MC_usLireCompteurGroupe(uint16_t numero, uint16_t* compteur);
THELVANE_EXPORT uint16_t MC_usLireCompteurChamp(uint16_t numero, uint16_t* compteur);
THELVANE_EXPORT uint16_t MC_usExtraireChamp(uint16_t numero, uint8_t** pointeur, size_t position,
                                            size_t longueur);

// Writing (structured zones). Zones never grow by themselves: 0xF804 when the capacity would
// be passed.
THELVANE_EXPORT uint16_t MC_usAjouterGroupe(uint16_t numero, uint16_t identifiant);
THELVANE_EXPORT uint16_t MC_usAjouterChamp(uint16_t numero, const uint8_t* valeur,
                                           size_t longueur);
THELVANE_EXPORT uint16_t MC_usModifierChamp(uint16_t numero, const uint8_t* valeur,
                                            size_t position, size_t longueur, int agrandir);
THELVANE_EXPORT uint16_t MC_usModifierChampEntier(uint16_t numero, const uint8_t* valeur,
                                                  size_t longueur);

// Raw zones.
THELVANE_EXPORT uint16_t MC_usLireZoneMemoire(uint16_t numero, size_t offset,
                                              uint8_t** destination, size_t longueur);
THELVANE_EXPORT uint16_t MC_usEcrireZoneMemoire(uint16_t numero, size_t offset,
                                                const uint8_t* source, size_t longueur);

// Coding and sizes: pure functions over bytes. A length above 0xFFFFFFFF cannot be coded:
// the coders write nothing and give 0, the size functions give 0.
THELVANE_EXPORT size_t MC_stCoderLongueur(size_t longueur, size_t offset, uint8_t** buffer);
THELVANE_EXPORT uint16_t MC_stDecoderLongueur(const uint8_t* buffer, size_t tailleDonnees,
                                              size_t offset, size_t* longueur,
                                              size_t* nombreOctets);
THELVANE_EXPORT size_t MC_stCoderEnteteGroupe(uint16_t identifiant, size_t longueur, size_t offset,
                                              uint8_t** buffer);
THELVANE_EXPORT uint16_t MC_usDecoderEnteteGroupe(const uint8_t* buffer, size_t tailleDonnees,
                                                  size_t offset, uint16_t* identifiant,
                                                  size_t* longueur, size_t* tailleEntete);
THELVANE_EXPORT size_t MC_stCalculerTailleLongueur(size_t longueur);
THELVANE_EXPORT size_t MC_stCalculerTailleChamp(size_t longueur);
THELVANE_EXPORT size_t MC_stCalculerTailleEnteteGroupe(size_t longueur);
THELVANE_EXPORT size_t MC_stCalculerTailleGroupe2(size_t longueur);
// `nombre` value lengths follow, each a size_t.
THELVANE_EXPORT size_t MC_stCalculerTailleGroupe1(uint16_t nombre, ...);

// Structure check of a whole structured zone.
THELVANE_EXPORT uint16_t MC_usControlerSyntaxeZoneMemoire(uint16_t numero);
