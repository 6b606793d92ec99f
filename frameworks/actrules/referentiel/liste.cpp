/*
 * Combines and compares code lists by linear scans: union, intersection and equality rest on
 * contient, so their cost grows with the product of the two lengths, while estValide compares
 * pairs itself.
 */
#include "liste.h"

#include <cstring>

bool ListeCodes::contient(const Code& code) const {
  for (uint16_t i = 0; i < nombreElements_; ++i)
    if (std::strcmp(elements_[i].lireValeur(), code.lireValeur()) == 0) return true;
  return false;
}

uint16_t ListeCodes::unionListe(const ListeCodes& a, const ListeCodes& b) {
  TypeListe<Code>::operator=(a);
  return unionListe(b);
}

uint16_t ListeCodes::unionListe(const ListeCodes& b) {
  for (uint16_t i = 0; i < b.nombreElements_; ++i) {
    // The test runs against the list as it grows, so a code repeated in b is added once: {A} with
    // {B, B} gives {A, B}.
    if (contient(b.elements_[i])) continue;
    if (const uint16_t statut = ajouterElement(b.elements_[i]); statut != 0) return statut;
  }
  return vod::VOD_OK;
}

uint16_t ListeCodes::intersectionListe(const ListeCodes& a, const ListeCodes& b) {
  // Neither a nor b may be this list, since it is emptied before they are read.
  vider();
  for (uint16_t i = 0; i < a.nombreElements_; ++i) {
    if (!b.contient(a.elements_[i])) continue;
    if (const uint16_t statut = ajouterElement(a.elements_[i]); statut != 0) return statut;
  }
  return vod::VOD_OK;
}

bool ListeCodes::operator==(const ListeCodes& autre) const {
  if (nombreElements_ != autre.nombreElements_) return false;
  for (uint16_t i = 0; i < nombreElements_; ++i)
    if (!autre.contient(elements_[i])) return false;
  return true;
}

bool ListeCodes::estValide() const {
  for (uint16_t i = 0; i < nombreElements_; ++i) {
    if (!elements_[i].estRenseigne()) return false;
    for (uint16_t j = 0; j < i; ++j)
      if (std::strcmp(elements_[i].lireValeur(), elements_[j].lireValeur()) == 0) return false;
  }
  return true;
}
