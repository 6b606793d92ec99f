/*
 * Answers rights questions about the current beneficiary, and corrects an APIAS invoice so that it
 * is paid up to its agreement amount. The correction works in whole cents: it sums the fees and
 * AMO shares of the acts given by pec::Actes, appends one "DAT" line for the difference and then
 * has the fees of the earlier lines adjusted. The acts must therefore be in place before
 * CalculerAPIAS runs. RegimesPEC_Installer puts the scheme test and the calculations into the
 * closing's service table, while KOB_Droits_CMUAME works on the zone its caller passes.
 */
#include "droits_cmu_apias.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "chaines.h"
#include "chemins.h"
#include "cloture_facture.h"
#include "coquille.h"
#include "couverture.h"
#include "parametres_facture.h"
#include "profils.h"
#include "rapport_regles.h"
#include "soins_gratuits.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

namespace zf = zone_facture;

namespace {

// This organism also begins with 08, so EstNatureAPIAS has to exclude it by its full number.
constexpr char kOrganismeSMG[] = "088350300";
constexpr std::size_t kLongueurDate = 12;

bool groupe(int32_t g) {
  return KOB_Struct_exists(g, 1, ZoneFacture.donnees, ZoneFacture.utilise) != 0;
}

// Régime, caisse and centre of the AMO organism, joined.
std::string organisme() {
  std::string t;
  for (int32_t n = 1; n <= 3; ++n)
    t += Regles_Champ(ZoneFacture.donnees, ZoneFacture.utilise, zf::kCaisse, 1, n);
  return t;
}

int32_t rang_beneficiaire() {
  const std::string r =
      Ini_LireCle("B\351n\351ficiaire", "Rang", "1", Chemin_ProfilPrincipal(), 16);
  char* fin = nullptr;
  // A text without a leading number falls back to 1, recognised by fin not having moved. A "0" or
  // a negative number passes through unchanged.
  const long v = std::strtol(r.c_str(), &fin, 10);
  return fin == r.c_str() ? 1 : static_cast<int32_t>(v);
}

}  // namespace

int32_t KOB_Droits_CMUAME(uint16_t type, uint32_t date, const uint8_t* zone, uint64_t longueur) {
  const int32_t rang = rang_beneficiaire();
  pec::Tracer("\nKOB_Droits_CMUAME : type = " + std::to_string(type) +
              ", date = " + std::to_string(date));
  if (zone == nullptr || longueur == 0) return 0;
  // The rights must hold at the date before the type is looked at, so expired rights answer 0
  // whatever was asked.
  if (Beneficiaire_DroitsAMC(rang, zone, longueur, date) == 0) return 0;
  switch (type) {
    case kDroitCMU:
      return Beneficiaire_LibelleC2S(rang, zone, longueur, 0, nullptr, 0) != 0 ? 1 : 0;
    case kDroitSCMU:
      return Beneficiaire_EstC2SGereeRO(rang, zone, longueur) != 0 ? 1 : 0;
    default:
      break;
  }
  if (type < kDroitAMEB || type > kDroitAME) return 0;
  // The two AME kinds come back as 1 and 2; kDroitAME accepts either.
  const int32_t ame = Beneficiaire_EstAME(rang, zone, longueur, nullptr, 0);
  if (type == kDroitAMEB) return ame == 1 ? 1 : 0;
  if (type == kDroitAMEC) return ame == 2 ? 1 : 0;
  return ame == 1 || ame == 2 ? 1 : 0;
}

int32_t EstNatureAPIAS() {
  if (groupe(zf::kNatureMaladie) || groupe(zf::kNatureMaternite) ||
      groupe(zf::kNatureSoinsGratuits))
    return 0;
  const std::string o = organisme();
  return o != kOrganismeSMG && o.compare(0, 2, "08") == 0 ? 1 : 0;
}

int32_t APIAS_SaisirMontantPEC(int64_t fenetre, double* montant, const char* fichier_actes) {
  return pec::Saisir(fenetre, montant, fichier_actes, false);
}

int32_t CalculerAPIAS(int64_t fenetre) {
  pec::Tracer("\n\nCalculs APIAS :\n");
  const std::string flux = Chemin_FluxActes();
  double montant = 0;
  const int32_t saisie = APIAS_SaisirMontantPEC(fenetre, &montant, flux.c_str());
  if (saisie < 0 || Regles_Arret()) return 0;
  if (saisie == 0) {
    BoiteMessage(fenetre,
                 "Pas de montant de PEC APIAS : la facture est calcul\351e sans correction",
                 "Attention", kRegleIconeAvertissement);
    return Regles_Arret() ? 0 : 1;
  }

  // Rounding after the multiplication absorbs the binary error of an amount such as 45.30, giving
  // 4530 cents.
  const int64_t p = ArrondiEntier(montant * 100);
  int64_t r = p, f_total = 0;
  std::string date;
  char domicile = '\0';
  for (const pec::ActePEC& a : pec::Actes()) {
    int64_t f = 0, amo = 0;
    // An act lacking either amount counts in neither sum. For the others, the AMO share deducted
    // is capped at the act's own fees.
    if (!a.montant(zf::Role::honoraires, &f) || !a.montant(zf::Role::montant_amo, &amo)) continue;
    date = a.texte(zf::Role::date).substr(0, kLongueurDate);
    const std::string d = a.texte(zf::Role::domicile);
    domicile = d.empty() ? '\0' : d[0];
    pec::Tracer("MRO : " + std::to_string(amo) + "\n");
    r -= std::min(f, amo);
    f_total += f;
  }
  if (r < 0) {
    Regle_Erreur(fenetre, "Montant de PEC APIAS inf\351rieur au montant remboursable AMO",
                 "D\351finition des actes interrompue");
    return 0;
  }
  // This comes to min(p, f_total) less the AMO shares. With p 10000, fees 9000 and AMO 7000, r is
  // 3000 and u is 3000 - 1000 = 2000; with fees 12000, u stays 3000. Below one cent the invoice
  // goes on without a correction line.
  const int64_t u = r - std::max<int64_t>(0, p - f_total);
  if (u < 1) return 1;

  const int64_t m = std::min(f_total, p);
  // Counted before the correction is added, so AjusterHonoraires below is given the earlier lines
  // without the new one. The line number follows this count, whereas the occurrence follows the
  // number of kDetailActe groups.
  const int32_t lignes = pec::NombreLignesActes();
  int32_t occurrence = 0;
  while (KOB_Struct_exists(zf::kDetailActe, occurrence + 1, ZoneFacture.donnees,
                           ZoneFacture.utilise) != 0)
    ++occurrence;
  pec::LigneCorrection l;
  l.numero = lignes + 1;
  l.occurrence = occurrence + 1;
  l.code = "DAT";
  l.date = date;
  l.domicile = domicile;
  l.montant = u;
  if (!pec::AjouterLigne(l)) return pec::ZonePleine(fenetre, "correction APIAS non ajout\351e");
  pec::Tracer("Correction honoraires APIAS :\n");
  pec::Tracer("PEC APIAS : " + std::to_string(m) + "\n");
  pec::Tracer("Total honoraires : " + std::to_string(f_total) + "\n");
  if (lignes > 0 && !pec::AjusterHonoraires(lignes, std::max<int64_t>(0, f_total - p)))
    return pec::ZonePleine(fenetre, "honoraires APIAS non \351crits");
  return 1;
}

void RegimesPEC_Installer() {
  // The table is taken out, completed and put back, so entries set by other modules survive.
  ServicesClotureFacture s = ClotureFacture_DefinirServices(ServicesClotureFacture{});
  s.EstNatureAPIAS = EstNatureAPIAS;
  // Closing runs on the worker thread without a window of its own: messages have no owner.
  s.CalculerSMG = [] { return CalculerSMG(0); };
  s.CalculerAPIAS = [] { return CalculerAPIAS(0); };
  ClotureFacture_DefinirServices(s);
}
