#include "assistance_zuv.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "choix_formule.h"
#include "commande.h"
#include "configuration_demarrage.h"
#include "conversions_carte.h"
#include "coquille.h"
#include "cp1252.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "chemins.h"
#include "rapport_regles.h"
#include "ressources.h"
#include "services_pont.h"
#include "tarification_complementaire.h"
#include "verification_formules.h"
#include "zone_facture_format.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauxErreur = 8, kDrapeauxAvertissement = 2, kDrapeauxRemarque = 4;
constexpr const char* kTitreKorum = "Fonction Korum";
// The card's own AMC data in the request: the front takes them over any formula.
constexpr int32_t kDonneesRUF = 111;
constexpr int32_t kFormulesProposees = 3760;
// Built-in option: dialogs without an owner window.
constexpr int32_t kOptionSansParent = 9;
// Panels of the main window: the message line and the error line.
constexpr int32_t kChampMessage = 2, kChampErreur = 3;

// The act choice dialog: integer field 0 (ids from 700), check boxes 0 and 1 (ids from 600).
constexpr int32_t kIdEntiers = 700, kIdCases = 600;
constexpr int32_t kCaseTous = 0, kCaseUnParUn = 1;

// Texts of the assistance.
constexpr auto kNumeroActe = "Numéro de l'acte choisi :"_w1252;
constexpr auto kDonneesCarte =
    "Les données AMC de la carte (zone RUF) sont prises en compte à la place de toute formule proposée"_w1252;
constexpr auto kAssistanceNonAppropriee = "Assistance AMC non appropriée"_w1252;
constexpr auto kSansZUV = "Assistance tarification complémentaire impossible en l'absence des ZUV"_w1252;
constexpr auto kZUVDesactivees = "Assistance tarification complémentaire impossible avec des ZUV désactivées"_w1252;
constexpr auto kPreparerActes = "Il faut préparer des actes"_w1252;
constexpr auto kDefinitionActes = "Erreur de définition des actes"_w1252;
constexpr auto kAssistanceRealisee = "Assistance réalisée"_w1252;

// What the act choice ended with: the dialog's model is cleared when it ends.
struct ChoixActes {
  int32_t numero = 0;
  bool tous = true;
  bool un_par_un = false;
};
ChoixActes& choix_actes() {
  static ChoixActes c;
  return c;
}

int32_t garder_choix_actes(int64_t, int32_t, char**, int32_t, int32_t b_declare, int32_t* cases,
                           int32_t n_cases, int32_t i_declare, int32_t* entiers, int32_t n_entiers,
                           int32_t, double*, int32_t, int32_t, int64_t*, int32_t) {
  ChoixActes& c = choix_actes();
  if (i_declare != 0 && entiers != nullptr && n_entiers > 0) c.numero = entiers[0];
  if (b_declare != 0 && cases != nullptr && n_cases > kCaseUnParUn) {
    c.tous = cases[kCaseTous] != 0;
    c.un_par_un = cases[kCaseUnParUn] != 0;
  }
  return 1;
}

// The act choice: false when cancelled. Unattended (automatic answers), its preset values stand
// and no dialog waits.
bool choisir_actes(int64_t fenetre) {
  choix_actes() = ChoixActes{};
  Dlg_Effacer();
  Dlg_Taille(140, 84);
  Dlg_Textes(1);
  Dlg_Texte(0, kNumeroActe.c_str());
  Dlg_TextePosition(0, 10, 8, 84, 8);
  Dlg_Entiers(1, kIdEntiers);
  Dlg_Entier(0, 0, 1);  // not negative
  Dlg_EntierPosition(0, 96, 6, 20, 12, 1);
  Dlg_Cases(2, kIdCases);
  Dlg_Case(kCaseTous, 1);
  Dlg_CasePosition(kCaseTous, " Retenir globalement tous les actes", 10, 24, 124, 15, 2);
  Dlg_Case(kCaseUnParUn, 0);
  Dlg_CasePosition(kCaseUnParUn, " Examiner les actes un par un", 10, 44, 124, 15, 3);
  Dlg_SurChangement(ChoixActesZUV_SurChangement);
  Dlg_SurValidation(garder_choix_actes);
  if ((Pont_ModeKOB() & kInteractionAutomatique) != 0) return Dlg_Conclure(fenetre) != 0;
  const int64_t parent = Ressource_Existe(kOptionSansParent) != 0 ? 0 : fenetre;
  return Dlg_Executer("Assistance ZUV - choix des actes", parent) != 0;
}

int32_t nombre_actes(const uint8_t* facture, uint64_t longueur) {
  ActeZUV_Requete().actes = 0;
  KOB_For_each_struct(facture, longueur, ActeZUV_Compter);
  return ActeZUV_Requete().actes;
}

std::string champ(const ZoneRequeteZUV& z, int32_t g, int32_t o, int32_t n) {
  return Regles_Champ(z.donnees, z.utilise, g, o, n);
}

void tracer(const char* texte) { Fen_AjouterChaine(Fen_Trace(), texte); }

// A message of the assistance: a box, or on automatic answers a warning of Erreurs.par, so
// that no box waits for a user who is not there.
void montrer(int64_t fenetre, const char* texte, const char* titre, int32_t drapeaux) {
  if ((Pont_ModeKOB() & kInteractionAutomatique) != 0)
    CapturerSignalement(fenetre, texte, titre, drapeaux, 0);
  else
    BoiteMessage(fenetre, texte, titre, drapeaux);
}

// The front's diagnostics of one answer, numbered by their rank in it: remarks kept below
// NivDiagZUV 2, warnings below 3, errors always; shown with the icon of the worst met.
void montrer_diagnostics(int64_t fenetre, const ZoneRequeteZUV& reponse) {
  const int32_t niveau = static_cast<int32_t>(
      GetPrivateProfileInt(Ini_SectionParametres(), "NivDiagZUV", 0, Chemin_ProfilPrincipal()));
  std::string message;
  int32_t gravite = 0;
  int32_t i = 0;
  for (const DiagnosticZUV& d : DiagnosticsZUV_Lire(reponse.donnees, reponse.utilise)) {
    ++i;
    gravite = std::max(gravite, d.gravite);
    if ((d.gravite == 1 && niveau >= 2) || (d.gravite == 2 && niveau >= 3)) continue;
    if (!message.empty()) message += "\n";
    message += DiagnosticZUV_Ligne(i, d);
  }
  if (message.empty()) return;
  const int32_t drapeaux = gravite >= 3   ? kDrapeauxErreur
                           : gravite == 2 ? kDrapeauxAvertissement
                                          : kDrapeauxRemarque;
  static constexpr auto kTitre = "Diagnostic Services de Tarification Spécifiques (assistance)"_w1252;
  montrer(fenetre, message.c_str(), kTitre.c_str(), drapeaux);
}

// The formula choice on one answer: act by act when every act was asked at once but the front
// proposes per act on an invoice of several acts.
int32_t choisir_formule(int64_t fenetre, int32_t selection, int32_t actes,
                        const ZoneRequeteZUV& requete, const ZoneRequeteZUV& reponse) {
  const std::string acte_propose = champ(reponse, kFormulesProposees, 1, 1);
  const bool par_acte = !acte_propose.empty() &&
                        acte_propose.find_first_not_of("0123456789") == std::string::npos &&
                        acte_propose.find_first_not_of('0') != std::string::npos;
  if (selection != 0 || actes <= 1 || !par_acte)
    return ChoisirFormuleAMC(fenetre, selection, actes, requete.donnees, requete.utilise,
                             reponse.donnees, reponse.utilise);
  int32_t resultat = 1;
  for (int32_t k = 1; k <= actes; ++k)
    if (ChoisirFormuleAMC(fenetre, k, actes, requete.donnees, requete.utilise, reponse.donnees,
                          reponse.utilise) != 1)
      resultat = 0;
  return resultat;
}

// Runs the passes over an allocated, built request; the request stays the caller's to release.
int32_t assister(int64_t fenetre, ZoneRequeteZUV& requete, const uint8_t* facture,
                 uint64_t longueur_facture) {
  if (KOB_Struct_exists(kDonneesRUF, 1, requete.donnees, requete.utilise) != 0) {
    montrer(fenetre, kDonneesCarte.c_str(), kAssistanceNonAppropriee.c_str(), kDrapeauxAvertissement);
    return 0;
  }
  const int32_t actes = nombre_actes(facture, longueur_facture);
  if (!choisir_actes(fenetre)) return 0;
  const ChoixActes c = choix_actes();
  int32_t selection = std::min(c.numero, actes);
  int32_t passes = 1;
  if (c.tous) selection = 0;
  if (c.un_par_un) {
    selection = 1;
    passes = actes;
  }
  // A pricing that failed left its first diagnostic in the invoice: the front is told why.
  const char motif = champ(requete, zone_facture::kDrapeaux, 1, 6).empty() ? 'P' : 'E';
  KOB_Trace_zone(Fen_Trace(), requete.donnees, requete.utilise);

  int32_t resultat = 0;
  for (int32_t passe = 0; passe < passes; ++passe, ++selection) {
    ZoneRequeteZUV reponse;
    const uint16_t statut =
        FrontZUV_Assistance(motif, static_cast<uint16_t>(selection), requete, reponse);
    char ligne[128];
    std::snprintf(ligne, sizeof ligne, "ZUV_Assistance (MotifAppel %c, iSelect %i) = %X  (taille=%u)",
                  motif, selection, statut, static_cast<unsigned>(reponse.utilise));
    tracer("\n\n");
    tracer(ligne);
    if (reponse.utilise != 0) KOB_Trace_zone(Fen_Trace(), reponse.donnees, reponse.utilise);
    if (statut != 0) {
      KOB_Err_Contexte(requete.donnees, requete.utilise);
      KOB_Err_Code(fenetre, statut);
      FrontZUV_Liberer(reponse);
      return 0;
    }
    montrer_diagnostics(fenetre, reponse);
    resultat = choisir_formule(fenetre, selection, actes, requete, reponse);
    // Every answer goes back to the front once used, not only the last one.
    FrontZUV_Liberer(reponse);
  }
  return resultat;
}

}  // namespace

int32_t AssistanceTarificationComplementaire(int64_t fenetre, const uint8_t* ps, uint64_t longueur_ps,
                                             const uint8_t* patient, uint64_t longueur_patient,
                                             const uint8_t* facture, uint64_t longueur_facture) {
  if (FrontZUV_Charge() == 0) {
    KOB_Err_Message(fenetre, kSansZUV.c_str(), kTitreKorum, kDrapeauxErreur);
    return 0;
  }
  if (Configuration_Reglages().zuv == 0) {
    KOB_Err_Message(fenetre, kZUVDesactivees.c_str(), kTitreKorum, kDrapeauxErreur);
    return 0;
  }
  ZoneRequeteZUV requete;
  if (!RequeteZUV_ConstruireVerification(fenetre, ps, longueur_ps, patient, longueur_patient,
                                         facture, longueur_facture, requete))
    return 0;
  const int32_t resultat = assister(fenetre, requete, facture, longueur_facture);
  // The request goes back on every path, after the report that names its groups.
  FrontZUV_Liberer(requete);
  return resultat;
}

namespace {

// Command 60: the assistance on the current cards and invoice, once acts were prepared.
void commande_assistance(int64_t fenetre, CodeCommande) {
  if (ZoneFacture.capacite == 0) {
    AfficherChampPanneau(fenetre, kChampErreur, kPreparerActes.c_str());
    KOB_Err_Message(fenetre, kDefinitionActes.c_str(), kTitreKorum, kDrapeauxErreur);
    return;
  }
  AfficherChampPanneau(fenetre, kChampMessage, "Assistance en cours...");
  AssistanceTarificationComplementaire(fenetre, ZonePS.donnees, ZonePS.utilise,
                                       ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise,
                                       ZoneFacture.donnees, ZoneFacture.utilise);
  // The formulas chosen ([AMC] Formule_0, Formule_<n>) are on disk when the command ends, typed
  // by the user as well as asked by a host: a host program or another workstation reads them
  // from the profile file, and a process that stops now keeps them.
  Ini_EcrireModifications();
  AfficherChampPanneau(fenetre, kChampMessage, kAssistanceRealisee.c_str());
}

}  // namespace

void AssistanceZUV_Installer() { Commande_DefinirGestionnaire(60, commande_assistance); }
