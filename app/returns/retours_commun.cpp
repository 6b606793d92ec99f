/*
 * Gathers the small helpers the return units share: directories and file checks, reading and
 * writing batch index keys, building the information text, one-letter parameters, and showing a
 * result. Parameters are read from the main profile at each call, so a change there takes effect
 * without any state to refresh here.
 */
#include "retours_commun.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <optional>

#include "chemins.h"
#include "commandes_lots_interne.h"
#include "cp1252.h"
#include "index_lots.h"
#include "ouverture_sure.h"
#include "profils.h"
#include "resultat_fenetre.h"

using namespace thelvane::cp1252;

namespace thelvane::retours {

std::string repertoire(const char* cle) {
  char dossier[1024];
  Chemin_RepertoireTravail(cle, dossier, sizeof dossier);
  return dossier;
}

bool dossier_existe(const std::string& chemin) {
  struct stat st;
  return ::stat(chemin.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Follows links: a link to a regular file counts, a folder or a pipe of that name does not.
bool fichier_existe(const std::string& chemin) {
  struct stat st;
  return ::stat(chemin.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string lire(const std::string& index, std::string_view section, const std::string& cle,
                 uint32_t taille) {
  return fse::lire_cle_index(section, cle.c_str(), index, taille);
}

void ecrire(const std::string& index, std::string_view section, const std::string& cle,
            const char* valeur) {
  fse::index_ecrire(section, cle.c_str(), valeur, index);
}

// A piece goes in whole or not at all, and the total stays within kTailleInfo - 1. With 3 bytes
// left, a 5-byte piece is skipped but a 2-byte one after it is still added.
std::string info_ajouter(std::string info, std::initializer_list<std::string_view> morceaux) {
  for (std::string_view m : morceaux)
    if (info.size() + m.size() <= kTailleInfo - 1) info.append(m);
  return info;
}

std::string info_suite(const std::string& info, std::string_view texte) {
  return info.empty() ? info_ajouter(info, {texte}) : info_ajouter(info, {" - ", texte});
}

// Only the first letter counts, in upper case: "oui" gives 'O', an empty value gives '\0'. The
// cast keeps accented bytes from reaching toupper as negative numbers.
char parametre(const char* cle, const char* defaut) {
  char valeur[16];
  GetPrivateProfileString(Ini_SectionParametres(), cle, defaut, valeur, sizeof valeur,
                          Chemin_ProfilPrincipal());
  return static_cast<char>(std::toupper(static_cast<unsigned char>(valeur[0])));
}

bool parametre_oui(const char* cle) { return parametre(cle, "N") == 'O'; }

void sortir_resultat() {
  char affichage[8];
  GetPrivateProfileString("Fenêtre"_w1252.c_str(), "ARL", "S", affichage, sizeof affichage,
                          Chemin_ProfilPrincipal());
  if (std::toupper(static_cast<unsigned char>(affichage[0])) == 'S') {
    Resultat_Afficher();
  } else {
    // Must come before the clearing, which drops the result being written.
    lots_services().Resultat_EcrireOutput();
    Resultat_Effacer();
  }
}

void montrer_resultat(const std::string& texte, const char* titre) {
  std::string lignes = texte;
  for (char& c : lignes)
    if (c == '\n') c = '+';
  int32_t nombre = 0;
  char* liste = Resultat_Liste(lignes, &nombre);
  if (liste == nullptr) return;
  Resultat_Definir(nombre, liste, titre, 0);
  sortir_resultat();
}

// Compares whole lines with their "\r\n", so `ligne` must carry it too. "AB\r\nCD" is cut into
// "AB\r\n" and "CD": looking for "AB" finds nothing. An unreadable file counts as not holding the
// line.
bool ligne_exportee(const char* fichier, const std::string& ligne) {
  char chemin[1024] = {};
  Chemin_InterfaceBis(fichier, chemin, sizeof chemin);
  if (chemin[0] == '\0') return false;
  const std::optional<std::string> texte = thelvane::runtime::lire_sur(chemin, UINT64_MAX);
  if (!texte) return false;
  for (std::size_t debut = 0; debut < texte->size();) {
    const std::size_t fin = texte->find("\r\n", debut);
    const std::size_t bout = fin == std::string::npos ? texte->size() : fin + 2;
    if (texte->compare(debut, bout - debut, ligne) == 0) return true;
    debut = bout;
  }
  return false;
}

std::string cle_partie(const char* racine, bool dre) {
  return std::string(racine) + (dre ? "DRE" : "FSE");
}

}  // namespace thelvane::retours
