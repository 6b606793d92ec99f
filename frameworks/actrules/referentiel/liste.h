#pragma once
// Growable lists of act-coding values, in insertion order, duplicates allowed. The capacity and
// the count are 16-bit: the capacity doubles when the list is full and stops at 65535, where an
// append is refused with VOD_ERR_MEMOIRE instead of wrapping to an empty array.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "statuts_referentiel.h"
#include "texte.h"
#include "trace.h"
#include "type_simple.h"

template <typename T>
class TypeListe : public TypeDonnee {
 public:
  static constexpr uint16_t CAPACITE_DEFAUT = 5;
  static constexpr uint16_t CAPACITE_MAX = 65535;

  TypeListe() : TypeListe(CAPACITE_DEFAUT, false) {}
  // `plein`: the list starts with `capacite` default-valued elements.
  TypeListe(unsigned short capacite, bool plein)
      : capacite_(capacite == 0 ? CAPACITE_DEFAUT : capacite),
        nombreElements_(plein ? capacite : 0),
        elements_(new T[capacite_]) {}
  TypeListe(const TypeListe& autre) : TypeListe(autre.capacite_, false) { *this = autre; }
  ~TypeListe() override = default;

  TypeListe& operator=(const TypeListe& autre) {
    if (this == &autre) return *this;
    if (capacite_ < autre.nombreElements_) {
      elements_.reset(new T[autre.capacite_]);
      capacite_ = autre.capacite_;
    }
    nombreElements_ = autre.nombreElements_;
    for (uint16_t i = 0; i < nombreElements_; ++i) elements_[i] = autre.elements_[i];
    return *this;
  }

  // Appends a copy: 0; VOD_ERR_MEMOIRE when the list already holds 65535 elements.
  uint16_t ajouterElement(const T& element) {
    if (nombreElements_ == capacite_) {
      if (capacite_ == CAPACITE_MAX) return vod::VOD_ERR_MEMOIRE;
      // A room of 0 grows to 1 (none of the constructors makes one, but doubling it would stay 0).
      const uint32_t double_ = capacite_ == 0 ? 1u : 2u * capacite_;
      const uint16_t nouvelle = double_ > CAPACITE_MAX ? CAPACITE_MAX : static_cast<uint16_t>(double_);
      std::unique_ptr<T[]> tableau(new T[nouvelle]);
      for (uint16_t i = 0; i < nombreElements_; ++i) tableau[i] = elements_[i];
      elements_ = std::move(tableau);
      capacite_ = nouvelle;
    }
    elements_[nombreElements_++] = element;
    return vod::VOD_OK;
  }

  // The count becomes 0; the storage stays.
  void vider() { nombreElements_ = 0; }

  uint16_t lireNombreElements() const { return nombreElements_; }
  uint16_t lireCapacite() const { return capacite_; }
  T& operator[](uint16_t i) { return elements_[i]; }
  const T& operator[](uint16_t i) const { return elements_[i]; }

  void afficher(std::FILE* flux) const override {
    std::fputs("{\n", flux);
    for (uint16_t i = 0; i < nombreElements_; ++i) {
      std::fputs("  ", flux);
      elements_[i].afficher(flux);
      std::fputc('\n', flux);
    }
    std::fputs("}", flux);
  }
  void dump(uint16_t module) const override {
    Trace::debut(module, "TypeListe::dump : ");
    for (uint16_t i = 0; i < nombreElements_; ++i) elements_[i].dump(module);
    Trace::fin(module, "TypeListe::dump : ");
  }
  bool estRenseigne() const override { return nombreElements_ > 0; }
  bool ok() const override { return elements_ != nullptr && capacite_ > 0; }

 protected:
  uint16_t capacite_;
  uint16_t nombreElements_;
  std::unique_ptr<T[]> elements_;
};

// A list of codes with the set operations; texts are compared byte for byte.
class ListeCodes : public TypeListe<Code> {
 public:
  ListeCodes() = default;
  explicit ListeCodes(unsigned short capacite) : TypeListe<Code>(capacite, false) {}

  // This list becomes a, then every element of b not yet in it is appended in b's order.
  // 0, or the first non-zero status of an append.
  uint16_t unionListe(const ListeCodes& a, const ListeCodes& b);
  uint16_t unionListe(const ListeCodes& b);
  // This list becomes the elements of a that occur in b, in a's order (duplicates of a kept).
  uint16_t intersectionListe(const ListeCodes& a, const ListeCodes& b);
  // Same count and every element of this list occurs in the other; order does not matter.
  bool operator==(const ListeCodes& autre) const;
  // Empty, or every element set and no two alike.
  bool estValide() const;

  // True when `code` occurs in the list.
  bool contient(const Code& code) const;
};
