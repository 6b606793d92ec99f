#include "codes_affines.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "zone_facture_format.h"
#include "zone_groupes.h"

namespace {

constexpr int32_t kChampNombreCodes = 10;  // of the act line's group 1610
constexpr int32_t kChampNumero = 1, kChampCode = 2;
// What an act line's group may grow by when a field grows: its coded content length taking
// more bytes.
constexpr uint64_t kCroissanceLongueurCodee = 4;

}  // namespace

int32_t Acte_AjouterCodeAffine(int32_t acte, int32_t numero, int32_t code) {
  using namespace zone_facture;
  if (code < 1) return 1;
  ZoneGroupes& z = ZoneFacture;
  if (z.donnees == nullptr || z.utilise > z.capacite ||
      KOB_Struct_exists(kDetailActe, acte, z.donnees, z.utilise) == 0)
    return 0;
  int64_t nombre = 0;
  KOB_Get_field_int(kDetailActe, acte, kChampNombreCodes, z.donnees, z.utilise, &nombre);
  if (nombre >= kCodesAffinesMax) return 0;

  char texte_numero[16];
  char texte_code[16];
  char texte_nombre[24];
  std::snprintf(texte_numero, sizeof texte_numero, "%d", numero);
  std::snprintf(texte_code, sizeof texte_code, "%08d", code);
  std::snprintf(texte_nombre, sizeof texte_nombre, "%lld", static_cast<long long>(nombre + 1));
  // Room for the whole edit is checked first, so that it is made whole or not at all: the group
  // (head of 3 bytes, two fields of a one-byte length) and the count's growth.
  const uint64_t groupe = 3 + 1 + std::strlen(texte_numero) + 1 + std::strlen(texte_code);
  const uint64_t compte = std::strlen(texte_nombre) + kCroissanceLongueurCodee;
  if (z.capacite - z.utilise < groupe + compte) return 0;

  auto ajouter = [&](int64_t d) { z.utilise = static_cast<uint64_t>(static_cast<int64_t>(z.utilise) + d); };
  const uint64_t fin = KOB_End_of_zone(z.donnees, z.utilise);
  const int64_t insere =
      KOB_Insert_struct_at(fin, z.donnees, z.capacite, z.utilise, kCodeAffine, kChampsCodeAffine);
  if (insere == 0) return 0;  // a malformed zone
  ajouter(insere);
  // The group just appended is edited as the zone's tail, where it is the first group.
  uint8_t* queue = z.donnees + fin;
  int64_t d = KOB_Replace_field(kCodeAffine, 1, kChampNumero, queue, z.capacite - fin,
                                z.utilise - fin, texte_numero, std::strlen(texte_numero));
  ajouter(d);
  d = KOB_Replace_field(kCodeAffine, 1, kChampCode, queue, z.capacite - fin, z.utilise - fin,
                        texte_code, std::strlen(texte_code));
  ajouter(d);
  ajouter(KOB_Replace_field(kDetailActe, acte, kChampNombreCodes, z.donnees, z.capacite, z.utilise,
                            texte_nombre, std::strlen(texte_nombre)));
  return 1;
}
