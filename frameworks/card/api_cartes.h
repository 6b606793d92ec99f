#pragma once
// The card access layer's exported functions for the card in a reader. Each traces "API = <name>"
// on entry and its name and result on exit, then in this order: 0x60 while the layer is not
// initialised, 0x65 for a required pointer that is null, the status of the card module's call
// check (0x60 when the module holds no card for the reader), the reader's kept error cleared, and
// the module's operation, whose status is the result.
#include <cstdint>

#include "export.h"

// The CPS card: its cache loaded (the situations behind the code when usProtege), its holder code
// presented, its cache checked (*pucEtat 0 valid, 1 reload, 2 another card, 255 card lost).
THELVANE_EXPORT uint16_t CPS_ChargementCache(uint16_t usLecteur, uint16_t usProtege, uint16_t usLgCode,
                                             const uint8_t* pucCode);
THELVANE_EXPORT uint16_t CPS_Code(uint16_t usLecteur, uint16_t usTypeCode, uint16_t usLgCode, const uint8_t* pucCode);
THELVANE_EXPORT uint16_t CPS_ControleCache(uint16_t usLecteur, uint8_t* pucEtat);
// *pucAccess 1 while the situation files cannot be read without the holder code.
THELVANE_EXPORT uint16_t CPS_ControleAccess(uint16_t usLecteur, uint8_t* pucAccess);

// The card powered on (or the given 32-byte ATR taken) and recognised; its 4 state bytes
// (model, then three bytes of its ATR) in pucEtat. 0x23 for a card no test recognises.
THELVANE_EXPORT uint16_t C_Mst(uint16_t usLecteur, uint8_t* pucEtat, const uint8_t* pucAtr);
// *pucChange 0 while the card in the reader has the serial number recorded by the last C_Mst, 1
// for another card (or a card that can no longer be read).
THELVANE_EXPORT uint16_t C_MemeCarte(uint16_t usLecteur, uint8_t* pucChange);
THELVANE_EXPORT uint16_t C_Off(uint16_t usLecteur);
