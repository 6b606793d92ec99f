#pragma once
// BER-TLV reading of card data. A tag whose low five bits are all 1 continues on the following
// bytes while their bit 7 is 1; bit 5 of its first byte marks a constructed element. A length
// byte below 0x80 is the length; 0x81 and 0x82 announce one and two big-endian length bytes; any
// other length byte (the indefinite form 0x80 included) is refused with 0xA0.
//
// UC_LectureASN never reads beyond the length it is given. The element functions that take no
// length read the element's tag and length bytes as they come: their caller holds those bytes.
#include <cstdint>

extern "C" {

// Always 0: *pucConstruit the constructed flag, *pusTailleTag the tag's size.
uint16_t UC_AnalyseTag(const uint8_t* pucDonnees, uint8_t* pucConstruit, uint16_t* pusTailleTag);
// 0, or 0xA0 for a first byte 0x83 to 0xFF (and 0x80): *pusLongueur, *pusTaille of the field.
uint16_t UC_AnalyseLongueur(const uint8_t* pucDonnees, uint16_t* pusLongueur, uint16_t* pusTaille);
// The shortest form of the length into pucSortie; its size.
uint16_t UC_FormateLongueur(uint16_t usLongueur, uint8_t* pucSortie, uint16_t* pusTaille);
// Size of the whole element (tag, length field, value) / of its tag and length field.
uint16_t UC_LgTagLgVal(const uint8_t* pucElement, uint32_t* pulTotal);
uint16_t UC_LgTagLg(const uint8_t* pucElement, uint16_t* pusEntete);

// The value of the element named by the path (one or two tags in their BER form, ended by a zero
// byte) within the first usLongueur bytes: the first tag's usOccurrence-th match (from 1) when a
// second tag follows, whose first match inside it is then taken. 0, or 0xA0 (absent, wrong
// length, occurrence 0). *ppucValeur is the buffer start until a match is found.
uint16_t UC_LectureASN(const uint8_t* pucBuffer, uint16_t usLongueur, const uint8_t* pucChemin,
                       const uint8_t** ppucValeur, uint16_t* pusLgValeur, uint16_t usOccurrence);

}
