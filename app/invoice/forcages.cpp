#include "forcages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "configuration_demarrage.h"
#include "fenetres_texte.h"
#include "zone_facture.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

namespace zf = zone_facture;

namespace {

// The act-coding referential version kept in 1440/3.
constexpr std::size_t kLongueurVersion = 5;

}  // namespace

char Forcage_CombinerLettres(char actuelle, char lettre) {
  const char e = actuelle;
  char c = lettre;
  const auto paire = [&](char x, char y) { return (e == x && c == y) || (e == y && c == x); };
  // Each combined letter, once present, stays; the pairs that make it, in either order.
  struct Combinaison {
    char resultat, x, y;
  };
  static constexpr Combinaison kCombinaisons[] = {
      {'O', 'M', 'D'}, {'P', 'M', 'N'}, {'R', 'M', 'S'}, {'G', 'S', 'D'},
      {'H', 'S', 'N'}, {'I', 'A', 'D'}, {'J', 'A', 'N'}};
  if (e == 'Y') c = 'Y';
  for (const Combinaison& k : kCombinaisons)
    if (e == k.resultat || paire(k.x, k.y)) c = k.resultat;
  // A T, U or W never replaces a letter of the list.
  if (e != '\0' && std::strchr("ADGHIJMNOPRS", e) != nullptr && (c == 'T' || c == 'U' || c == 'W'))
    c = e;
  return c;
}

int32_t Facture_NoterForcage(char lettre) {
  if (lettre == '\0') return 1;
  const uint8_t* actuel = nullptr;
  uint64_t longueur = 0;
  if (!KOB_Find_field(zf::kForcage, 1, zf::champ::kForcageLettre, ZoneFacture.donnees,
                      ZoneFacture.utilise, &actuel, &longueur))
    return 1;
  const char e = longueur != 0 ? static_cast<char>(actuel[0]) : '\0';
  const char c = Forcage_CombinerLettres(e, lettre);
  if (zf::EcrireChamp(ZoneFacture, zf::kForcage, 1, zf::champ::kForcageLettre, &c, 1) != zf::kEcrit)
    return 0;
  char version[kLongueurVersion + 1] = {};
  if (LireVersionsVOD(Fen_Trace(), version, sizeof version) == 1 &&
      zf::EcrireTexte(ZoneFacture, zf::kForcage, 1, zf::champ::kForcageVersion, version) ==
          zf::kPlaceInsuffisante)
    return 0;
  return 1;
}

int32_t Facture_NoterLettreForcage(char lettre) {
  if (lettre == '\0') return 1;
  return zf::EcrireChamp(ZoneFacture, zf::kForcage, 1, zf::champ::kForcageDerniereLettre, &lettre,
                         1) == zf::kPlaceInsuffisante
             ? 0
             : 1;
}

int32_t Acte_NoterForcage(int32_t detail, int32_t occurrence, int32_t regle, char lettre) {
  if (lettre == '\0') return 1;
  ZoneGroupes& z = ZoneFacture;
  const uint64_t position = KOB_Find_struct(detail, occurrence, z.donnees, z.utilise);
  if (z.donnees == nullptr || position >= z.utilise) return 1;
  if (z.utilise > z.capacite) return 0;
  // The act's block: the groups behind its detail group, up to the next act's group 1600 or,
  // behind the last act, the totals 1910 or the end of the zone.
  const uint8_t* groupe = z.donnees + position;
  const uint64_t debut = position + static_cast<uint64_t>(KOB_Next_struct(groupe) - groupe);
  const uint8_t* bloc = z.donnees + debut;
  const uint64_t reste = z.utilise - debut;
  const uint64_t fin = debut + std::min(KOB_Find_struct(zf::kActe, 1, bloc, reste),
                                        KOB_Find_struct(zf::kTotaux, 1, bloc, reste));
  const uint64_t longueur_bloc = fin - debut;
  if (KOB_Find_struct(zf::kForcageRegle, 1, bloc, longueur_bloc) < longueur_bloc) {
    // An act forced already keeps its rule; only the letter '5' is written over its letter.
    if (lettre != '5') return 1;
    ZoneGroupes forcage{z.donnees + debut, z.capacite - debut, z.utilise - debut};
    const int32_t r = zf::EcrireChamp(forcage, zf::kForcageRegle, 1, zf::champ::kForcageRegleLettre,
                                      &lettre, 1);
    z.utilise = debut + forcage.utilise;
    return r == zf::kPlaceInsuffisante ? 0 : 1;
  }
  // In front of the block's 2020, else at the block's end; the whole group fits or nothing is
  // written: head (3 bytes), the rule number and the letter with their lengths.
  const uint64_t avant_2020 = KOB_Find_struct(zf::kComplementActe, 1, bloc, longueur_bloc);
  const uint64_t place = debut + std::min(avant_2020, longueur_bloc);
  char numero[16];
  const int n = std::snprintf(numero, sizeof numero, "%d", static_cast<int>(regle));
  const uint64_t taille = 3 + (1 + static_cast<uint64_t>(n)) + (1 + 1);
  if (z.utilise > z.capacite || z.capacite - z.utilise < taille) return 0;
  const int64_t ajout = KOB_Insert_struct_at(place, z.donnees, z.capacite, z.utilise,
                                             zf::kForcageRegle, zf::kChampsForcageRegle);
  if (ajout <= 0) return 0;
  z.utilise += static_cast<uint64_t>(ajout);
  // The new group starts a zone of its own at `place`.
  ZoneGroupes forcage{z.donnees + place, z.capacite - place, z.utilise - place};
  zf::EcrireTexte(forcage, zf::kForcageRegle, 1, zf::champ::kForcageRegleNumero, numero);
  zf::EcrireChamp(forcage, zf::kForcageRegle, 1, zf::champ::kForcageRegleLettre, &lettre, 1);
  z.utilise = place + forcage.utilise;
  return 1;
}
