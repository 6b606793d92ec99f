#include "zone_facture.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace zone_facture {

int32_t AjouterGroupe(ZoneGroupes& zone, int32_t id, int32_t champs) {
  if (champs < 0 || zone.donnees == nullptr || zone.utilise > zone.capacite)
    return kPlaceInsuffisante;
  // The whole group: id, coded content length, one byte per empty field.
  const uint64_t k = static_cast<uint64_t>(champs);
  const uint64_t taille = 2 + KOB_Put_length(k, nullptr) + k;
  const uint64_t fin = KOB_End_of_zone(zone.donnees, zone.utilise);
  const uint64_t reste = KOB_Zone_rest(zone.capacite, fin);
  // KOB_Init_struct writes as many fields as fit: a group cut short is never written.
  if (reste < taille) return kPlaceInsuffisante;
  const uint64_t ecrit = KOB_Init_struct(id, champs, KOB_Zone_at(zone.donnees, zone.capacite, fin), reste);
  if (ecrit != taille) return kPlaceInsuffisante;
  zone.utilise += ecrit;
  return kEcrit;
}

int32_t EcrireChamp(ZoneGroupes& zone, int32_t g, int32_t o, int32_t n, const void* valeur,
                    uint64_t longueur) {
  const uint8_t* actuel = nullptr;
  uint64_t longueur_actuelle = 0;
  if (!KOB_Find_field(g, o, n, zone.donnees, zone.utilise, &actuel, &longueur_actuelle))
    return kAbsent;
  const int64_t change = KOB_Replace_field(g, o, n, zone.donnees, zone.capacite, zone.utilise,
                                           valeur, longueur);
  // The editor answers 0 both for a refusal and for a value of the field's own size; only the
  // second is a write (and the bytes then hold the value).
  if (change == 0) {
    if (longueur != longueur_actuelle) return kPlaceInsuffisante;
    return kEcrit;
  }
  zone.utilise = static_cast<uint64_t>(static_cast<int64_t>(zone.utilise) + change);
  return kEcrit;
}

int32_t EcrireTexte(ZoneGroupes& zone, int32_t g, int32_t o, int32_t n, const char* texte) {
  if (texte == nullptr) texte = "";
  return EcrireChamp(zone, g, o, n, texte, std::strlen(texte));
}

int32_t EcrireNombre(ZoneGroupes& zone, int32_t g, int32_t o, int32_t n, int64_t nombre) {
  char texte[24];
  const int l = std::snprintf(texte, sizeof texte, "%lld", static_cast<long long>(nombre));
  return EcrireChamp(zone, g, o, n, texte, static_cast<uint64_t>(l));
}

int32_t CompleterZeros(ZoneGroupes& zone, int32_t g, int32_t o, int32_t n, int32_t largeur) {
  const uint8_t* actuel = nullptr;
  uint64_t longueur = 0;
  if (!KOB_Find_field(g, o, n, zone.donnees, zone.utilise, &actuel, &longueur)) return kAbsent;
  if (largeur <= 0 || longueur >= static_cast<uint64_t>(largeur)) return kEcrit;
  const std::string zeros(static_cast<std::size_t>(largeur) - longueur, '0');
  const int64_t change = KOB_Extend_field(g, o, n, zone.donnees, zone.capacite, zone.utilise, 1,
                                          zeros.data(), zeros.size());
  if (change <= 0) return kPlaceInsuffisante;
  zone.utilise += static_cast<uint64_t>(change);
  return kEcrit;
}

int32_t EcrireLargeur(ZoneGroupes& zone, int32_t g, int32_t o, int32_t n, const char* texte,
                      int32_t largeur) {
  // Padded before the write, so that a refusal leaves the field as it was.
  std::string valeur = texte != nullptr ? texte : "";
  if (largeur > 0 && valeur.size() < static_cast<std::size_t>(largeur))
    valeur.insert(0, static_cast<std::size_t>(largeur) - valeur.size(), '0');
  return EcrireChamp(zone, g, o, n, valeur.data(), valeur.size());
}

}  // namespace zone_facture
