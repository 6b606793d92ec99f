#include "montants_amc.h"

#include <cstdio>
#include <string>

#include "assistance_zuv.h"
#include "chemins.h"
#include "cloture_facture.h"
#include "codes_lpp.h"
#include "commande.h"
#include "complements_facture.h"
#include "configuration_demarrage.h"
#include "coquille.h"
#include "couverture.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "rapport_regles.h"
#include "regles_amc.h"
#include "ressources.h"
#include "services_pont.h"
#include "tables_dentaires.h"
#include "tarification_complementaire.h"
#include "verification_formules.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
using namespace zone_facture;

namespace {

// Invoice flags (1100/2) that choose the act rule.
constexpr int64_t kTypeAMC3 = 0x2000, kTypeAMC4 = 0x4000, kTypeAMC5 = 0x8000;
constexpr int64_t kSansTypesAMC = 0x10000;
// Command mode: host command that brings its formulas in the act flux; automatic answers.
constexpr uint64_t kModeFormulesFlux = 0x40;
// Built-in option that keeps the act flux's formulas out of the main profile.
constexpr int32_t kOptionSansFormulesFlux = 48;
// The act rule read from a setting, and the formula read from the act flux.
constexpr uint32_t kTailleRegle = 32, kTailleFormule = 1024, kTailleFormuleFlux = 2048;
// Diagnostics of the tariff front: an error from 300000 up; the code that excludes the assistance.
constexpr int64_t kDiagnosticErreur = 300000;
constexpr int64_t kDiagnosticSansAssistance = 505;
// Field of the main window's panels that shows the invoice's formula.
constexpr int32_t kChampPanneauFormule = 66;
constexpr int32_t kBoiteQuestionOuiNon = 0x30, kReponseOui = 2;
constexpr int32_t kDrapeauErreurFormule = 0x08;

const char* kRegleResteACharge = "DR-AO";
const char* kRegleTicketModerateur = "TM";

int64_t nombre(const std::string& texte) {
  if (texte.empty()) return 0;
  int64_t v = 0;
  for (char c : texte) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
    if (v > (int64_t{1} << 53)) return 0;
  }
  return v;
}

std::string facture(int32_t g, int32_t o, int32_t n) {
  return Regles_Champ(ZoneFacture.donnees, ZoneFacture.utilise, g, o, n);
}

std::string champ_acte(int32_t g, int32_t o, Role role) {
  const int32_t n = RoleDetail(g, role);
  return n == 0 ? std::string() : facture(g, o, n);
}

int32_t rang_beneficiaire() {
  static constexpr auto kSection = "Bénéficiaire"_w1252;
  return static_cast<int32_t>(GetPrivateProfileInt(kSection.c_str(), "Rang", 1, Chemin_ProfilPrincipal()));
}

// The beneficiary has C2S outside the basic scheme.
bool c2s_hors_regime_base(int32_t rang, int32_t drapeaux) {
  const uint8_t* d = ZoneDroitsPatient.donnees;
  const uint64_t u = ZoneDroitsPatient.utilise;
  return Beneficiaire_LibelleC2S(rang, d, u, drapeaux, nullptr, 0) != 0 &&
         Beneficiaire_EstC2SGereeRO(rang, d, u) == 0;
}

// The rule by act class: the whole remaining expense for dental treatments, LPP items and
// the classes of Tabcodrs; the patient's share of the base otherwise.
std::string regle_par_classe(int32_t groupe, int32_t occurrence) {
  const std::string code = champ_acte(groupe, occurrence, Role::code);
  if (!code.empty() && (EstCodeTabcodtr(code.c_str(), code.size()) != 0 ||
                        EstCodeTabcodlp(code.c_str(), code.size()) != 0 ||
                        EstCodeTabcodrs(code.c_str(), code.size()) != 0))
    return kRegleResteACharge;
  return kRegleTicketModerateur;
}

// The rule of a formula setting: a fixed code, a rule written whole, or the name of a key of
// [AMC] of the main profile holding the rule. Empty setting: nothing to apply. False when the
// named key is missing.
bool regle_par_formule(int32_t acte, std::string* regle, bool* rien) {
  const std::string cle = "Formule_" + std::to_string(acte);
  const std::string flux = Chemin_FluxActes();
  const std::string s = Ini_LireCle("AMC", cle.c_str(), "", flux.c_str(), kTailleFormule);
  *rien = s.empty();
  if (s.empty()) return true;
  if (s.rfind("010", 0) == 0) return *regle = kRegleResteACharge, true;
  if (s.rfind("052", 0) == 0) return *regle = kRegleTicketModerateur, true;
  const bool trois_chiffres = s.size() >= 3 && s[0] >= '0' && s[0] <= '9' && s[1] >= '0' &&
                              s[1] <= '9' && s[2] >= '0' && s[2] <= '9';
  const auto dollar = s.find('$');
  if (!trois_chiffres || dollar == std::string::npos || dollar < 3) {
    *regle = s.substr(0, kTailleRegle - 1);
    return true;
  }
  *regle = Ini_LireCle("AMC", s.c_str(), "", Chemin_ProfilPrincipal(), kTailleRegle);
  return !regle->empty();
}

// A formula that names a key of [AMC] the main profile does not hold stops the invoice: the user,
// or the host's command, is told which formula of which act, never left without a word.
void signaler_formule_absente(int64_t fenetre, int32_t acte) {
  const std::string cle = "Formule_" + std::to_string(acte);
  const std::string s =
      Ini_LireCle("AMC", cle.c_str(), "", Chemin_FluxActes().c_str(), kTailleFormule);
  const std::string message = "Formule AMC non param\xE9tr\xE9" "e : " + s + " [" + std::to_string(acte) + "]";
  KOB_Err_Message(fenetre, message.c_str(), "Calcul des montants AMC", kDrapeauErreurFormule);
}

std::string euros(uint64_t centimes) {
  char texte[32];
  std::snprintf(texte, sizeof texte, "%llu.%02llu", static_cast<unsigned long long>(centimes / 100),
                static_cast<unsigned long long>(centimes % 100));
  return texte;
}

// The act flux's formulas of a host command brought into the main profile: Formule_0, then
// each act's Formule_<n> or [AMC_<n>] Formule ("Néant" stands for none).
void copier_formules_flux() {
  const std::string flux = Chemin_FluxActes();
  const char* profil = Chemin_ProfilPrincipal();
  const std::string tous = Ini_LireCle("AMC", "Formule_0", "", flux.c_str(), kTailleFormuleFlux);
  if (!tous.empty()) WritePrivateProfileString("AMC", "Formule_0", tous.c_str(), profil);
  const std::string neant = "Néant"_w1252.c_str();
  for (int32_t n = 1; KOB_Struct_exists(kActe, n, ZoneFacture.donnees, ZoneFacture.utilise) != 0; ++n) {
    const std::string cle = "Formule_" + std::to_string(n);
    std::string f = Ini_LireCle("AMC", cle.c_str(), "", flux.c_str(), kTailleFormuleFlux);
    if (f.empty()) {
      const std::string section = "AMC_" + std::to_string(n);
      f = Ini_LireCle(section.c_str(), "Formule", "", flux.c_str(), kTailleFormuleFlux);
    }
    if (!f.empty() && f != neant) WritePrivateProfileString("AMC", cle.c_str(), f.c_str(), profil);
  }
}

// The assistance is offered after an error diagnostic of the front (but the one it cannot help
// with), when [Paramètres] AMC_rattraper allows it, outside automatic answers, and when the user
// says "Oui".
bool assistance_acceptee(int64_t fenetre) {
  const int64_t code = TarificationZUV_DernierDiagnostic();
  if (code < kDiagnosticErreur || code % 1000 == kDiagnosticSansAssistance) return false;
  if (Ini_LireOuiNon(Ini_SectionParametres(), "AMC_rattraper", 1, Chemin_ProfilPrincipal()) == 0)
    return false;
  // Neither the command that kept the error nor the one running waits on a question when it
  // runs on automatic answers.
  if ((ErreurRetenue.mode_kob & kInteractionAutomatique) != 0 ||
      (Pont_ModeKOB() & kInteractionAutomatique) != 0)
    return false;
  const std::string texte = "Voulez-vous appeler l'assistance à la tarification AMC ?"_w1252.c_str();
  return BoiteMessage(fenetre, texte.c_str(), "Erreur de tarification ZUV", kBoiteQuestionOuiNon) ==
         kReponseOui;
}

}  // namespace

int32_t AMC_AppliquerFormules(int64_t fenetre, int32_t groupe, int32_t occurrence, int32_t acte) {
  if (Configuration_Reglages().zuv != 0) return 0;
  const int32_t rang = rang_beneficiaire();
  const int64_t drapeaux = nombre(facture(kDrapeaux, 1, 2));
  const bool c2s = c2s_hors_regime_base(rang, static_cast<int32_t>(drapeaux));

  enum class Choix { classe, formule, fixe };
  Choix choix = Choix::formule;
  std::string regle;
  if ((drapeaux & kSansTypesAMC) != 0 || c2s) {
    choix = c2s ? Choix::classe : Choix::formule;
  } else if ((drapeaux & (kTypeAMC3 | kTypeAMC4 | kTypeAMC5)) != 0) {
    // AMC types 3 to 5: a multiple of the base for a dentist's treatments (the highest type
    // wins), the patient's share otherwise.
    choix = Choix::fixe;
    regle = Facture_AActeDentaire() == 0  ? kRegleTicketModerateur
            : (drapeaux & kTypeAMC5) != 0 ? "3*TR-AO"
            : (drapeaux & kTypeAMC4) != 0 ? "2.25*TR-AO"
                                          : "1.25*TR-AO";
  }
  if (choix == Choix::classe) regle = regle_par_classe(groupe, occurrence);
  if (choix == Choix::formule) {
    bool rien = false;
    if (!regle_par_formule(acte, &regle, &rien)) {
      signaler_formule_absente(fenetre, acte);
      return 1;
    }
    if (rien) return 0;
  }

  const auto dr = static_cast<uint64_t>(nombre(champ_acte(groupe, occurrence, Role::honoraires)));
  const auto tr = static_cast<uint64_t>(nombre(champ_acte(groupe, occurrence, Role::base)));
  const auto ao = static_cast<uint64_t>(nombre(champ_acte(groupe, occurrence, Role::montant_amo)));
  uint64_t montant = 0;
  if (RegleAMC_EvaluerTexte(fenetre, regle.c_str(), dr, tr, ao, &montant) != 0) return 1;
  // Never more than what the AMO leaves of the fee.
  const uint64_t reste = dr > ao ? dr - ao : 0;
  if (montant > reste) montant = reste;

  const std::string flux = Chemin_FluxActes();
  if (acte == 1) WritePrivateProfileString("AMC", "Montant_remboursable", nullptr, flux.c_str());
  Ini_AjouterListe("AMC", "Montant_remboursable", euros(montant).c_str(), flux.c_str());
  return 0;
}

int32_t AMC_CalculerMontants(int64_t fenetre) {
  if ((Pont_ModeKOB() & kModeFormulesFlux) != 0 && Ressource_Existe(kOptionSansFormulesFlux) == 0)
    copier_formules_flux();
  const std::string formule = Ini_LireCle("AMC", "Formule_0", "", Chemin_ProfilPrincipal(), kTailleFormuleFlux);
  if (!formule.empty()) AfficherChampPanneau(Fen_Principale(), kChampPanneauFormule, formule.c_str());

  const ZoneGroupes& ps = ZonePS;
  const ZoneGroupes& patient = ZoneDroitsPatient;
  if (VerifierFormulesZUV(fenetre, ps.donnees, ps.utilise, patient.donnees, patient.utilise,
                          ZoneFacture.donnees, ZoneFacture.utilise) == 0)
    return 1;
  if (TarificationComplementaire(fenetre, ps.donnees, ps.utilise, patient.donnees, patient.utilise) == 1)
    return 0;
  if (!assistance_acceptee(fenetre)) return 1;

  // The error the pricing kept is answered by the assistance: dropped, its command mode back
  // (without a kept error there is no mode saved with it, and the current one stays).
  if (ErreurRetenue.presente != 0) {
    ErreurRetenue.presente = 0;
    Pont_DefinirModeKOB(ErreurRetenue.mode_kob);
  }
  if (AssistanceTarificationComplementaire(fenetre, ps.donnees, ps.utilise, patient.donnees,
                                           patient.utilise, ZoneFacture.donnees,
                                           ZoneFacture.utilise) == 0)
    return 1;
  return TarificationComplementaire(Fen_Principale(), ps.donnees, ps.utilise, patient.donnees,
                                    patient.utilise) == 1
             ? 0
             : 1;
}

void MontantsAMC_Installer() {
  ServicesClotureFacture s = ClotureFacture_DefinirServices(ServicesClotureFacture{});
  s.AMC_AppliquerFormules = AMC_AppliquerFormules;
  s.AMC_CalculerMontants = AMC_CalculerMontants;
  ClotureFacture_DefinirServices(s);
}
