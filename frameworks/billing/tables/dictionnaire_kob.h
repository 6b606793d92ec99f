#pragma once
// Lookups in the data dictionary of the input zones (tables 100 ComGrp, 101 ComChpGrp, 200
// ComLgValElem, 201 ComValElem). They walk it through four cursors kept between calls: the
// current group, field, allowed value and the first character of that value. Call order:
// usGTGetGrpDefFonc (or another lookup that sets the current group), then usGTGetInfoChpGrp for
// field n of that group, then usGTGetLgValElt for value 1, 2, ... of that field; the value's
// characters are then g_cComValElem[g_usIndComValElem ...], as many as its length.
//
// Status 0 found, 1 not found (outputs and cursors unchanged), 0xFFFF for a null output; the
// sibling guard's status first.
#include <cstdint>

extern uint16_t g_usIndComGrp;        // current group, index in table 100
extern uint16_t g_usIndComChpGrp;     // current field, index in table 101
extern uint16_t g_usIndComLgValElem;  // current allowed value, index in table 200
extern uint16_t g_usIndComValElem;    // first character of that value, index in table 201

// The first record of table 100 for the group and the billing function.
uint16_t usGTGetGrpDefFonc(uint16_t usIdGroupe, uint8_t ucNumFonction, uint8_t* pucNbOccMax,
                           uint8_t* pucNbChamps);
// Field n (from 1) of the current group.
uint16_t usGTGetInfoChpGrp(uint16_t usNumChamp, uint8_t* pucTypeChamp, uint8_t* pucLgMin,
                           uint8_t* pucLgMax, uint8_t* pucPresence, uint8_t* pucNbDefB2,
                           uint8_t* pucNbValeurs);
// Allowed value n (from 1) of the current field.
uint16_t usGTGetLgValElt(uint16_t usNumValeur, uint8_t* pucLgValeur);
