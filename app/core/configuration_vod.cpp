#include "configuration_vod.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "chargement.h"
#include "conversions_carte.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "kobosx_fonctions.h"
#include "profils.h"
#include "resultat_fenetre.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;

namespace {

constexpr std::size_t kTailleResume = 16384;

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
  return d.substr(6, 2) + "/" + d.substr(4, 2) + "/" + d.substr(0, 4);
}

}  // namespace

int32_t ConfigurationVOD_Afficher(int64_t fenetre) {
  void* handle = Handle_VOD();
  if (handle == nullptr) return 0;
  Fen_AjouterChaine(fenetre, "\n\nVOD actives");
  const auto lire = reinterpret_cast<VOD_LireVersion_t>(
      thelvane::plateforme::symbole(handle, "VOD_LireVersion"));
  uint8_t* zone = nullptr;
  uint64_t taille = 0;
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
  if (KOB_Struct_exists(3600, 1, zone, taille) != 0) {
    const char* profil = Chemin_ProfilPrincipal();
    auto morceau = [&](const std::string& m) {
      if (resume.size() + m.size() <= kTailleResume - 1) resume += m;
    };
    auto stocker = [&](const char* cle, const std::optional<std::string>& v) {
      if (v) WritePrivateProfileString("Configuration", cle, v->substr(0, 127).c_str(), profil);
    };
    struct Ligne {
      int32_t champ;
      std::string libelle;
      const char* cle;
    };
    const Ligne table[] = {{7, "Version du module : ", "VOD"},
                           {1, "Version référentiel : "_w1252.c_str(), nullptr},
                           {2, "Version base CCAM : ", "CCAM"},
                           {6, "Révision référentiel : "_w1252.c_str(), nullptr},
                           {3, "Date de modification : ", nullptr},
                           {5, "", "CCAM_titre"}};
    bool premiere = true;
    for (const Ligne& l : table) {
      const auto v = champ(zone, taille, l.champ);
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
