/*
 * Runs the configuration display command and builds the act-coding framework's version report. The
 * command records the application version, reads the card-system configuration into a zone, has it
 * decoded, then asks for three more reports in a fixed order. Each report is left as the pending
 * result and has to be shown or discarded before the next one is built. Reports owned by other
 * subsystems are reached through a table of function pointers, filled at start with fallbacks that
 * trace their name and fail.
 */
#include "configuration_vod.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "commande.h"
#include "chemins.h"
#include "chargement.h"
#include "conversions_carte.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "fichier_information_module.h"
#include "fonctions_commande.h"
#include "kobosx_fonctions.h"
#include "profils.h"
#include "resultat_fenetre.h"
#include "retour.h"
#include "services_installables.h"
#include "simulation.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;

namespace {

constexpr std::size_t kTailleResume = 16384;

// Keeps a missing field (nullopt) apart from one that is present but empty (empty string); the
// summary and the stored keys treat the two differently. The value is a copy, so it outlives the
// zone.
std::optional<std::string> champ(const uint8_t* zone, uint64_t taille, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(3600, 1, n, zone, taille, &d, &l) == 0)
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(d), l);
}

// AAAAMMJJ as JJ/MM/AAAA; another text as it is.
std::string date(const std::string& d) {
  if (d.size() != 8) return d;
  // "20240115" gives "15" + "/" + "01" + "/" + "2024". Only the length of 8 selects this branch.
  return d.substr(6, 2) + "/" + d.substr(4, 2) + "/" + d.substr(0, 4);
}

// The reports other subsystems build: until they are installed each is named in the analysis
// trace and fails.
int32_t decodage_repli(const uint8_t*, uint64_t) {
  Service_NonDisponible("Configuration.decoder_configuration");
  // Nonzero means failure for the decoder, whereas the two report fallbacks below fail with 0,
  // meaning that no report was set.
  return 1;
}
int32_t zuv_repli(int64_t) {
  Service_NonDisponible("Configuration.rapport_versions_zuv");
  return 0;
}
int32_t tables_repli() {
  Service_NonDisponible("Configuration.rapport_tables_reglementaires");
  return 0;
}

using thelvane::runtime::Service;

auto& famille() {
  static thelvane::runtime::ServicesInstallables f{
      "Configuration",
      ServicesConfiguration{decodage_repli, zuv_repli, tables_repli},
      Service{"decoder_configuration", &ServicesConfiguration::decoder_configuration},
      Service{"rapport_versions_zuv", &ServicesConfiguration::rapport_versions_zuv},
      Service{"rapport_tables_reglementaires",
              &ServicesConfiguration::rapport_tables_reglementaires}};
  return f;
}
// Builds the table during static initialisation instead of at its first use; the comma expression
// drops the reference and yields true.
[[maybe_unused]] const bool inscrite = (famille(), true);

constexpr uint32_t kInteractionConfiguration = 0x2000000;

// A report just set is shown, or discarded when the parameter asks for no display.
void montrer(bool masque) {
  if (masque)
    Resultat_Effacer();
  else
    Resultat_Afficher();
}

}  // namespace

ServicesConfiguration ConfigurationVOD_DefinirServices(const ServicesConfiguration& services) {
  return famille().installer(services);
}

void ConfigurationVOD_Commande(int64_t fenetre, int32_t) {
  const ServicesConfiguration& s = famille().en_place();
  // Only the first character counts. It is read once here, so the same choice holds for all the
  // reports of this run.
  const bool masque = szParam_KOB[0] == 'H';
  const char* profil = Chemin_ProfilPrincipal();
  // A host program reads this command's reports alone in Output.par.
  Resultat_SupprimerOutput();
  char version[8] = {};
  VersionApplication(nullptr, version);
  WritePrivateProfileString("Configuration", "Qel", version, profil);

  // The configuration is read under the current simulation case.
  const auto cas = static_cast<uint32_t>(Simulation_Cas().config);
  char ligne[96];
  // The call inside this argument list is what selects the simulation case, so the statement must
  // stay ahead of Appel_KOB_LireConfig.
  std::snprintf(ligne, sizeof ligne, "\nDLG Lire Config (cas %u) = %X", cas,
                static_cast<unsigned>(KOB_Fonction_CasSimulation(static_cast<int32_t>(cas))));
  Fen_AjouterChaine(Fen_Trace(), ligne);

  uint8_t* zone = nullptr;
  uint64_t taille = 0;
  const uint16_t statut = Appel_KOB_LireConfig(&zone, &taille);
  std::snprintf(ligne, sizeof ligne, "\nLire Config = %X  (taille=%u)", statut,
                static_cast<unsigned>(taille));
  Fen_AjouterChaine(Fen_Trace(), ligne);
  const bool lue = statut == 0 || statut == 0x400 || statut == 0x800C;
  // The components' versions and identity of the configuration read, for the fleet's tracking.
  if (lue) EcrireFichierInformationModule(zone, taille);
  // An accepted status that brings no bytes matches neither branch: nothing is decoded and no
  // error is displayed. A failed read does not stop the reports further down.
  if (!lue) {
    AfficherChampPanneau(fenetre, 3, "Erreur lecture de configuration");
    KOB_Err_Code(fenetre, statut);
  } else if (zone != nullptr && taille != 0) {
    KOB_Trace_zone(Fen_Trace(), zone, taille);
    if (s.decoder_configuration(zone, taille) != 0)
      AfficherChampPanneau(fenetre, 3,
                           "Décodage Configuration impossible, vérifiez et recommencez"_w1252.c_str());
    else
      montrer(masque);
  }
  // Released whatever the status, and only here, because the module information file, the trace
  // and the decoder all read the zone.
  if (zone != nullptr) Appel_KOB_LibererZoneMem(zone);

  if (ConfigurationVOD_Afficher(Fen_Trace()) == 1) montrer(masque);
  if (s.rapport_versions_zuv(Fen_Trace()) == 1) montrer(masque);
  if (s.rapport_tables_reglementaires() == 1) montrer(masque);

  Interact_en_cours &= ~kInteractionConfiguration;
  if ((Mode_KOB & kModeCommandeHote) != 0) {
    KOB_Retour(fenetre, 'O', "", profil);
    Mode_KOB = 0;
  }
}

void ConfigurationVOD_Installer() { Commande_DefinirGestionnaire(40, ConfigurationVOD_Commande); }

// Once the framework has been called, every way out goes through liberer, which hands the zone
// back to the library that supplied it.
int32_t ConfigurationVOD_Afficher(int64_t fenetre) {
  void* handle = Handle_VOD();
  if (handle == nullptr) return 0;
  Fen_AjouterChaine(fenetre, "\n\nVOD actives");
  const auto lire = reinterpret_cast<VOD_LireVersion_t>(
      thelvane::plateforme::symbole(handle, "VOD_LireVersion"));
  uint8_t* zone = nullptr;
  uint64_t taille = 0;
  // A framework without this symbol is given an error status, so it takes the same error path as a
  // failed call, with the zone still null.
  const uint16_t statut = lire != nullptr ? lire(&zone, &taille) : KOB_APPEL_NON_OUVERT_LECTURE;
  const auto liberer = [&] {
    const auto f = reinterpret_cast<VOD_LibererZoneMem_t>(
        thelvane::plateforme::symbole(handle, "VOD_LibererZoneMem"));
    if (zone != nullptr && f != nullptr) f(zone);
  };
  char ligne[96];
  std::snprintf(ligne, sizeof ligne, "Lire Version VOD= %X  (taille=%u)", statut,
                static_cast<unsigned>(taille));
  Fen_AjouterChaine(fenetre, "\n\n");
  Fen_AjouterChaine(fenetre, ligne);
  if (statut == 0 && taille != 0) KOB_Trace_zone(fenetre, zone, taille);
  if (statut != 0) {
    KOB_Err_Code(fenetre, statut);
    liberer();
    return 0;
  }
  std::string resume;
  resume.reserve(kTailleResume);
  int32_t lignes = 0;
  // Without group 3600 the summary stays empty with 0 lines and the stored keys keep their old
  // values, yet the result is still set and 1 returned.
  if (KOB_Struct_exists(3600, 1, zone, taille) != 0) {
    const char* profil = Chemin_ProfilPrincipal();
    auto morceau = [&](const std::string& m) {
      // A piece that does not fit is dropped whole, never cut, so the text stays at 16383 bytes or
      // less.
      if (resume.size() + m.size() <= kTailleResume - 1) resume += m;
    };
    auto stocker = [&](const char* cle, const std::optional<std::string>& v) {
      // A missing field leaves the key as it was; a present but empty one overwrites it with an
      // empty value.
      if (v) WritePrivateProfileString("Configuration", cle, v->substr(0, 127).c_str(), profil);
    };
    struct Ligne {
      int32_t champ;
      std::string libelle;
      const char* cle;
    };
    // The rows are in display order, not field order. A null key means the value is shown but not
    // stored.
    const Ligne table[] = {{7, "Version du module : ", "VOD"},
                           {1, "Version référentiel : "_w1252.c_str(), nullptr},
                           {2, "Version base CCAM : ", "CCAM"},
                           {6, "Révision référentiel : "_w1252.c_str(), nullptr},
                           {3, "Date de modification : ", nullptr},
                           {5, "", "CCAM_titre"}};
    bool premiere = true;
    for (const Ligne& l : table) {
      const auto v = champ(zone, taille, l.champ);
      // Only the date row disappears when missing or empty; the others keep their line. With just
      // "R12" and "CCAM 76" as fields 1 and 2, the text is "+Version référentiel : R12+Version
      // base CCAM : CCAM 76++", where "+" separates the lines: five lines, the first and the last
      // two empty.
      if (l.champ == 3 && (!v || v->empty())) continue;
      if (!premiere) morceau("+");
      premiere = false;
      ++lignes;
      if (l.cle != nullptr) stocker(l.cle, v);
      if (!v) continue;
      morceau(l.libelle);
      morceau(l.champ == 3 ? date(*v) : *v);
    }
  }
  int32_t nombre = 0;
  char* liste = Resultat_Liste(resume, &nombre);
  if (liste == nullptr) {
    KOB_Err_Message(fenetre, "Erreur d'allocation", "Config VOD", 8);
    liberer();
    return 0;
  }
  Resultat_Definir(lignes, liste, "Configuration VOD", 0);
  liberer();
  return 1;
}
