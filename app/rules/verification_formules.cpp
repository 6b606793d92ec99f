/*
 * Builds one request from the practitioner card, patient card and invoice zones and submits it to
 * the tariff front for act after act, changing just the act number. Groups 3750 and 3760 of the
 * answer then decide whether the act's formula stays, is dropped or is refused. State is held in
 * section [AMC] of the main profile, which is both read and edited here, so one act's outcome can
 * change what the next act finds. The request lives until the loop ends, while an answer is
 * released within its own turn.
 */
#include "verification_formules.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "chemins.h"
#include "choix_formule.h"
#include "codes_lpp.h"
#include "configuration_demarrage.h"
#include "conversions_carte.h"
#include "couverture.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "rapport_regles.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
namespace zf = zone_facture;

namespace {

// Headroom over the three zones for what the request adds, such as the padded 107/3 and the
// closing groups. If it is too small, construction fails instead of sending a partial request.
constexpr uint64_t kMargeRequeteVerification = 1024;
constexpr int32_t kActesVerifies = 10;
constexpr int32_t kDiagnostics = 3750, kFormulesProposees = 3760;
constexpr int32_t kCouverture = 3700, kDonneesCarteAMC = 111;
constexpr uint32_t kTailleFormule = 2048;  // 2 047 characters
constexpr int32_t kDrapeauErreur = 0x08;

const char* profil() { return Chemin_ProfilPrincipal(); }

void erreur_allocation(int64_t fenetre) {
  KOB_Err_Message(fenetre, "Erreur allocation Assistance ZUV", "Fonction Korum", kDrapeauErreur);
}

// Every act line's base and AMO reimbursement "0" and AMC amount emptied in the request: the
// front is asked which formulas apply, not what they give.
void neutraliser_montants(ZoneRequeteZUV& requete, const uint8_t* facture, uint64_t longueur) {
  // The walk callbacks are handed no request, so they find it through this shared object. It must
  // be filled before the walks and read back after them.
  RequeteActesZUV& r = ActeZUV_Requete();
  r = RequeteActesZUV{requete.donnees, requete.capacite, requete.utilise, 0};
  KOB_For_each_struct(facture, longueur, ActeZUV_RemettreAZero);
  KOB_For_each_struct(facture, longueur, ActeZUV_ViderMontantAMC);
  // Replacing "2500" by "0" changes the zone's length, so the new length has to be copied back
  // before the shared object is cleared.
  requete.utilise = r.utilise;
  // Leaves no pointer to this request behind, since its zone is released later.
  r = RequeteActesZUV{};
}

// C2S outside the basic scheme for the request's beneficiary (numbered 1 there) without AMC
// treatment 6: the front's universal-coverage module.
bool couverture_c2s(const ZoneRequeteZUV& requete, const uint8_t* facture, uint64_t longueur) {
  int64_t drapeaux = 0;
  // The rights flags come from the invoice, while the beneficiary's data are read from the request
  // already filled.
  KOB_Get_field_int(zf::kDrapeaux, 1, zf::champ::kDrapeauxDroits, facture, longueur, &drapeaux);
  // The null buffer of size 0 asks for no label text: the return value alone matters.
  return Beneficiaire_LibelleC2S(1, requete.donnees, requete.utilise,
                                 static_cast<int32_t>(drapeaux), nullptr, 0) != 0 &&
         Beneficiaire_TraitementAMC6(1, requete.donnees, requete.utilise) == 0 &&
         Beneficiaire_EstC2SGereeRO(1, requete.donnees, requete.utilise) == 0;
}

int32_t compter_actes(const uint8_t* facture, uint64_t longueur) {
  int32_t n = 0;
  for (int32_t g : {zf::kDetailActe, zf::kDetailActe1620, zf::kDetailIndemnites})
    while (KOB_Struct_exists(g, n + 1, facture, longueur) != 0) ++n;
  return n;
}

// Some act line of the invoice has an LPP class act code (Tabcodlp).
bool acte_tabcodlp(const uint8_t* facture, uint64_t longueur) {
  for (int32_t g : {zf::kDetailActe, zf::kDetailActe1620, zf::kDetailIndemnites})
    for (int32_t o = 1; KOB_Struct_exists(g, o, facture, longueur) != 0; ++o) {
      // The field holding the act code depends on the detail group, hence the lookup by role.
      const std::string code =
          Regles_Champ(facture, longueur, g, o, zf::RoleDetail(g, zf::Role::code));
      if (EstCodeTabcodlp(code.data(), code.size()) != 0) return true;
    }
  return false;
}

// Runs before the status is tested, so a failed call leaves its trace too. The status is written
// in hexadecimal.
void tracer_reponse(int32_t i, uint16_t statut, const ZoneRequeteZUV& reponse) {
  char ligne[160];
  std::snprintf(ligne, sizeof ligne,
                "%s (MotifAppel %c, iSelect %i) = %X  (taille=%u)",
                "ZUV_Assistance Vérif."_w1252.c_str(), 'P', i, statut,
                static_cast<unsigned>(reponse.utilise));
  Fen_AjouterChaine(Fen_Trace(), "\n\n");
  Fen_AjouterChaine(Fen_Trace(), ligne);
  if (reponse.utilise != 0) KOB_Trace_zone(Fen_Trace(), reponse.donnees, reponse.utilise);
}

// Field 2 of some group 3760 of the answer is the formula's code (its first three characters).
bool formule_proposee(const std::string& formule, const ZoneRequeteZUV& reponse) {
  // "011$1$1$2500" gives "011". A formula shorter than three characters is compared as it stands.
  const std::string code = formule.substr(0, 3);
  for (int32_t o = 1; KOB_Struct_exists(kFormulesProposees, o, reponse.donnees, reponse.utilise) != 0;
       ++o) {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    // A proposal without field 2 is passed over. The whole field must equal the code, so "0110"
    // would not match "011".
    if (KOB_Find_field(kFormulesProposees, o, 2, reponse.donnees, reponse.utilise, &d, &l) != 0 &&
        std::string(reinterpret_cast<const char*>(d), static_cast<std::size_t>(l)) == code)
      return true;
  }
  return false;
}

void refuser_formule(int64_t fenetre, int32_t acte) {
  const std::string message =
      "Formule AMC spécifiée incorrecte, inutile ou non reconnue parmi les formules autorisées\n"
      "Cette formule est effacée. Utiliser l'Assistance AMC pour analyser la situation et "
      "éventuellement sélectionner une autre formule"_w1252.c_str();
  const std::string titre = "Vérification des formules AMC"_w1252.c_str();
  KOB_Err_Message(fenetre, (message + " [" + std::to_string(acte) + "]").c_str(), titre.c_str(),
                  kDrapeauErreur);
  // A null key deletes the whole section, so Formule_0, the other acts' formulas and the amounts
  // stored there go as well.
  WritePrivateProfileString("AMC", nullptr, nullptr, profil());
}

}  // namespace

bool RequeteZUV_ConstruireVerification(int64_t fenetre, const uint8_t* carte_ps,
                                       uint64_t longueur_ps, const uint8_t* carte_patient,
                                       uint64_t longueur_patient, const uint8_t* facture,
                                       uint64_t longueur_facture, ZoneRequeteZUV& requete) {
  // Starts from an empty request so that a failed allocation leaves the caller nothing to release.
  requete = ZoneRequeteZUV{};
  if (FrontZUV_Allouer(longueur_ps + longueur_patient + longueur_facture + kMargeRequeteVerification,
                       requete) != 0) {
    requete = ZoneRequeteZUV{};
    erreur_allocation(fenetre);
    return false;
  }
  // The treatment indicator is only padded: the front is asked about the card as it is.
  bool complete = RequeteZUV_Remplir(requete, carte_ps, longueur_ps, carte_patient,
                                     longueur_patient, facture, longueur_facture, false);
  if (complete) {
    // Needs the filled request, whose act lines it edits; the coverage test below likewise reads
    // beneficiary 1 from it.
    neutraliser_montants(requete, facture, longueur_facture);
    complete = RequeteZUV_AjouterGroupesFin(fenetre, requete,
                                            couverture_c2s(requete, facture, longueur_facture),
                                            false);
  }
  // A request that did not fit is released here because the caller, on false, returns without
  // releasing it.
  if (!complete) {
    FrontZUV_Liberer(requete);
    erreur_allocation(fenetre);
    return false;
  }
  return true;
}

int32_t VerifierFormulesZUV(int64_t fenetre, const uint8_t* carte_ps, uint64_t longueur_ps,
                            const uint8_t* carte_patient, uint64_t longueur_patient,
                            const uint8_t* facture, uint64_t longueur_facture) {
  const char* parametres = Ini_SectionParametres();
  // These tests come before any allocation, so leaving here needs no cleanup. The check is on by
  // default when the profile has no entry for it.
  if (Ini_LireOuiNon(parametres, "Verif_formules_ZUV", 1, profil()) == 0 ||
      GetPrivateProfileInt("AMC", "Rang", 0, profil()) != 0 || FrontZUV_Charge() == 0 ||
      Configuration_Reglages().zuv == 0)
    return 1;
  ZoneRequeteZUV requete;
  // The failure has already been shown to the user and the zone released.
  if (!RequeteZUV_ConstruireVerification(fenetre, carte_ps, longueur_ps, carte_patient,
                                         longueur_patient, facture, longueur_facture, requete))
    return 0;
  KOB_Trace_zone(Fen_Trace(), requete.donnees, requete.utilise);
  // Nothing to check: an LPP act under universal coverage is priced on its own amounts, and the
  // card's AMC data take the place of any formula.
  const bool sans_verification =
      (Regles_Champ(requete.donnees, requete.utilise, kCouverture, 1, 1) == "1" &&
       acte_tabcodlp(facture, longueur_facture)) ||
      KOB_Struct_exists(kDonneesCarteAMC, 1, requete.donnees, requete.utilise) != 0;
  // With 12 act lines, acts 11 and 12 are not submitted.
  const int32_t actes = std::min(compter_actes(facture, longueur_facture), kActesVerifies);
  const bool ignorer_inutiles =
      Ini_LireOuiNon(parametres, "Ignore_formules_inutiles", 0, profil()) != 0;
  int32_t resultat = 1;
  // The exemption is tested in the loop condition rather than by an early return, so the request
  // is still released below.
  for (int32_t i = 1; !sans_verification && i <= actes; ++i) {
    const std::string cle = "Formule_" + std::to_string(i);
    std::string formule = Ini_LireCle("AMC", cle.c_str(), "", profil(), kTailleFormule);
    // Recorded before the fallback to Formule_0, because just an act's own key may be dropped as
    // useless.
    const bool propre = !formule.empty();
    if (!propre) formule = Ini_LireCle("AMC", "Formule_0", "", profil(), kTailleFormule);
    // Without a formula of either kind, the front is not called for this act.
    if (formule.empty()) continue;
    ZoneRequeteZUV reponse;
    const uint16_t statut = FrontZUV_Assistance('P', static_cast<uint16_t>(i), requete, reponse);
    tracer_reponse(i, statut, reponse);
    if (statut != 0) {
      // The request is set as context first, so that the error reported next can refer to it.
      KOB_Err_Contexte(requete.donnees, requete.utilise);
      KOB_Err_Code(fenetre, statut);
      FrontZUV_Liberer(reponse);
      resultat = 0;
      // A front failure ends the check but leaves the profile's formulas in place; the break still
      // reaches the release of the request.
      break;
    }
    // Useless means diagnostics (3750) with no proposal (3760). Diagnostics alongside proposals go
    // on to the ordinary comparison.
    if (ignorer_inutiles && propre &&
        KOB_Struct_exists(kDiagnostics, 1, reponse.donnees, reponse.utilise) != 0 &&
        KOB_Struct_exists(kFormulesProposees, 1, reponse.donnees, reponse.utilise) == 0) {
      // A formula the front finds useless is dropped; one given for every act stays.
      WritePrivateProfileString("AMC", cle.c_str(), nullptr, profil());
      // Emptied so that the test below does not refuse it, which would erase the whole section and
      // fail the check.
      formule.clear();
    }
    if (!formule.empty() && !formule_proposee(formule, reponse)) {
      refuser_formule(fenetre, i);
      // The loop goes on, but section [AMC] is now gone: later acts find no formula and are
      // skipped, so one run shows a single refusal.
      resultat = 0;
    }
    FrontZUV_Liberer(reponse);
  }
  FrontZUV_Liberer(requete);
  return resultat;
}
