/*
 * Decides whether a beneficiary's coverage at some date is a long illness, and copies that
 * person's registration number and key into an invoice. Both ALD tests first settle a date, one
 * from the shared ZoneFacture and the other from DateReference(), then meet in ald_a, which looks
 * up the coverage code and lets CodeCouverture_EstALD judge it. The registration edit works on the
 * zones its caller hands in.
 */
#include "etat_adr.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "beneficiaires.h"
#include "couverture.h"
#include "specialites.h"
#include "zone_groupes.h"

namespace {

constexpr int32_t kGroupeBeneficiaire = 104;
constexpr int32_t kChampImmatriculation = 9;
constexpr int32_t kChampCle = 10;
constexpr int32_t kGroupeImmatriculation = 1160;
constexpr int32_t kGroupeFacture = 1110;
constexpr int32_t kChampDateFacture = 3;
constexpr int32_t kGroupePraticien = 1120;
constexpr int32_t kChampSpecialite = 6;
// Where the prescription date of the invoice lies, in order of preference.
constexpr struct {
  int32_t groupe, champ;
} kDatesPrescription[] = {{1211, 3}, {1213, 4}, {1214, 4}};

// The view points into the zone itself, so it is valid as long as that memory stays in place. An
// absent field and a present but empty one both come back empty; a caller that must tell them
// apart has to ask KOB_Find_field.
std::string_view champ(int32_t g, int32_t o, int32_t n, const uint8_t* zone, uint64_t utilise) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return {};
  return {reinterpret_cast<const char*>(d), static_cast<std::size_t>(l)};
}

// An AAAAMMJJ date from a field's first eight characters; 0 when they are not all digits.
uint32_t date_champ(std::string_view t) {
  // A longer time stamp is accepted: "20251216093000" gives 20251216. Month and day are not
  // checked against the calendar.
  if (t.size() < 8) return 0;
  uint32_t d = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    if (t[i] < '0' || t[i] > '9') return 0;
    d = d * 10 + static_cast<uint32_t>(t[i] - '0');
  }
  return d;
}

int32_t ald_a(int32_t n, const uint8_t* zone, uint64_t utilise, uint32_t date) {
  if (date == 0) return 0;
  const uint8_t* code = nullptr;
  uint64_t l = 0;
  if (Beneficiaire_CodeCouverture(n, zone, utilise, date, &code, &l) == 0) return 0;
  return CodeCouverture_EstALD(reinterpret_cast<const char*>(code), static_cast<std::size_t>(l));
}

}  // namespace

int32_t CodeCouverture_EstALD(const char* code, std::size_t longueur) {
  // Nine digits at most keep v within 32 bits; a longer text could wrap round to a value from 1 to
  // 3.
  if (code == nullptr || longueur == 0 || longueur > 9) return 0;
  uint32_t v = 0;
  for (std::size_t i = 0; i < longueur; ++i) {
    if (code[i] < '0' || code[i] > '9') return 0;
    v = v * 10 + static_cast<uint32_t>(code[i] - '0');
  }
  return v >= 1 && v <= 3 ? 1 : 0;
}

int32_t Couverture_EstALDALaDate(int32_t n, const uint8_t* zone, uint64_t utilise) {
  const uint8_t* f = ZoneFacture.donnees;
  const uint64_t lf = f != nullptr ? ZoneFacture.utilise : 0;
  uint32_t date = 0;
  int64_t specialite = 0;
  if (KOB_Get_field_int(kGroupePraticien, 1, kChampSpecialite, f, lf, &specialite) != 0 &&
      EstSpecialiteLB(static_cast<int32_t>(specialite)) != 0) {
    // The first place with a usable date wins; an empty or malformed one passes the search on to
    // the next.
    for (const auto& p : kDatesPrescription) {
      date = date_champ(champ(p.groupe, 1, p.champ, f, lf));
      if (date != 0) break;
    }
  }
  if (date == 0) date = date_champ(champ(kGroupeFacture, 1, kChampDateFacture, f, lf));
  return ald_a(n, zone, utilise, date);
}

int32_t Couverture_EstALDALaDateReference(int32_t n, const uint8_t* zone, uint64_t utilise) {
  return ald_a(n, zone, utilise, DateReference());
}

uint64_t Facture_AjouterImmatriculation(int32_t n, const uint8_t* zone, uint64_t utilise,
                                        uint8_t* facture, uint64_t capacite,
                                        uint64_t utilise_facture) {
  const std::string_view numero = champ(kGroupeBeneficiaire, n, kChampImmatriculation, zone, utilise);
  // Refusing a used length beyond the capacity also keeps capacite - u below from wrapping round.
  if (numero.empty() || facture == nullptr || utilise_facture > capacite) return utilise_facture;
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  const bool avec_cle =
      zone != nullptr && KOB_Find_field(kGroupeBeneficiaire, n, kChampCle, zone, utilise, &d, &l) != 0;
  const std::string_view cle = avec_cle ? std::string_view(reinterpret_cast<const char*>(d), l) : "";
  // The edit runs on a copy of the zone: one that does not fit leaves the caller's as it was.
  std::vector<uint8_t> copie(facture, facture + capacite);
  uint64_t u = utilise_facture;
  if (KOB_Struct_exists(kGroupeImmatriculation, 1, copie.data(), u) == 0) {
    const uint64_t g = KOB_Init_struct(kGroupeImmatriculation, 2, copie.data() + u, capacite - u);
    if (g == 0 || KOB_Struct_exists(kGroupeImmatriculation, 1, copie.data(), u + g) == 0)
      return utilise_facture;
    u += g;
  }
  // The result of KOB_Replace_field is added as a signed number, so u can shrink as well as grow.
  // Reading the field back is what detects a value that was not stored.
  auto remplir = [&](int32_t no, std::string_view v) {
    u = static_cast<uint64_t>(static_cast<int64_t>(u) +
                              KOB_Replace_field(kGroupeImmatriculation, 1, no, copie.data(), capacite,
                                                u, v.data(), v.size()));
    return champ(kGroupeImmatriculation, 1, no, copie.data(), u) == v;
  };
  if (!remplir(1, numero)) return utilise_facture;
  if (avec_cle && !remplir(2, cle)) return utilise_facture;
  // Reached once the fields are in place; the caller's bytes past u keep their content.
  std::memcpy(facture, copie.data(), u);
  return u;
}
