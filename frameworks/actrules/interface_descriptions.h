#pragma once
// The registry of zone descriptions: every named function of the act-coding interface (consult,
// modify, cancel, control, single rule, full control) is described by data of the referential
// (tables 049 to 053): which groups its input zone holds, in which order and how often, and which
// fields each group carries. At load the descriptions become a tree of objects, super-groups,
// occurrences, groups and field descriptors, and the root of every function is kept in the
// registry, ordered by family (function code '1' to '6') and, within a family, by identifier.
//
// The registry never sorts: the referential lists the roots family by family, each sorted by
// case-folded identifier, the full-control root last. A lookup is a binary search within the
// family's range.
//
// The description data come from a file: a nested super-group is built once per use, the
// nesting is bounded (a description that contains itself is refused with 0xDFFE instead of
// exhausting the stack) and so is the number of super-groups built (0xDFFC).
#include <cstdint>
#include <memory>

#include "liste.h"

class LectureDonnees;
class SuperGroupe;
class TypeSimple;

// One field descriptor.
class Champ {
 public:
  enum Format : int32_t { ALPHANUMERIQUE = 0, NUMERIQUE = 1, DATE = 2, TEXTE_LIBRE = 3, BRUT = 4 };
  enum Type : int32_t {
    CODE = 0, TEXTE = 1, BOOLEEN = 2, TYPE_DATE = 3, NOMBRE = 4, MONTANT = 5, COEFFICIENT = 6,
    TAUX = 7, AUCUN = 8
  };

  Champ() = default;
  Champ(const Champ&) = default;
  Champ& operator=(const Champ&) = default;
  virtual ~Champ() = default;

  // Sets the five fields (the list is copied): 0, or 0xDFFC when the copy has no storage.
  uint16_t initialiser(Format format, Type type, uint16_t minimum, uint16_t maximum,
                       const ListeCodes& valeurs);
  void dump() const;

  // The field's bytes as they stand in the zone against the lengths, the format and the allowed
  // values: 0, 0x9000, or 0xDFFF for an unknown format (controle_champ.cpp).
  uint16_t controler(const uint8_t* octets, uint64_t longueur) const;
  // The format's reduction: leading zeros of a number (one digit kept), trailing blanks of a
  // code or a text; moves the start and shortens the length.
  uint16_t reduire(const uint8_t*& octets, uint64_t& longueur) const;
  // Checked, reduced, then made a new value of the descriptor's type: 0, 0x9000, 0xDFFF, or
  // 0xDFFC with the unusable value still given.
  uint16_t transformer(const uint8_t* octets, uint64_t longueur, std::unique_ptr<TypeSimple>& valeur) const;

  Format lireFormat() const { return format_; }
  Type lireType() const { return type_; }
  uint16_t lireLongueurMinimale() const { return minimum_; }
  uint16_t lireLongueurMaximale() const { return maximum_; }
  const ListeCodes& lireValeursAutorisees() const { return valeurs_; }

 private:
  Format format_ = BRUT;
  Type type_ = AUCUN;
  uint16_t minimum_ = 0;
  uint16_t maximum_ = 0;
  ListeCodes valeurs_;
};

// The description of one group of a zone.
class Groupe {
 public:
  Groupe(uint16_t identifiantGroupe, uint16_t capacite);
  Groupe(const Groupe&) = delete;
  Groupe& operator=(const Groupe&) = delete;
  virtual ~Groupe();

  // False when the descriptors could not be allotted while some are expected.
  bool ok() const { return capacite_ == 0 || champs_ != nullptr; }
  // The next descriptor: 0, 0xDFFF when the group is full, or the descriptor's 0xDFFC.
  uint16_t ajouterChamp(Champ::Format format, Champ::Type type, uint16_t minimum, uint16_t maximum,
                        const ListeCodes& valeurs);
  // Descriptor i, i below lireNombreChamps().
  const Champ& lireChamp(uint16_t i) const { return champs_[i]; }
  uint16_t lireNumero() const { return numero_; }
  uint16_t lireNombreChamps() const { return nombre_; }
  uint16_t dump() const;

 private:
  uint16_t numero_;
  uint16_t nombre_ = 0;
  uint16_t capacite_;
  std::unique_ptr<Champ[]> champs_;
};

// One child slot of a super-group: a group of the registry (not owned) or a nested super-group
// (owned), with its occurrence bounds (maximum 0: unbounded).
class OccurrenceGroupe {
 public:
  OccurrenceGroupe() = default;
  OccurrenceGroupe(const OccurrenceGroupe&) = delete;
  OccurrenceGroupe& operator=(const OccurrenceGroupe&) = delete;
  virtual ~OccurrenceGroupe();

  void initialiser(const Groupe* groupe, uint16_t minimum, uint16_t maximum);
  void initialiser(SuperGroupe* superGroupe, uint16_t minimum, uint16_t maximum);
  // The group identifier that opens this child, following a super-group's first child down to
  // a group; 0 when a super-group on the way has no child.
  uint16_t lireIdentifiantAttendu() const;
  uint16_t dump() const;

  const Groupe* lireGroupe() const { return groupe_; }
  const SuperGroupe* lireSuperGroupe() const { return superGroupe_; }
  uint16_t lireMinimum() const { return minimum_; }
  uint16_t lireMaximum() const { return maximum_; }

 private:
  uint16_t minimum_ = 0;
  uint16_t maximum_ = 0;
  const Groupe* groupe_ = nullptr;
  SuperGroupe* superGroupe_ = nullptr;
};

// An ordered sequence of children; a root's number is its function number, its name the
// identifier callers pass.
class SuperGroupe {
 public:
  SuperGroupe(uint16_t numeroDescription, const char* nom, uint16_t capacite);
  SuperGroupe(const SuperGroupe&) = delete;
  SuperGroupe& operator=(const SuperGroupe&) = delete;
  virtual ~SuperGroupe();

  // False when the name or the children could not be allotted.
  bool ok() const { return nom_ != nullptr && (capacite_ == 0 || fils_ != nullptr); }
  uint16_t ajouterFils(const Groupe* groupe, uint16_t minimum, uint16_t maximum);
  // Takes ownership of `superGroupe` on success (0); the caller keeps it on 0xDFFF.
  uint16_t ajouterFils(SuperGroupe* superGroupe, uint16_t minimum, uint16_t maximum);
  const OccurrenceGroupe& lireFils(uint16_t i) const { return fils_[i]; }
  uint16_t lireNumero() const { return numero_; }
  const char* lireNom() const { return nom_.get(); }
  uint16_t lireNombreFils() const { return nombre_; }
  uint16_t dump() const;

 private:
  uint16_t numero_;
  std::unique_ptr<char[]> nom_;
  uint16_t nombre_ = 0;
  uint16_t capacite_;
  std::unique_ptr<OccurrenceGroupe[]> fils_;
};

// The registry.
class Interface {
 public:
  // Result of a lookup: the root's function number.
  struct Identifiant {
    uint16_t numero = 0;
  };

  Interface() = default;
  Interface(const Interface&) = delete;
  Interface& operator=(const Interface&) = delete;
  virtual ~Interface();

  // Builds the registry from a locked reader: 0, or the first failure, the registry then empty.
  uint16_t initialiser(LectureDonnees& lecteur);
  bool estInitialise() const { return groupes_ != nullptr; }
  void liberer();

  // Lookups in families 1 to 5: 0 with the root and its number; 0xD000 (consult, modify,
  // cancel) or 0xD100 (control, rule) when the identifier is not in the family.
  uint16_t lireSuperGroupeConsulter(const char* identifiant, const SuperGroupe*& description,
                                    Identifiant& resultatRecherche) const;
  uint16_t lireSuperGroupeModifier(const char* identifiant, const SuperGroupe*& description,
                                   Identifiant& resultatRecherche) const;
  uint16_t lireSuperGroupeAnnuler(const char* identifiant, const SuperGroupe*& description,
                                  Identifiant& resultatRecherche) const;
  uint16_t lireSuperGroupeControler(const char* identifiant, const SuperGroupe*& description,
                                    Identifiant& resultatRecherche) const;
  uint16_t lireSuperGroupeRegle(const char* identifiant, const SuperGroupe*& description,
                                Identifiant& resultatRecherche) const;
  // The full-control root (the one after the rule family): 0; 0xDFFF when the descriptions
  // hold none.
  uint16_t lireSuperGroupeControleComplet(const SuperGroupe*& description) const;
  // Binary search of `identifiant` over the roots inf to sup inclusive: 0 and the position, or
  // 0xD000.
  uint16_t rechercher(const char* identifiant, uint16_t inf, uint16_t sup, uint16_t& position) const;

  uint16_t lireNombreRacines() const { return nombreRacines_; }
  const SuperGroupe& lireRacine(uint16_t i) const { return *racines_[i]; }
  uint16_t lireBorne(int famille) const { return bornes_[famille]; }
  uint16_t lireNombreGroupes() const { return nombreGroupes_; }
  const Groupe& lireGroupe(uint16_t i) const { return *groupes_[i]; }

 private:
  uint16_t initialiserGroupes(LectureDonnees& lecteur);
  uint16_t initialiserSuperGroupes(LectureDonnees& lecteur);
  uint16_t creerGroupe(LectureDonnees& lecteur, uint16_t position);
  uint16_t ajouterChamp(LectureDonnees& lecteur, uint16_t groupe, uint16_t champ);
  uint16_t creerSuperGroupeRacine(LectureDonnees& lecteur, uint16_t position);
  uint16_t ajouterFils(LectureDonnees& lecteur, uint16_t superGroupe, uint16_t fils,
                       SuperGroupe& parent, unsigned profondeur);
  uint16_t ajouterSuperGroupe(LectureDonnees& lecteur, uint16_t position, SuperGroupe& parent,
                              uint16_t minimum, uint16_t maximum, unsigned profondeur);
  uint16_t lireFamille(int famille, const char* identifiant, const SuperGroupe*& description,
                       Identifiant& resultatRecherche) const;

  uint16_t nombreGroupes_ = 0;
  std::unique_ptr<std::unique_ptr<Groupe>[]> groupes_;
  uint16_t nombreSuperGroupes_ = 0;  // super-group descriptions of the referential
  uint16_t nombreRacines_ = 0;
  std::unique_ptr<std::unique_ptr<SuperGroupe>[]> racines_;
  uint16_t bornes_[6] = {};
  uint32_t superGroupesConstruits_ = 0;
};
