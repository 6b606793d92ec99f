// Taking a return file: listing, inflation, reading into group 30, the taken name.
//
// A return file is reached from outside (the mail reception or the transport program lays it):
// it is opened once below the ARL directory held open, without following a link and without
// blocking on a pipe, and kept only when the descriptor shows a regular file. What cannot be
// taken (a pipe, a folder, a link, a cut or oversized gzip stream, a file that cannot be read)
// is set aside under its taken name with its error reported, as the other damaged returns are,
// and the next file is taken: one damaged file never holds back those that follow it.
#include "retour_fichier.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "coquille.h"
#include "cp1252.h"
#include "crypto.h"
#include "dates_nombres.h"
#include "dossiers.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "ouverture_sure.h"
#include "profils.h"
#include "traces.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;
namespace rt = thelvane::runtime;

namespace {

constexpr int32_t kMaxListe = 64;
// Room for group 30's head around the content: its id (2 bytes) and two coded lengths of up to
// 5 bytes each (a content of 16 MB and more takes the longest form, past the 10 bytes the
// zone was once given).
constexpr uint64_t kTeteGroupe30 = 12;
constexpr uint16_t kEchec = 1;

struct EtatRetours {
  std::string nom_pris;
  // A return is renamed to its taken name only once what it says is on the disk
  // (Retour_MarquerPris): a run killed before leaves it waiting, and the next run takes it
  // again. The kind of the file waiting so, and for an acknowledgement whether one of its
  // batches matched nothing (it then ends as ".nrp"), and the reference of its bytes.
  std::string en_attente;
  SorteRetour sorte_en_attente = SorteRetour::arl;
  bool non_rapproche = false;
  std::string reference;
  // Why the last read failed, for the report of a file set aside.
  std::string erreur;
  bool allocation = false;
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

// Reads what remains of a descriptor; false on a read error.
bool lire_descripteur(int fd, std::string& octets) {
  char tampon[65536];
  for (;;) {
    const ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    octets.append(tampon, static_cast<std::size_t>(n));
  }
}

bool ecrire_descripteur(int fd, const char* octets, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, octets, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    octets += w;
    n -= static_cast<std::size_t>(w);
  }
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

// Inflates the gzip stream of `source` into a temporary file made beside `nom` in the held
// folder, at most `plafond` bytes, and puts it in place of `nom` once whole and synced; the
// inflated bytes are given in `octets`. False (the received file untouched, the temporary
// removed) for a cut or damaged stream, one past the cap or a write that fails.
bool inflater(const rt::DossierTenu& dossier, const std::string& nom, int source,
              uint64_t plafond, std::string& octets) {
  const int copie = ::dup(source);
  if (copie < 0) return false;
  ::lseek(copie, 0, SEEK_SET);
  gzFile gz = gzdopen(copie, "rb");
  if (gz == nullptr) {
    ::close(copie);
    return false;
  }
  std::string modele = thelvane::plateforme::modele_temporaire(dossier.chemin_tenu(nom));
  const int fd = ::mkstemp(modele.data());
  if (fd < 0) {
    gzclose(gz);
    return false;
  }
  bool bon = true;
  uint64_t total = 0;
  std::vector<char> tampon(65536);
  octets.clear();
  for (;;) {
    const int n = gzread(gz, tampon.data(), static_cast<unsigned>(tampon.size()));
    if (n < 0) {
      bon = false;
      break;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    // Bounded before it is stored: a compression bomb stops here.
    if (total > plafond) {
      bon = false;
      break;
    }
    octets.append(tampon.data(), static_cast<std::size_t>(n));
    if (!ecrire_descripteur(fd, tampon.data(), static_cast<std::size_t>(n))) {
      bon = false;
      break;
    }
  }
  // A stream cut short reads to its end without error from gzread; the reader says so here.
  int code = Z_OK;
  gzerror(gz, &code);
  if (code != Z_OK && code != Z_STREAM_END) bon = false;
  if (gzclose_r(gz) != Z_OK) bon = false;
  struct stat s {};
  const mode_t mode = ::fstat(source, &s) == 0 ? (s.st_mode & 07777)
                                               : thelvane::plateforme::mode_sous_masque(0644);
  if (bon && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)) bon = false;
  if (::close(fd) != 0) bon = false;
  if (bon && ::rename(modele.c_str(), dossier.chemin_tenu(nom).c_str()) != 0) bon = false;
  if (!bon) {
    ::unlink(modele.c_str());
    octets.clear();
  }
  return bon;
}

}  // namespace

namespace thelvane::retours {

std::string reference_retour(std::string_view octets) {
  const auto empreinte = thelvane::runtime::crypto::sha256(
      std::span(reinterpret_cast<const uint8_t*>(octets.data()), octets.size()));
  if (!empreinte) return {};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string reference;
  for (std::size_t i = 0; i < 8; ++i) {
    reference += kHex[(*empreinte)[i] >> 4];
    reference += kHex[(*empreinte)[i] & 0xF];
  }
  return reference;
}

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

std::optional<std::string> lire_retour(const std::string& chemin, uint64_t plafond,
                                       Inflation* inflation, std::string* erreur) {
  Inflation ignoree;
  Inflation& inf = inflation != nullptr ? *inflation : ignoree;
  std::string ignore;
  std::string& e = erreur != nullptr ? *erreur : ignore;
  inf = Inflation::echec;
  const auto [dossier, nom] = rt::dossier_et_nom(chemin);
  const rt::DossierTenu tenu(dossier);
  const int fd = rt::ouvrir_pour_lire(tenu, nom);
  if (fd < 0) {
    e = "pas un fichier ordinaire lisible";
    return std::nullopt;
  }
  std::string octets;
  const bool lu = lire_descripteur(fd, octets);
  if (!lu) {
    ::close(fd);
    e = "lecture impossible";
    return std::nullopt;
  }
  if (octets.size() >= 3 && std::memcmp(octets.data(), "000", 3) == 0) {
    ::close(fd);
    inf = Inflation::inchangee;
    return octets;
  }
  // Not opening on "000": a gzip stream (zlib's reader passes a plain file through unchanged).
  const bool fait = inflater(tenu, nom, fd, plafond, octets);
  ::close(fd);
  if (!fait) {
    e = "d\xE9" "compression impossible (flux coup\xE9, endommag\xE9 ou trop grand)";
    return std::nullopt;
  }
  inf = Inflation::decompressee;
  return octets;
}

Inflation decompresser_retour(const std::string& chemin, uint64_t plafond) {
  Inflation inflation = Inflation::echec;
  lire_retour(chemin, plafond, &inflation, nullptr);
  return inflation;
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

bool releve_deja_pris(const std::string& dossier, const std::string& octets) {
  const rt::DossierTenu tenu(dossier);
  if (!tenu.ouvert()) return false;
  const int fd_liste = ::dup(tenu.fd());
  if (fd_liste < 0) return false;
  DIR* d = ::fdopendir(fd_liste);
  if (d == nullptr) {
    ::close(fd_liste);
    return false;
  }
  bool trouve = false;
  while (!trouve) {
    const dirent* e = ::readdir(d);
    if (e == nullptr) break;
    const std::string_view nom(e->d_name);
    // Taken statements: "<name>.rs_", and the older ones moved aside under their dated names.
    if (nom.size() < 4 || nom.substr(nom.size() - 4) != ".rs_") continue;
    struct stat s {};
    if (::fstatat(tenu.fd(), e->d_name, &s, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(s.st_mode) ||
        static_cast<uint64_t>(s.st_size) != octets.size())
      continue;
    const int fd = rt::ouvrir_pour_lire(tenu, nom);
    if (fd < 0) continue;
    std::string pris;
    trouve = lire_descripteur(fd, pris) && pris == octets;
    ::close(fd);
  }
  ::closedir(d);
  return trouve;
}

}  // namespace thelvane::retours

const std::string& Retour_NomPris() { return etat().nom_pris; }

namespace {

// Retour_LireFichier, giving also the file's bytes as read (inflated) in `brut_lu`.
uint16_t lire_fichier(const char* chemin, uint8_t** zone, uint64_t* longueur,
                      std::string* brut_lu) {
  *zone = nullptr;
  *longueur = 0;
  etat().erreur.clear();
  etat().allocation = false;
  const bool x = transport_x();
  std::optional<std::string> brut =
      thelvane::retours::lire_retour(chemin, kPlafondRetourDecompresse, nullptr, &etat().erreur);
  if (!brut) {
    Trace_Analyse("Retour %s : %s\n", chemin, etat().erreur.c_str());
    return kEchec;
  }
  const std::string garde = thelvane::retours::contenu_garde(*brut, x);
  const uint64_t capacite = brut->size() + kTeteGroupe30 > kCapaciteMinRetour
                                ? brut->size() + kTeteGroupe30
                                : kCapaciteMinRetour;
  void* memoire = nullptr;
  if (Appel_KOB_AllouerZoneMem(&memoire, capacite) != 0 || memoire == nullptr) {
    etat().allocation = true;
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
      etat().allocation = true;
      return kEchec;
    }
    utilise += static_cast<uint64_t>(ajout);
  }
  *zone = z;
  *longueur = utilise;
  if (brut_lu != nullptr) *brut_lu = std::move(*brut);
  return 0;
}

}  // namespace

uint16_t Retour_LireFichier(const char* chemin, uint8_t** zone, uint64_t* longueur) {
  return lire_fichier(chemin, zone, longueur, nullptr);
}

void Retour_ConserverAncien(const char* chemin) {
  char date[16] = {}, heure[16] = {}, horodatage[16] = {};
  Fichier_DateHeure(chemin, date, heure);
  DateHeureVersAAAAMMJJHHMM(date, heure, horodatage);
  const std::string nouveau = thelvane::retours::nom_conserve(
      chemin, std::string_view(horodatage, std::strlen(horodatage)), existe);
  std::rename(chemin, nouveau.c_str());
}

namespace {

// The taken name of a waiting file: its last character made '_'.
std::string nom_pris(const std::string& chemin) {
  std::string pris = chemin;
  pris.back() = '_';
  return pris;
}

// Renames a file of the kind to its taken name (an acknowledgement replaces a taken one of that
// name, a statement moves the older aside); false when it stays where it is.
bool prendre(const std::string& chemin, SorteRetour sorte) {
  const std::string pris = nom_pris(chemin);
  if (sorte == SorteRetour::arl) {
    ::unlink(pris.c_str());
  } else if (existe(pris)) {
    Retour_ConserverAncien(pris.c_str());
  }
  if (std::rename(chemin.c_str(), pris.c_str()) != 0) return false;
  etat().nom_pris = pris;
  return true;
}

// The records "<statement>.remis" of a dump (the host's file that holds a statement, written
// before that file is replaced) whose statement no longer waits: a kill after the statement was
// set aside left them. Each is removed by its exact name.
void oublier_remises(const std::string& dossier, char (*lignes)[kTailleLigneListe]) {
  const uint16_t n = ListerRepertoire(lignes, dossier.c_str(), kMaxListe, "*.rsp.remis");
  for (uint16_t i = 0; i < n; ++i) {
    const std::string remise = lignes[i];
    const std::string releve = remise.substr(0, remise.size() - std::strlen(".remis"));
    if (!existe(releve)) ::unlink(remise.c_str());
  }
}

// A file that cannot be taken is set aside under its taken name, as it came, and its error
// reported: the trace window, the analysis trace and the error box of the run.
bool ecarter(const std::string& chemin, SorteRetour sorte, const std::string& erreur) {
  const std::string nom = chemin.substr(chemin.rfind('/') + 1);
  const std::string texte =
      "Fichier retour " + nom + " \xE9" "cart\xE9 : " + erreur;
  Fen_AjouterChaine(Fen_Trace(), ("\n" + texte).c_str());
  Trace_Analyse("%s\n", texte.c_str());
  KOB_Err_Message(0, texte.c_str(),
                  sorte == SorteRetour::arl ? "Traduire ARL" : "D\xE9" "code NOEMIE",
                  thelvane::coquille::kBoiteErreur);
  return prendre(chemin, sorte);
}

}  // namespace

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
  const SorteRetour genre = static_cast<SorteRetour>(sorte);
  std::unique_ptr<char[][kTailleLigneListe]> lignes(new (std::nothrow) char[kMaxListe][kTailleLigneListe]);
  if (!lignes) {
    rapporter_allocation("Traduire ARL");
    return kEchec;
  }
  // A return of an earlier run not marked taken by its own run (a claim report's or an
  // attachment batch's acknowledgement, one the framework refused) is taken now, before the
  // listing, so that it is not read twice.
  Retour_MarquerPris();
  const std::string dossier = repertoire_arl();
  // Files that could not even be set aside (their taken name is held by a folder, say) are
  // passed over for this run, so that the run ends.
  std::set<std::string> passes;
  for (;;) {
    // A missing directory lists nothing: none left.
    const uint16_t nombre = ListerRepertoire(lignes.get(), dossier.c_str(), kMaxListe, motif);
    std::string chemin;
    for (uint16_t i = 0; i < nombre && chemin.empty(); ++i)
      if (passes.count(lignes[i]) == 0) chemin = lignes[i];
    if (chemin.empty()) {
      if (genre == SorteRetour::noemie) oublier_remises(dossier, lignes.get());
      *fin = 1;
      return 0;
    }
    const std::size_t barre = chemin.rfind('/');
    const std::string nom = barre == std::string::npos ? chemin : chemin.substr(barre + 1);
    if (genre == SorteRetour::noemie) {
      const std::string rsp = nom.size() > 5 ? nom.substr(5, 3) : std::string();
      WritePrivateProfileString("KORUM-Orbile", "Fichier_RSP", rsp.c_str(),
                                Chemin_ProfilPrincipal());
    }
    std::string brut;
    const uint16_t lu = lire_fichier(chemin.c_str(), zone, longueur, &brut);
    if (lu != 0) {
      // No memory: the file stays waiting, the run fails.
      if (etat().allocation) return lu;
      if (!ecarter(chemin, genre, etat().erreur)) passes.insert(chemin);
      continue;
    }
    // A statement whose very bytes were already taken changes nothing: it is only set aside.
    // An acknowledgement taken again is applied once through its batches' reference instead.
    if (genre != SorteRetour::arl && thelvane::retours::releve_deja_pris(dossier, brut)) {
      Appel_KOB_LibererZoneMem(*zone);
      *zone = nullptr;
      *longueur = 0;
      const std::string texte = "Fichier retour " + nom + " d\xE9j\xE0 pris : non trait\xE9";
      Fen_AjouterChaine(Fen_Trace(), ("\n" + texte).c_str());
      Trace_Analyse("%s\n", texte.c_str());
      if (!prendre(chemin, genre)) passes.insert(chemin);
      continue;
    }
    // Left waiting until what it says is written (Retour_MarquerPris).
    EtatRetours& e = etat();
    e.en_attente = chemin;
    e.sorte_en_attente = genre;
    e.non_rapproche = false;
    e.reference = thelvane::retours::reference_retour(nom + std::string(1, '\0') + brut);
    e.nom_pris = nom_pris(chemin);
    return 0;
  }
}

int32_t Retour_MarquerPris() {
  EtatRetours& e = etat();
  std::string chemin;
  chemin.swap(e.en_attente);
  if (chemin.empty()) return 0;
  if (e.sorte_en_attente == SorteRetour::arl && e.non_rapproche) {
    // An acknowledgement of which a batch matched nothing ends as "<name>.nrp".
    std::string nrp = nom_pris(chemin);
    nrp.replace(nrp.size() - 3, 3, "nrp");
    if (std::rename(chemin.c_str(), nrp.c_str()) != 0) return 1;
    e.nom_pris = nrp;
    return 0;
  }
  if (prendre(chemin, e.sorte_en_attente)) return 0;
  // Taken all the same: it must not be read twice, and the chain goes on.
  return 1;
}

void Retour_MarquerNonRapproche() { etat().non_rapproche = true; }

const std::string& Retour_EnAttente() { return etat().en_attente; }

const std::string& Retour_Reference() { return etat().reference; }

int32_t ARL_EnAttente() {
  const std::string dossier = repertoire_arl();
  if (RepertoireExiste(dossier.c_str()) == 0) return 0;
  char ligne[1][kTailleLigneListe];
  return ListerRepertoire(ligne, dossier.c_str(), 1, "*.arl") > 0 ? 1 : 0;
}
