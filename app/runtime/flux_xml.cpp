// Profile files as XML flux files, and the capture of a directory answer into a profile file.
#include "flux_xml.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "chaines.h"
#include "chemins.h"
#include "cp1252.h"
#include "dossiers.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "xml.h"

using namespace thelvane::cp1252;

namespace {

constexpr std::size_t kLongueurNom = 63;         // section and key names
constexpr std::size_t kLongueurBase = 31;        // base of an indexed section
constexpr std::size_t kLongueurValeur = 2095;    // values written back into a .par
constexpr std::size_t kLongueurNomBeneficiaire = 31;
constexpr mode_t kModeFlux = 0644;

enum class Section { aucune, simple, indexee };

// State of the .par to XML conversion.
struct VersXml {
  std::string sortie;
  Section section = Section::aucune;
  std::string nom;           // the open plain section
  std::string base;          // the open indexed section's base
  bool groupe = false;       // a group "<base>s" is open
  std::string baseGroupe;
};

// State of the XML to .par conversion.
struct VersPar {
  int32_t profondeur = -1;
  std::string racine;
  std::string section;
  std::string cle;
  bool liste = false;
  bool indexee = false;
  std::string cible;
};

struct CaptureAmc {
  int32_t slot = -1;
  bool capture = false;
  int64_t ignores = 0;
};

struct EtatFlux {
  VersXml xml;
  VersPar par;
  CaptureAmc amc;
};

EtatFlux& etat() {
  static EtatFlux e;
  return e;
}

std::string_view coupe(std::string_view s, std::size_t n) { return s.substr(0, std::min(s.size(), n)); }

bool que_des_chiffres(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ---------------------------------------------------------------------------------------------
// .par to XML

void ligne(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  std::string& s = etat().xml.sortie;
  s.append(a).append(b).append(c).push_back('\r');
}

void fermer_section(VersXml& x) {
  if (x.section == Section::simple) ligne("</", x.nom, ">");
  if (x.section == Section::indexee) ligne("</", x.base, ">");
  x.section = Section::aucune;
}

void fermer_groupe(VersXml& x) {
  if (x.groupe) ligne("</", x.baseGroupe, "s>");
  x.groupe = false;
}

int ligne_par(const char* texte, uint64_t longueur) {
  VersXml& x = etat().xml;
  const std::string_view l(texte, longueur);
  if (l.empty()) return 0;
  if (l.size() >= 2 && l.front() == '[' && l.back() == ']') {
    const std::string_view nom = coupe(l.substr(1, l.size() - 2), kLongueurNom);
    fermer_section(x);
    const std::size_t souligne = nom.rfind('_');
    if (souligne != std::string_view::npos && que_des_chiffres(nom.substr(souligne + 1))) {
      const std::string_view base = coupe(nom.substr(0, souligne), kLongueurBase);
      const std::string_view numero = nom.substr(souligne + 1);
      if (!(x.groupe && x.baseGroupe == base)) {
        fermer_groupe(x);
        ligne("<", base, "s>");
        x.groupe = true;
        x.baseGroupe = base;
      }
      std::string item(base);
      item.append(" id=\"").append(numero).append("\"");
      ligne("<", item, ">");
      x.section = Section::indexee;
      x.base = base;
    } else {
      fermer_groupe(x);
      ligne("<", nom, ">");
      x.section = Section::simple;
      x.nom = nom;
    }
    return 0;
  }
  const std::size_t egal = l.find('=');
  if (egal == std::string_view::npos) return 0;  // not a key line: nothing to render
  std::string_view cle = l.substr(0, egal);
  while (!cle.empty() && cle.front() == ' ') cle.remove_prefix(1);
  while (!cle.empty() && cle.back() == ' ') cle.remove_suffix(1);
  cle = coupe(cle, kLongueurNom);
  // The value becomes element text: '&' and '<' left bare would break the document, and the
  // control characters XML cannot carry at all (a host's text may hold them) become '?'.
  std::string valeur = thelvane::xml::encoder_entites(l.substr(egal + 1), 0);
  for (char& c : valeur) {
    const auto octet = static_cast<unsigned char>(c);
    if (octet < 0x20 && c != '\t') c = '?';
  }
  std::string s("<");
  s.append(cle).append(">").append(valeur).append("</").append(cle).append(">");
  ligne(s);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// XML to .par

int balise_par(int debut, const char* nom, uint16_t longueurNom, const char* attributs,
               uint16_t longueurAttributs) {
  VersPar& p = etat().par;
  const std::string_view n(nom, longueurNom);
  if (!debut) {
    --p.profondeur;
    return 0;
  }
  p.liste = false;
  ++p.profondeur;
  switch (p.profondeur) {
    case 0:
      p.racine = coupe(n, kLongueurNom);
      break;
    case 1:
      p.section = coupe(n, kLongueurNom);
      p.indexee = false;
      break;
    case 2:
      if (longueurAttributs == 0) {
        p.cle = coupe(n, kLongueurNom);
      } else {
        const std::string_view texte(attributs, longueurAttributs);
        std::string_view suffixe = texte;
        thelvane::xml::pour_chaque_attribut(texte, false, [&](const thelvane::xml::Attribut& a) {
          if (a.nom == "id") suffixe = thelvane::xml::sans_guillemets(a.valeur);
          return false;
        });
        p.section = coupe(n, kLongueurNom);
        p.section.append("_").append(suffixe);
        p.indexee = true;
      }
      break;
    case 3:
      if (n == "element") p.liste = true;
      else if (p.indexee) p.cle = coupe(n, kLongueurNom);
      break;
    default:
      break;
  }
  return 0;
}

int texte_par(const char* texte, uint32_t longueur) {
  VersPar& p = etat().par;
  if (longueur == 0 || p.section.empty() || p.cle.empty()) return 0;
  // Values come back from their entities, so that what ConvertirParEnXML wrote reads the same.
  std::string valeur = thelvane::xml::decoder_entites_simple(std::string_view(texte, longueur));
  if (valeur.size() > kLongueurValeur) valeur.resize(kLongueurValeur);
  if (p.liste)
    Ini_AjouterListe(p.section.c_str(), p.cle.c_str(), valeur.c_str(), p.cible.c_str());
  else
    WritePrivateProfileString(p.section.c_str(), p.cle.c_str(), valeur.c_str(), p.cible.c_str());
  return 0;
}

int balise_racine(int debut, const char* nom, uint16_t longueurNom, const char*, uint16_t) {
  VersPar& p = etat().par;
  if (!debut) {
    --p.profondeur;
    return 0;
  }
  if (++p.profondeur == 0) p.racine = coupe(std::string_view(nom, longueurNom), kLongueurNom);
  return 0;
}

// Removes the target .par. The profile engine may hold that file in its cache (a previous
// conversion's result that the caller read): it is made to cache another file first, otherwise
// the old keys would come back with the first value written.
void retirer_cible(const std::string& cible) {
  char inutile[2];
  GetPrivateProfileString("", "", "", inutile, sizeof inutile, Chemin_ProfilPrincipal());
  ::unlink(cible.c_str());
}

int convertir(const char* chemin, const std::string& cible) {
  EtatFlux& e = etat();
  e.par = VersPar{};
  e.par.cible = cible;
  const int resultat = ParcourirFichierXML(chemin, 1, balise_par, texte_par);
  WritePrivateProfileString(nullptr, nullptr, nullptr, cible.c_str());
  return resultat;
}

std::string sans_extension(std::string_view chemin) {
  return std::string(chemin.substr(0, chemin.size() >= 4 ? chemin.size() - 4 : 0));
}

}  // namespace

int ConvertirParEnXML(const char* chemin) {
  if (chemin == nullptr || !FichierExiste(chemin)) return 0;
  const std::string_view source(chemin);
  const std::string cible = sans_extension(source) + ".xml";
  const std::size_t barre = source.rfind('/');
  const std::string_view racine =
      barre == std::string_view::npos ? source : source.substr(barre + 1);
  EtatFlux& e = etat();
  e.xml = VersXml{};
  ligne("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
  ligne("<", racine, ">");
  Fichier_ParcourirLignes(chemin, ligne_par);
  fermer_section(e.xml);
  fermer_groupe(e.xml);
  ligne("</", racine, ">");
  // The flux holds what the .par holds: it gets the .par's permission bits.
  namespace pf = thelvane::plateforme;
  pf::remplacer_fichier(cible, e.xml.sortie, pf::mode_conserve(chemin, kModeFlux));
  e.xml = VersXml{};
  return 1;
}

int ConvertirXMLEnPar(const char* chemin) {
  if (chemin == nullptr || !FichierExiste(chemin)) return 0;
  const std::string_view source(chemin);
  const std::string cible = sans_extension(source) + ".par";
  if (!(source.size() >= 4 && source.substr(source.size() - 4) == ".par")) retirer_cible(cible);
  return convertir(chemin, cible);
}

int ConvertirXMLEnParVers(const char* chemin, const char* cible) {
  if (chemin == nullptr || cible == nullptr || !FichierExiste(chemin)) return 0;
  retirer_cible(cible);
  return convertir(chemin, cible);
}

int LireNomRacineXML(const char* chemin) {
  VersPar& p = etat().par;
  p.profondeur = -1;
  p.racine.clear();
  return ParcourirFichierXML(chemin, 1, balise_racine, nullptr);
}

const char* NomRacineXML() { return etat().par.racine.c_str(); }

void ReponseAMC_Commencer(int32_t slot) { etat().amc = CaptureAmc{slot, false, 0}; }

int ReponseAMC_LigneVersPar(const char* ligne, uint64_t longueur) {
  CaptureAmc& c = etat().amc;
  if (ligne == nullptr) return 0;
  if (longueur >= 2 && ligne[0] == '[' && ligne[longueur - 1] == ']') c.capture = true;
  if (!c.capture) {
    c.ignores += static_cast<int64_t>(longueur) + 1;
    return 0;
  }
  Fichier_Ecrire(c.slot, ligne, static_cast<int64_t>(longueur));
  Fichier_Ecrire(c.slot, "\r\n", 2);
  return 0;
}

int64_t ReponseAMC_OctetsIgnores() { return etat().amc.ignores; }

void EcrireDemandeBeneficiaire(int64_t fenetre) {
  const char* section = "Bénéficiaire"_w1252.c_str();
  char nom[kLongueurNomBeneficiaire + 1];
  char prenom[kLongueurNomBeneficiaire + 1];
  GetPrivateProfileString(section, "Nom", "", nom, sizeof nom, Chemin_ProfilPrincipal());
  GetPrivateProfileString(section, "Prénom"_w1252.c_str(), "", prenom, sizeof prenom,
                          Chemin_ProfilPrincipal());
  std::string texte("Demande effectuée pour le bénéficiaire : "_w1252.c_str());
  texte.append(nom).append(" ").append(prenom).append("\n");
  Fen_AjouterChaine(fenetre, texte.c_str());
}
