/*
 * Walks the act lines of an invoice zone and tests their codes against three act classes.
 * Facture_ParcourirActes resolves each group 1600 to its detail group and block and hands the
 * result to a visitor, which can stop the walk. The Facture_Contient functions share one visitor
 * that reads the code by its role, since its field number depends on the detail group, and leaves
 * the class decision to ClasseActes_Contient.
 */
#include "classes_actes_amc.h"

#include "classes_actes.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using namespace bloc_beneficiaire;
namespace zf = zone_facture;

namespace {

constexpr ClasseActes kActpresc{"actpresc", "TDT-TE1-TE2-TLE"};
constexpr ClasseActes kActprete{"actprete", "TE1-TE2"};
constexpr ClasseActes kActpreco{"actpreco", "TLD-TLL-TLS"};

int32_t facture_contient(const ClasseActes& classe, const uint8_t* zone, uint64_t utilise) {
  int32_t trouve = 0;
  Facture_ParcourirActes(zone, utilise, [&](const LigneActe& acte) {
    const Champ code = acte.champ(zf::Role::code);
    if (code.rempli() &&
        ClasseActes_Contient(classe, reinterpret_cast<const char*>(code.donnees), code.longueur) != 0)
      trouve = 1;
    // The first match settles the answer, so the walk stops there.
    return trouve == 0;
  });
  return trouve;
}

}  // namespace

// RoleDetail maps the role to a field number for this kind of detail group; the code is field 4 in
// a 1610 but field 3 in a 1620. A result of 0 or less gives an absent field.
Champ LigneActe::champ(zf::Role role) const {
  const int32_t n = zf::RoleDetail(groupe, role);
  return n > 0 ? detail.champ(n) : Champ{};
}

void Facture_ParcourirActes(const uint8_t* zone, uint64_t utilise,
                            const std::function<bool(const LigneActe&)>& visiter) {
  const Bloc f = Zone(zone, utilise);
  int32_t ligne = 0;
  for (Groupe tete = f.occurrence(zf::kActe, 1);
       tete && tete.champ(zf::champ::kActeNumero).present; tete = f.suivante(tete)) {
    LigneActe acte;
    acte.ligne = ++ligne;
    const auto groupe = LireNombre(tete.champ(zf::champ::kActeDetail));
    const auto occurrence = LireNombre(tete.champ(zf::champ::kActeOccurrence));
    // The limits are checked before the casts to int32_t, so an oversized number leaves the line
    // without a detail group instead of wrapping to another one.
    if (groupe && occurrence && *groupe <= 0xFFFF && *occurrence <= INT32_MAX) {
      acte.groupe = static_cast<int32_t>(*groupe);
      acte.detail = f.occurrence(acte.groupe, static_cast<int32_t>(*occurrence));
    }
    if (acte.detail) {
      // The walk found the detail group inside the zone, so its offset and the rest are bounded.
      const uint64_t debut = static_cast<uint64_t>(acte.detail.debut - zone);
      const uint64_t reste = utilise - debut;
      // The search starts at the detail group, so the offset it returns is directly the block's
      // length: a detail group at 200 with the next group 1600 at 290 gives 90 bytes.
      acte.bloc = {acte.detail.debut, KOB_Find_struct(zf::kActe, 1, acte.detail.debut, reste)};
    }
    // A line whose detail group was not found is still visited, with an empty block; visitors that
    // count acts depend on this.
    if (!visiter(acte)) return;
  }
}

int32_t Acte_EstActpresc(const char* code, uint64_t longueur) {
  return ClasseActes_Contient(kActpresc, code, longueur);
}

int32_t Acte_EstActprete(const char* code, uint64_t longueur) {
  return ClasseActes_Contient(kActprete, code, longueur);
}

int32_t Acte_EstActpreco(const char* code, uint64_t longueur) {
  return ClasseActes_Contient(kActpreco, code, longueur);
}

int32_t Facture_ContientActpresc(const uint8_t* zone, uint64_t utilise) {
  return facture_contient(kActpresc, zone, utilise);
}

int32_t Facture_ContientActprete(const uint8_t* zone, uint64_t utilise) {
  return facture_contient(kActprete, zone, utilise);
}

int32_t Facture_ContientActpreco(const uint8_t* zone, uint64_t utilise) {
  return facture_contient(kActpreco, zone, utilise);
}
