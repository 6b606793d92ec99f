#pragma once
// Binary table files of the common services: a short text header, a protection (CRC of the
// whole file, or an RSA signature appended at its end) and named tables of big-endian typed
// records. The byte layout is written down in fichier_binaire_format.h.
//
// An open file is known to its caller by a number from 1 to 100. Every operation returns a
// 16-bit status (statuts.h), 0 for success. Buffers handed back (variable strings, raw reads)
// come from MC_Allouer and are freed by the caller with MC_Liberer.
#include <cstdint>

#include "export.h"

// Kinds of protection (usTypeControle).
enum : uint16_t {
  TYPE_CONTROLE_CRC = 1,        // four hexadecimal digits of a CRC-16 at offset 0
  TYPE_CONTROLE_SIGNATURE = 2,  // "0000" at offset 0, 128-byte RSA signature at the end
};

// The text header as callers give it to the writer and receive it from the reader: 256
// bytes of NUL-terminated fields of fixed room.
struct EnteteFichierBinaire {
  char szNomFichier[13];
  char szVersion[5];
  char szTailleRuntime[6];
  char szDate[9];
  char szVersionMinimale[5];
  char szReserve2[6];
  char szReserve3[11];
  char szLibelle[201];  // at most 200 characters
};
static_assert(sizeof(EnteteFichierBinaire) == 256);

// A table header.
struct EnteteTable {
  char szNom[11];
  uint32_t ulTaille;   // bytes of data after the column descriptors
  uint32_t ulNombre;   // number of records
  uint32_t ulReserve;
  uint8_t ucNbDescripteurs1;
  uint8_t ucNbDescripteurs2;
  uint8_t ucReserve;
};

// "0000": the protection field of any file that is not of kind 1.
THELVANE_EXPORT const char CRC16_FICTIF[5];

// Opening, creating, closing.
THELVANE_EXPORT uint16_t MC_usInitialiserFichierBinaire(const char* pcRepertoire,
                                                        const char* pcNomFichier,
                                                        uint16_t usTypeControle,
                                                        uint16_t* pusNumFichierBinaire,
                                                        EnteteFichierBinaire* psEntete);
THELVANE_EXPORT uint16_t MC_usCreerFichierBinaire(const char* pcRepertoire,
                                                  const char* pcNomFichier,
                                                  uint16_t usTypeControle,
                                                  const EnteteFichierBinaire* psEntete,
                                                  uint16_t* pusNumFichierBinaire);
// pcFichierClePrivee: the private-key file that signs a file of kind 2 created for writing.
THELVANE_EXPORT uint16_t MC_usLibererFichierBinaire(uint16_t usNumFichierBinaire,
                                                    const char* pcFichierClePrivee);

// Tables.
THELVANE_EXPORT uint16_t MC_usRechercherTable(uint16_t usNumFichierBinaire, const char* pcNomTable,
                                              EnteteTable* psEnteteTable);
THELVANE_EXPORT uint16_t MC_usLireEnteteTable(uint16_t usNumFichierBinaire,
                                              EnteteTable* psEnteteTable);
THELVANE_EXPORT uint16_t MC_usEcrireEnteteTable(uint16_t usNumFichierBinaire,
                                                const EnteteTable* psEnteteTable);
THELVANE_EXPORT uint16_t MC_usEcrireTaille(uint16_t usNumFichierBinaire);

// Typed values: writers.
THELVANE_EXPORT uint16_t MC_usEcrireUnsignedChar(uint16_t usNumFichierBinaire, uint8_t ucValeur);
THELVANE_EXPORT uint16_t MC_usEcrireSignedChar(uint16_t usNumFichierBinaire, int8_t cValeur);
THELVANE_EXPORT uint16_t MC_usEcrireUnsignedShort(uint16_t usNumFichierBinaire, uint16_t usValeur);
THELVANE_EXPORT uint16_t MC_usEcrireSignedShort(uint16_t usNumFichierBinaire, int16_t sValeur);
THELVANE_EXPORT uint16_t MC_usEcrireUnsignedLong(uint16_t usNumFichierBinaire, uint32_t ulValeur);
THELVANE_EXPORT uint16_t MC_usEcrireSignedLong(uint16_t usNumFichierBinaire, int32_t lValeur);
THELVANE_EXPORT uint16_t MC_usEcrireDouble(uint16_t usNumFichierBinaire, double dValeur);
THELVANE_EXPORT uint16_t MC_usEcrireDate(uint16_t usNumFichierBinaire, uint16_t usAnnee,
                                         uint8_t ucValeur1, uint8_t ucValeur2);
THELVANE_EXPORT uint16_t MC_usEcrireChaineVariable(uint16_t usNumFichierBinaire,
                                                   const char* pcTexte);
THELVANE_EXPORT uint16_t MC_usEcrireChampFixe(uint16_t usNumFichierBinaire, const void* pvOctets,
                                              uint32_t ulNombre);
THELVANE_EXPORT uint16_t MC_usEcrireChampUnicodeFixe(uint16_t usNumFichierBinaire,
                                                     const uint16_t* pusUnites, uint32_t ulNombre);

// Typed values: readers.
THELVANE_EXPORT uint16_t MC_usLireUnsignedChar(uint16_t usNumFichierBinaire, uint8_t* pucValeur);
THELVANE_EXPORT uint16_t MC_usLireSignedChar(uint16_t usNumFichierBinaire, int8_t* pcValeur);
THELVANE_EXPORT uint16_t MC_usLireUnsignedShort(uint16_t usNumFichierBinaire, uint16_t* pusValeur);
THELVANE_EXPORT uint16_t MC_usLireSignedShort(uint16_t usNumFichierBinaire, int16_t* psValeur);
THELVANE_EXPORT uint16_t MC_usLireUnsignedLong(uint16_t usNumFichierBinaire, uint32_t* pulValeur);
THELVANE_EXPORT uint16_t MC_usLireSignedLong(uint16_t usNumFichierBinaire, int32_t* plValeur);
THELVANE_EXPORT uint16_t MC_lireSize_t(uint16_t usNumFichierBinaire, uint32_t* pulValeur);
THELVANE_EXPORT uint16_t MC_usLireDouble(uint16_t usNumFichierBinaire, double* pdValeur);
THELVANE_EXPORT uint16_t MC_usLireDate(uint16_t usNumFichierBinaire, uint16_t* pusAnnee,
                                       uint8_t* pucValeur1, uint8_t* pucValeur2);
// *ppcTexte: a new NUL-terminated buffer (MC_Liberer).
THELVANE_EXPORT uint16_t MC_usLireChaineVariable(uint16_t usNumFichierBinaire, char** ppcTexte);
THELVANE_EXPORT uint16_t MC_usLireChampFixe(uint16_t usNumFichierBinaire, void* pvOctets,
                                            uint32_t ulNombre);
THELVANE_EXPORT uint16_t MC_usLireChampUnicodeFixe(uint16_t usNumFichierBinaire,
                                                   uint16_t* pusUnites, uint32_t ulNombre);

// Raw access. Origins of MC_usPositionnerOffset: 0 start, 1 current position, 2 end.
THELVANE_EXPORT uint16_t MC_usLongueurFichierBinaire(uint16_t usNumFichierBinaire,
                                                     uint64_t* pulLongueur);
THELVANE_EXPORT uint16_t MC_usPositionnerOffset(uint16_t usNumFichierBinaire, uint64_t ulOffset,
                                                uint16_t usOrigine);
// *ppucOctets: a new buffer of ulNombre bytes (MC_Liberer); the position is kept.
THELVANE_EXPORT uint16_t MC_usLireFichierBinaire(uint16_t usNumFichierBinaire, uint64_t ulOffset,
                                                 uint64_t ulNombre, uint8_t** ppucOctets);
THELVANE_EXPORT uint16_t MC_usLirePositionFichier(uint16_t usNumFichierBinaire,
                                                  uint64_t* pulPosition);
