// The invoice commands' services, their shared helpers, act entry (IDM_ACTES), the DRE re-reads
// and the invoice management by letter (IDM_FSE).
#include "commandes_facture.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "chargement_frameworks.h"
#include "chemins.h"
#include "commandes_facture_interne.h"
#include "conversions_carte.h"
#include "coquille.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "etat_cartes.h"
#include "fenetres_texte.h"
#include "messages_postes.h"
#include "profils.h"
#include "ressources.h"
#include "retour.h"
#include "services_installables.h"
#include "simulation.h"
#include "tables_tab.h"
#include "verrous.h"
#include "zones_facture.h"

using namespace thelvane::cp1252;

int32_t DecalageSaisieActes = 0;

namespace {

// ---------------------------------------------------------------------------------------------
// Fallbacks: the owners of these services are not built; each call is named in the analysis
// trace and answers a failure, so that nothing passes for done.

constexpr int32_t kEchec = 1;
constexpr uint16_t kStatutIndisponible = 0xFFFF;

int32_t definir_repli(int64_t, int32_t, const char*, const ZoneGroupes&, const ZoneGroupes&,
                      const ZoneGroupes&) {
  Service_NonDisponible("CommandesFacture.Facture_Definir");
  return kEchec;
}
int32_t saisir_repli(int64_t, const char*, const ZoneGroupes&, const ZoneGroupes&) {
  Service_NonDisponible("CommandesFacture.Facture_SaisirActes");
  return kEchec;
}
int32_t preparer_repli(int32_t, int64_t, char*, char*, char*, char*, uint8_t**, uint64_t*) {
  Service_NonDisponible("CommandesFacture.Facture_PreparerFormatage");
  return kEchec;
}
int32_t ecrire_fse_repli(int64_t, const uint8_t*, uint64_t, const uint8_t*, uint64_t) {
  Service_NonDisponible("CommandesFacture.EcrireFSE");
  return 0;
}
int32_t bloc_carte_repli(int64_t, const uint8_t*, uint64_t, const uint8_t*, uint64_t) {
  Service_NonDisponible("CommandesFacture.FichierDonnees_EcrireBlocCarte");
  return 0;
}
int32_t bloc_kob_repli(int64_t, const uint8_t*, uint64_t) {
  Service_NonDisponible("CommandesFacture.FichierDonnees_EcrireBlocKOB");
  return 0;
}
int32_t restaurer_repli(int64_t, int64_t, const uint8_t*, uint64_t) {
  Service_NonDisponible("CommandesFacture.FichierDonnees_Restaurer");
  return 0;
}
int32_t en_attente_repli(int32_t, int64_t, char*, char*, char*, char*, uint8_t**, uint64_t*) {
  Service_NonDisponible("CommandesFacture.Securisation_TrouverFactureEnAttente");
  return kEchec;
}
int32_t signee_repli(int64_t, int64_t, int64_t, const uint8_t*, uint64_t) {
  Service_NonDisponible("CommandesFacture.Securisation_EcrireFactureSignee");
  return 0;
}
int32_t desynchro_repli(char* identifiant, std::size_t taille) {
  Service_NonDisponible("CommandesFacture.Securisation_FactureDesynchroSuivante");
  if (taille != 0) identifiant[0] = '\0';
  return 0;
}
int32_t annulation_repli(int32_t, int64_t) {
  Service_NonDisponible("CommandesFacture.DRE_RelireAnnulation");
  return kEchec;
}
int32_t rectification_repli(int32_t, int64_t) {
  Service_NonDisponible("CommandesFacture.DRE_RelireRectification");
  return kEchec;
}
uint64_t periodes_amc_repli(uint8_t*, uint64_t utilise, uint64_t, const uint8_t*, uint64_t) {
  Service_NonDisponible("CommandesFacture.Beneficiaire_RecopierPeriodesAMC");
  return utilise;
}
int32_t ald_repli(int64_t, uint8_t*, uint64_t) {
  Service_NonDisponible("CommandesFacture.Couverture_ControlerALD");
  return kEchec;
}
int32_t maternite_repli(int64_t, uint8_t*, uint64_t) {
  Service_NonDisponible("CommandesFacture.Couverture_ControlerMaternite");
  return kEchec;
}
int32_t cmuc_repli(int64_t, uint8_t*, uint64_t) {
  Service_NonDisponible("CommandesFacture.Couverture_ControlerCMUC");
  return kEchec;
}
int32_t obsolete_repli(int64_t, uint8_t*, uint64_t) {
  Service_NonDisponible("CommandesFacture.Couverture_ControlerObsolete");
  return kEchec;
}
int32_t droits_adri_repli(int64_t, const uint8_t*, uint64_t, uint8_t*, uint64_t) {
  Service_NonDisponible("CommandesFacture.Couverture_ControlerDroitsADRi");
  return kEchec;
}
void choisir_repli(int64_t, int64_t, const char*, char* chemin, std::size_t taille) {
  Service_NonDisponible("CommandesFacture.FactureType_Choisir");
  if (taille != 0) chemin[0] = '\0';
}
void accident_repli(int64_t) { Service_NonDisponible("CommandesFacture.Assurance_QuestionAccident"); }

// Until the hand edits of the rights install their test, the same rule (below): it has no
// other behaviour.
int32_t groupe113_repli(const uint8_t* zone, uint64_t longueur) {
  return Carte_PossedeGroupe113(zone, longueur);
}

// Field 1 of group 1110, right-aligned on 9 digits filled with zeros (its last 9 characters
// when longer).
int32_t lire_numero(const uint8_t* zone, uint64_t longueur, char* numero) {
  constexpr std::size_t kChiffres = 9;
  std::memset(numero, '0', kChiffres);
  numero[kChiffres] = '\0';
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(1110, 1, 1, zone, longueur, &d, &l) == 0 || l == 0) {
    numero[0] = '\0';
    return 0;
  }
  const std::size_t n = l < kChiffres ? static_cast<std::size_t>(l) : kChiffres;
  std::memcpy(numero + kChiffres - n, d + (l - n), n);
  return 1;
}

int32_t date_lecture_repli(int32_t, char* ps, char* lecteur, char* date, int32_t) {
  Service_NonDisponible("CommandesFacture.DefinirDateLecture");
  ps[0] = lecteur[0] = date[0] = '\0';
  return kEchec;
}
void date_reference_repli(char* date) {
  Service_NonDisponible("CommandesFacture.DateReference");
  date[0] = '\0';
}
void effacer_date_repli() { Service_NonDisponible("CommandesFacture.EffacerDateLecture"); }
int32_t adr_repli() {
  Service_NonDisponible("CommandesFacture.ADR_Present");
  return 0;
}
int32_t lpp_repli(int64_t, const uint8_t*, uint64_t) {
  Service_NonDisponible("CommandesFacture.LPP_ControlerFacture");
  return kEchec;
}
int32_t evaluer_repli(int64_t, const uint8_t*, uint64_t, int32_t* relecture) {
  Service_NonDisponible("CommandesFacture.Facture_EvaluerDateReference");
  *relecture = 0;
  return kEchec;
}

// Until the tariff rules install the filter, the same rule (below): it has no other behaviour.
int32_t filtrer_relecture_repli(int64_t fenetre, int32_t* relecture) {
  return Relecture_FiltrerSelonMode(fenetre, relecture);
}

int32_t charger_actes_repli(const char*) {
  Service_NonDisponible("CommandesFacture.Actes_ChargerFichier");
  return 0;
}
int32_t modele_repli(int64_t, char*) {
  Service_NonDisponible("CommandesFacture.Facture_EnregistrerModele");
  return kEchec;
}
int32_t compteur_repli(char* numero, const char*) {
  Service_NonDisponible("CommandesFacture.Compteur_FSE_Lire");
  numero[0] = '\0';
  return 0;
}
int32_t valider_repli(int64_t, const char*) {
  Service_NonDisponible("CommandesFacture.Facture_Valider");
  return 0;
}
int32_t invalider_repli(int64_t, const char*) {
  Service_NonDisponible("CommandesFacture.Facture_Invalider");
  return 0;
}
int32_t charger_statut_repli(int64_t, const char*) {
  Service_NonDisponible("CommandesFacture.Facture_ChargerStatut");
  return 0;
}
int32_t lire_statut_repli(int64_t, const char*, char* texte, std::size_t taille) {
  Service_NonDisponible("CommandesFacture.Facture_LireStatut");
  if (taille != 0) texte[0] = '\0';
  return 0;
}
int32_t adri_repli(int64_t, int32_t) {
  Service_NonDisponible("CommandesFacture.ADRi_Requete");
  return kEchec;
}
uint16_t ecarte_repli(int64_t, const uint8_t*, uint64_t) {
  Service_NonDisponible("CommandesFacture.ECarte_SignatureDistante");
  return kStatutIndisponible;
}
int32_t ouvrir_flux_repli(const char*) {
  Service_NonDisponible("CommandesFacture.Facture_OuvrirFluxActes");
  return 0;
}

constexpr ServicesCommandesFacture kReplis{
    definir_repli,        saisir_repli,       preparer_repli,      ecrire_fse_repli,
    bloc_carte_repli,     bloc_kob_repli,     restaurer_repli,     en_attente_repli,
    signee_repli,         desynchro_repli,    annulation_repli,    rectification_repli,
    ald_repli,            maternite_repli,    cmuc_repli,          obsolete_repli,
    droits_adri_repli,    periodes_amc_repli, choisir_repli,       accident_repli,
    groupe113_repli,
    lire_numero,          date_lecture_repli, date_reference_repli, effacer_date_repli,
    adr_repli,            lpp_repli,          evaluer_repli,       filtrer_relecture_repli,
    charger_actes_repli,  modele_repli,       compteur_repli,      valider_repli,
    invalider_repli,      charger_statut_repli, lire_statut_repli, adri_repli,
    ecarte_repli, ouvrir_flux_repli};

using thelvane::runtime::Service;
using S = ServicesCommandesFacture;

auto& famille() {
  static thelvane::runtime::ServicesInstallables f{
      "CommandesFacture",
      kReplis,
      Service{"Facture_Definir", &S::Facture_Definir},
      Service{"Facture_SaisirActes", &S::Facture_SaisirActes},
      Service{"Facture_PreparerFormatage", &S::Facture_PreparerFormatage},
      Service{"EcrireFSE", &S::EcrireFSE},
      Service{"FichierDonnees_EcrireBlocCarte", &S::FichierDonnees_EcrireBlocCarte},
      Service{"FichierDonnees_EcrireBlocKOB", &S::FichierDonnees_EcrireBlocKOB},
      Service{"FichierDonnees_Restaurer", &S::FichierDonnees_Restaurer},
      Service{"Securisation_TrouverFactureEnAttente", &S::Securisation_TrouverFactureEnAttente},
      Service{"Securisation_EcrireFactureSignee", &S::Securisation_EcrireFactureSignee},
      Service{"Securisation_FactureDesynchroSuivante", &S::Securisation_FactureDesynchroSuivante},
      Service{"DRE_RelireAnnulation", &S::DRE_RelireAnnulation},
      Service{"DRE_RelireRectification", &S::DRE_RelireRectification},
      Service{"Couverture_ControlerALD", &S::Couverture_ControlerALD},
      Service{"Couverture_ControlerMaternite", &S::Couverture_ControlerMaternite},
      Service{"Couverture_ControlerCMUC", &S::Couverture_ControlerCMUC},
      Service{"Couverture_ControlerObsolete", &S::Couverture_ControlerObsolete},
      Service{"Couverture_ControlerDroitsADRi", &S::Couverture_ControlerDroitsADRi},
      Service{"Beneficiaire_RecopierPeriodesAMC", &S::Beneficiaire_RecopierPeriodesAMC},
      Service{"FactureType_Choisir", &S::FactureType_Choisir},
      Service{"Assurance_QuestionAccident", &S::Assurance_QuestionAccident},
      Service{"Carte_PossedeGroupe113", &S::Carte_PossedeGroupe113},
      Service{"Facture_LireNumero", &S::Facture_LireNumero},
      Service{"DefinirDateLecture", &S::DefinirDateLecture},
      Service{"DateReference", &S::DateReference},
      Service{"EffacerDateLecture", &S::EffacerDateLecture},
      Service{"ADR_Present", &S::ADR_Present},
      Service{"LPP_ControlerFacture", &S::LPP_ControlerFacture},
      Service{"Facture_EvaluerDateReference", &S::Facture_EvaluerDateReference},
      Service{"Relecture_FiltrerSelonMode", &S::Relecture_FiltrerSelonMode},
      Service{"Actes_ChargerFichier", &S::Actes_ChargerFichier},
      Service{"Facture_EnregistrerModele", &S::Facture_EnregistrerModele},
      Service{"Compteur_FSE_Lire", &S::Compteur_FSE_Lire},
      Service{"Facture_Valider", &S::Facture_Valider},
      Service{"Facture_Invalider", &S::Facture_Invalider},
      Service{"Facture_ChargerStatut", &S::Facture_ChargerStatut},
      Service{"Facture_LireStatut", &S::Facture_LireStatut},
      Service{"ADRi_Requete", &S::ADRi_Requete},
      Service{"ECarte_SignatureDistante", &S::ECarte_SignatureDistante},
      Service{"Facture_OuvrirFluxActes", &S::Facture_OuvrirFluxActes}};
  return f;
}
[[maybe_unused]] const bool inscrite = (famille(), true);

using namespace commandes_facture;

constexpr const char* kDeuxCartes = "Il faut lire les deux cartes";

std::string parametre() { return std::string(szParam_KOB, strnlen(szParam_KOB, kTailleParamKOB)); }

// Edition option 48: complete mode is dropped and the letters 'H' of the parameter's leading
// word become 'V' (from the second character when it starts with 'H' and names an acts file;
// up to the first '/' or 32 characters).
void appliquer_option48() {
  Mode_KOB &= ~kBitComplet;
  std::size_t i = (szParam_KOB[0] == 'H' && std::strstr(szParam_KOB, "/ACTES_") != nullptr) ? 1 : 0;
  for (std::size_t n = 0; szParam_KOB[i] != '\0' && szParam_KOB[i] != '/' && n < 32; ++i, ++n)
    if (szParam_KOB[i] == 'H') szParam_KOB[i] = 'V';
}

// A card really read is needed by the secured and desynchronised modes (and for the CPS by
// the degraded modes 'G' and 'M'); a simulation, or two cards read, pass.
bool cartes_reelles(int64_t fenetre) {
  if (simulation() || (CartePSReelle != 0 && CartePatientReelle != 0)) return true;
  const char lettre = LettreModeFonctionnement();
  const char* manque = nullptr;
  if (CartePSReelle == 0 && lettre != '\0' && std::strchr("GMS", lettre) != nullptr)
    manque = "Carte CPS réelle non lue"_w1252.c_str();
  else if (CartePatientReelle == 0 && lettre != '\0' && std::strchr("SD", lettre) != nullptr)
    manque = "Carte Orbile réelle non lue"_w1252.c_str();
  if (manque == nullptr) return true;
  rapporter(fenetre, kDeuxCartes, manque, "Saisie des actes");
  return false;
}

// The card's serial number in the opposition list "Oppositions.par" of the patient-card folder
// (working directory "OB"), where the list is kept.
bool carte_en_opposition() {
  char serie[64] = {};
  GetPrivateProfileString("Médico_administratif"_w1252.c_str(), "Numéro_série"_w1252.c_str(), "",
                          serie, sizeof serie, Chemin_ProfilPrincipal());
  if (serie[0] == '\0') return false;
  char dossier[1024] = {};
  Chemin_RepertoireTravail("OB", dossier, sizeof dossier);
  Table_DefinirFichier(dossier);
  char colonne[256] = {};
  const int trouve = Table_Lire(serie, std::strlen(serie), 0, "Oppositions.par", colonne, sizeof colonne);
  Table_DefinirFichier(nullptr);
  return trouve != 0;
}

// "/ACTES_<name>" names the acts file "Actes_<name>.par"; the name runs to the next '/' or the
// end, and the parameter is cut at the marker.
void charger_fichier_actes() {
  char* marque = std::strstr(szParam_KOB, "/ACTES_");
  if (marque == nullptr) return;
  std::string nom(marque + std::strlen("/ACTES_"));
  nom = "Actes_" + nom.substr(0, nom.find('/'));
  services().Actes_ChargerFichier(nom.c_str());
  CarteDepuisFichier = 1;
  *marque = '\0';
}

int32_t nombre_actes() {
  int32_t n = 0;
  if (ZoneFacture.donnees != nullptr)
    while (KOB_Struct_exists(kGroupeActe, n + 1, ZoneFacture.donnees, ZoneFacture.utilise) != 0) ++n;
  return n;
}

// Act entry continued from Actes.par keeps its offset in [Dialogues] Decalage: written with the
// number of acts already in the invoice the first time, taken (negated) afterwards. True when an
// offset was taken from the file.
bool reprendre_saisie(int32_t* decalage) {
  char actes[1024] = {};
  Chemin_FichierInterface("Actes.par", actes, sizeof actes);
  char valeur[32] = {};
  GetPrivateProfileString("Dialogues", "Decalage", "", valeur, sizeof valeur, actes);
  if (valeur[0] == '\0') {
    WritePrivateProfileString("Dialogues", "Decalage", std::to_string(nombre_actes()).c_str(), actes);
    return false;
  }
  *decalage = -static_cast<int32_t>(std::strtol(valeur, nullptr, 10));
  return true;
}

// The act source of a run of act entry: in flux mode the interface folder's Actes.par, else its
// OBActes.par; the main profile otherwise or when neither exists.
std::string flux_actes() {
  if ((Mode_KOB & kBitSaisie) != 0) {
    for (const char* nom : {"Actes.par", "OBActes.par"})
      if (Chemin_InterfaceExiste(nom)) return Chemin_FichierInterfaceTexte(nom);
  }
  return Chemin_ProfilPrincipal();
}

bool definir_facture(int64_t fenetre, const char* profil) {
  // The invoice is numbered under the lock of the invoice folder: when another workstation
  // still holds it at the end of the bounded wait, the invoice is refused rather than numbered
  // unlocked (two workstations would take the same number).
  if (!simulation() && !poser_verrou()) {
    rapporter(fenetre, "Verrou des factures non posé"_w1252.c_str(),
              "Le répertoire des factures est utilisé par un autre poste : la facture n'est pas "
              "créée, recommencez dans un instant"_w1252.c_str(),
              "Définition des actes impossible"_w1252.c_str());
    lumiere(fenetre, kPanneauFacture, 2);
    return false;
  }
  if (Handle_ZUV() != nullptr) {
    Terminer_ZUV();
    Charger_ZUV();
  }
  if (services().Facture_Definir(fenetre, Simulation_Cas().fse, profil, ZonePS, ZoneCartePatient,
                                 ZoneDroitsPatient) == 0)
    return true;
  // Reported as well as shown: a host program that asked for the act entry gets the failure
  // as its answer.
  rapporter(fenetre, "Erreur dans la création des actes"_w1252.c_str(),
            "Erreur dans la création des actes"_w1252.c_str(), "Saisie des actes");
  TerminerFacture();
  lumiere(fenetre, kPanneauFacture, 2);
  return false;
}

// IDM_ACTES.
void actes(int64_t fenetre, CodeCommande) {
  const char* profil = Chemin_ProfilPrincipal();
  if ((Mode_KOB & kBitSaisie) != 0 && std::strstr(szParam_KOB, "/Z") != nullptr) {
    SupprimerDernierActe();
    Mode_KOB &= ~kBitSaisie;
    KOB_Retour(fenetre, '~', "", profil);
    return;
  }
  if (!present(ZonePS)) {
    lumiere(fenetre, kPanneauPS, 2);
    rapporter(fenetre, kDeuxCartes, "Carte CPS non lue", "Saisie des actes");
    return;
  }
  if (!present(ZoneCartePatient) || !present(ZoneDroitsPatient)) {
    // A patient defined but never read leaves the light off 1.
    const bool lue = EtatPanneauActif(fenetre, kPanneauPatient) != 0;
    lumiere(fenetre, kPanneauPatient, 2);
    rapporter(fenetre, kDeuxCartes,
              lue ? "Carte Orbile non lue" : "Carte Orbile réelle non lue"_w1252.c_str(),
              "Saisie des actes");
    return;
  }
  if (Ressource_Existe(48) != 0) appliquer_option48();
  if (!cartes_reelles(fenetre)) return;
  const char lettre = LettreModeFonctionnement();
  if ((lettre == 'S' || lettre == 'D') && carte_en_opposition()) {
    lumiere(fenetre, kPanneauPatient, 2);
    rapporter(fenetre, "Carte Orbile non acceptée"_w1252.c_str(),
              "Carte Orbile en opposition : elle ne peut être utilisée en facturation"_w1252.c_str(),
              "Saisie des actes");
    return;
  }
  if (services().ADR_Present() != 0 &&
      services().Carte_PossedeGroupe113(ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise) != 0) {
    lumiere(fenetre, kPanneauPatient, 2);
    rapporter(fenetre, "Donnée patient incorrecte"_w1252.c_str(),
              "Les droits issus de ADRi ont été forcés : ils ne peuvent être utilisés en "
              "facturation.\nRelire la carte Orbile ou redéfinir le patient pour retrouver le "
              "support original."_w1252.c_str(),
              "Saisie des actes");
    return;
  }
  message(fenetre, "Créez les actes puis la FSE"_w1252.c_str());
  bool continuee = false, reprise = false;
  int32_t decalage = 0;
  if ((Mode_KOB & kBitSaisie) != 0) {
    charger_fichier_actes();
    continuee = std::strstr(szParam_KOB, "/C") != nullptr;
    if (continuee)
      reprise = reprendre_saisie(&decalage);
    else
      PreparerFacture();
  }
  if (ZoneFacture.capacite == 0 && !definir_facture(fenetre, profil)) return;
  // The act source is attached for this run of act entry; the host's flux keeps the number of
  // acts the invoice held before it, unless act entry continues from Actes.par, whose offset was
  // kept (or written) above.
  const std::string flux = flux_actes();
  const int32_t avant = services().Facture_OuvrirFluxActes(flux.c_str());
  if (reprise)
    DecalageSaisieActes = decalage;
  else if (!continuee && flux != Chemin_ProfilPrincipal())
    WritePrivateProfileString("Dialogues", "Decalage", std::to_string(avant).c_str(), flux.c_str());
  do {
    if (services().Facture_SaisirActes(fenetre, profil, ZonePS, ZoneCartePatient) != 0) {
      Mode_KOB &= ~(kBitSaisie | kBitFormatage);
      break;
    }
  } while ((Mode_KOB & kBitSaisie) != 0);
  if ((Mode_KOB & kBitFormatage) != 0)
    PosterMessage(fenetre, 64, 2);
  else
    KOB_Retour(fenetre, '~', "", profil);
}

// IDM_DRE_ANNUL and IDM_DRE_RECTIF.
void relire_dre(int64_t fenetre, CodeCommande code) {
  const bool annulation = code == 62;
  if (!Garde_DeuxCartes(fenetre, "Relecture FSE et/ou DRE")) return;
  message(fenetre, "Relecture FSE et/ou DRE en cours...");
  // A re-read replaces the invoice an earlier one prepared: the lock that one left for the
  // formatting is this workstation's own, lifted first rather than waited for.
  lever_verrou();
  poser_verrou();
  const int32_t cas = Simulation_Cas().fse;
  const int32_t r = annulation ? services().DRE_RelireAnnulation(cas, fenetre)
                               : services().DRE_RelireRectification(cas, fenetre);
  char ligne[96];
  std::snprintf(ligne, sizeof ligne, "DLG %s Facture (cas %u) = %X  (taille = %u)",
                annulation ? "Annuler" : "Rectifier", static_cast<unsigned>(cas),
                static_cast<unsigned>(r), static_cast<unsigned>(ZoneFacture.utilise));
  trace(ligne);
  if (r == 0) {
    message(fenetre, "DRE relue - formatez la facture...");
    KOB_Trace_zone(fenetre, ZoneFacture.donnees, ZoneFacture.utilise);
  } else {
    // Nothing is left to format: the lock goes with the failure.
    erreur(fenetre, "Relecture Facture impossible, vérifiez et recommencez"_w1252.c_str());
    lever_verrou();
  }
}

// IDM_FSE: the letters the command serves itself (the others post their command from the
// dispatcher's frame). The answer carries the number or the status text.
void gestion_facture(int64_t fenetre, CodeCommande) {
  if (!Garde_CartePS(fenetre, "gestion de facture")) return;
  const char lettre = szParam_KOB[0];
  const std::string identifiant = lettre == '\0' ? std::string() : parametre().substr(1);
  const ServicesCommandesFacture& s = services();
  char texte[512] = {};
  bool fait = false;
  const char* reussite = "";
  const char* echec = "Commande inconnue";
  switch (lettre) {
    case 'C':
      fait = s.Compteur_FSE_Lire(texte, Chemin_ProfilPrincipal()) != 0;
      reussite = "Numéro de dernière facture déterminé..."_w1252.c_str();
      echec = "Impossible de déterminer le numéro de la dernière facture"_w1252.c_str();
      break;
    case 'L':
      fait = s.Facture_ChargerStatut(fenetre, identifiant.c_str()) != 0;
      reussite = "Information de Facture chargée - relire les cartes si nécessaire..."_w1252.c_str();
      echec = "Impossible de relire cette Facture pour en extraire le status";
      break;
    case 'S':
      fait = s.Facture_LireStatut(fenetre, identifiant.c_str(), texte, sizeof texte) != 0;
      echec = "Impossible de relire cette Facture pour en extraire le status";
      break;
    case 'V':
      fait = s.Facture_Valider(fenetre, identifiant.c_str()) != 0;
      reussite = "Facture validée..."_w1252.c_str();
      echec = "Impossible de relire cette Facture pour la valider";
      break;
    case 'W':
      fait = s.Facture_Invalider(fenetre, identifiant.c_str()) != 0;
      reussite = "Facture invalidée..."_w1252.c_str();
      echec = "Impossible de relire cette Facture pour l' invalider";
      break;
    default:
      break;
  }
  if (!fait) {
    rapporter(fenetre, echec, echec, "gestion de facture");
    return;
  }
  if (reussite[0] != '\0') message(fenetre, reussite);
  Mode_KOB &= ~uint64_t{0x40000000};
  KOB_Retour(fenetre, '%', texte, Chemin_ProfilPrincipal());
}

}  // namespace

namespace commandes_facture {

const ServicesCommandesFacture& services() { return famille().en_place(); }

void message(int64_t fenetre, const char* texte) { AfficherChampPanneau(fenetre, kChampMessage, texte); }
void erreur(int64_t fenetre, const char* texte) { AfficherChampPanneau(fenetre, kChampErreur, texte); }
void lumiere(int64_t fenetre, int32_t panneau, int32_t valeur) {
  AfficherEtatPanneau(fenetre, panneau, valeur, 2);
}
void trace(const char* texte) {
  Fen_AjouterChaine(Fen_Trace(), "\n");
  Fen_AjouterChaine(Fen_Trace(), texte);
}
void rapporter(int64_t fenetre, const char* ligne_etat, const char* texte, const char* titre) {
  erreur(fenetre, ligne_etat);
  KOB_Err_Message(fenetre, texte, titre, kDrapeauErreur);
}

bool simulation() { return (Mode_KOB & kBitComplet) != 0 && szParam_KOB[0] == 'S'; }
bool present(const ZoneGroupes& z) { return z.utilise != 0; }

namespace {
// The invoice directory the lock is taken in: the working directory of key FSE, as the batch
// commands take theirs, so that a per-practitioner folder ("…/#") locks the folder in use and both
// sides lock the same file.
void dossier_factures(char* tampon, std::size_t taille) {
  Chemin_RepertoireTravail("FSE", tampon, taille);
}
}  // namespace

bool poser_verrou() {
  char dossier[1024] = {};
  dossier_factures(dossier, sizeof dossier);
  if (Verrou_Poser(dossier, Chemin_ProfilPrincipal()) != 0) return true;
  trace("Verrou des factures non posé"_w1252.c_str());
  return false;
}
void lever_verrou() {
  char dossier[1024] = {};
  dossier_factures(dossier, sizeof dossier);
  Verrou_Lever(dossier, Chemin_ProfilPrincipal());
}

}  // namespace commandes_facture

ServicesCommandesFacture CommandesFacture_DefinirServices(const ServicesCommandesFacture& s) {
  return famille().installer(s);
}

int32_t Carte_PossedeGroupe113(const uint8_t* zone, uint64_t longueur) {
  return zone != nullptr && KOB_Struct_exists(113, 1, zone, longueur) != 0 ? 1 : 0;
}

int32_t Relecture_FiltrerSelonMode(int64_t, int32_t* relecture) {
  const char lettre = LettreModeFonctionnement();
  if (lettre == 'G' || lettre == 'I' || lettre == 'M') *relecture = 0;
  if (commandes_facture::services().ADR_Present() != 0) *relecture = 0;
  return 1;
}
const ServicesCommandesFacture& CommandesFacture_Services() { return famille().en_place(); }

void CommandesFacture_Installer() {
  Commande_DefinirGestionnaire(61, actes);
  Commande_DefinirGestionnaire(62, relire_dre);
  Commande_DefinirGestionnaire(63, relire_dre);
  Commande_DefinirGestionnaire(64, formater);
  Commande_DefinirGestionnaire(65, securiser);
  Commande_DefinirGestionnaire(66, securiser_lot);
  Commande_DefinirGestionnaire(122, gestion_facture);
  for (CodeCommande code : {172, 173, 182, 183}) Commande_DefinirGestionnaire(code, modele);
  Commande_DefinirGestionnaire(174, enregistrer_modele);
}

void CommandesFacture_ReinitialiserPourTests() {
  DecalageSaisieActes = 0;
  FactureType_ReinitialiserCompteurs();
}
