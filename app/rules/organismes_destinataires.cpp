// Destination bodies from table An3_421. The table is walked line by line as its bytes come, so
// that a file of any length is read within a fixed line of 127 characters; every item is a view
// into that line, and each output is bounded by its own size, whatever the items' lengths.
#include "organismes_destinataires.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "chemins.h"
#include "fichiers_memoire.h"
#include "ressources.h"

namespace {

using thelvane::regles::OrganismeTrouve;

constexpr std::size_t kLongueurLigne = 127;
constexpr std::size_t kItems = 6;
constexpr std::string_view kNeant = "N\xE9" "ant";
constexpr std::string_view kCentreAbsent = "000";

struct EtatOrganismes {
  int32_t derniere_ligne = 0;
};

EtatOrganismes& etat() {
  static EtatOrganismes e;
  return e;
}

bool contient(std::string_view texte, std::string_view motif) {
  return texte.find(motif) != std::string_view::npos;
}

// The items of a line; a line of fewer items repeats its last one. `propres` counts the items
// the line really has.
struct Items {
  std::array<std::string_view, kItems> v;
  std::size_t propres = 0;
};

Items decouper(std::string_view ligne) {
  Items it;
  std::size_t debut = 0;
  for (std::size_t i = 0; i <= ligne.size() && it.propres < kItems; ++i) {
    if (i == ligne.size() || ligne[i] == '+' || ligne[i] == ',') {
      it.v[it.propres++] = ligne.substr(debut, i - debut);
      debut = i + 1;
    }
  }
  for (std::size_t i = it.propres; i < kItems; ++i) it.v[i] = it.v[it.propres - 1];
  return it;
}

// "xx" in the item less its last character, and the item's third character equal to the
// given one: the pattern "xx5" stands for every code whose third character is 5.
bool motif_xx(std::string_view item, std::string_view code) {
  return !item.empty() && contient(item.substr(0, item.size() - 1), "xx") && item.size() >= 3 &&
         code.size() >= 3 && item[2] == code[2];
}

bool caisse_correspond(std::string_view item, std::string_view caisse) {
  return contient(item, caisse) || contient(item, kNeant) || contient(item, "xxx") ||
         motif_xx(item, caisse);
}

bool centre_correspond(std::string_view item, std::string_view centre) {
  return contient(item, centre) || contient(item, kNeant) || contient(item, "0yyy") ||
         contient(item, "Tous");
}

// The destination caisse pattern written out for the given organism.
std::string caisse_ecrite(std::string_view item, std::string_view caisse, std::string_view centre) {
  if (contient(item, "xxx")) return std::string(caisse);
  if (!item.empty() && contient(item.substr(0, item.size() - 1), "xx") && item.size() >= 3)
    return std::string(caisse.substr(0, 2)) + item[2];
  if (contient(item, "yyy")) return std::string(centre.empty() ? centre : centre.substr(1));
  return std::string(item);
}

void copier_termine(char* sortie, std::size_t taille, std::string_view texte) {
  const std::size_t n = std::min(texte.size(), taille - 1);
  std::memcpy(sortie, texte.data(), n);
  sortie[n] = '\0';
}

// Walks the table's lines in order until `visiter` answers true; the number of lines seen.
template <typename Visite>
int32_t parcourir_lignes(std::string_view table, Visite visiter) {
  std::array<char, kLongueurLigne> ligne{};
  std::size_t n = 0;
  bool en_cours = false;  // characters read since the last CR
  int32_t lignes = 0;
  for (const char c : table) {
    if (c == '\n') continue;
    if (c == '\r') {
      ++lignes;
      if (visiter(std::string_view(ligne.data(), n), lignes)) return lignes;
      n = 0;
      en_cours = false;
      continue;
    }
    en_cours = true;
    if (n < ligne.size()) ligne[n++] = c;
  }
  if (en_cours) {
    ++lignes;
    visiter(std::string_view(ligne.data(), n), lignes);
  }
  return lignes;
}

// Fills the found line's outputs: label, and the destination centre (item 5, "000" when the
// destination caisse is the line's last item of its own).
void remplir(OrganismeTrouve& r, const Items& it, const std::string& caisse) {
  r.trouve = true;
  copier_termine(r.caisse, sizeof r.caisse, caisse);
  copier_termine(r.centre, sizeof r.centre, it.propres <= 5 ? kCentreAbsent : it.v[5]);
  copier_termine(r.libelle, sizeof r.libelle, it.v[3]);
}

std::optional<std::string> lire_table() {
  const char* repertoire = RepertoireCharge_Lire("Tables");
  if (repertoire == nullptr || repertoire[0] == '\0' || RepertoireExiste(repertoire) == 0)
    return std::nullopt;
  std::string chemin(repertoire);
  if (chemin.back() == '/') chemin.pop_back();
  return Fichier_LireTout(chemin + "/An3_421.tab");
}

std::string_view vue(const char* texte, int32_t longueur) {
  if (texte == nullptr || longueur <= 0) return {};
  return {texte, static_cast<std::size_t>(longueur)};
}

// A field of fixed size: the value's first bytes, the rest zero-filled.
void remplir_champ(char* champ, std::size_t taille, std::string_view valeur) {
  if (champ == nullptr || taille == 0) return;
  const std::size_t n = std::min(valeur.size(), taille);
  std::memcpy(champ, valeur.data(), n);
  std::memset(champ + n, 0, taille - n);
}

// The outputs of a lookup, with the "000" rule for the destination centre.
int32_t rendre(const OrganismeTrouve& r, char* caisse_dest, std::size_t taille_caisse,
               char* centre_dest, std::size_t taille_centre, char* libelle,
               std::size_t taille_libelle) {
  etat().derniere_ligne = r.ligne;
  if (!r.trouve) return 0;
  remplir_champ(caisse_dest, taille_caisse, r.caisse);
  remplir_champ(centre_dest, taille_centre, TypeFichiersDRE() != 0 ? r.centre : kCentreAbsent);
  if (libelle != nullptr && taille_libelle > 0) copier_termine(libelle, taille_libelle, r.libelle);
  return 1;
}

}  // namespace

namespace thelvane::regles {

OrganismeTrouve chercher_organisme(std::string_view table, std::string_view regime,
                                   std::string_view caisse, std::string_view centre) {
  OrganismeTrouve r;
  r.ligne = parcourir_lignes(table, [&](std::string_view ligne, int32_t numero) {
    const Items it = decouper(ligne);
    if (it.v[0] != regime || !caisse_correspond(it.v[1], caisse) ||
        !centre_correspond(it.v[2], centre))
      return false;
    remplir(r, it, caisse_ecrite(it.v[4], caisse, centre));
    r.ligne = numero;
    return true;
  });
  return r;
}

OrganismeTrouve chercher_centre(std::string_view table, std::string_view regime,
                                std::string_view caisse_dest) {
  OrganismeTrouve r;
  r.ligne = parcourir_lignes(table, [&](std::string_view ligne, int32_t numero) {
    const Items it = decouper(ligne);
    if (it.v[0] != regime || (it.v[4] != caisse_dest && !contient(it.v[4], "xxx"))) return false;
    remplir(r, it, std::string(it.v[4]));
    r.ligne = numero;
    return true;
  });
  return r;
}

}  // namespace thelvane::regles

int32_t ChercherOrganismeDestinataire(const char* regime, int32_t longueur_regime,
                                      const char* caisse, int32_t longueur_caisse,
                                      const char* centre, int32_t longueur_centre,
                                      char* caisse_dest, std::size_t taille_caisse,
                                      char* centre_dest, std::size_t taille_centre,
                                      char* libelle, std::size_t taille_libelle) {
  etat().derniere_ligne = 0;
  const auto table = lire_table();
  if (!table) return 0;
  const OrganismeTrouve r = thelvane::regles::chercher_organisme(
      *table, vue(regime, longueur_regime), vue(caisse, longueur_caisse),
      vue(centre, longueur_centre));
  return rendre(r, caisse_dest, taille_caisse, centre_dest, taille_centre, libelle,
                taille_libelle);
}

int32_t ChercherCentreDestinataire(const char* regime, int32_t longueur_regime,
                                   const char* caisse_dest, int32_t longueur_caisse,
                                   char* centre_dest, std::size_t taille_centre, char* libelle,
                                   std::size_t taille_libelle) {
  etat().derniere_ligne = 0;
  const auto table = lire_table();
  if (!table) return 0;
  const OrganismeTrouve r = thelvane::regles::chercher_centre(
      *table, vue(regime, longueur_regime), vue(caisse_dest, longueur_caisse));
  return rendre(r, nullptr, 0, centre_dest, taille_centre, libelle, taille_libelle);
}

int32_t OrganismeDestinataire_DerniereLigne() { return etat().derniere_ligne; }
