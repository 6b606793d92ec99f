// Taking a return file: listing, inflation, reading into group 30, the taken name.
#include "retour_fichier.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dossiers.h"
#include "erreurs_kob.h"
#include "fichier_atomique.h"
#include "traces.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;

namespace {

constexpr int32_t kMaxListe = 64;
// Room for group 30's head around the content: its id (2 bytes) and two coded lengths of up to
// 5 bytes each (a content of 16 MB and more takes the longest form, past the 10 bytes the
// zone was once given).
constexpr uint64_t kTeteGroupe30 = 12;
constexpr uint16_t kEchec = 1;

struct EtatRetours {
  std::string nom_pris;
};
EtatRetours& etat() {
  static EtatRetours e;
  return e;
}

std::string repertoire_arl() {
  char dossier[1024];
  Chemin_RepertoireTravail("ARL", dossier, sizeof dossier);
  return dossier;
}

bool transport_x() {
  char type[8];
  GetPrivateProfileString("COM", "Type", "R", type, sizeof type, Chemin_ProfilPrincipal());
  return std::toupper(static_cast<unsigned char>(type[0])) == 'X';
}

bool existe(const std::string& chemin) {
  struct stat st;
  return ::lstat(chemin.c_str(), &st) == 0;
}

void rapporter_allocation(const char* titre) {
  KOB_Err_Message(0, "Erreur d'allocation", titre, 0x08);
}

// The bytes of a file, or nothing when it cannot be read.
bool lire_tout(const std::string& chemin, std::string& octets) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  octets.clear();
  char tampon[65536];
  for (;;) {
    const ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    octets.append(tampon, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// The kept bytes of a block whose first byte is '1': from its second byte through its last '@';
// nothing found when it holds no '@' there.
bool fin_de_message(std::string_view bloc, std::string& sortie) {
  const std::size_t arobase = bloc.find_last_of('@');
  if (arobase == std::string_view::npos || arobase == 0) return false;
  sortie.append(bloc.substr(1, arobase));
  return true;
}

}  // namespace

namespace thelvane::retours {

std::string contenu_garde(std::string_view brut, bool x) {
  if (!x) return std::string(brut);
  enum class Etat { debut, corps, apres_fin } e = Etat::debut;
  std::string sortie;
  sortie.reserve(brut.size());
  for (std::size_t p = 0; p < brut.size(); p += kTailleBlocRetour) {
    const std::string_view bloc = brut.substr(p, kTailleBlocRetour);
    const char premier = bloc[0];
    if (e == Etat::debut || (e == Etat::apres_fin && premier == '9')) {
      sortie.append(bloc);
      e = e == Etat::debut ? Etat::corps : Etat::debut;
    } else if (premier == '1' && fin_de_message(bloc, sortie)) {
      e = Etat::apres_fin;
    } else {
      sortie.append(bloc.substr(1));
      e = Etat::corps;
    }
  }
  return sortie;
}

Inflation decompresser_retour(const std::string& chemin, uint64_t plafond) {
  char tete[3] = {};
  {
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      const ssize_t n = ::read(fd, tete, sizeof tete);
      ::close(fd);
      if (n == 3 && std::memcmp(tete, "000", 3) == 0) return Inflation::inchangee;
    }
  }
  gzFile gz = gzopen(chemin.c_str(), "rb");
  if (gz == nullptr) return Inflation::echec;
  std::string modele = thelvane::plateforme::modele_temporaire(chemin);
  std::vector<char> nom(modele.begin(), modele.end());
  nom.push_back('\0');
  const int fd = ::mkstemp(nom.data());
  if (fd < 0) {
    gzclose(gz);
    return Inflation::echec;
  }
  bool bon = true;
  uint64_t total = 0;
  std::vector<char> tampon(65536);
  for (;;) {
    const int n = gzread(gz, tampon.data(), static_cast<unsigned>(tampon.size()));
    if (n < 0) {
      bon = false;
      break;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > plafond) {
      bon = false;
      break;
    }
    for (std::size_t fait = 0; fait < static_cast<std::size_t>(n);) {
      const ssize_t w = ::write(fd, tampon.data() + fait, static_cast<std::size_t>(n) - fait);
      if (w <= 0) {
        bon = false;
        break;
      }
      fait += static_cast<std::size_t>(w);
    }
    if (!bon) break;
  }
  // A stream cut short reads to its end without error from gzread; the reader says so here.
  int code = Z_OK;
  gzerror(gz, &code);
  if (code != Z_OK && code != Z_STREAM_END) bon = false;
  if (gzclose_r(gz) != Z_OK) bon = false;
  const mode_t mode = thelvane::plateforme::mode_conserve(chemin, 0644);
  if (bon && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)) bon = false;
  if (::close(fd) != 0) bon = false;
  if (bon && ::rename(nom.data(), chemin.c_str()) != 0) bon = false;
  if (!bon) {
    ::unlink(nom.data());
    return Inflation::echec;
  }
  return Inflation::decompressee;
}

std::string nom_conserve(const std::string& chemin, std::string_view horodatage,
                         bool (*existe_nom)(const std::string&)) {
  const std::size_t debut = chemin.rfind('/') == std::string::npos ? 0 : chemin.rfind('/') + 1;
  const std::size_t place = std::min(chemin.size(), debut + 4);
  std::string nom = chemin.substr(0, place) + std::string(horodatage) + chemin.substr(place);
  const std::size_t suivant = place + horodatage.size();
  // Bounded: each step makes a new name, and a folder of that many dated copies is no longer
  // a case to keep them all apart.
  for (int essai = 0; essai < 4096 && existe_nom(nom); ++essai) {
    if (suivant >= nom.size()) {
      nom.push_back('0');
    } else if (nom[suivant] < '9') {
      ++nom[suivant];
    } else {
      nom[suivant] = '0';
      nom.insert(suivant, 1, '0');
    }
  }
  return nom;
}

}  // namespace thelvane::retours

const std::string& Retour_NomPris() { return etat().nom_pris; }

uint16_t Retour_LireFichier(const char* chemin, uint8_t** zone, uint64_t* longueur) {
  *zone = nullptr;
  *longueur = 0;
  const bool x = transport_x();
  if (thelvane::retours::decompresser_retour(chemin, kPlafondRetourDecompresse) ==
      thelvane::retours::Inflation::echec) {
    // The received file stays as it came, waiting: say why it is not taken.
    Trace_Analyse("Retour %s : d\xE9" "compression impossible, fichier conserv\xE9\n", chemin);
    return kEchec;
  }
  std::string brut;
  if (!lire_tout(chemin, brut)) return kEchec;
  const std::string garde = thelvane::retours::contenu_garde(brut, x);
  const uint64_t capacite = brut.size() + kTeteGroupe30 > kCapaciteMinRetour
                                ? brut.size() + kTeteGroupe30
                                : kCapaciteMinRetour;
  void* memoire = nullptr;
  if (Appel_KOB_AllouerZoneMem(&memoire, capacite) != 0 || memoire == nullptr) {
    rapporter_allocation("Lire ARL");
    return kEchec;
  }
  uint8_t* z = static_cast<uint8_t*>(memoire);
  uint64_t utilise = KOB_Init_struct(30, 1, z, capacite);
  if (!garde.empty()) {
    const int64_t ajout =
        KOB_Extend_field(30, 1, 1, z, capacite, utilise, 0, garde.data(), garde.size());
    if (ajout <= 0) {
      Appel_KOB_LibererZoneMem(z);
      return kEchec;
    }
    utilise += static_cast<uint64_t>(ajout);
  }
  *zone = z;
  *longueur = utilise;
  return 0;
}

void Retour_ConserverAncien(const char* chemin) {
  char date[16] = {}, heure[16] = {}, horodatage[16] = {};
  Fichier_DateHeure(chemin, date, heure);
  DateHeureVersAAAAMMJJHHMM(date, heure, horodatage);
  const std::string nouveau = thelvane::retours::nom_conserve(
      chemin, std::string_view(horodatage, std::strlen(horodatage)), existe);
  std::rename(chemin, nouveau.c_str());
}

uint16_t Retour_PrendreFichier(uint16_t cas, uint8_t** zone, uint64_t* longueur, int32_t sorte,
                               int32_t* fin) {
  *zone = nullptr;
  *longueur = 0;
  *fin = 0;
  DefinirCasSimulation(cas);
  if (cas != 0) return kEchec;
  const char* motif = nullptr;
  if (sorte == static_cast<int32_t>(SorteRetour::arl)) motif = "*.arl";
  else if (sorte == static_cast<int32_t>(SorteRetour::noemie)) motif = "*.rsp";
  if (motif == nullptr) {
    *fin = 1;
    return 0;
  }
  std::unique_ptr<char[][kTailleLigneListe]> lignes(new (std::nothrow) char[kMaxListe][kTailleLigneListe]);
  if (!lignes) {
    rapporter_allocation("Traduire ARL");
    return kEchec;
  }
  const std::string dossier = repertoire_arl();
  // A missing directory lists nothing: none left.
  if (ListerRepertoire(lignes.get(), dossier.c_str(), kMaxListe, motif) == 0) {
    *fin = 1;
    return 0;
  }
  const std::string chemin = lignes[0];
  const std::size_t barre = chemin.rfind('/');
  const std::string nom = barre == std::string::npos ? chemin : chemin.substr(barre + 1);
  if (sorte == static_cast<int32_t>(SorteRetour::noemie)) {
    const std::string rsp = nom.size() > 5 ? nom.substr(5, 3) : std::string();
    WritePrivateProfileString("KORUM-Orbile", "Fichier_RSP", rsp.c_str(),
                              Chemin_ProfilPrincipal());
  }
  const uint16_t lu = Retour_LireFichier(chemin.c_str(), zone, longueur);
  if (lu != 0) return lu;
  std::string pris = chemin;
  pris.back() = '_';
  if (sorte == static_cast<int32_t>(SorteRetour::arl)) {
    ::unlink(pris.c_str());
  } else if (existe(pris)) {
    Retour_ConserverAncien(pris.c_str());
  }
  std::rename(chemin.c_str(), pris.c_str());
  etat().nom_pris = pris;
  return 0;
}

int32_t ARL_EnAttente() {
  const std::string dossier = repertoire_arl();
  if (RepertoireExiste(dossier.c_str()) == 0) return 0;
  char ligne[1][kTailleLigneListe];
  return ListerRepertoire(ligne, dossier.c_str(), 1, "*.arl") > 0 ? 1 : 0;
}
