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
