// TEST DOUBLE of kobosx (never shipped): the entry points the application's loader and call
// wrappers use, answering from fixture files and recording each call.
//
//   KOB_InitLIB2(file)   the status set for it (0 by default) when the file holds a line
//                        "RepertoireTable=<something>", 0xF680
//                        when it holds none, 0xF610 when it cannot be read;
//   card reads           the output is the file "<answers folder>/<function>.zone" (none
//                        when it is missing);
//   other calls          the output is the function's tag, ":" and the input bytes;
//   any call             answers the status set for it (KobosxEssai_DefinirStatut), else 0.
//
// The portable reader terminal answers as a terminal would:
//   KOB_IdentifierTLA, KOB_DechargerBeneficiaires, KOB_DechargerFSETLA, KOB_TraduireFSE
//                        the fixture "<answers folder>/<function>.zone" (none when missing);
//   KOB_ChargerDonneesTLA, KOB_ChargerAppli
//                        keep their input (blocks joined) for KobosxEssai_DerniereEntree: the
//                        bridge's block cutting and the reader relay read it back (the
//                        application's load commands themselves are tested against the real
//                        kobosx and the terminal simulator);
//   KOB_ChargerFacturesPdT
//                        one image group per invoice loaded: 156 for a group 152, 166 for a
//                        162; field 1 "IMG" + the invoice's bytes, field 3 its id (the first 9
//                        bytes of the invoice, as the test invoices begin with it);
//   KOB_DechargerFacturesPdT
//                        the fixture when there is one; else one secured invoice per image
//                        sent: 153 for 156, 163 for 166 (154 and 164 while the flag
//                        "DESYNCHRO" is set through KobosxEssai_DefinirStatut), field 1 "SEC" +
//                        the image's bytes after "IMG", field 2 the grouping value, field 4
//                        the id;
//   KOB_EffacerTLA       appends the kind erased to the file named by
//                        KobosxEssai_DefinirFichierEffacements, synced, so that a test that
//                        kills the process still knows whether the terminal was erased.
// The application's unload command itself (the CPS card re-read with the host's code, the
// beneficiaries unloaded and erased, an erase refused, the terminal's FSE refused or not given
// back) runs against the real kobosx and the terminal simulator (tests/e2e/app_tla_reel_test.cpp).
// These answers stay for what the real part does not give on the test norm: beneficiaries in the
// card layout or with names that would break a file, FSE made on the terminal and their
// translations, secured workstation invoices and their desynchronisation, an erase that a killed
// process may or may not have reached, outputs cut into blocks.
//
// The invoice and beneficiary loads and unloads answer in output blocks, as the framework does:
// the output cut into as many blocks as the control "BLOCS_SORTIE" says (KobosxEssai_
// DefinirStatut; 1 by default, at most the caller's room; 0 answers no block at all), each a
// malloc'ed block.
//
// The journal holds one line per call: the function's name and its plain arguments (never a
// card-holder code: the last one given to a card read or a terminal call is kept apart, for
// KobosxEssai_DernierCode). Output zones come from malloc.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "export.h"
#include "kobosx_fonctions.h"

namespace {

struct EtatEssai {
  std::string reponses;
  std::string effacements;
  std::map<std::string, std::string> entrees;
  std::map<std::string, uint16_t> statuts;
  std::string journal;
  std::string code;  // the last card-holder code given to a card read or a terminal call
};

EtatEssai& etat() {
  static EtatEssai e;
  return e;
}

uint16_t statut_de(const char* fonction) {
  const auto it = etat().statuts.find(fonction);
  return it == etat().statuts.end() ? 0 : it->second;
}

void noter(const std::string& ligne) { etat().journal += ligne + "\n"; }

const char* ou_vide(const char* t) { return t != nullptr ? t : ""; }

bool donner(const std::string& octets, uint8_t** sortie, uint64_t* taille) {
  if (sortie == nullptr || taille == nullptr) return false;
  *sortie = static_cast<uint8_t*>(std::malloc(octets.empty() ? 1 : octets.size()));
  if (*sortie == nullptr) return false;
  std::memcpy(*sortie, octets.data(), octets.size());
  *taille = octets.size();
  return true;
}

uint16_t lecture(const char* fonction, uint8_t** sortie, uint64_t* taille) {
  if (sortie != nullptr) *sortie = nullptr;
  if (taille != nullptr) *taille = 0;
  std::ifstream f(etat().reponses + "/" + fonction + ".zone", std::ios::binary);
  if (f) donner(std::string(std::istreambuf_iterator<char>(f), {}), sortie, taille);
  return statut_de(fonction);
}

uint16_t echo(const char* fonction, const char* etiquette, const uint8_t* zone, uint64_t longueur,
              uint8_t** sortie, uint64_t* taille) {
  if (sortie != nullptr) *sortie = nullptr;
  if (taille != nullptr) *taille = 0;
  std::string octets = std::string(etiquette) + ":";
  if (zone != nullptr) octets.append(reinterpret_cast<const char*>(zone), longueur);
  donner(octets, sortie, taille);
  return statut_de(fonction);
}

std::string joindre(int16_t nombre, uint8_t** blocs, const uint64_t* longueurs) {
  std::string octets;
  for (int16_t i = 0; i < nombre && blocs != nullptr && longueurs != nullptr; ++i)
    if (blocs[i] != nullptr) octets.append(reinterpret_cast<const char*>(blocs[i]), longueurs[i]);
  return octets;
}

// Groups data zones, as the terminal reads and writes them: id on 2 bytes, coded content
// length, fields each with its coded length (1 byte below 128, else 0x80 + n and n bytes).
void longueur(std::string& z, uint64_t n) {
  if (n < 128) {
    z += static_cast<char>(n);
    return;
  }
  int k = n < 0x100 ? 1 : n < 0x10000 ? 2 : n < 0x1000000 ? 3 : 4;
  z += static_cast<char>(0x80 + k);
  for (int i = k - 1; i >= 0; --i) z += static_cast<char>((n >> (8 * i)) & 0xFF);
}

void groupe(std::string& z, uint16_t id, const std::vector<std::string>& champs) {
  std::string contenu;
  for (const auto& c : champs) {
    longueur(contenu, c.size());
    contenu += c;
  }
  z += static_cast<char>(id >> 8);
  z += static_cast<char>(id & 0xFF);
  longueur(z, contenu.size());
  z += contenu;
}

bool lire_longueur(const std::string& z, size_t& i, uint64_t& n) {
  if (i >= z.size()) return false;
  const auto b = static_cast<uint8_t>(z[i++]);
  if (b < 0x80) {
    n = b;
    return true;
  }
  const int k = b - 0x80;
  if (k > 4 || i + k > z.size()) return false;
  n = 0;
  for (int j = 0; j < k; ++j) n = (n << 8) | static_cast<uint8_t>(z[i++]);
  return true;
}

struct Groupe {
  uint16_t id;
  std::vector<std::string> champs;
};

std::vector<Groupe> groupes(const std::string& z) {
  std::vector<Groupe> g;
  size_t i = 0;
  while (i + 2 < z.size()) {
    Groupe x{static_cast<uint16_t>((static_cast<uint8_t>(z[i]) << 8) | static_cast<uint8_t>(z[i + 1])), {}};
    i += 2;
    uint64_t n = 0;
    if (!lire_longueur(z, i, n) || i + n > z.size()) break;
    const size_t fin = i + n;
    while (i < fin) {
      uint64_t m = 0;
      if (!lire_longueur(z, i, m) || i + m > fin) return g;
      x.champs.push_back(z.substr(i, m));
      i += m;
    }
    g.push_back(x);
  }
  return g;
}

std::string champ(const Groupe& g, size_t n) {
  return n >= 1 && n <= g.champs.size() ? g.champs[n - 1] : std::string();
}

// The output blocks of a terminal call: the count is cleared first; the bytes are cut into the
// number of blocks asked for (the last one takes what remains).
void vider_blocs(int16_t* nombre, uint8_t** sorties, uint64_t* tailles) {
  const int16_t place = nombre != nullptr ? *nombre : 0;
  for (int16_t i = 0; i < place && sorties != nullptr && tailles != nullptr; ++i) {
    sorties[i] = nullptr;
    tailles[i] = 0;
  }
  if (nombre != nullptr) *nombre = 0;
}

void donner_blocs(const std::string& octets, int16_t place, int16_t* nombre, uint8_t** sorties,
                  uint64_t* tailles) {
  if (nombre == nullptr || sorties == nullptr || tailles == nullptr || octets.empty()) return;
  const auto it = etat().statuts.find("BLOCS_SORTIE");
  int16_t n = it == etat().statuts.end() ? 1 : static_cast<int16_t>(it->second);
  if (n > place) n = place;
  if (n <= 0) return;
  const uint64_t part = octets.size() / static_cast<uint64_t>(n);
  uint64_t debut = 0;
  for (int16_t i = 0; i < n; ++i) {
    const uint64_t t = i + 1 == n ? octets.size() - debut : part;
    if (!donner(octets.substr(debut, t), &sorties[i], &tailles[i])) return;
    debut += t;
    *nombre = static_cast<int16_t>(i + 1);
  }
}

// A terminal answer read from "<answers folder>/<function>.zone", in blocks; `lue` tells
// whether there was one (an empty file is an empty answer).
uint16_t lecture_blocs(const char* fonction, int16_t* nombre, uint8_t** sorties,
                       uint64_t* tailles, bool* lue = nullptr) {
  const int16_t place = nombre != nullptr ? *nombre : 0;
  vider_blocs(nombre, sorties, tailles);
  std::ifstream f(etat().reponses + "/" + fonction + ".zone", std::ios::binary);
  if (f) donner_blocs(std::string(std::istreambuf_iterator<char>(f), {}), place, nombre, sorties,
                      tailles);
  if (lue != nullptr) *lue = static_cast<bool>(f);
  return statut_de(fonction);
}

}  // namespace

THELVANE_EXPORT uint16_t KOB_InitLIB2(const char* fichier) {
  noter(std::string("KOB_InitLIB2 ") + ou_vide(fichier));
  if (fichier == nullptr) return 0xF802;
  std::ifstream f(fichier, std::ios::binary);
  if (!f) return 0xF610;
  std::string ligne;
  while (std::getline(f, ligne))
    if (ligne.rfind("RepertoireTable=", 0) == 0 && ligne.size() > 16)
      return statut_de("KOB_InitLIB2");
  return 0xF680;
}

THELVANE_EXPORT uint16_t KOB_TermLIB() {
  noter("KOB_TermLIB");
  return 0;
}

THELVANE_EXPORT uint16_t KOB_InitTrace(const char* fichier, const char* mode, uint16_t module,
                                       uint8_t niveau) {
  noter(std::string("KOB_InitTrace ") + ou_vide(fichier) + " " + ou_vide(mode) + " " +
        std::to_string(module) + " " + std::to_string(niveau));
  return 0;
}

THELVANE_EXPORT uint16_t KOB_AllouerZoneMem(void** zone, uint64_t taille) {
  if (zone == nullptr) return 0xF800;
  *zone = std::malloc(taille == 0 ? 1 : taille);
  return *zone == nullptr ? 0xF801 : 0;
}

THELVANE_EXPORT uint16_t KOB_LibererZoneMem(void* zone) {
  std::free(zone);
  return 0;
}

THELVANE_EXPORT uint16_t KOB_LireConfig(uint8_t** sortie, uint64_t* taille) {
  noter("KOB_LireConfig");
  return lecture("KOB_LireConfig", sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_LireCartePS(const char* ressource_ps, const char* ressource_lecteur,
                                         const char* code, uint8_t** sortie, uint64_t* taille) {
  etat().code = ou_vide(code);
  noter(std::string("KOB_LireCartePS ") + ou_vide(ressource_ps) + " " + ou_vide(ressource_lecteur));
  return lecture("KOB_LireCartePS", sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_LireDroitsOrbile(const char* ressource_ps,
                                              const char* ressource_lecteur, const char* code,
                                              const char* date, uint8_t** sortie,
                                              uint64_t* taille) {
  etat().code = ou_vide(code);
  noter(std::string("KOB_LireDroitsOrbile ") + ou_vide(ressource_ps) + " " +
        ou_vide(ressource_lecteur) + " " + ou_vide(date));
  return lecture("KOB_LireDroitsOrbile", sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_FormaterFactures(char nature, char mode, char flux,
                                              const uint8_t* zone, uint64_t longueur,
                                              uint8_t** sortie, uint64_t* taille) {
  noter(std::string("KOB_FormaterFactures ") + nature + " " + mode + " " + flux);
  return echo("KOB_FormaterFactures", "FMT", zone, longueur, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_ChiffrerFacture(const uint8_t* zone, uint64_t longueur,
                                             uint8_t** sortie, uint64_t* taille) {
  noter("KOB_ChiffrerFacture");
  return echo("KOB_ChiffrerFacture", "CHF", zone, longueur, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_SignerFactureOrbile(const char* ressource, const uint8_t* partie,
                                                 uint64_t longueur, uint8_t** sortie,
                                                 uint64_t* taille) {
  noter(std::string("KOB_SignerFactureOrbile ") + ou_vide(ressource) + " " +
        std::to_string(longueur));
  return echo("KOB_SignerFactureOrbile", "SOB", partie, longueur, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_CalculerHashFactureAssure(const char* serie, const uint8_t* zone,
                                                       uint64_t longueur, uint8_t** sortie,
                                                       uint64_t* taille) {
  noter(std::string("KOB_CalculerHashFactureAssure ") + ou_vide(serie));
  return echo("KOB_CalculerHashFactureAssure", "HSH", zone, longueur, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_AjouterSignatureAssureFacture(const uint8_t* zone, uint64_t longueur,
                                                           uint8_t** sortie, uint64_t* taille) {
  noter("KOB_AjouterSignatureAssureFacture");
  return echo("KOB_AjouterSignatureAssureFacture", "ASA", zone, longueur, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_SignerFactureCPS(const char* ressource_ps,
                                              const char* ressource_lecteur, const char*,
                                              char situation, const uint8_t* partie,
                                              uint64_t longueur, uint8_t** sortie,
                                              uint64_t* taille) {
  noter(std::string("KOB_SignerFactureCPS ") + ou_vide(ressource_ps) + " " +
        ou_vide(ressource_lecteur) + " " + situation + " " + std::to_string(longueur));
  return echo("KOB_SignerFactureCPS", "SCP", partie, longueur, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_SecuriserFacture(const char* ressource_ps,
                                              const char* ressource_lecteur, const char*,
                                              char situation, const char* numero,
                                              const uint8_t* partie, uint64_t longueur,
                                              uint8_t** sortie, uint64_t* taille) {
  noter(std::string("KOB_SecuriserFacture ") + ou_vide(ressource_ps) + " " +
        ou_vide(ressource_lecteur) + " " + situation + " " + ou_vide(numero) + " " +
        std::to_string(longueur));
  return echo("KOB_SecuriserFacture", "SEC", partie, longueur, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_FormaterLot(int16_t nombre, uint8_t** zones, uint64_t* longueurs,
                                         uint16_t* sorties, uint8_t** sortie, uint64_t* taille) {
  noter("KOB_FormaterLot " + std::to_string(nombre) + " " +
        std::to_string(sorties != nullptr ? *sorties : 0));
  return echo("KOB_FormaterLot", "LOT", zones != nullptr ? zones[0] : nullptr,
              longueurs != nullptr ? longueurs[0] : 0, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_SignerLotCPS(const char* ressource_ps, const char* ressource_lecteur,
                                          const char*, char situation, int16_t nombre,
                                          const uint8_t* zone, uint64_t longueur,
                                          uint16_t* sorties, uint8_t** sortie,
                                          uint64_t* taille) {
  noter(std::string("KOB_SignerLotCPS ") + ou_vide(ressource_ps) + " " +
        ou_vide(ressource_lecteur) + " " + situation + " " + std::to_string(nombre) + " " +
        std::to_string(sorties != nullptr ? *sorties : 0));
  return echo("KOB_SignerLotCPS", "SLT", zone, longueur, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_FormaterFichier(const uint8_t* zone, uint64_t longueur,
                                             uint8_t** sortie, uint64_t* taille) {
  noter("KOB_FormaterFichier");
  return echo("KOB_FormaterFichier", "FIC", zone, longueur, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_TraduireARL(int16_t nombre, uint8_t** zones, uint64_t* longueurs,
                                         uint8_t** sortie, uint64_t* taille) {
  noter("KOB_TraduireARL " + std::to_string(nombre));
  return echo("KOB_TraduireARL", "ARL", zones != nullptr ? zones[0] : nullptr,
              longueurs != nullptr ? longueurs[0] : 0, sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_LireDateLecteur(const char* ressource, char* date) {
  noter(std::string("KOB_LireDateLecteur ") + ou_vide(ressource));
  if (date != nullptr) std::strcpy(date, "20240311");
  return statut_de("KOB_LireDateLecteur");
}

THELVANE_EXPORT uint16_t KOB_MajDateLecteur(const char* ressource, char* date) {
  noter(std::string("KOB_MajDateLecteur ") + ou_vide(ressource) + " " + ou_vide(date));
  return statut_de("KOB_MajDateLecteur");
}


// ---------------------------------------------------------------------------------------------
// The portable reader terminal.

THELVANE_EXPORT uint16_t KOB_IdentifierTLA(const char* ressource, const char* version,
                                           uint8_t** sortie, uint64_t* taille) {
  noter(std::string("KOB_IdentifierTLA ") + ou_vide(ressource) + " " + ou_vide(version));
  return lecture("KOB_IdentifierTLA", sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_ChargerDonneesTLA(const char* ressource, int16_t nombre,
                                               uint8_t** blocs, uint64_t* longueurs) {
  noter(std::string("KOB_ChargerDonneesTLA ") + ou_vide(ressource) + " " + std::to_string(nombre));
  etat().entrees["KOB_ChargerDonneesTLA"] = joindre(nombre, blocs, longueurs);
  return statut_de("KOB_ChargerDonneesTLA");
}

THELVANE_EXPORT uint16_t KOB_ChargerAppli(const char* ressource, int16_t nombre, uint8_t** blocs,
                                          uint64_t* longueurs) {
  noter(std::string("KOB_ChargerAppli ") + ou_vide(ressource) + " " + std::to_string(nombre));
  etat().entrees["KOB_ChargerAppli"] = joindre(nombre, blocs, longueurs);
  return statut_de("KOB_ChargerAppli");
}

THELVANE_EXPORT uint16_t KOB_ChargerFacturesPdT(const char* ressource, const char* numero,
                                                int16_t nombre, uint8_t** blocs,
                                                uint64_t* longueurs, int16_t* nombre_sorties,
                                                uint8_t** sorties, uint64_t* tailles) {
  const int16_t place = nombre_sorties != nullptr ? *nombre_sorties : 0;
  vider_blocs(nombre_sorties, sorties, tailles);
  const std::string entree = joindre(nombre, blocs, longueurs);
  etat().entrees["KOB_ChargerFacturesPdT"] = entree;
  std::string z;
  int n = 0;
  for (const auto& g : groupes(entree)) {
    if (g.id != 152 && g.id != 162) continue;
    const std::string facture = champ(g, 2);
    groupe(z, g.id == 152 ? 156 : 166, {"IMG" + facture, "", facture.substr(0, 9)});
    ++n;
  }
  noter(std::string("KOB_ChargerFacturesPdT ") + ou_vide(ressource) + " " + ou_vide(numero) +
        " " + std::to_string(n) + " " + std::to_string(nombre) + " " + std::to_string(place));
  const uint16_t s = statut_de("KOB_ChargerFacturesPdT");
  if (s == 0) donner_blocs(z, place, nombre_sorties, sorties, tailles);
  return s;
}

THELVANE_EXPORT uint16_t KOB_DechargerFacturesPdT(const char* ressource_ps,
                                                  const char* ressource_lecteur, const char* code,
                                                  const char* numero, int16_t nombre,
                                                  uint8_t** blocs, uint64_t* longueurs,
                                                  int16_t* nombre_sorties, uint8_t** sorties,
                                                  uint64_t* tailles) {
  const int16_t place = nombre_sorties != nullptr ? *nombre_sorties : 0;
  const std::string entree = joindre(nombre, blocs, longueurs);
  etat().entrees["KOB_DechargerFacturesPdT"] = entree;
  etat().code = ou_vide(code);
  noter(std::string("KOB_DechargerFacturesPdT ") + ou_vide(ressource_ps) + " " +
        ou_vide(ressource_lecteur) + " " + ou_vide(numero));
  bool fixture = false;
  const uint16_t s =
      lecture_blocs("KOB_DechargerFacturesPdT", nombre_sorties, sorties, tailles, &fixture);
  if (s != 0 || fixture) return s;
  const bool desynchro = statut_de("DESYNCHRO") != 0;
  std::string z;
  for (const auto& g : groupes(entree)) {
    if (g.id != 156 && g.id != 166) continue;
    std::string image = champ(g, 1);
    if (image.rfind("IMG", 0) == 0) image.erase(0, 3);
    const uint16_t id = g.id == 156 ? (desynchro ? 154 : 153) : (desynchro ? 164 : 163);
    groupe(z, id, {"SEC" + image, champ(g, 2), "", champ(g, 3)});
  }
  donner_blocs(z, place, nombre_sorties, sorties, tailles);
  return 0;
}

THELVANE_EXPORT uint16_t KOB_DechargerBeneficiaires(const char* ressource_ps,
                                                    const char* ressource_lecteur, const char* code,
                                                    const char* numero, int16_t* nombre_sorties,
                                                    uint8_t** sorties, uint64_t* tailles) {
  etat().code = ou_vide(code);
  noter(std::string("KOB_DechargerBeneficiaires ") + ou_vide(ressource_ps) + " " +
        ou_vide(ressource_lecteur) + " " + ou_vide(numero));
  return lecture_blocs("KOB_DechargerBeneficiaires", nombre_sorties, sorties, tailles);
}

THELVANE_EXPORT uint16_t KOB_DechargerFSETLA(const char* ressource_ps,
                                             const char* ressource_lecteur, const char* code,
                                             const char* numero, int16_t* nombre_sorties,
                                             uint8_t** sorties, uint64_t* tailles) {
  etat().code = ou_vide(code);
  noter(std::string("KOB_DechargerFSETLA ") + ou_vide(ressource_ps) + " " +
        ou_vide(ressource_lecteur) + " " + ou_vide(numero));
  return lecture_blocs("KOB_DechargerFSETLA", nombre_sorties, sorties, tailles);
}

THELVANE_EXPORT uint16_t KOB_TraduireFSE(const uint8_t* zone, uint64_t longueur,
                                         uint8_t** sortie, uint64_t* taille) {
  noter("KOB_TraduireFSE " + std::to_string(longueur));
  if (zone != nullptr)
    etat().entrees["KOB_TraduireFSE"].assign(reinterpret_cast<const char*>(zone), longueur);
  return lecture("KOB_TraduireFSE", sortie, taille);
}

THELVANE_EXPORT uint16_t KOB_EffacerTLA(const char* ressource_ps, const char* ressource_lecteur,
                                        const char*, const char* numero, const char* sorte) {
  noter(std::string("KOB_EffacerTLA ") + ou_vide(ressource_ps) + " " +
        ou_vide(ressource_lecteur) + " " + ou_vide(numero) + " " + ou_vide(sorte));
  const uint16_t s = statut_de("KOB_EffacerTLA");
  if (s == 0 && !etat().effacements.empty()) {
    const int fd = ::open(etat().effacements.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                          0600);
    if (fd >= 0) {
      const std::string ligne = std::string(ou_vide(sorte)) + "\n";
      const bool ecrit = ::write(fd, ligne.data(), ligne.size()) ==
                         static_cast<ssize_t>(ligne.size());
      if (ecrit) ::fsync(fd);
      ::close(fd);
    }
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// Test controls.

THELVANE_EXPORT void KobosxEssai_Reinitialiser() { etat() = EtatEssai{}; }
THELVANE_EXPORT void KobosxEssai_DefinirReponses(const char* dossier) {
  etat().reponses = ou_vide(dossier);
}
THELVANE_EXPORT void KobosxEssai_DefinirStatut(const char* fonction, uint16_t statut) {
  etat().statuts[ou_vide(fonction)] = statut;
}
THELVANE_EXPORT const char* KobosxEssai_Journal() { return etat().journal.c_str(); }
// The card-holder code of the last terminal unload call ("" when it was empty).
THELVANE_EXPORT const char* KobosxEssai_DernierCode() { return etat().code.c_str(); }
THELVANE_EXPORT void KobosxEssai_DefinirFichierEffacements(const char* chemin) {
  etat().effacements = ou_vide(chemin);
}
// The last input of a terminal call that keeps it (blocks joined); null when none.
THELVANE_EXPORT const uint8_t* KobosxEssai_DerniereEntree(const char* fonction,
                                                          uint64_t* taille) {
  const auto it = etat().entrees.find(ou_vide(fonction));
  if (it == etat().entrees.end()) return nullptr;
  if (taille != nullptr) *taille = it->second.size();
  return reinterpret_cast<const uint8_t*>(it->second.data());
}

// The double's entry points have the types the application looks them up with.
static_assert(std::is_same_v<decltype(&KOB_InitLIB2), KOB_InitLIB2_t>);
static_assert(std::is_same_v<decltype(&KOB_InitTrace), KOB_InitTrace_t>);
static_assert(std::is_same_v<decltype(&KOB_AllouerZoneMem), KOB_AllouerZoneMem_t>);
static_assert(std::is_same_v<decltype(&KOB_LireConfig), KOB_LireConfig_t>);
static_assert(std::is_same_v<decltype(&KOB_LireCartePS), KOB_LireCartePS_t>);
static_assert(std::is_same_v<decltype(&KOB_LireDroitsOrbile), KOB_LireDroitsOrbile_t>);
static_assert(std::is_same_v<decltype(&KOB_FormaterFactures), KOB_FormaterFactures_t>);
static_assert(std::is_same_v<decltype(&KOB_ChiffrerFacture), KOB_ZoneVersZone_t>);
static_assert(std::is_same_v<decltype(&KOB_SignerFactureOrbile), KOB_SignerFactureOrbile_t>);
static_assert(std::is_same_v<decltype(&KOB_CalculerHashFactureAssure),
                             KOB_CalculerHashFactureAssure_t>);
static_assert(std::is_same_v<decltype(&KOB_SignerFactureCPS), KOB_SignerFactureCPS_t>);
static_assert(std::is_same_v<decltype(&KOB_SecuriserFacture), KOB_SecuriserFacture_t>);
static_assert(std::is_same_v<decltype(&KOB_FormaterLot), KOB_FormaterLot_t>);
static_assert(std::is_same_v<decltype(&KOB_SignerLotCPS), KOB_SignerLotCPS_t>);
static_assert(std::is_same_v<decltype(&KOB_TraduireARL), KOB_TraduireARL_t>);
static_assert(std::is_same_v<decltype(&KOB_LireDateLecteur), KOB_DateLecteur_t>);
static_assert(std::is_same_v<decltype(&KOB_IdentifierTLA), KOB_IdentifierTLA_t>);
static_assert(std::is_same_v<decltype(&KOB_ChargerDonneesTLA), KOB_ChargerTLA_t>);
static_assert(std::is_same_v<decltype(&KOB_ChargerAppli), KOB_ChargerTLA_t>);
static_assert(std::is_same_v<decltype(&KOB_ChargerFacturesPdT), KOB_ChargerFacturesPdT_t>);
static_assert(std::is_same_v<decltype(&KOB_DechargerFacturesPdT), KOB_DechargerFacturesPdT_t>);
static_assert(std::is_same_v<decltype(&KOB_DechargerBeneficiaires), KOB_DechargerTLA_t>);
static_assert(std::is_same_v<decltype(&KOB_DechargerFSETLA), KOB_DechargerTLA_t>);
static_assert(std::is_same_v<decltype(&KOB_TraduireFSE), KOB_ZoneVersZone_t>);
static_assert(std::is_same_v<decltype(&KOB_EffacerTLA), KOB_EffacerTLA_t>);
