/*
 * Merges one profile file into another by walking the source line by line and writing the accepted
 * keys through the profile engine. The public merges differ only in the section and scope they
 * hand to fusionner, which fills one shared state before the walk starts. The line callback then
 * works from that state: a header line sets the current section, and a key line is split and
 * passed to ecrire_champ, which replaces or appends according to the scope.
 */
#include "fusion_profils.h"

#include <cstring>
#include <string>
#include <string_view>

#include "chaines.h"
#include "conteneurs.h"
#include "dossiers.h"
#include "fichiers_memoire.h"
#include "profils.h"

namespace {

constexpr std::size_t kLongueurChemin = 1023;
constexpr std::size_t kLongueurNom = 79;
constexpr std::size_t kLongueurValeur = 1023;

enum class Portee { toutes_sections, une_section, une_section_en_liste };

// Held outside the callback because its signature carries only the line and its length.
struct EtatFusion {
  std::string destination;
  std::string section;  // empty: no section is current
  std::string voulue;
  Portee portee = Portee::toutes_sections;
};

EtatFusion& etat() {
  static EtatFusion e;
  return e;
}

std::string coupe(std::string_view texte, std::size_t n) {
  return std::string(texte.substr(0, n));
}

void ecrire_champ(const Champ& cle, const Champ& valeur) {
  EtatFusion& e = etat();
  const std::string k = coupe({cle.debut, static_cast<std::size_t>(cle.longueur)}, kLongueurNom);
  if (!k.empty() && (k[0] == '#' || k[0] == '/' || k[0] == ';')) return;
  const std::string v =
      coupe({valeur.debut, static_cast<std::size_t>(valeur.longueur)}, kLongueurValeur);
  if (e.portee == Portee::une_section_en_liste)
    Ini_AjouterListe(e.section.c_str(), k.c_str(), v.c_str(), e.destination.c_str());
  else
    WritePrivateProfileString(e.section.c_str(), k.c_str(), v.c_str(), e.destination.c_str());
}

int ligne_fusion(const char* ligne, uint64_t longueur) {
  EtatFusion& e = etat();
  if (longueur == 0) return 0;
  const std::string_view l(ligne, longueur);
  // For "[AB" one byte is taken from index 1, giving "A"; a lone "[" gives an empty name, so no
  // section is current.
  if (l[0] == '[') {
    // The last character is taken as the closing ']' whatever it is.
    const std::string nom = coupe(l.substr(1, l.size() > 1 ? l.size() - 2 : 0), kLongueurNom);
    // A header that is not wanted empties the section, which makes the key lines under it fall out
    // at the next test.
    e.section = e.portee == Portee::toutes_sections || nom == e.voulue ? nom : std::string();
    return 0;
  }
  // The splitter takes a 32-bit length, so a longer line is skipped before the cast.
  if (e.section.empty() || longueur > INT32_MAX) return 0;
  Champs* champs = Champs_DecouperN(ligne, static_cast<int32_t>(longueur), '=', 1);
  if (champs == nullptr) return 0;
  Champ cle{}, valeur{};
  // "u=a=b" splits into three fields and is dropped here.
  if (Champs_Nombre(champs) == 2 && Champs_Element(champs, 0, &cle) != nullptr &&
      Champs_Element(champs, 1, &valeur) != nullptr)
    ecrire_champ(cle, valeur);
  Champs_Liberer(champs);
  return 0;
}

int fusionner(const char* destination, const char* source, const char* section, Portee portee) {
  if (destination == nullptr || source == nullptr) return 0;
  // Only the path texts are compared: another spelling of the same file is merged onto itself.
  if (std::strcmp(destination, source) == 0) return 1;
  EtatFusion& e = etat();
  e.destination = coupe(destination, kLongueurChemin);
  e.section.clear();
  e.voulue = section != nullptr ? coupe(section, kLongueurNom) : std::string();
  e.portee = portee;
  if (FichierExiste(source) == 0) return 0;
  return Fichier_ParcourirLignes(source, ligne_fusion);
}

}  // namespace

int Ini_Fusionner(const char* destination, const char* source) {
  return fusionner(destination, source, nullptr, Portee::toutes_sections);
}

int Ini_FusionnerSection(const char* destination, const char* source, const char* section) {
  return fusionner(destination, source, section, Portee::une_section);
}

int Ini_FusionnerSectionListe(const char* destination, const char* source, const char* section) {
  return fusionner(destination, source, section, Portee::une_section_en_liste);
}

int Ini_LigneFusion(const char* ligne, uint64_t longueur) { return ligne_fusion(ligne, longueur); }
