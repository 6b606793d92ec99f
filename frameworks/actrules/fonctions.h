#pragma once
// The base of every handler of the act-coding interface: the request's input zone and its
// controller (strict mode), and the small vocabulary the handlers are written in: read the next
// field as a typed value, a few composite readers, look at the next group, check the end of the
// data, and build an output zone group by group and field by field.
//
// Every operation takes the request's running status `cr` by reference and does nothing when it
// is already non-zero: a handler is a straight sequence of reads and writes, the first failure
// stays in `cr` and every later step is skipped (an extraction then gives nothing).
//
// Extractions give a new value owned by the caller. A field whose descriptor makes no value, or
// a value of another kind than the handler reads, means that the description does not fit the
// handler: 0xDFFE, never a value of the wrong kind.
//
// Output zones never grow: a handler sizes the zone before allotting it (ZoneVOD's size
// computations over the fields' maximum lengths); a write past the capacity fails with 0xF804.
#include <cstdint>
#include <memory>

#include "controleur_zone.h"
#include "date.h"
#include "liste.h"
#include "scalaires.h"
#include "texte.h"
#include "zone_vod.h"

namespace vod {
inline constexpr uint16_t VOD_ERR_TROU_MODIFICATEURS = 0xD107;
inline constexpr uint16_t VOD_ERR_DENTS = 0xD108;
inline constexpr uint16_t VOD_ERR_NUMERO_PRESTATION = 0xE000;  // + line
}  // namespace vod

class Fonctions {
 public:
  // With a zone, its controller in strict mode over the root description.
  Fonctions(ZoneVOD* zone, const SuperGroupe& description);
  Fonctions(const Fonctions& autre);
  Fonctions& operator=(const Fonctions&) = delete;
  virtual ~Fonctions();

  std::unique_ptr<Code> extraireCode(uint16_t& cr);
  std::unique_ptr<Nombre> extraireNombre(uint16_t& cr);
  std::unique_ptr<Date> extraireDate(uint16_t& cr);
  std::unique_ptr<Montant> extraireMontant(uint16_t& cr);
  std::unique_ptr<Booleen> extraireBooleen(uint16_t& cr);
  std::unique_ptr<Coefficient> extraireCoefficient(uint16_t& cr);
  std::unique_ptr<Texte> extraireTexte(uint16_t& cr);
  // A phase read empty is the phase "0".
  std::unique_ptr<Code> extrairePhase(uint16_t& cr);
  // Two fields joined into one practitioner number.
  std::unique_ptr<Texte> extraireNumeroPS(uint16_t& cr);
  // A date that must be filled: 0x9000 + its field number when empty (the value still given).
  std::unique_ptr<Date> extraireDateNaissance(uint16_t& cr);
  // Up to 4 modifiers from 4 fields; one filled after an empty one: 0xD107.
  std::unique_ptr<ListeCodes> extraireModificateurs(uint16_t& cr);
  // One one-character code per character of a single field.
  std::unique_ptr<ListeCodes> extraireModificateursOC(uint16_t& cr);
  // Up to 16 tooth numbers from 16 fields; a repeated one or one after an empty one: 0xD108.
  std::unique_ptr<ListeCodes> extraireDents(uint16_t& cr);
  void ignoreChamp(uint16_t& cr);
  // A number that must equal the expected service number: 0xE000 + `ligne` otherwise.
  void verifierNumeroPrestation(uint16_t& cr, long attendu, int ligne);
  // 0, or the identifier of the current or next group when the zone has data left.
  void positionnerGroupeSuivant(uint16_t& cr, uint16_t& identifiant);
  void verifierFinDonnees(uint16_t& cr);

  // The output side (no handler object needed). allouerZoneOut gives a zone owned by the
  // caller, also on 0xF801 (its buffer then missing); nothing when `cr` is not 0.
  static ZoneVOD* allouerZoneOut(uint16_t& cr, uint64_t taille);
  static void ajouterGroupe(uint16_t& cr, ZoneVOD* zone, uint16_t identifiant);
  static void ajouterChamp(uint16_t& cr, ZoneVOD* zone, const TypeSimple& valeur);
  // A coefficient written as a rate: its value times 100.
  static void ajouterTaux(uint16_t& cr, ZoneVOD* zone, const Coefficient& coefficient);
  static void ajouterChampVide(uint16_t& cr, ZoneVOD* zone);

 protected:
  ControleurZone* controleur() { return controleur_.get(); }
  // The same reads by value: the empty value when `cr` is or becomes non-zero.
  Code lireCode(uint16_t& cr) { return valeurDe(extraireCode(cr)); }
  Code lirePhase(uint16_t& cr) { return valeurDe(extrairePhase(cr)); }
  Nombre lireNombre(uint16_t& cr) { return valeurDe(extraireNombre(cr)); }
  Montant lireMontant(uint16_t& cr) { return valeurDe(extraireMontant(cr)); }
  Coefficient lireCoefficient(uint16_t& cr) { return valeurDe(extraireCoefficient(cr)); }
  Texte lireTexte(uint16_t& cr) { return valeurDe(extraireTexte(cr)); }

 private:
  template <class T>
  static T valeurDe(const std::unique_ptr<T>& v) {
    return v ? *v : T();
  }
  std::unique_ptr<TypeSimple> extraireValeur(uint16_t& cr);
  template <class T>
  std::unique_ptr<T> extraire(uint16_t& cr);

  std::unique_ptr<ControleurZone> controleur_;
  ZoneVOD* zone_;
};
