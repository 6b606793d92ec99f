#include "profil_synchronise.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "profils.h"

namespace thelvane::fse {

// A new profile file, as the engine creates one.
constexpr mode_t kModeProfil = 0644;

namespace {

bool est_entete(std::string_view l) { return l.size() >= 2 && l.front() == '[' && l.back() == ']'; }

// The key of a key line: the bytes before the first '=' past the line's first byte.
std::optional<std::string_view> cle_de(std::string_view l) {
  if (l.size() < 2) return std::nullopt;
  const std::size_t egal = l.find('=', 1);
  if (egal == std::string_view::npos) return std::nullopt;
  return l.substr(0, egal);
}

// One key set (or deleted, or its section deleted) over the text, line by line as the engine
// rebuilds a file: every line ended by LF, CR or CR LF, the rebuilt lines joined with CR LF; a
// key missing from its section becomes the section's last line; a missing section is added at
// the end.
std::string appliquer(std::string_view texte, const CleProfil& c) {
  enum { hors_section, dans_section, termine } etat = hors_section;
  const std::string_view section = c.section;
  std::string nouveau;
  nouveau.reserve(texte.size() + 64);
  bool copie = true;
  std::size_t rang = 0;  // lines walked, copied or not
  auto ajouter = [&](std::string_view ligne) {
    if (rang > 0) nouveau.append("\r\n");
    nouveau.append(ligne);
  };
  auto ajouter_cle = [&] { nouveau.append("\r\n").append(c.cle).append("=").append(c.valeur); };
  std::size_t p = 0;
  while (p < texte.size()) {
    std::size_t fin = p;
    while (fin < texte.size() && texte[fin] != '\n' && texte[fin] != '\r') ++fin;
    const std::string_view ligne = texte.substr(p, fin - p);
    p = fin;
    if (p < texte.size() && texte[p++] == '\r' && p < texte.size() && texte[p] == '\n') ++p;

    if (etat == termine) {
      ajouter(ligne);
    } else if (est_entete(ligne)) {
      if (etat == dans_section) {
        if (c.valeur != nullptr) ajouter_cle();
        etat = termine;
        copie = true;
        ajouter(ligne);
      } else if (ligne.substr(1, ligne.size() - 2) == section) {
        copie = c.cle != nullptr;  // a deleted section loses its header and its lines
        if (c.cle != nullptr) etat = dans_section;
        if (copie) ajouter(ligne);
      } else {
        copie = true;
        ajouter(ligne);
      }
    } else if (const auto cle = etat == dans_section ? cle_de(ligne) : std::nullopt;
               cle && *cle == c.cle) {
      if (c.valeur != nullptr) {
        ajouter(ligne.substr(0, cle->size() + 1));
        nouveau.append(c.valeur);
      }
      etat = termine;
    } else if (copie) {
      ajouter(ligne);
    }
    ++rang;
  }
  if (etat != termine && c.cle != nullptr && c.valeur != nullptr) {
    if (etat == hors_section) {
      if (!nouveau.empty()) nouveau.append("\r\n");
      nouveau.append("[").append(section).append("]");
    }
    ajouter_cle();
  }
  return nouveau;
}

}  // namespace

std::string texte_avec_cles(std::string_view texte, std::initializer_list<CleProfil> cles) {
  std::string resultat(texte);
  for (const CleProfil& c : cles)
    if (c.section != nullptr) resultat = appliquer(resultat, c);
  return resultat;
}

}  // namespace thelvane::fse

int32_t Profil_EcrireSynchronise(const char* fichier,
                                 std::initializer_list<thelvane::fse::CleProfil> cles) {
  namespace pf = thelvane::plateforme;
  if (fichier == nullptr || fichier[0] == '\0') return 0;
  try {
    // The engine's pending changes to this file first, and its copy dropped.
    Ini_ViderSiModifie(fichier);
    std::string cible = fichier;
    if (char* reel = ::realpath(fichier, nullptr)) {
      cible = reel;
      std::free(reel);
    }
    const std::optional<std::string> avant = Fichier_LireTout(cible);
    const std::string apres = thelvane::fse::texte_avec_cles(avant ? *avant : "", cles);
    bool fait = avant && apres == *avant;
    if (!fait)
      fait = pf::remplacer_fichier(cible, apres, pf::mode_conserve(cible, thelvane::fse::kModeProfil), true) ==
             pf::EchecRemplacement::aucun;
    // Whatever the engine may have read meanwhile is dropped: its next read is the disk's.
    Ini_ViderSiModifie(fichier);
    return fait ? 1 : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}
