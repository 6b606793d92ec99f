#pragma once
// Conversions between binary, hexadecimal, BCD and decimal text, and the character tests of the
// card access layer. Hexadecimal is written in upper case. In the hexadecimal readers a digit is
// "0" to "9", "A" to "F" or "a" to "f"; any letter is read as its code minus 55 (upper case) or
// minus 87 (lower case); any other character is F for the byte readers and the value of the
// digit to its right for the 16-bit readers.
#include <cstdint>

extern "C" {

uint16_t UC_BufHexaToShort(const uint8_t* pucBuffer);  // big-endian
uint32_t UC_BufHexaToLong(const uint8_t* pucBuffer);
void UC_LongToBufHexa(uint32_t ulValeur, uint8_t* pucBuffer);
uint8_t UC_BcdToHexa(uint8_t ucBcd);
uint32_t UC_BufBcdToLong(const uint8_t* pucBuffer);  // 4 BCD bytes
// One or two decimal digits; an odd-length text is read with a leading "0".
uint8_t UC_AsciiBcdToChar(const char* pcTexte);

// Decimal digits right-aligned with leading zeros on usChiffres columns (digits beyond drop
// out). UC_BufHexaToAsciiDeci and UC_LongToAsciiDeci add a NUL, the other two do not.
void UC_BufHexaToAsciiDeci(const uint8_t* pucBuffer, uint16_t usOctets, char* pcSortie,
                           uint16_t usChiffres);
void UC_HexaToAsciiDeci(uint8_t ucValeur, char* pcSortie, uint16_t usChiffres);
void UC_ShortToAsciiDeci(uint16_t usValeur, char* pcSortie, uint16_t usChiffres);
void UC_LongToAsciiDeci(uint64_t ulValeur, char* pcSortie, uint16_t usChiffres);
// The value of the last ten digits, as 4 big-endian bytes (when pucSortie is given) and returned.
uint32_t UC_BufAsciiDeciTo4Hexa(const char* pcTexte, uint8_t* pucSortie);

// Bytes of a hexadecimal text, an odd one ending with the half-byte F; their count in *pusOctets.
uint16_t UC_StringToHexa(const char* pcTexte, uint8_t* pucSortie, uint16_t* pusOctets);
uint16_t UC_AsciiToHexa(const char* pcTexte, uint8_t* pucSortie, uint16_t* pusOctets);
// In place, an odd text first given a leading "0": the byte count.
uint16_t UC_ToHexa(char* pcTexte);
// The 16-bit value of the last four digits.
uint16_t UC_StringHexaToShort(const char* pcTexte);
uint16_t UC_AsciiHexaToShort(const char* pcTexte);

void UC_CharToAscii(uint8_t ucValeur, char* pcSortie);      // 2 characters, no NUL
void UC_QuartetToAscii(uint8_t ucQuartet, char* pcSortie);  // 1 character
void UC_ShortToAscii(uint16_t usValeur, char* pcSortie);    // 4 characters
void UC_LongToAscii(uint32_t ulValeur, char* pcSortie);     // 8 characters
void UC_ShortToStringHexa(uint16_t usValeur, char* pcSortie);  // with a NUL
void UC_LongToStringHexa(uint32_t ulValeur, char* pcSortie);
void UC_BufToAscii(const uint8_t* pucBuffer, uint16_t usOctets, char* pcSortie);
// As many bytes as fit in usTaille - 1 characters, and a NUL.
void UC_HexaToString(const uint8_t* pucBuffer, uint16_t usOctets, char* pcSortie, uint16_t usTaille);

uint8_t UC_TestN(char c);
uint8_t UC_TestAMaj(char c);
uint8_t UC_TestAMin(char c);
uint8_t UC_TestA(char c);
uint8_t UC_TestX(char c);

}
