#include "prix_ccam.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "chaines.h"
#include "chemins.h"
#include "configuration_demarrage.h"
#include "convention_caisse.h"
#include "profils.h"
#include "rapport_regles.h"
#include "requetes_vod.h"
#include "saisie_actes.h"
#include "services_installables.h"

namespace {

constexpr const char* kRegleCPu = "C-Pu";
constexpr const char* kPourcentagesTB11 = "TB11-2";
constexpr const char* kMontantsTB11 = "TB11-1";
constexpr const char* kAssociationTB02 = "TB02-1";


// The [PU] value of the code: the main profile's, replaced by the act flux's when it has one.
std::string prix_impose(const std::string& code) {
  return code.empty() ? std::string() : FluxActes_Lire("PU", code.c_str(), 64);
}

// A price in euros as cents, nearest (halves up); 0 when the text does not read as a number.
int64_t centimes(const std::string& euros) {
  const double valeur = std::strtod(euros.c_str(), nullptr);
  return ArrondiEntier(valeur * 100.0);
}

std::string texte_de(int64_t nombre) { return std::to_string(nombre); }

// The price text `prix` that the framework answered, or the empty text.
void copier_prix(const std::optional<std::string>& reponse, char* prix, uint64_t taille) {
  if (prix == nullptr || taille == 0) return;
  const std::string texte = reponse.value_or(std::string());
  const uint64_t n = texte.size() < taille - 1 ? texte.size() : taille - 1;
  std::memcpy(prix, texte.data(), n);
  prix[n] = '\0';
}

// Writes the [PU] cents on exactly (value length - 1) digits with leading zeros. A value whose
// cents need more digits keeps the price found, and so does one whose digits would not fit the
// caller's buffer (the buffer is never written past its size).
void imposer_prix_texte(const std::string& valeur, char* prix, uint64_t taille) {
  if (valeur.empty() || prix == nullptr) return;
  const uint64_t positions = valeur.size() - 1;
  const std::string chiffres = texte_de(centimes(valeur));
  if (chiffres.size() > positions || positions + 1 > taille) return;
  std::memset(prix, '0', positions - chiffres.size());
  std::memcpy(prix + (positions - chiffres.size()), chiffres.data(), chiffres.size());
  prix[positions] = '\0';
}

// The C-Pu request and its answer's price; nothing when the framework did not answer one.
std::optional<std::string> demander_cpu(std::string_view convention, std::string_view caisse,
                                        std::string_view date, std::string_view code,
                                        std::string_view activite, std::string_view phase,
                                        int16_t secteur, int16_t couverture) {
  RequeteVOD requete;
  if (!requete.allouee()) return std::nullopt;
  const std::string s = texte_de(secteur), c = texte_de(couverture);
  if (!requete.ajouter({3400, {convention, caisse}}) ||
      !requete.ajouter({3410, {"1", date, code, activite, phase}}) ||
      !requete.ajouter({3470, {"1", s, c}}))
    return std::nullopt;
  ReponseVOD reponse;
  if (VOD_Appliquer(kRegleCPu, requete, reponse) != 0) return std::nullopt;
  return reponse.champ(3411, 1, 2);
}

// The local CCAMbis table's prices, the framework's fallback (the tariff rules' table, not
// built here): until installed, each names itself in the analysis trace and prices nothing.
int32_t ccambis_prix_repli(const char*, char, char, const char*, char* prix, uint64_t taille) {
  Service_NonDisponible("CCAMbisPrix.Prix");
  if (prix != nullptr && taille > 0) prix[0] = '\0';
  return 0;
}
int64_t ccambis_prix_acte_repli(int32_t, int32_t, uint8_t*, uint64_t, uint64_t) {
  Service_NonDisponible("CCAMbisPrix.PrixActe");
  return 0;
}
thelvane::runtime::ServicesInstallables famille_ccambis(
    "CCAMbisPrix", ServicesCCAMbisPrix{ccambis_prix_repli, ccambis_prix_acte_repli},
    thelvane::runtime::Service{"Prix", &ServicesCCAMbisPrix::Prix},
    thelvane::runtime::Service{"PrixActe", &ServicesCCAMbisPrix::PrixActe});
const ServicesCCAMbisPrix& ccambis() { return famille_ccambis.en_place(); }

// One consultation of a modifier or association table with 3103; its number answer in `groupe`.
std::optional<int64_t> consulter_table(const char* identifiant, const char* date, int32_t groupe_code,
                                       char code, int16_t secteur, int16_t couverture,
                                       int32_t groupe_reponse) {
  const std::string caractere(1, code), s = texte_de(secteur), c = texte_de(couverture);
  ReponseVOD reponse;
  if (VOD_ConsulterGroupes(identifiant, date == nullptr ? "" : date,
                           {{groupe_code, {caractere}}, {3103, {s, c}}}, reponse) != 0)
    return std::nullopt;
  return reponse.nombre(groupe_reponse, 1, 1);
}

// Percentages (and amounts when asked) of each modifier character on *prix.
int32_t appliquer_modificateurs(int16_t secteur, int16_t couverture, const char* date,
                                const char* modificateurs, int64_t* prix, bool montants) {
  if (modificateurs == nullptr || modificateurs[0] == '\0' || prix == nullptr) return 0;
  const int64_t entree = *prix;
  double pourcentages = 0.0;
  int32_t trouve = 0;
  for (const char* m = modificateurs; *m != '\0'; ++m) {
    if (auto k = consulter_table(kPourcentagesTB11, date, 3121, *m, secteur, couverture, 3114)) {
      pourcentages += (static_cast<double>(*k) / 1000.0 - 1.0) * static_cast<double>(entree);
      trouve = 1;
    }
    if (!montants) continue;
    if (auto a = consulter_table(kMontantsTB11, date, 3121, *m, secteur, couverture, 3117)) {
      *prix += *a;
      trouve = 1;
    }
  }
  *prix += ArrondiEntier(pourcentages);
  return trouve;
}

// A field of a zone as text, when present.
std::optional<std::string> champ(int32_t g, int32_t o, int32_t n, const uint8_t* zone,
                                 uint64_t utilise) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (n == 0 || KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(d), l);
}

}  // namespace

int32_t AppliquerRegleCPu(int32_t specialite, const char* convention, const char* caisse,
                          int64_t drapeaux, const char* code, char activite, char phase,
                          const char* date, char* prix, uint64_t taille) {
  const std::string conv = convention == nullptr ? "" : convention;
  const std::string cpt = code == nullptr ? "" : code;
  const std::optional<std::string> reponse =
      demander_cpu(conv, caisse == nullptr ? "" : caisse, date == nullptr ? "" : date, cpt,
                   std::string(1, activite), std::string(1, phase),
                   ChercherTable41(specialite, conv.c_str()), ChercherTable42(drapeaux));
  copier_prix(reponse, prix, taille);
  int32_t trouve = reponse ? 1 : 0;
  if (!trouve && Configuration_Reglages().ccam_bis != 0)
    trouve = ccambis().Prix(cpt.c_str(), activite, phase, date, prix, taille);
  imposer_prix_texte(prix_impose(cpt), prix, taille);
  return trouve;
}

namespace {

// The C-Pu request of an act line: the invoice's convention code, [PS] Caisse as a plain number
// ("000" below 1), the act's date and CCAM detail, the invoice's classes.
std::optional<std::string> demander_cpu_acte(const ActeVOD& acte) {
  const int64_t caisse =
      static_cast<int32_t>(GetPrivateProfileInt("PS", "Caisse", 0, Chemin_ProfilPrincipal()));
  return demander_cpu(champ(1120, 1, 5, acte.zone, acte.utilise).value_or(std::string()),
                      caisse < 1 ? std::string("000") : texte_de(caisse), acte.date(),
                      acte.detail(2).value_or(std::string()),
                      acte.detail(4).value_or(std::string()),
                      acte.detail(5).value_or(std::string()),
                      ChercherTable41Facture(acte.zone, acte.utilise),
                      ChercherTable42Facture(acte.zone, acte.utilise));
}

}  // namespace

int32_t AppliquerRegleCPuActe(int32_t groupe, int32_t occurrence, const uint8_t* zone,
                              uint64_t utilise, char* prix, uint64_t taille) {
  if (zone == nullptr) return 0;
  const ActeVOD acte{groupe, occurrence, zone, utilise};
  const std::optional<std::string> reponse = demander_cpu_acte(acte);
  copier_prix(reponse, prix, taille);
  imposer_prix_texte(prix_impose(acte.detail(2).value_or(std::string())), prix, taille);
  return reponse ? 1 : 0;
}

int64_t AppliquerRegleCPuActe(int32_t groupe, int32_t occurrence, uint8_t* zone,
                              uint64_t capacite, uint64_t utilise, int32_t* trouve) {
  if (trouve != nullptr) *trouve = 0;
  const int32_t champ_prix = DetailActe_Champ(groupe, RoleActe::role11);
  if (zone == nullptr || champ_prix == 0) return 0;
  const ActeVOD acte{groupe, occurrence, zone, utilise};
  const std::string code = acte.detail(2).value_or(std::string());
  const std::optional<std::string> reponse = demander_cpu_acte(acte);

  const std::string prix = reponse.value_or("0");
  int64_t croissance = KOB_Replace_field(groupe, occurrence, champ_prix, zone, capacite, utilise,
                                         prix.data(), prix.size());
  bool prix_trouve = reponse.has_value();
  if (!reponse && Configuration_Reglages().ccam_bis != 0) {
    croissance += ccambis().PrixActe(groupe, occurrence, zone, capacite, utilise + croissance);
  }
  if (!reponse && Configuration_Reglages().ccam_bis != 0 && trouve != nullptr) {
    // The table's line for the act, asked again by its values for a caller that needs to know:
    // the writer above answers only the growth of the zone, not whether the act had a line.
    const ActeVOD ecrit{groupe, occurrence, zone, utilise + croissance};
    const std::string activite = ecrit.detail(4).value_or(std::string());
    const std::string phase = ecrit.detail(5).value_or(std::string());
    char lu[32] = {};
    prix_trouve = ccambis().Prix(code.c_str(), activite.empty() ? '\0' : activite[0],
                                 phase.empty() ? '\0' : phase[0], ecrit.date().c_str(), lu,
                                 sizeof lu) != 0;
  }
  const std::string impose = prix_impose(code);
  if (!impose.empty()) prix_trouve = true;
  if (trouve != nullptr) *trouve = prix_trouve ? 1 : 0;
  if (!impose.empty()) {
    const std::string cents = texte_de(centimes(impose));
    croissance += KOB_Replace_field(groupe, occurrence, champ_prix, zone, capacite,
                                    utilise + croissance, cents.data(), cents.size());
  }
  return croissance;
}

int32_t TB11_AppliquerModificateurs(int16_t classe_secteur, int16_t classe_couverture,
                                    const char* date, const char* modificateurs, int64_t* prix) {
  return appliquer_modificateurs(classe_secteur, classe_couverture, date, modificateurs, prix, true);
}

int32_t TB11_AppliquerPourcentages(int16_t classe_secteur, int16_t classe_couverture,
                                   const char* date, const char* modificateurs, int64_t* prix) {
  return appliquer_modificateurs(classe_secteur, classe_couverture, date, modificateurs, prix,
                                 false);
}

int32_t TB02_AppliquerAssociation(int16_t classe_secteur, int16_t classe_couverture,
                                  const char* date, int32_t association, int64_t* prix) {
  if (prix == nullptr || association < 0 || association > 9) return 0;
  const auto k = consulter_table(kAssociationTB02, date, 3122, static_cast<char>('0' + association),
                                 classe_secteur, classe_couverture, 3114);
  if (!k) return 0;
  *prix += ArrondiEntier((static_cast<double>(*k) / 1000.0 - 1.0) * static_cast<double>(*prix));
  return 1;
}

ServicesCCAMbisPrix CCAMbisPrix_DefinirServices(const ServicesCCAMbisPrix& s) {
  return famille_ccambis.installer(s);
}
