/*
 * Gives request handlers their typed reads from a VOD input zone and their writes into an output
 * zone. A typed reader goes through extraire, which takes the next value from the controller by
 * way of extraireValeur and checks its kind before handing over ownership. The composite readers
 * (phase, practitioner number, modifiers, teeth) are built on these, so the order of calls must
 * follow the order of the fields. The status cr ties the steps together: a step that finds it
 * non-zero leaves the zone alone. The output functions are static and touch only the zone passed
 * to them.
 */
#include "fonctions.h"

#include <cstring>
#include <new>

#include "cp1252.h"
#include "liaison_vod.h"
#include "statuts_vod.h"

using thelvane::cp1252::operator""_w1252;
using namespace vod;

namespace {

constexpr uint16_t NOMBRE_MODIFICATEURS = 4;
constexpr uint16_t NOMBRE_DENTS = 16;

}  // namespace

// Without a zone there is no controller: extractions then fail with VOD_ERR_DESCRIPTION, while
// positionnerGroupeSuivant gives 0 and verifierFinDonnees passes.
Fonctions::Fonctions(ZoneVOD* zone, const SuperGroupe& description)
    : controleur_(zone != nullptr ? std::make_unique<ControleurZone>(*zone, description, true) : nullptr),
      zone_(zone) {}

// The copy has a controller object of its own but the same zone pointer. The zone is not owned, so
// it must outlive both objects.
Fonctions::Fonctions(const Fonctions& autre)
    : controleur_(autre.controleur_ ? std::make_unique<ControleurZone>(*autre.controleur_) : nullptr),
      zone_(autre.zone_) {}

Fonctions::~Fonctions() = default;

std::unique_ptr<TypeSimple> Fonctions::extraireValeur(uint16_t& cr) {
  std::unique_ptr<TypeSimple> valeur;
  if (cr != 0) return valeur;
  if (!controleur_) {
    cr = VOD_ERR_DESCRIPTION;
    return valeur;
  }
  uint16_t groupe = 0, rang = 0;
  cr = controleur_->extraireChamp(groupe, rang, valeur);
  return valeur;
}

template <class T>
std::unique_ptr<T> Fonctions::extraire(uint16_t& cr) {
  std::unique_ptr<TypeSimple> valeur = extraireValeur(cr);
  if (cr != 0) return nullptr;
  // A null value fails the cast too, so a field that made no value takes the same error path as
  // one of another kind.
  T* typee = dynamic_cast<T*>(valeur.get());
  if (typee == nullptr) {
    tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: le champ %u n'a pas le type attendu par la fonction",
           unsigned{controleur_->zone().ordinalChamp()});
    cr = VOD_ERR_DESCRIPTION;
    return nullptr;
  }
  // Ownership moves only once the cast has succeeded; without the release, two pointers would
  // delete the same object.
  valeur.release();
  return std::unique_ptr<T>(typee);
}

std::unique_ptr<Code> Fonctions::extraireCode(uint16_t& cr) { return extraire<Code>(cr); }
std::unique_ptr<Nombre> Fonctions::extraireNombre(uint16_t& cr) { return extraire<Nombre>(cr); }
std::unique_ptr<Date> Fonctions::extraireDate(uint16_t& cr) { return extraire<Date>(cr); }
std::unique_ptr<Montant> Fonctions::extraireMontant(uint16_t& cr) { return extraire<Montant>(cr); }
std::unique_ptr<Booleen> Fonctions::extraireBooleen(uint16_t& cr) { return extraire<Booleen>(cr); }
std::unique_ptr<Coefficient> Fonctions::extraireCoefficient(uint16_t& cr) { return extraire<Coefficient>(cr); }
std::unique_ptr<Texte> Fonctions::extraireTexte(uint16_t& cr) { return extraire<Texte>(cr); }

std::unique_ptr<Code> Fonctions::extrairePhase(uint16_t& cr) {
  std::unique_ptr<Code> phase = extraireCode(cr);
  if (phase && !phase->estRenseigne()) *phase = '0';
  return phase;
}

std::unique_ptr<Texte> Fonctions::extraireNumeroPS(uint16_t& cr) {
  std::unique_ptr<Texte> premier = extraireTexte(cr);
  if (cr != 0) return premier;
  // If this second read fails, the first half is still returned, so a caller must test cr and not
  // the pointer.
  std::unique_ptr<Texte> second = extraireTexte(cr);
  if (premier && second) *premier += *second;
  return premier;
}

std::unique_ptr<Date> Fonctions::extraireDateNaissance(uint16_t& cr) {
  std::unique_ptr<Date> date = extraireDate(cr);
  if (cr == 0 && date && !date->estRenseigne()) {
    tracer1252(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: Date de naissance non renseignée"_w1252.c_str());
    cr = static_cast<uint16_t>(VOD_ERR_CHAMP + controleur_->zone().ordinalChamp());
  }
  return date;
}

std::unique_ptr<ListeCodes> Fonctions::extraireModificateurs(uint16_t& cr) {
  if (cr != 0) return nullptr;
  auto liste = std::make_unique<ListeCodes>(NOMBRE_MODIFICATEURS);
  // The 4 fields are consumed even when empty, which leaves the reading at the field that follows
  // them.
  for (uint16_t rang = 0; rang < NOMBRE_MODIFICATEURS && cr == 0; ++rang) {
    std::unique_ptr<Code> code = extraireCode(cr);
    if (cr != 0 || !code->estRenseigne()) continue;
    // While no field was empty, the list holds exactly rang codes. With "A", empty, "B", the list
    // holds 1 code at rang 2, and 1 < 2 reports the gap.
    if (liste->lireNombreElements() < rang) {
      tracer(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: Trou dans la liste des modificateurs");
      cr = VOD_ERR_TROU_MODIFICATEURS;
    } else {
      cr = liste->ajouterElement(*code);
    }
  }
  return cr == 0 ? std::move(liste) : nullptr;
}

std::unique_ptr<ListeCodes> Fonctions::extraireModificateursOC(uint16_t& cr) {
  if (cr != 0) return nullptr;
  auto liste = std::make_unique<ListeCodes>();
  std::unique_ptr<Texte> texte = extraireTexte(cr);
  if (cr != 0) return nullptr;
  const char* c = texte->lireValeur();
  for (std::size_t i = 0; c[i] != '\0' && cr == 0; ++i) cr = liste->ajouterElement(Code(c[i]));
  return cr == 0 ? std::move(liste) : nullptr;
}

std::unique_ptr<ListeCodes> Fonctions::extraireDents(uint16_t& cr) {
  if (cr != 0) return nullptr;
  auto liste = std::make_unique<ListeCodes>(NOMBRE_DENTS);
  for (uint16_t rang = 0; rang < NOMBRE_DENTS && cr == 0; ++rang) {
    std::unique_ptr<Code> dent = extraireCode(cr);
    if (cr != 0 || !dent->estRenseigne()) continue;
    // Repetition is tested before the gap: "11", empty, "11" is traced as a duplicate. Both cases
    // give the same status.
    if (liste->contient(*dent)) {
      tracer1252(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: Numéro de dent %s en double"_w1252.c_str(), dent->lireValeur());
      cr = VOD_ERR_DENTS;
    } else if (liste->lireNombreElements() < rang) {
      tracer1252(MOD_CONTROLES, NIVEAU_ERREUR, "ERREUR: Trou dans la liste des numéros de dents"_w1252.c_str());
      cr = VOD_ERR_DENTS;
    } else {
      cr = liste->ajouterElement(*dent);
    }
  }
  return cr == 0 ? std::move(liste) : nullptr;
}

void Fonctions::ignoreChamp(uint16_t& cr) { extraireValeur(cr); }

void Fonctions::verifierNumeroPrestation(uint16_t& cr, long attendu, int ligne) {
  std::unique_ptr<Nombre> numero = extraireNombre(cr);
  if (cr == 0 && numero->lireValeur() != attendu) {
    tracer1252(MOD_REGLES, NIVEAU_ERREUR,
               "ERREUR: Numéros de prestation incohérents à la %dème ligne (%d dans la prestation de rattachement, %d dans le groupe %d)"_w1252
                   .c_str(),
               ligne, static_cast<int>(attendu), static_cast<int>(numero->lireValeur()),
               int{controleur_->zone().identifiantGroupe()});
    cr = static_cast<uint16_t>(VOD_ERR_NUMERO_PRESTATION + ligne);
  }
}

void Fonctions::positionnerGroupeSuivant(uint16_t& cr, uint16_t& identifiant) {
  // On a status already non-zero, identifiant keeps the caller's value; it is set to 0 only past
  // this test.
  if (cr != 0) return;
  identifiant = 0;
  if (controleur_ && !controleur_->zone().finDonnees()) cr = controleur_->positionnerGroupeSuivant(identifiant);
}

void Fonctions::verifierFinDonnees(uint16_t& cr) {
  if (cr == 0 && controleur_) cr = controleur_->verifierFinDonnees();
}

ZoneVOD* Fonctions::allouerZoneOut(uint16_t& cr, uint64_t taille) {
  if (cr != 0) return nullptr;
  ZoneVOD* zone = new (std::nothrow) ZoneVOD(taille);
  // Two failures are covered: the object itself, and the buffer it allocates.
  if (zone == nullptr || zone->buffer() == nullptr) {
    tracer(MOD_ZONE, NIVEAU_ERREUR, "ERREUR allocation zone de sortie de %d octets", static_cast<int>(taille));
    cr = VOD_ERR_ALLOCATION;
  }
  return zone;
}

void Fonctions::ajouterGroupe(uint16_t& cr, ZoneVOD* zone, uint16_t identifiant) {
  if (cr == 0) cr = zone->ajouterGroupe(identifiant);
}

void Fonctions::ajouterChamp(uint16_t& cr, ZoneVOD* zone, const TypeSimple& valeur) {
  if (cr == 0) cr = zone->ajouterChamp(valeur);
}

void Fonctions::ajouterTaux(uint16_t& cr, ZoneVOD* zone, const Coefficient& coefficient) {
  if (cr != 0) return;
  uint64_t longueur = 0;
  // The cast selects the Flottant form of lireBytes, which takes a scale: with 2, a coefficient of
  // 0.7 goes out as the rate 70.
  const std::unique_ptr<uint8_t[]> octets = static_cast<const Flottant&>(coefficient).lireBytes(longueur, 2);
  cr = zone->ajouterChamp(octets.get(), octets ? longueur : 0);
}

void Fonctions::ajouterChampVide(uint16_t& cr, ZoneVOD* zone) {
  // An empty field still takes its place in the group, so the fields after it keep their rank.
  if (cr == 0) cr = zone->ajouterChamp(nullptr, 0);
}
