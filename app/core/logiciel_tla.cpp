#include "logiciel_tla.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "coquille.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dossier_application.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "tla.h"
#include "tla_interne.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;

namespace {

constexpr uint8_t kMarqueLogiciel[3] = {0x01, 0xFF, 0xFF};
constexpr uint64_t kTailleZoneInitiale = 256;
constexpr std::size_t kMorceau = 128;
constexpr std::size_t kTailleNom = 256;
constexpr int32_t kDrapeauErreur = 8;

struct Saisies {
  int32_t version = 0;
  char nom[kTailleNom] = {};
  int32_t chiffres = 4;  // digits the version field takes
};

Saisies& saisies() {
  static Saisies s;
  return s;
}

int32_t valider_version(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t, int32_t,
                        int32_t* entiers, int32_t nombre, int32_t, double*, int32_t, int32_t,
                        int64_t*, int32_t) {
  if (entiers == nullptr || nombre < 1) return 0;
  saisies().version = entiers[0];
  return 1;
}

// Not negative, and no more digits than the version is written on.
int32_t controle_version(char* texte, void* valeur) {
  if (Dlg_ControleEntierPositif(texte, valeur) != 0) return 1;
  char* fin = nullptr;
  const long long v = std::strtoll(texte, &fin, 10);
  long long plafond = 1;
  for (int32_t i = 0; i < saisies().chiffres; ++i) plafond *= 10;
  return v >= plafond ? 1 : 0;
}

int32_t valider_nom(int64_t, int32_t, char** textes, int32_t nombre, int32_t, int32_t*, int32_t,
                    int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
                    int32_t) {
  char* nom = saisies().nom;
  nom[0] = '\0';
  if (textes == nullptr || nombre < 1 || textes[0] == nullptr) return 0;
  std::strncpy(nom, textes[0], kTailleNom - 1);
  nom[kTailleNom - 1] = '\0';
  return 1;
}

// The application file: a bare name of the updates directory. Empty when none was chosen: the
// choice cancelled, or a name that is not a bare file name (it would lead out of the updates
// directory), each reported as the load's error, which a host program gets as its answer.
std::string choisir_fichier(int64_t fenetre) {
  Dlg_Effacer();
  Dlg_Taille(186, 44);
  Dlg_FenetreParente(fenetre);
  Dlg_Textes(1);
  Dlg_Texte(0, "Fichier :");
  Dlg_TextePosition(0, 10, 8, 40, 8);
  Dlg_Saisies(1, 500);
  Dlg_Saisie(0, "");
  Dlg_SaisiePosition(0, 56, 6, 112, 12, 1);
  Dlg_SurValidation(valider_nom);
  if (Dlg_Executer("Sélectionnez le logiciel TLA"_w1252.c_str(), fenetre) != 1) {
    KOB_Err_Message(fenetre, "Erreur de chargement TLA",
                    "Sélection du logiciel abandonnée"_w1252.c_str(), kDrapeauErreur);
    return {};
  }
  const std::string nom = saisies().nom;
  if (Chemin_NomSimple(nom.c_str()) == 0) {
    KOB_Err_Message(fenetre, "Erreur de chargement TLA", "Nom du logiciel incorrect",
                    kDrapeauErreur);
    return {};
  }
  char dossier[1024] = {};
  Chemin_RepertoireTravail("Mises_a_jour", dossier, sizeof dossier);
  return std::string(dossier) + "/" + nom;
}

bool quatre_chiffres(const char* v) {
  for (int i = 0; i < 4; ++i)
    if (std::isdigit(static_cast<unsigned char>(v[i])) == 0) return false;
  return true;
}

// The zone's final size for a file of `taille` bytes: group head, fields 1 and 2 and field 3
// with their coded lengths as they will be once the whole file is in. Reserving that from the
// start lets field 3 grow to the end without its coded length or the group's outgrowing the
// zone. 0 when the file is too large to be coded.
uint64_t taille_finale(uint64_t taille) {
  const uint64_t code3 = KOB_Put_length(taille, nullptr);
  if (code3 == 0) return 0;
  const uint64_t contenu = 1 + sizeof kMarqueLogiciel + 1 + 4 + code3 + taille;
  const uint64_t code_groupe = KOB_Put_length(contenu, nullptr);
  return code_groupe == 0 ? 0 : 2 + code_groupe + contenu;
}

void liberer(uint8_t*& zone) {
  if (zone != nullptr) Appel_KOB_LibererZoneMem(zone);
  zone = nullptr;
}

}  // namespace

bool VersionLogicielTLA(const char* nom, char version[5]) {
  std::strcpy(version, "0000");
  const std::string n = nom != nullptr ? nom : "";
  const std::size_t point = n.rfind('.');
  const std::size_t fin = point == std::string::npos ? n.size() : point;
  if (fin < 4) return false;
  std::memcpy(version, n.data() + fin - 4, 4);
  return true;
}

int32_t SaisirVersionLecteur(int64_t fenetre, char* texte, std::size_t taille) {
  if (texte == nullptr || taille < 2) return 0;
  saisies().chiffres = static_cast<int32_t>(std::min<std::size_t>(taille - 1, 9));
  saisies().version = 0;
  Dlg_Effacer();
  Dlg_Taille(100, 44);
  Dlg_FenetreParente(fenetre);
  Dlg_Textes(1);
  Dlg_Texte(0, "Version lecteur :");
  Dlg_TextePosition(0, 10, 8, 54, 8);
  Dlg_Entiers(1, 700);
  Dlg_Entier(0, 0, 1);
  Dlg_EntierControle(0, controle_version);
  Dlg_EntierPosition(0, 66, 6, 20, 12, 1);
  Dlg_SurValidation(valider_version);
  const int32_t r = Dlg_Executer("Numéro de version lecteur à spécifier"_w1252.c_str(), fenetre);
  if (r == 1)
    std::snprintf(texte, taille, "%0*d", saisies().chiffres, static_cast<int>(saisies().version));
  return r;
}

int32_t DemanderVersionLecteur(int64_t fenetre, uint8_t* zone, uint64_t longueur) {
  const uint8_t* actuel = nullptr;
  uint64_t n = 0;
  if (KOB_Find_field(kGroupeLogicielTLA, 1, 2, zone, longueur, &actuel, &n) == 0 || n != 4)
    return 0;
  char version[5] = {};
  if (SaisirVersionLecteur(fenetre, version, sizeof version) != 1) return 0;
  // Same size: the zone keeps its length.
  std::memcpy(const_cast<uint8_t*>(actuel), version, 4);
  return 1;
}

int32_t PreparerChargementAppliTLA(int32_t cas, int64_t fenetre, char* ressource, uint8_t** zone,
                                   uint64_t* longueur) {
  if (zone == nullptr || longueur == nullptr) return 1;
  *zone = nullptr;
  *longueur = 0;
  DefinirCasSimulation(cas);
  if (ressource != nullptr) tla::lire_ressource_lecteur(ressource);
  const std::string fichier = choisir_fichier(fenetre);
  if (fichier.empty()) return 1;

  char version[5] = {};
  const bool lue = VersionLogicielTLA(Chemin_NomFichier(fichier.c_str()), version);
  Fen_AjouterChaine(Fen_Trace(), "\n\nApplication version : ");
  Fen_AjouterChaine(Fen_Trace(), version);
  if ((!lue || !quatre_chiffres(version)) &&
      SaisirVersionLecteur(fenetre, version, sizeof version) != 1) {
    KOB_Err_Message(fenetre, "Erreur de chargement TLA", "Identification de la version",
                    kDrapeauErreur);
    return 1;
  }

  const int fd = ::open(fichier.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat etat {};
  const bool lisible = fd >= 0 && ::fstat(fd, &etat) == 0 && S_ISREG(etat.st_mode);
  if (!lisible) {
    // Without its image the terminal would be sent the load request alone and the load told
    // done: a missing or unreadable file is the load's error, and nothing is sent.
    if (fd >= 0) ::close(fd);
    KOB_Err_Message(fenetre, "Erreur de chargement TLA", "Lecture fichier",
                    kDrapeauErreur);
    return 1;
  }
  const uint64_t taille = static_cast<uint64_t>(etat.st_size);
  const uint64_t capacite = taille_finale(taille);
  void* bloc = nullptr;
  if (capacite == 0 || Appel_KOB_AllouerZoneMem(&bloc, std::max(capacite, kTailleZoneInitiale)) != 0 ||
      bloc == nullptr) {
    ::close(fd);
    KOB_Err_Message(fenetre, "Erreur de chargement TLA", "Fonction Korum",
                    kDrapeauErreur);
    return 1;
  }
  auto* z = static_cast<uint8_t*>(bloc);
  const uint64_t place = std::max(capacite, kTailleZoneInitiale);
  uint64_t utilise = KOB_Init_struct(kGroupeLogicielTLA, 3, z, place);
  utilise += KOB_Replace_field(kGroupeLogicielTLA, 1, 1, z, place, utilise, kMarqueLogiciel,
                               sizeof kMarqueLogiciel);
  utilise += KOB_Replace_field(kGroupeLogicielTLA, 1, 2, z, place, utilise, version, 4);
  {
    char message[1280];
    std::snprintf(message, sizeof message, "Lecture fichier %s (taille = %lu octets)",
                  fichier.c_str(), static_cast<unsigned long>(taille));
    BoiteMessage(fenetre, message, "Fonction Korum", 1);
    uint8_t morceau[kMorceau];
    uint64_t lu = 0;
    while (lu < taille) {
      const ssize_t n = ::read(fd, morceau, std::min<uint64_t>(kMorceau, taille - lu));
      if (n <= 0) break;
      const int64_t ajout = KOB_Extend_field(kGroupeLogicielTLA, 1, 3, z, place, utilise, 0,
                                             morceau, static_cast<uint64_t>(n));
      if (ajout <= 0) break;
      utilise += static_cast<uint64_t>(ajout);
      lu += static_cast<uint64_t>(n);
    }
    if (lu != taille) {
      // A file that changed or failed while being read is not loaded half.
      ::close(fd);
      liberer(z);
      KOB_Err_Message(fenetre, "Erreur de chargement TLA", "Fonction Korum", kDrapeauErreur);
      return 1;
    }
  }
  ::close(fd);
  *zone = z;
  *longueur = utilise;
  return 0;
}

void LogicielTLA_Installer() {
  ServicesTLA s = TLA_DefinirServices(ServicesTLA{});
  s.preparer_logiciel = PreparerChargementAppliTLA;
  s.forcer_version_logiciel = DemanderVersionLecteur;
  TLA_DefinirServices(s);
}
