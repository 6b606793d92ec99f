// Claim-report acknowledgements and rejections recorded in their history files.
#include "reclamations.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "cache_historique.h"
#include "cp1252.h"
#include "dossiers.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "resultat_fenetre.h"
#include "retours_commun.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;
namespace r = thelvane::retours;

namespace {

// Bounds both the listing buffer and the loop over it, so a folder holding more files leaves the
// rest unexamined.
constexpr int32_t kMaxHistoriques = 128;
constexpr std::size_t kTailleCopie = 1023;
constexpr std::size_t kTailleIdentifiant = 63;
constexpr std::size_t kTailleResultat = 1023;

// The path serves as the ini file and the number as the section, so both must come from the same
// listed entry.
struct Historique {
  std::string chemin;
  std::string numero;
};

// The history files whose identification is the identifier, each traced.
std::vector<Historique> rapprocher(const std::string& identifiant) {
  std::vector<Historique> trouves;
  const std::string dossier = r::repertoire("Rapports");
  if (!r::dossier_existe(dossier)) return trouves;
  // A failed allocation gives the same empty list as no match, so callers then mark nothing.
  std::unique_ptr<char[][kTailleLigneListe]> lignes(
      new (std::nothrow) char[kMaxHistoriques][kTailleLigneListe]);
  if (!lignes) return trouves;
  const int32_t n =
      std::min<int32_t>(ListerRepertoire(lignes.get(), dossier.c_str(), kMaxHistoriques, "*.hir"),
                        kMaxHistoriques);
  for (int32_t i = 0; i < n; ++i) {
    const std::string chemin = lignes[i];
    // Nine characters are the five of the number plus ".hir"; a shorter path would make the
    // subtraction below wrap. For "R00001.hir" the number is "00001", without the R.
    if (chemin.size() < 9) continue;
    const std::string numero = chemin.substr(chemin.size() - 9, 5);
    const std::string identification =
        Ini_LireCle(numero.c_str(), "Identification", "", chemin.c_str(), kTailleIdentifiant + 1);
    Fen_AjouterChaine(Fen_Trace(), (numero + " : " + identification + "\n").c_str());
    // The empty test keeps a message without identifier from matching every file that has no
    // Identification.
    if (identification.empty() || identification != identifiant) continue;
    Fen_AjouterChaine(Fen_Trace(), "-> Rapprochement\n");
    trouves.push_back({chemin, numero});
  }
  return trouves;
}

// Called after the keys of a file are written, so that the cache update follows the new values.
void rafraichir(const Historique& h) {
  Cache_MettreAJourEntree(r::repertoire("Rapports").c_str(), h.chemin.c_str(), h.numero.c_str());
}

}  // namespace

namespace thelvane::retours {

std::string identifiant_reclamation(std::string_view message) {
  std::string_view copie = message.substr(0, std::min(message.size(), kTailleCopie));
  // A NUL ends the searchable text, so a line end located after it does not count.
  copie = copie.substr(0, copie.find('\0'));
  const std::size_t mot = copie.find("In_Reply_To");
  if (mot == std::string_view::npos) return {};
  const std::size_t fin = copie.find("\r\n", mot);
  // With "In_Reply_To\r\n" the line end is at 11, before 12; without this test the unsigned length
  // below would wrap.
  if (fin == std::string_view::npos || fin < mot + 12) return {};
  // For "In_Reply_To=<abc@x>\r\n", the word is at 0 and the line end at 19, so 7 bytes are taken
  // from 12.
  return std::string(copie.substr(mot + 12, std::min(fin - (mot + 12), kTailleIdentifiant)));
}

}  // namespace thelvane::retours

int32_t Reclamation_TraiterARL(const uint8_t* zone, uint64_t longueur) {
  const uint8_t* d = nullptr;
  uint64_t t = 0;
  if (KOB_Find_field(30, 1, 1, zone, longueur, &d, &t) == 0) return 1;
  const std::string_view message(reinterpret_cast<const char*>(d), t);
  if (message.find("Type=ARLRR") == std::string_view::npos) return 1;
  // May be empty although the message is recognised: no file is then marked, yet the result is
  // still set and 0 returned.
  const std::string identifiant = r::identifiant_reclamation(message);
  std::string texte = r::texte("Rapport de Réclamation : "_w1252);
  if (texte.size() + identifiant.size() <= kTailleResultat) texte += identifiant;
  Fen_AjouterChaine(Fen_Trace(),
                    (r::texte("\nARL Rapport de réclamation : "_w1252) + identifiant + "\n").c_str());
  for (const Historique& h : rapprocher(identifiant)) {
    r::ecrire(h.chemin, h.numero, "Erreur", "0");
    rafraichir(h);
  }
  // One line: what follows a '+' is not shown.
  texte.resize(std::min(texte.size(), texte.find('+')));
  int32_t nombre = 0;
  char* liste = Resultat_Liste(texte, &nombre);
  if (liste != nullptr) Resultat_Definir(1, liste, nullptr, 0);
  return 0;
}

uint16_t Reclamation_RapprocherRejet(const char* identifiant, const char* code) {
  // Tested first because building a std::string from a null pointer is undefined.
  if (identifiant == nullptr || code == nullptr) return 0;
  uint16_t compte = 0;
  for (const Historique& h : rapprocher(identifiant)) {
    r::ecrire(h.chemin, h.numero, "Erreur", code);
    // Read before the write below, since the rejection is added to the existing text: "vu" with
    // code 4005 becomes "vu - Rejet 4005".
    const std::string info = Ini_LireCle(h.numero.c_str(), "Info", "", h.chemin.c_str(),
                                         r::kTailleInfo);
    r::ecrire(h.chemin, h.numero, "Info",
              r::info_ajouter(info, {info.empty() ? "" : " - ", "Rejet ", code}).c_str());
    rafraichir(h);
    ++compte;
  }
  return compte;
}
