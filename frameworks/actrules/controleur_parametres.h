#pragma once
// ControleurParametres: the checks of the exported functions' arguments, each with its status
// and error trace (module 6). The objects a check builds (a date, an input zone wrapper) are
// owned by the calling function.
#include <cstdint>
#include <memory>

#include "date.h"
#include "zone_vod.h"

class ControleurParametres {
 public:
  // 0xF802 for a null text, or an empty one when `nonVide`.
  static uint16_t verifierChaine(const char* texte, bool nonVide);
  // 0xF802 for a null text or one that is not a real calendar day (8 digits, or 12 ending in
  // 0000); otherwise the date built from it.
  static uint16_t verifierDate(const char* texte, std::unique_ptr<Date>& date);
  // 0xF803 for a null buffer or a size of 0; otherwise a read-only zone over the buffer.
  static uint16_t verifierZoneIn(const uint8_t* buffer, unsigned long taille, std::unique_ptr<ZoneVOD>& zone);
  // 0xF800 for a null pointer or size address; otherwise both out-parameters null and 0.
  static uint16_t verifierZoneOut(uint8_t** pointeur, unsigned long* taille);
  // A null pointer: 0xF800, or 0xF802 when it is a parameter.
  static uint16_t verifierPointeur(const void* pointeur, bool parametre);
  // 'O' true, 'N' false, anything else 0xF802.
  static uint16_t verifierBooleen(char caractere, bool& valeur);
};
