#pragma once
// The data dictionary of the common services: which group identifiers may appear in a memory
// zone, which fields each group has, in which order, with which control format (texte_date.h),
// length bounds, presence rule and allowed values; and the format control of a whole zone
// against it.
//
// It is loaded once, at the first initialisation of the library (cycle_vie.h), from three
// tables of the binary table file tablebin.smc; each row is a sequence of big-endian values:
//
//   TGROUPE  IdentifiantGroupe u16 | PremierChamp u16 | NbChamps u16
//            (the group's fields are TCHAMP rows PremierChamp .. PremierChamp + NbChamps - 1)
//   TCHAMP   Presence s32 | LongueurMin u16 | LongueurMax u16 (0: none) | FormatControle 1 byte
//            | Complement s32 (carried, not interpreted) | PremiereValeur u16 | NbValeurs u16
//            (the allowed values are TVALEUR rows PremiereValeur .. + NbValeurs - 1; 0: any)
//   TVALEUR  one variable string (coded length and bytes)
//
// Indexes read from the file are never trusted: a group or a field whose rows lie beyond the
// loaded tables is refused by the queries (0xF805) and by the format control (0xA001 + rank).
//
// Statuses of the format control, ranks 1-based and wrapping at 16 bits:
//   0x9000 + R  the field of global rank R (fields counted through the dictionary's
//               descriptions of the groups before, plus the field's number in its group)
//   0xA001 + n  the (n + 1)-th group is unknown (or its description cannot be read)
//   0xA801 + n  the (n + 1)-th group holds fewer or more fields than described
#include <cstdint>

#include "export.h"

// One TGROUPE row.
struct GroupeDictionnaire {
  uint16_t IdentifiantGroupe;
  uint16_t PremierChamp;
  uint16_t NbChamps;
};

// One TCHAMP row, as MC_usDonnerInformationChamp hands it out.
struct ChampDictionnaire {
  int32_t Presence;  // 1: the field must not be empty (when LongueurMin is not 0)
  uint16_t LongueurMin;
  uint16_t LongueurMax;
  char FormatControle;
  int32_t Complement;
  uint16_t PremiereValeur;
  uint16_t NbValeurs;
};

// Loading from the current position of open binary file usNumFichier (table header already
// read): ulNombre rows. 0xF801 when memory is short, otherwise the first read failure of the
// binary file (0xF640 at an early end), the rows read so far staying loaded. A table loaded
// again replaces the previous one.
uint16_t usInitTabGroupe(uint16_t usNumFichier, uint32_t ulTaille, uint32_t ulNombre);
uint16_t usInitTabChamp(uint16_t usNumFichier, uint32_t ulTaille, uint32_t ulNombre);
uint16_t usInitTabValeur(uint16_t usNumFichier, uint32_t ulTaille, uint32_t ulNombre);
// 0 when a table was freed, 1 when it was already empty.
uint16_t usSupprTabGroupe();
uint16_t usSupprTabChamp();
uint16_t usSupprTabValeur();
// 0 when all three were loaded, 1 otherwise; all three are empty afterwards.
uint16_t usSupprTables();

// A new array (MC_Allouer, freed by the caller; null when the dictionary is empty) of the
// identifiers of every group in table order, and their number. 0xF801 when an output is null
// or memory is short.
THELVANE_EXPORT uint16_t MC_usDonnerListeGroupes(uint16_t** ppusGroupes, uint16_t* pusNombre);
// A new array (MC_Allouer, freed by the caller; null for a group without fields) of copies of
// the group's field rows in field order, and their number. 0xF805 for an unknown group;
// 0xF801 when an output is null or memory is short.
THELVANE_EXPORT uint16_t MC_usDonnerInformationChamp(uint16_t usIdentifiantGroupe,
                                                     ChampDictionnaire** ppsChamps,
                                                     uint16_t* pusNombre);
// A new NUL-terminated copy (MC_Allouer, freed by the caller) of the ucValeur-th allowed value
// of the ucChamp-th field of the group, both from 1. 0xF805 when the group is unknown, has
// fewer fields, the field fewer values, or a number is 0; 0xF801 when the output is null or
// memory is short.
THELVANE_EXPORT uint16_t MC_usDonnerChampValeur(uint16_t usIdentifiantGroupe, uint8_t ucChamp,
                                                uint8_t ucValeur, char** ppcValeur);
// Checks a structured zone against the dictionary; stops at the first fault.
THELVANE_EXPORT uint16_t MC_usControlerFormatZoneMemoire(uint16_t usNumeroZone);
