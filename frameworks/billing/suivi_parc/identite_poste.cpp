// The workstation identity: one UUID that every installation of the card system on the machine
// shares, kept as "151.adm" in each installation's working directory and copied into "3.adm" of
// this framework's working directory; and the reader-access manager's version files.
//
// Installations are the folders of the installation root (under the system root), each naming
// its working directory in "conf/korum.ini". When their UUIDs disagree, the one of the highest
// version wins and is written into all of them; when some lack one, the UUID found is written
// into those; when none has one, a new UUID is written into all. A "151.adm" shorter than 36
// characters counts as missing. Files are written 0644 through the locked component writer or the
// common services' version writer, never through a link and never made writable by everybody.
#include <dirent.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cadre_kob.h"
#include "initialisation_kob.h"
#include "korum.h"
#include "lecteur/lecteur_kob.h"
#include "lecteur_parc.h"
#include "portabilite.h"
#include "racine_systeme.h"
#include "services_attendus.h"
#include "suivi_parc/suivi_parc.h"
#include "version_composant.h"

namespace kob {

namespace {

constexpr const char* FICHIER_UUID = "151.adm";
constexpr uint8_t COMPOSANT_UUID_POSTE = 3;
constexpr std::size_t INSTALLATIONS_MAX = 8;
constexpr std::size_t LG_VERSION_INSTALLATION = 10;
constexpr std::size_t TAILLE_REPERTOIRE = 1024;

struct Installation {
  std::string version;
  std::string travail;
  std::string uuid;  // empty unless the file holds 36 characters
};

// The first `n` bytes of the file, empty when it cannot be read.
std::string debut_fichier(const std::string& chemin, std::size_t n) {
  FILE* f = std::fopen(chemin.c_str(), "rb");
  if (f == nullptr) return {};
  std::string texte(n, '\0');
  texte.resize(std::fread(texte.data(), 1, n, f));
  std::fclose(f);
  return texte;
}

bool lisible(const std::string& chemin) {
  FILE* f = std::fopen(chemin.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

std::string uuid_de(const std::string& chemin) {
  std::string texte = debut_fichier(chemin, TAILLE_UUID);
  return texte.size() == TAILLE_UUID && texte.find('\0') == std::string::npos ? texte : std::string();
}

std::vector<Installation> installations() {
  std::vector<Installation> liste;
  const std::string racine = thelvane::plateforme::chemin_systeme(RACINE_INSTALLATIONS);
  tracer(MODULE_PARC, NIVEAU_DEBUG, "repertoireInstallationFKW = %s", racine.c_str());
  DIR* dossier = ::opendir(racine.c_str());
  if (dossier == nullptr) return liste;
  while (const dirent* e = ::readdir(dossier)) {
    if (liste.size() >= INSTALLATIONS_MAX) break;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const std::string conf = racine + e->d_name + "/conf/korum.ini";
    if (!lisible(conf)) continue;
    tracer(MODULE_PARC, NIVEAU_DEBUG, "repertoireConfLocal : %s", conf.c_str());
    tracer(MODULE_PARC, NIVEAU_DEBUG, "korum.ini existe");
    char travail[TAILLE_REPERTOIRE] = {};
    const unsigned long n = KOB_LIE(MC_ulLireChaineIni)("commun", "repertoiretravail", travail,
                                                        sizeof travail, conf.c_str());
    tracer(MODULE_PARC, NIVEAU_DEBUG, "Rep adm extrait = %s", travail);
    if (n == 0 || travail[0] == '\0' || directoryExists(travail) == 0) {
      tracer(MODULE_PARC, NIVEAU_ERREUR, "Pas de repertoire ADM : %s", travail);
      continue;
    }
    Installation i;
    i.version = std::string(e->d_name).substr(0, LG_VERSION_INSTALLATION);
    i.travail = travail;
    const std::string fichier = i.travail + "/" + FICHIER_UUID;
    tracer(MODULE_PARC, NIVEAU_DEBUG, "Rep adm existe");
    tracer(MODULE_PARC, NIVEAU_DEBUG, "cheminVers151Adm = %s", fichier.c_str());
    i.uuid = uuid_de(fichier);
    liste.push_back(std::move(i));
  }
  ::closedir(dossier);
  std::stable_sort(liste.begin(), liste.end(), [](const Installation& a, const Installation& b) {
    return usVersionFkwVersNombre(a.version.c_str()) < usVersionFkwVersNombre(b.version.c_str());
  });
  return liste;
}

}  // namespace

Statut genereUUID(char* pcUUID) {
  if (pcUUID == nullptr) return KOB_NON_TROUVE;
  uuid_t uuid;
  uuid_generate_random(uuid);
  uuid_unparse_lower(uuid, pcUUID);
  return pcUUID[0] != '\0' ? KOB_OK : KOB_NON_TROUVE;
}

Statut usSPInitConfig(const char* pcRepertoireTravail) {
  KOB_GARDE();
  tracer(MODULE_PARC, NIVEAU_INFO, "usSPInitConfig >> IN");
  vSPLibererLecteurs();
  Statut avertissement = KOB_OK, dernier = KOB_OK;
  bool rien_ecrit = true;
  auto ecrire = [&](const std::string& repertoire, const char* uuid) {
    rien_ecrit = false;
    dernier = usEcrireComposantVerrouillage(repertoire.c_str(), FICHIER_UUID, uuid);
    if (dernier != KOB_OK) {
      dernier = KOB_AVERT_COMPOSANT;
      avertissement = KOB_AVERT_COMPOSANT;
    }
    etat_portabilite().bIsFichierVerrouille = 0;
  };
  const std::string travail = pcRepertoireTravail != nullptr ? pcRepertoireTravail : "";
  if (pcRepertoireTravail != nullptr && !lisible(travail + "/" + FICHIER_UUID)) {
    char uuid[TAILLE_UUID + 1] = {};
    const Statut s = genereUUID(uuid);
    tracer(MODULE_PARC, NIVEAU_DEBUG,
           "genereUUID uuidPoste pour le repertoire courant non conforme aux precos d installation : %s, usResultat = %d",
           uuid, s);
    if (s == KOB_OK) ecrire(travail, uuid);
  }

  const std::vector<Installation> liste = installations();
  std::string trouve;
  bool conflit = false, manque = false;
  for (auto i = liste.rbegin(); i != liste.rend(); ++i) {
    if (i->uuid.empty()) {
      manque = true;
    } else if (trouve.empty()) {
      trouve = i->uuid;
      tracer(MODULE_PARC, NIVEAU_DEBUG, "pcGUIDTrouve = %s et size= %zu", trouve.c_str(),
             trouve.size());
    } else if (i->uuid != trouve) {
      conflit = true;
    }
  }
  if (!trouve.empty() && (conflit || manque)) {
    tracer(MODULE_PARC, NIVEAU_DEBUG, "Propagation du pcGUIDTrouve = %s et size= %zu",
           trouve.c_str(), trouve.size());
    for (const Installation& i : liste)
      if (conflit || i.uuid.empty()) ecrire(i.travail, trouve.c_str());
  } else if (trouve.empty() && !liste.empty()) {
    char uuid[TAILLE_UUID + 1] = {};
    dernier = genereUUID(uuid);
    tracer(MODULE_PARC, NIVEAU_DEBUG, "genereUUID uuidPoste : %s, usResultat = %d", uuid, dernier);
    if (dernier == KOB_OK)
      for (const Installation& i : liste) ecrire(i.travail, uuid);
  }

  if ((dernier == KOB_OK || rien_ecrit) && pcRepertoireTravail != nullptr &&
      !lisible(travail + "/" + std::to_string(COMPOSANT_UUID_POSTE) + ".adm")) {
    const std::string uuid = debut_fichier(travail + "/" + FICHIER_UUID, TAILLE_UUID + 1);
    const std::string texte(uuid.c_str());
    if (texte.empty()) {
      avertissement = KOB_AVERT_COMPOSANT;
    } else {
      const Statut s = KOB_LIE(MC_usEcrireVersionComposant)(
          COMPOSANT_UUID_POSTE, texte.c_str(), static_cast<uint16_t>(texte.size()));
      if (s != KOB_OK) avertissement = KOB_AVERT_COMPOSANT;
    }
  }
  const Statut resultat = dernier != KOB_OK ? dernier : avertissement;
  tracer(MODULE_PARC, NIVEAU_INFO, "usSPInitConfig << OUT usResultat = 0x%04x", resultat);
  return resultat;
}

Statut usSPEcrireComposants(const char* pcRepertoireTravail) {
  KOB_GARDE();
  if (pcRepertoireTravail == nullptr) {
    tracer(MODULE_PARC, NIVEAU_ERREUR, "pcRepertoire NULL");
    return KOB_ERR_ARGUMENT;
  }
  const VersionsProduit& v = etat_kob().g_stVersionsPdT;
  const std::pair<uint16_t, const char*> composants[] = {
      {COMPOSANT_VERSION_KOB, v.tables.szVersionKOB},
      {COMPOSANT_VERSION_TABLES_KOB, v.tables.szVersionTables},
      {COMPOSANT_TRELM, v.szTrelm[VERSION_TRELM]}};
  Statut avertissement = KOB_OK;
  for (const auto& [type, version] : composants) {
    const Statut s = usEcrireComposantNomFichier(type, version, pcRepertoireTravail);
    if (s == KOB_AVERT_COMPOSANT)
      avertissement = s;
    else if (s != KOB_OK)
      return s;
  }
  return avertissement;
}

Statut usSPLibererConfig() {
  KOB_GARDE();
  vSPLibererLecteurs();
  vSPLibererListesLecteurs();
  return KOB_OK;
}

}  // namespace kob
