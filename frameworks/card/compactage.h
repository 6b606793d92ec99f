#pragma once
// Words of the first-generation patient card: 32 bits, most significant first, whose two top
// bits are control bits and whose 30 following bits carry data. Bits are numbered from the top
// bit of byte 0. Writers start every word as four 0xFF bytes and clear the 0 bits.
//
// A format of compacted characters is a text of elements, each an optional "#" (variable
// length), a decimal count (1 or more) and a type letter in either case:
//   A alphabetic, 5 bits    "'" -> "]", "-" -> "\", space -> 0, then the low 5 bits
//   B bit, 1 bit            the low bit
//   N numeric, 4 bits       the low 4 bits
//   O byte, 8 bits          the byte
//   X extended, 6 bits      minus 64 from 0x60 upwards, minus 32 below, then the low 6 bits
// A variable element of type A or X ends at a character "_" or "[".
#include <cstdint>

extern "C" {

// Control bits: the first is bit 1 of ucControle, the second bit 0. 0, or 0x80 (format, text
// ended first, output too small). *pusMots: words started; *pusMotsNecessaires: words the
// format needs.
uint16_t UC_Compactage(uint8_t ucControle, const char* pcTexte, uint16_t usLgTexte,
                       const char* pcFormat, uint8_t* pucSortie, uint16_t* pusMots,
                       uint16_t* pusMotsNecessaires, uint16_t usTailleSortie, uint8_t ucStrict);
// 0, or 0x80 (format, input exhausted, output full). *pucValide is 0 when a word's first
// control bit is 1. The text is NUL-terminated; *pusLgTexte its length.
uint16_t UC_Decompactage(const uint8_t* pucEntree, uint16_t usLgEntree, uint8_t* pucValide,
                         const char* pcFormat, char* pcSortie, uint16_t* pusLgTexte,
                         uint16_t usTailleSortie, uint8_t ucStrict);

// The control bits removed: 0, or 0x64 when the output is full.
uint16_t UC_SuppVC(const uint8_t* pucEntree, uint16_t usLgEntree, uint8_t* pucValide,
                   uint8_t* pucSortie, uint16_t* pusLgSortie, uint16_t usTailleSortie);
// The control bits added (first from bit 1 of the flags, second from bit 0): 0, or 0x64.
uint16_t UC_AjouteVC(uint8_t ucDrapeaux, const uint8_t* pucEntree, uint16_t usLgEntree,
                     uint8_t* pucSortie, uint16_t* pusMots, uint16_t usTailleSortie);

uint16_t UC_NbMot(uint32_t ulBits);
uint8_t UC_GetBit(uint32_t ulIndice, const uint8_t* pucDonnees);
void UC_SetBit(uint32_t ulIndice, uint8_t ucValeur, uint8_t* pucDonnees);

}
