#pragma once
// The block-format table files of kobosx (the fleet-tracking file tablebin.ssp): a short text
// header checked by CRC, name and versions, then one block per table, each a byte image of its
// records that a memory-table loader takes apart with the buffer readers below.
//
//   offset  size  content
//   0       4     CRC-16 of the bytes from offset 4 to the end, 4 hexadecimal digits (either case)
//   4       1     separator
//   5       n     file name (n = length of the name the caller expects: 12 for "tablebin.ssp")
//   5+n     1     separator
//   18      4     file version                      (offsets for n = 12)
//   22      1     separator
//   23      16    label
//   39      1     separator
//   40      4     minimum version of the billing services that the file requires
//   44      1     separator
//   45      2     end of the header line, skipped
//   47      ...   blocks, until a block id of 0 or the end of the file:
//                   id u16 | record count u16 | data size u16 | data (size bytes)   big-endian
//
// Inside a block: 8-bit values one byte, 16- and 32-bit values big-endian, fixed texts their
// bytes, variable texts their bytes up to and including a zero byte.
//
// CRC-16: register from 0, reflected polynomial 0x8408, each byte entering at bit 16 before the
// eight shift steps, no final exclusive-or; the value compared is the register with its two bytes
// exchanged: "abc" gives the header "ED11".
//
// Every length read from the file is checked against what is there before it is used: a block
// shorter than announced and a buffer field running past its data are 0xF640, never a read out
// of bounds.
#include <cstdint>
#include <cstdio>

// Header check of an open block-format file; leaves the file just after the header fields.
// pcLibelle receives 17 bytes, pcVersionFichier 5 (both NUL-terminated).
uint16_t usGTControlerFichier(FILE* pFichier, const char* pcNomAttendu, const char* pcVersionPropre,
                              char* pcLibelle, const char* pcVersionMinimale,
                              char* pcVersionFichier);
// CRC of the bytes from offset 4 to the end (the register with its bytes exchanged).
uint16_t usGTCalculerCRC16(FILE* pFichier, uint16_t* pusCRC16);
// One block. *ppucData is allocated with the common allocator and belongs to the caller; at the
// end of the file the id is 0 and the status 0.
uint16_t usGTLireTable(FILE* pFichier, uint16_t* pusIdTable, uint16_t* pusNombre,
                       uint16_t* pusTailleData, uint8_t** ppucData);
// n + 1 bytes, the last replaced by a terminator; 0xF640 when fewer were read.
uint16_t usGTLireEntete(FILE* pFichier, uint16_t usN, char* pcBuffer);
uint16_t usGTLireUInt16(FILE* pFichier, uint16_t* pusValeur);
// 0 to 15 for a hexadecimal digit of either case, 0xFFFF for any other character.
uint16_t usGTConvertirHexa(char cCaractere);

// Buffer readers: read at *pulPosition, move it past what they read and return 0, or return
// 0xF640 leaving value and position untouched when the field would end beyond ulTailleData.
uint16_t usGTGetUInt8(const uint8_t* pucData, uint64_t ulTailleData, uint64_t* pulPosition,
                      uint8_t* pucValeur);
uint16_t usGTGetInt8(const uint8_t* pucData, uint64_t ulTailleData, uint64_t* pulPosition,
                     int8_t* pcValeur);
uint16_t usGTGetUInt16(const uint8_t* pucData, uint64_t ulTailleData, uint64_t* pulPosition,
                       uint16_t* pusValeur);
uint16_t usGTGetInt16(const uint8_t* pucData, uint64_t ulTailleData, uint64_t* pulPosition,
                      int16_t* psValeur);
// The 32-bit values are held in a 64-bit variable without sign extension.
uint16_t usGTGetUInt32(const uint8_t* pucData, uint64_t ulTailleData, uint64_t* pulPosition,
                       uint64_t* pulValeur);
uint16_t usGTGetInt32(const uint8_t* pucData, uint64_t ulTailleData, uint64_t* pulPosition,
                      int64_t* plValeur);
// ulLongueur bytes copied into pcValeur, no terminator added.
uint16_t usGTGetChaineFixe(const uint8_t* pucData, uint64_t ulTailleData, uint64_t* pulPosition,
                           char* pcValeur, uint64_t ulLongueur);
// A new copy (common allocator, freed by the caller) of the bytes up to and including the next
// zero byte. 0xF640 with a null value when the position is at or past the end or no zero byte
// comes before the end; 0xF801 when the copy cannot be allocated.
uint16_t usGTGetChaineVariable(const uint8_t* pucData, uint64_t ulTailleData,
                               uint64_t* pulPosition, char** ppcValeur);

// Reads tablebin.ssp of the tables directory into the six fleet-tracking tables (800, 802 to 806):
// header checked against the expected name, own version "0800" and minimum "0800", then every
// block handed to its memory-table loader; other ids (801 among them) are skipped with their data.
// 0xF650 unless each of the six tables was met exactly once.
uint16_t usGTChargerTablesSSP(const char* pcRepertoireTables);
// Releases the six tables: the OR of their release results.
uint16_t usGTSupprTablesSSP();
