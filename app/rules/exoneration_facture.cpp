/*
 * Builds a request for the C-ExoFacture rule from the CCAM acts of an invoice zone, has VOD apply
 * it, and writes the rates, amounts and exoneration codes of the answer back into the same zone.
 * Writes pass through an Edition, which carries the used length as fields grow, and the two entry
 * points return the net change of that length. When no answer is obtained and the ccam_bis setting
 * is on, a local comparison of the summed bases with the cost threshold takes its place. Four
 * calculations come from an installable service table, whose fallbacks report the service as
 * unavailable and return 0.
 */
#include "exoneration_facture.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "chaines.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "configuration_demarrage.h"
#include "consultations_ccam.h"
#include "conversion_decimale.h"
#include "conversions_carte.h"
#include "cp1252.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "rapport_regles.h"
#include "requetes_vod.h"
#include "services_installables.h"
#include "specialite_executant.h"
#include "textes_actes.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using namespace zone_facture;

namespace {

constexpr int32_t kGroupeExoneration = kExoneration;  // 1820: 2 the exoneration code
constexpr int32_t kSpecialiteSansSeuil = 37;
// An act with this indicator is left out of the sum compared with the threshold, and is not raised
// to 100 % either.
constexpr char kIndicateurHorsSomme = '2';

// The fallbacks return 0 without touching their output argument, so callers must initialise it and
// treat 0 as "no result".
int32_t base_repli(int32_t, int32_t, const uint8_t*, uint64_t, int64_t*) {
  Service_NonDisponible("ExonerationFacture.AppliquerRegleCBaseHorsModificateurs");
  return 0;
}
int32_t exo_acte_repli(int32_t, int32_t, char, const uint8_t*, uint64_t, int32_t*) {
  Service_NonDisponible("ExonerationFacture.AppliquerRegleCExoActeFacture");
  return 0;
}
int32_t justification_repli(int32_t, int32_t, const uint8_t*, uint64_t, char*) {
  Service_NonDisponible("ExonerationFacture.CCAMbis_LireJustificationActe");
  return 0;
}
int32_t mtm_repli(int32_t, int32_t) {
  Service_NonDisponible("ExonerationFacture.Acte_AppliquerMTM");
  return 0;
}

using S = ServicesExonerationFacture;
// The fallbacks are matched to the fields of S by position, so their order here must follow the
// declaration order of the structure.
thelvane::runtime::ServicesInstallables famille(
    "ExonerationFacture", S{base_repli, exo_acte_repli, justification_repli, mtm_repli},
    thelvane::runtime::Service{"AppliquerRegleCBaseHorsModificateurs", &S::AppliquerRegleCBaseHorsModificateurs},
    thelvane::runtime::Service{"AppliquerRegleCExoActeFacture", &S::AppliquerRegleCExoActeFacture},
    thelvane::runtime::Service{"CCAMbis_LireJustificationActe", &S::CCAMbis_LireJustificationActe},
    thelvane::runtime::Service{"Acte_AppliquerMTM", &S::Acte_AppliquerMTM});

const S& services() { return famille.en_place(); }

void trace(const std::string& texte) { Fen_AjouterChaine(Fen_Trace(), texte.c_str()); }

// The zone being edited and its used length as it grows.
struct Edition {
  uint8_t* zone;
  uint64_t capacite;
  // Each read and write must use this value, not the length received at entry, since an earlier
  // write may have moved the end of the zone.
  uint64_t utilise;

  std::string champ(int32_t g, int32_t o, int32_t n) const { return Regles_Champ(zone, utilise, g, o, n); }
  void ecrire(int32_t g, int32_t o, int32_t n, const std::string& valeur) {
    // A group, occurrence or field of 0 means the act has no such place, and the write is dropped
    // silently.
    if (g == 0 || o <= 0 || n <= 0) return;
    // KOB_Replace_field gives the change of length. The unsigned addition wraps, so a negative
    // change also shortens utilise correctly.
    utilise += static_cast<uint64_t>(
        KOB_Replace_field(g, o, n, zone, capacite, utilise, valeur.data(), valeur.size()));
  }
  void ecrire_role(const ActeRegles& a, Role r, const std::string& valeur) {
    ecrire(a.groupe, a.occurrence, RoleDetail(a.groupe, r), valeur);
  }
  void ecrire_bloc(const ActeRegles& a, int32_t g, int32_t n, const std::string& valeur) {
    // The occurrence is looked up at each write, with the current length, because the block's
    // group is not numbered like the act itself.
    ecrire(g, a.occurrence_bloc(zone, utilise, g), n, valeur);
  }
  // Acte_AppliquerMTM works on ZoneFacture: when this zone is it, the length it sees is brought
  // up to date around the call, and put back after, for the caller adds the whole change itself.
  void appliquer_mtm(const ActeRegles& a) {
    const bool facture = zone == ZoneFacture.donnees;
    const uint64_t avant = ZoneFacture.utilise;
    if (facture) ZoneFacture.utilise = utilise;
    services().Acte_AppliquerMTM(a.groupe, a.occurrence);
    if (facture) {
      utilise = ZoneFacture.utilise;
      ZoneFacture.utilise = avant;
    }
  }
};

bool qualifie_g_ou_n(const std::string& qualificatif) {
  return !qualificatif.empty() && (qualificatif[0] == 'G' || qualificatif[0] == 'N');
}

// Only a text that is a whole number up to its last character counts: "70" gives 70, while "70 %",
// "12,5" and an empty text give 0.
int64_t nombre(const std::string& texte) {
  if (texte.empty()) return 0;
  char* fin = nullptr;
  const long long n = std::strtoll(texte.c_str(), &fin, 10);
  return fin != nullptr && *fin == '\0' ? n : 0;
}

// Key of the ETM and Taux lookups, cut to 31 characters; the request sends the field uncut.
std::string code_ccam(const ActeRegles& a, const Edition& e) {
  return a.champ_bloc(e.zone, e.utilise, kDetailCCAM, 2).substr(0, 31);
}

// [Taux] keyed by the CCAM code: Actes.par when it exists, else the main profile.
std::string taux_impose(const std::string& code) {
  // The buffer must outlive the Ini_LireCle call, as fichier may point into it. An empty result
  // means that no rate is imposed.
  char actes[2048];
  const char* fichier =
      Chemin_Interface("Actes.par", actes, sizeof actes) != 0 ? actes : Chemin_ProfilPrincipal();
  return Ini_LireCle("Taux", code.c_str(), "", fichier, 64);
}

// The request: 3400, then per CCAM act 3450, 3421, 3431, 3441. False when it does not fit.
bool construire(RequeteVOD& requete, const std::vector<ActeRegles>& actes, const Edition& e) {
  const std::string convention = e.champ(kPraticien, 1, champ::kPraticienConvention);
  const uint32_t caisse = GetPrivateProfileInt("PS", "Caisse", 0, Chemin_ProfilPrincipal());
  // A missing or zero Caisse key is sent as "000"; a positive number is sent as it is, without
  // leading zeros.
  const std::string fonds = caisse > 0 ? std::to_string(caisse) : "000";
  if (!requete.ajouter({3400, {convention, fonds}})) return false;
  for (const ActeRegles& a : actes) {
    const std::string numero = std::to_string(a.numero);
    int64_t hors = 0;
    // A return of 0 means no value was produced, so whatever the service may have left in hors is
    // discarded.
    if (services().AppliquerRegleCBaseHorsModificateurs(a.groupe, a.occurrence, e.zone, e.utilise, &hors) == 0)
      hors = 0;
    const std::string marque_index = e.champ(kActe, a.index, 7);
    int32_t exonere = 0;
    // The return value is not needed: exonere starts at 0, and only a result of exactly 1 is sent
    // as "O" in group 3441.
    services().AppliquerRegleCExoActeFacture(a.groupe, a.occurrence,
                                             !marque_index.empty() && marque_index[0] == '3' ? 'N' : '\0',
                                             e.zone, e.utilise, &exonere);
    const std::string date = a.champ(e.zone, e.utilise, Role::date);
    const std::string code = a.champ_bloc(e.zone, e.utilise, kDetailCCAM, 2);
    const std::string base = a.champ(e.zone, e.utilise, Role::base);
    const std::string hors_texte = std::to_string(hors);
    const std::string avant = a.champ_bloc(e.zone, e.utilise, kComplementActe, 2);
    const std::string taux = a.champ(e.zone, e.utilise, Role::taux);
    const std::string exo = a.champ_bloc(e.zone, e.utilise, kGroupeExoneration, 2);
    // The four groups repeat the act number, which is also what ties each 3431 of the answer to
    // its act. The first group that does not fit abandons the whole request.
    if (!requete.ajouter({3450, {numero, date, code}}) ||
        !requete.ajouter({3421, {numero, base, hors_texte, avant}}) ||
        !requete.ajouter({3431, {numero, taux, exo}}) ||
        !requete.ajouter({3441, {numero, exonere == 1 ? "O" : "N"}}))
      return false;
  }
  return true;
}

// The answer groups 3431 written into the acts they name (by act number), then the act flux's
// overrides.
void appliquer_reponse(const uint8_t* reponse, uint64_t longueur, const std::vector<ActeRegles>& actes,
                       Edition& e) {
  const auto champ = [&](int32_t o, int32_t n) { return Regles_Champ(reponse, longueur, 3431, o, n, 64); };
  // Occurrences are read from 1 up to the first one missing; a null answer changes nothing.
  for (int32_t o = 1; reponse != nullptr && KOB_Struct_exists(3431, o, reponse, longueur) != 0; ++o) {
    const std::string numero = champ(o, 1);
    // Numbers are compared as text, so "1" finds act 1 but "01" does not. An answer group that
    // matches no act is skipped.
    const auto acte = std::find_if(actes.begin(), actes.end(),
                                   [&](const ActeRegles& a) { return std::to_string(a.numero) == numero; });
    if (acte == actes.end()) continue;
    const ActeRegles& a = *acte;
    // Acts qualified G or N ignore the rate and code of the answer, but the overrides further down
    // still apply to them.
    if (!qualifie_g_ou_n(a.champ(e.zone, e.utilise, Role::qualificatif))) {
      const std::string taux = champ(o, 2);
      if (!taux.empty()) {
        e.ecrire_role(a, Role::taux, taux);
        // The AMO amount follows from the new rate and the act's base: rate 70 on base 2500 gives
        // 1750. An empty rate leaves both rate and amount as they were.
        const double montant =
            static_cast<double>(nombre(taux)) * static_cast<double>(nombre(a.champ(e.zone, e.utilise, Role::base))) / 100.0;
        e.ecrire_role(a, Role::montant_amo, std::to_string(ArrondiEntier(montant)));
      }
      const std::string code = champ(o, 3);
      if (!code.empty()) e.ecrire_bloc(a, kGroupeExoneration, 2, code);
    }
    const std::string ccam = code_ccam(a, e);
    // The acts received here may include some without a CCAM code, which have no key for the
    // overrides.
    if (ccam.empty()) continue;
    const std::string etm = FluxActes_Lire("ETM", ccam.c_str(), 64);
    // Written after the answer's code, so the act flux wins when both give one.
    if (!etm.empty()) e.ecrire_bloc(a, kGroupeExoneration, 2, etm);
    std::string impose = taux_impose(ccam);
    if (!impose.empty()) {
      double valeur = 0;
      // A rate text that cannot be converted counts as 0, and that 0 is still written.
      if (ChaineZVersReel(impose.data(), &valeur) != 0) valeur = 0;
      e.ecrire_role(a, Role::taux, std::to_string(ArrondiEntier(valeur)));
      // Must come after the imposed rate is in the zone, since the service is given only the act's
      // group and occurrence and reads the rest itself.
      e.appliquer_mtm(a);
    }
  }
}

// The act-coding indicator of an act: CCAM-25, else the CCAMbis table, else '0'.
char indicateur(const ActeRegles& a, const Edition& e) {
  char c = '0';
  if (CCAM25_Consulter(a.groupe, a.occurrence, e.zone, e.utilise, &c) != 0) return c;
  // Reset because the failed CCAM-25 lookup may have changed c.
  c = '0';
  if (services().CCAMbis_LireJustificationActe(a.groupe, a.occurrence, e.zone, e.utilise, &c) != 0) return c;
  return '0';
}

std::vector<ActeRegles> actes_ccam(const uint8_t* zone, uint64_t utilise) {
  std::vector<ActeRegles> actes;
  for (const ActeRegles& a : Regles_Actes(zone, utilise))
    if (Acte_EstCCAMZone(a.groupe, a.occurrence, zone, utilise) != 0) actes.push_back(a);
  return actes;
}

// Without the framework's answer: the acts over the cost threshold covered at 100 %.
void repli_ccambis(const std::vector<ActeRegles>& actes, Edition& e) {
  // The highest threshold among the acts is compared with the sum of their bases without
  // modifiers. With a threshold of 12000, bases of 8000 and 6000 sum to 14000 and trigger the 100
  // % cover; a sum of exactly 12000 does not.
  int64_t seuil_max = 0, somme = 0;
  std::vector<char> indicateurs;
  for (const ActeRegles& a : actes) {
    // Stored before the speciality test can skip the act, so that indicateurs[i] stays aligned
    // with actes[i] in the second loop.
    indicateurs.push_back(indicateur(a, e));
    // Such an act adds neither threshold nor base, though the second loop does not test the
    // speciality.
    if (SpecialiteExecutant(a.groupe, a.occurrence, e.zone, e.utilise) == kSpecialiteSansSeuil) continue;
    int64_t seuil = 0;
    if (Acte_SeuilTB07(a.groupe, a.occurrence, e.zone, e.utilise, &seuil) != 0) seuil_max = std::max(seuil_max, seuil);
    int64_t base = 0;
    if (indicateurs.back() != kIndicateurHorsSomme &&
        services().AppliquerRegleCBaseHorsModificateurs(a.groupe, a.occurrence, e.zone, e.utilise, &base) != 0)
      somme += base;
  }
  if (!(seuil_max < somme)) return;
  for (std::size_t i = 0; i < actes.size(); ++i) {
    const ActeRegles& a = actes[i];
    if (qualifie_g_ou_n(a.champ(e.zone, e.utilise, Role::qualificatif)) || indicateurs[i] == kIndicateurHorsSomme)
      continue;
    e.ecrire_role(a, Role::taux, "100");
    // At 100 % the AMO amount equals the base, so its text is copied as it stands.
    e.ecrire_role(a, Role::montant_amo, a.champ(e.zone, e.utilise, Role::base));
    e.ecrire_bloc(a, kGroupeExoneration, 2, "C");
  }
}

}  // namespace

ServicesExonerationFacture ExonerationFacture_DefinirServices(const ServicesExonerationFacture& s) {
  return famille.installer(s);
}

// Applies an answer already at hand, without any request. The result is the signed change of the
// used length, which the caller must add to its own count.
int64_t CExoFacture_AppliquerReponse(const uint8_t* reponse, uint64_t longueur, uint8_t* zone,
                                     uint64_t capacite, uint64_t utilise) {
  if (zone == nullptr) return 0;
  Edition e{zone, capacite, utilise};
  appliquer_reponse(reponse, longueur, Regles_Actes(zone, utilise), e);
  return static_cast<int64_t>(e.utilise) - static_cast<int64_t>(utilise);
}

int64_t AppliquerRegleCExoFacture(uint8_t* zone, uint64_t capacite, uint64_t utilise) {
  // Without a VOD handle or with the ccam setting off, nothing is written, and the local fallback
  // does not run either.
  if (zone == nullptr || Handle_VOD() == nullptr || Configuration_Reglages().ccam == 0) return 0;
  trace("\n\nExonération facture :"_w1252.c_str());
  Edition e{zone, capacite, utilise};
  const std::vector<ActeRegles> actes = actes_ccam(zone, utilise);

  // Sized from the number of CCAM acts but capped, so an invoice with very many acts can fail in
  // construire.
  const uint64_t taille = std::min<uint64_t>(
      kTailleCExoFactureTete + kTailleCExoFactureParActe * static_cast<uint64_t>(actes.size()),
      kTailleMaxCExoFacture);
  // Keeps this value when the request is not allocated or does not fit, so both cases reach the
  // fallback test like a failed call.
  uint16_t statut = kStatutVODAbsent;
  {
    // Request and answer live only in this block, so the answer has to be applied before it
    // closes.
    RequeteVOD requete(taille);
    ReponseVOD reponse;
    if (!requete.allouee()) {
      trace("\n\nC-ExoFacture : zone de requête non allouée"_w1252.c_str());
    } else if (!construire(requete, actes, e)) {
      // Never sent partial: the rule fails, traced.
      std::string ligne = "\n\nC-ExoFacture : requête trop longue ("_w1252.c_str();
      ligne += std::to_string(actes.size()) + " actes CCAM, " + std::to_string(taille) + " octets)";
      trace(ligne);
    } else {
      trace("\n\nC-ExoFacture");
      KOB_Trace_zone(Fen_Trace(), requete.donnees(), requete.longueur());
      statut = VOD_Appliquer("C-ExoFacture", requete, reponse);
      char ligne[96];
      std::snprintf(ligne, sizeof ligne, "C-ExoFacture = %X  (taille=%lu)", statut, reponse.longueur);
      trace("\n\n");
      trace(ligne);
      if (reponse.zone != nullptr && reponse.longueur > 0) KOB_Trace_zone(Fen_Trace(), reponse.zone, reponse.longueur);
      // The full list of acts is passed, not just the CCAM ones. The entry length is still right
      // here, as building the request does not modify the zone.
      if (statut == 0) appliquer_reponse(reponse.zone, reponse.longueur, Regles_Actes(zone, utilise), e);
    }
  }
  // A status of 0 rules the fallback out, even if the answer named no act.
  if (statut != 0 && Configuration_Reglages().ccam_bis != 0) repli_ccambis(actes, e);
  return static_cast<int64_t>(e.utilise) - static_cast<int64_t>(utilise);
}
