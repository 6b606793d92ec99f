/*
 * Answers whether an act code belongs to a billing class or is a dental act, and appends or
 * removes the tooth groups of the global invoice zone. The class questions end in a fixed list
 * with its table; the dental tests on act lines first read the practitioner's speciality from
 * ZoneFacture, then look the line's code up in TablDent. Appends and deletions work directly on
 * ZoneFacture, whose used length has to follow every change. Act entry, closing and the CCAM
 * control reach these functions through service structures, so TablesDentaires_Installer has to
 * run before they need them.
 */
#include "tables_dentaires.h"

#include <cstring>
#include <string>
#include <string_view>

#include "classes_actes.h"
#include "cloture_facture.h"
#include "controle_ccam.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "plafonds_dentaires.h"
#include "regles_ccam_requetes.h"
#include "saisie_actes.h"
#include "tables_tab.h"
#include "zone_facture.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
namespace zf = zone_facture;

namespace {

constexpr ClasseActes kTablsej{"Tablsej", "EXH-FJA-FJC-FJL-FJR-FRL-GHS-GHT-PJ-PJC"};
constexpr ClasseActes kTablgh{"Tablgh", "GHS-GHT"};
constexpr ClasseActes kTabcodtr{"Tabcodtr", "FDA-FDC-FDR-FDO-FPC-FPO"};

constexpr int32_t kColonneTablDent = 2;
constexpr int32_t kChampDent = 2;
// The error icon of a report.
constexpr int32_t kDrapeauErreur = 8;

// The dental specialities of the dental act tests.
bool specialite_dentaire(int64_t s) {
  return s == 18 || s == 19 || s == 36 || s == 44 || s == 45 || s == 53 || s == 54;
}

bool praticien_dentaire() {
  // The outcome of the read is not tested: 0 is no dental speciality, so a field that yields
  // nothing answers false.
  int64_t s = 0;
  KOB_Get_field_int(zf::kPraticien, 1, zf::champ::kPraticienSpecialite, ZoneFacture.donnees,
                    ZoneFacture.utilise, &s);
  return specialite_dentaire(s);
}

// Act line n of 1610 in the invoice zone has a TablDent code.
bool acte_tabldent(int32_t n) {
  const uint8_t* v = nullptr;
  uint64_t l = 0;
  const int32_t champ = zf::RoleDetail(zf::kDetailActe, zf::Role::code);
  if (KOB_Find_field(zf::kDetailActe, n, champ, ZoneFacture.donnees, ZoneFacture.utilise, &v,
                     &l) == 0)
    return false;
  // The zone gives a pointer and a length without a terminator, while the table lookup wants
  // zero-terminated text.
  const std::string code(reinterpret_cast<const char*>(v), l);
  return TablDent_ActeDentaire(code.c_str()) != 0;
}

bool nombre_entier(std::string_view t) {
  // Nine digits at most keep the value within 999999999, which fits a 32-bit long, so the later
  // std::stol cannot overflow.
  return !t.empty() && t.size() <= 9 && t.find_first_not_of("0123456789") == std::string_view::npos;
}

// The highest tooth number of every occurrence of group g (field 2), from `m`; a field that
// cannot be read ends the scan of that group.
int64_t dent_maximale(int32_t g, int64_t m) {
  // The running maximum comes in as `m` and goes out again, so calls can be chained over several
  // groups; a group with no occurrence returns `m` unchanged.
  for (int32_t o = 1;; ++o) {
    int64_t dent = 0;
    if (KOB_Get_field_int(g, o, kChampDent, ZoneFacture.donnees, ZoneFacture.utilise, &dent) == 0)
      return m;
    if (dent > m) m = dent;
  }
}

void supprimer_tous(int32_t g) {
  ZoneGroupes& z = ZoneFacture;
  for (;;) {
    // Occurrence 1 is deleted each time because the following ones move up. The result is the
    // signed change of length, added to the used length; 0 means none is left.
    const int64_t d = KOB_Delete_struct(g, 1, z.donnees, z.utilise);
    if (d == 0) return;
    z.utilise = static_cast<uint64_t>(static_cast<int64_t>(z.utilise) + d);
  }
}

}  // namespace

int32_t Facture_AjouterGroupeChamps(int32_t id, const std::vector<std::string>& champs) {
  ZoneGroupes& z = ZoneFacture;
  // The used length before the append is both the start of the new group and the value to go back
  // to on failure.
  const uint64_t avant = z.utilise;
  int32_t r = zf::AjouterGroupe(z, id, static_cast<int32_t>(champs.size()));
  if (r != zf::kEcrit) return r;
  // The group is filled as the zone's tail, where it is the first group.
  ZoneGroupes queue{z.donnees + avant, z.capacite - avant, z.utilise - avant};
  for (std::size_t i = 0; i < champs.size() && r == zf::kEcrit; ++i)
    if (!champs[i].empty())
      r = zf::EcrireTexte(queue, id, 1, static_cast<int32_t>(i) + 1, champs[i].c_str());
  // `queue` counts its own used length, so the growth from the field writes must be carried back:
  // a start of 500 and a tail of 12 give 512.
  z.utilise = avant + queue.utilise;
  // Shortening the used length is enough to undo a half-filled group, since bytes past it are not
  // part of the zone.
  if (r != zf::kEcrit) z.utilise = avant;
  return r;
}

int32_t ClasseActes_ContientSansBlancs(const ClasseActes& classe, const char* code,
                                       uint64_t longueur) {
  // Tested before the trimming loop, which reads the last byte. "PJ  " with length 4 is looked up
  // with length 2.
  if (code == nullptr) return 0;
  while (longueur > 0 && code[longueur - 1] == ' ') --longueur;
  return ClasseActes_Contient(classe, code, longueur);
}

int32_t EstCodeTablsej(const char* code, uint64_t longueur) {
  return ClasseActes_ContientSansBlancs(kTablsej, code, longueur);
}

int32_t EstCodeTablgh(const char* code, uint64_t longueur) {
  return ClasseActes_Contient(kTablgh, code, longueur);
}

int32_t EstCodeTabcodtr(const char* code, uint64_t longueur) {
  return ClasseActes_Contient(kTabcodtr, code, longueur);
}

int32_t TablDent_ActeDentaire(const char* code) {
  if (code == nullptr || code[0] == '\0') return 0;
  // Room for one character and a zero: the first character of the column alone decides.
  char colonne[2] = {};
  if (Table_Lire(code, std::strlen(code), kColonneTablDent, "TablDent", colonne,
                 sizeof colonne) != 1)
    return 0;
  return colonne[0] == '1' ? 1 : 0;
}

int32_t Facture_AActeDentaire() {
  if (!praticien_dentaire()) return 0;
  // Occurrences are numbered from 1 without a gap, so the first missing one ends the search.
  for (int32_t n = 1; KOB_Struct_exists(zf::kDetailActe, n, ZoneFacture.donnees,
                                        ZoneFacture.utilise) != 0;
       ++n)
    if (acte_tabldent(n)) return 1;
  return 0;
}

// && binds tighter than ?:, so both tests must hold for a 1, and the act line is not read when the
// speciality fails.
int32_t Acte_EstDentaire(int32_t n) { return praticien_dentaire() && acte_tabldent(n) ? 1 : 0; }

int32_t Acte_AjouterNumerosDent(int64_t fenetre, int32_t acte, const char* dents) {
  const std::string texte = dents == nullptr ? std::string() : std::string(dents);
  if (texte.find_first_of("+,-") != std::string::npos ||
      (!texte.empty() && !nombre_entier(texte))) {
    const std::string message = "Erreur de saisie Numéro de dent"_w1252.c_str();
    const std::string titre = "Champ de donnée Actes invalide"_w1252.c_str();
    KOB_Err_Message(fenetre, message.c_str(), titre.c_str(), kDrapeauErreur);
    return 0;
  }
  // Going through a number drops leading zeros: "011" is stored as "11". The "0" of an empty text
  // is what Facture_SupprimerDentsVides later counts as no tooth.
  const std::string dent = texte.empty() ? "0" : std::to_string(std::stol(texte));
  const int32_t r = Facture_AjouterGroupeChamps(zf::kDents, {std::to_string(acte), dent});
  if (r != zf::kEcrit) {
    const std::string message = "Zone facture pleine : le numéro de dent n'est pas ajouté"_w1252.c_str();
    const std::string titre = "Champ de donnée Actes invalide"_w1252.c_str();
    KOB_Err_Message(fenetre, message.c_str(), titre.c_str(), kDrapeauErreur);
    return 0;
  }
  return 1;
}

void Facture_SupprimerDentsVides() {
  // Starting from -1 tells "no tooth group" (-1) from "only zeros" (0). Teeth 0 and 14 give 14,
  // and everything stays.
  const int64_t m = dent_maximale(zf::kDentsCCAM, dent_maximale(zf::kDents, -1));
  if (m != 0) return;
  supprimer_tous(zf::kDents);
  supprimer_tous(zf::kDentsCCAM);
}

void TablesDentaires_Installer() {
  // Each DefinirServices call installs what it is given and hands back what was there. Taking the
  // current set, changing one member and putting it back keeps the services others have installed;
  // in between, the module holds an empty set.
  ServicesSaisieActes saisie = SaisieActes_DefinirServices(ServicesSaisieActes{});
  // Act entry passes one more argument than is needed here; the lambda drops it and keeps the act
  // number.
  saisie.Acte_AjouterNumerosDent = [](int64_t fenetre, int32_t, int32_t acte, const char* dents) {
    return Acte_AjouterNumerosDent(fenetre, acte, dents);
  };
  SaisieActes_DefinirServices(saisie);
  ServicesClotureFacture cloture = ClotureFacture_DefinirServices(ServicesClotureFacture{});
  cloture.Facture_EffacerGroupesDentsNuls = Facture_SupprimerDentsVides;
  ClotureFacture_DefinirServices(cloture);
  ServicesControleCCAM controle = ControleCCAM_DefinirServices(ServicesControleCCAM{});
  controle.Facture_AActeDentaire = Facture_AActeDentaire;
  controle.TablDent_ActeDentaire = TablDent_ActeDentaire;
  ControleCCAM_DefinirServices(controle);
  // The ceiling check's base including modifiers is the "C-Base" rule's, as the CCAM control's.
  ServicesPlafondsDentaires plafonds = PlafondsDentaires_DefinirServices(ServicesPlafondsDentaires{});
  plafonds.BaseRemboursementCCAM = AppliquerRegleCBaseModificateurs;
  PlafondsDentaires_DefinirServices(plafonds);
}
