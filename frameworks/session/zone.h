#pragma once
// Zone: one zone of groups and fields in a byte buffer, walked with a cursor.
//
//   zone   := group*
//   group  := identifier (2 bytes, big-endian) | coded length L | fields (L bytes)
//   field  := coded length n | value (n bytes)
//
// Coded lengths follow longueur_codee.h and are written with the common writer's thresholds
// (128 -> 81 80, 255 -> 82 00 FF, 65535 -> 83 00 FF FF, 0xFFFFFF -> 84 00 FF FF FF); 0x80
// reads as 128. The bytes of a coded length and a group identifier only have to lie inside the
// buffer's capacity; every group must end inside the data and every field inside its group.
//
// The cursor only ever rests on a group and field that were read whole: a read that meets a
// malformed group or field reports it (0xF810) and leaves the cursor where it was, so the
// writers, which insert at the cursor, never work from an offset outside the data.
//
// A zone made with a size obtains its buffer from Systeme::allouer; a zone made over a
// caller's buffer keeps the pointer. Destroying a zone never releases its buffer: its holder
// does.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

class TypeSimple;

class Zone {
 public:
  // An empty zone of capacity `taille` (1 when 0); buffer() is null when memory lacked.
  explicit Zone(uint64_t taille);
  // A zone over `taille` bytes of data (capacity and data size `taille`), not copied.
  Zone(uint8_t* buffer, uint64_t taille);
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;
  ~Zone() = default;

  uint8_t* buffer() const { return buffer_; }
  uint64_t tailleBuffer() const { return tailleBuffer_; }
  uint64_t tailleDonnees() const { return tailleDonnees_; }

  // A new buffer of `taille` bytes holding the same data; the cursor stays valid. 0xF801 when
  // `taille` is below the data or memory lacks (nothing changes then).
  uint16_t redimensionner(uint64_t taille);

  // Cursor.
  void positionnerDebut();
  uint16_t positionnerFin();
  bool finDonnees() const;
  bool finZone() const;
  bool finGroupe() const;

  // Reading.
  uint16_t avancerGroupeSuivant(uint16_t& identifiant, int32_t n, bool parcourirChamps);
  uint16_t avancerChampSuivant(uint16_t& numero, const uint8_t*& donnees, uint64_t& longueur,
                               uint16_t n);
  uint16_t decoderEnteteGroupe(uint16_t& identifiant, uint64_t& longueur, uint64_t& tailleEntete,
                               uint64_t offset) const;
  uint16_t decoderLongueur(uint64_t& longueur, uint64_t& taille, uint64_t offset) const;
  uint16_t rechercherGroupeSuivant(uint16_t identifiant, uint16_t occurrence);
  uint16_t rechercherGroupe(uint16_t identifiant, uint16_t occurrence);
  uint16_t rechercherChamp(uint16_t identifiant, uint16_t occurrenceGroupe, uint16_t numero,
                           const uint8_t*& donnees, uint64_t& longueur);
  uint16_t lireChampCourant(uint16_t& identifiant, uint16_t& numero, const uint8_t*& donnees,
                            uint64_t& longueur) const;
  uint16_t lireGroupeSuivant(uint16_t& identifiant) const;
  uint16_t lireGroupeSuivant(uint16_t& identifiant, uint16_t& occurrence);

  // Writing.
  uint16_t ajouterGroupe(uint16_t identifiant);
  uint16_t ajouterChamp(const uint8_t* donnees, uint64_t longueur);
  uint16_t ajouterChamp(const TypeSimple& valeur);
  uint16_t modifierChamp(const uint8_t* donnees, uint64_t longueur);
  // Header or coded length written at `offset`; its size, 0 (nothing written) when it does
  // not fit the buffer or the length cannot be coded.
  uint64_t coderEnteteGroupe(uint16_t identifiant, uint64_t longueur, uint64_t offset);
  uint64_t coderLongueur(uint64_t longueur, uint64_t offset);

  // Sizes.
  static uint64_t calculerTailleLongueur(uint64_t longueur);
  static uint64_t calculerTailleChamp(uint64_t longueur);
  static uint64_t calculerTailleGroupe(uint64_t longueur);
  // A group holding fields of these value lengths; 3 for none.
  static uint64_t calculerTailleGroupe(std::initializer_list<uint64_t> longueursChamps);

  // Traces every group and field; the first error or 0.
  uint16_t dump();
  // The value as a NUL-ended text cut to `tailleMax` characters ("..." ending a cut value), in
  // one text buffer shared by all zones.
  static const char* dumpChamp(const uint8_t* donnees, uint64_t longueur, uint64_t tailleMax);

  // Cursor state, for the holders' checks and the tests.
  uint16_t identifiantGroupe() const { return idGroupe_; }
  uint16_t ordinalGroupe() const { return ordinalGroupe_; }
  uint16_t numeroChamp() const { return numeroChamp_; }
  uint16_t ordinalChamp() const { return ordinalChamp_; }

 private:
  uint64_t finGroupeCourant() const { return offsetGroupe_ + tailleEnteteGroupe_ + longueurGroupe_; }
  uint64_t finChampCourant() const { return offsetChamp_ + tailleLongueurChamp_ + longueurChamp_; }
  uint16_t avancerUnGroupe(uint16_t& identifiant, bool parcourirChamps);
  uint16_t avancerUnChamp();
  uint16_t lireEnteteSuivant(uint16_t& identifiant, uint64_t& offset) const;
  uint64_t croissanceEntete(uint64_t longueur) const;

  uint16_t idGroupe_ = 0;
  uint64_t offsetGroupe_ = 0;
  uint64_t tailleEnteteGroupe_ = 0;
  uint64_t longueurGroupe_ = 0;
  uint16_t ordinalGroupe_ = 0;
  uint16_t numeroChamp_ = 0;
  uint64_t offsetChamp_ = 0;
  uint64_t tailleLongueurChamp_ = 0;
  uint64_t longueurChamp_ = 0;
  uint16_t ordinalChamp_ = 0;
  uint8_t* buffer_ = nullptr;
  uint64_t tailleBuffer_ = 0;
  uint64_t tailleDonnees_ = 0;
};
