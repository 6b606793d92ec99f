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
using thelvane::flux::nom_depuis_xml;
using thelvane::flux::nom_vers_xml;

namespace {

constexpr std::size_t kLongueurNom = 63;         // section and key names
constexpr std::size_t kLongueurBase = 31;        // base of an indexed section
constexpr std::size_t kLongueurValeur = 2095;    // values written back into a .par
constexpr std::size_t kLongueurNomBeneficiaire = 31;
constexpr mode_t kModeFlux = 0644;

// aucune: before the first section; ignoree: a section no element can name (empty name).
enum class Section { aucune, simple, indexee, ignoree };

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
// Element names. The flux is declared ISO-8859-1, so a byte is the character of the same code:
// the XML name characters among them are the ASCII letters, '_' and the Latin-1 letters
// C0-D6, D8-F6 and F8-FF at the start of a name, and also the digits, '-', '.' and B7 after it.
// ':' is a name character too, but readers that apply namespaces refuse an undeclared prefix:
// it is escaped like the bytes that are not name characters.

constexpr std::size_t kLongueurAmorce = 6;  // "_x" + 4 hexadecimal digits
constexpr std::size_t kLongueurEchappement = kLongueurAmorce + 1;  // and the closing "_"

bool debut_de_nom(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || c >= 0xF8;
}

bool caractere_de_nom(unsigned char c) {
  return debut_de_nom(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7;
}

int valeur_hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "_x" and four hexadecimal digits at i: the start of an escape, whatever follows.
bool amorce_echappement(std::string_view s, std::size_t i) {
  if (s.size() - i < kLongueurAmorce || s[i] != '_' || s[i + 1] != 'x') return false;
  for (std::size_t k = i + 2; k < i + kLongueurAmorce; ++k)
    if (valeur_hexa(s[k]) < 0) return false;
  return true;
}

// A '_' of a name is escaped when "x" and four hexadecimal digits follow it and then a byte
// that is written starting with '_' (a '_' or a byte escaped itself): left as it stands, it would
// read back as an escape. 'x' and the digits are always written as they stand.
bool souligne_a_echapper(std::string_view nom, std::size_t i) {
  if (!amorce_echappement(nom, i) || i + kLongueurAmorce >= nom.size()) return false;
  const auto suivant = static_cast<unsigned char>(nom[i + kLongueurAmorce]);
  return suivant == '_' || !caractere_de_nom(suivant);
}

void echapper(std::string& sortie, unsigned char octet) {
  static constexpr char kChiffres[] = "0123456789ABCDEF";
  sortie.append("_x00");
  sortie.push_back(kChiffres[octet >> 4]);
  sortie.push_back(kChiffres[octet & 0x0F]);
  sortie.push_back('_');
}

// ---------------------------------------------------------------------------------------------
// .par to XML

void ligne(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  std::string& s = etat().xml.sortie;
  s.append(a).append(b).append(c).push_back('\r');
}

// The open section's and group's names are kept as written in the flux.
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
    if (souligne != std::string_view::npos && souligne > 0 &&
        que_des_chiffres(nom.substr(souligne + 1))) {
      const std::string base = nom_vers_xml(coupe(nom.substr(0, souligne), kLongueurBase));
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
      x.section = nom.empty() ? Section::ignoree : Section::simple;
      if (x.section == Section::simple) {
        x.nom = nom_vers_xml(nom);
        ligne("<", x.nom, ">");
      }
    }
    return 0;
  }
  if (x.section == Section::ignoree) return 0;
  const std::size_t egal = l.find('=');
  if (egal == std::string_view::npos) return 0;  // not a key line: nothing to render
  std::string_view cle = l.substr(0, egal);
  while (!cle.empty() && cle.front() == ' ') cle.remove_prefix(1);
  while (!cle.empty() && cle.back() == ' ') cle.remove_suffix(1);
  cle = coupe(cle, kLongueurNom);
  if (cle.empty()) return 0;
  // The value becomes element text: '&' and '<' left bare would break the document, and the
  // control characters XML cannot carry at all (a host's text may hold them) become '?'.
  std::string valeur = thelvane::xml::encoder_entites(l.substr(egal + 1), 0);
  for (char& c : valeur) {
    const auto octet = static_cast<unsigned char>(c);
    if (octet < 0x20 && c != '\t') c = '?';
  }
  const std::string nom = nom_vers_xml(cle);
  std::string s("<");
  s.append(nom).append(">").append(valeur).append("</").append(nom).append(">");
  ligne(s);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// XML to .par

int balise_par(int debut, const char* nom, uint16_t longueurNom, const char* attributs,
               uint16_t longueurAttributs) {
  VersPar& p = etat().par;
  if (!debut) {
    --p.profondeur;
    return 0;
  }
  const std::string n = nom_depuis_xml(std::string_view(nom, longueurNom));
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
  if (++p.profondeur == 0)
    p.racine = coupe(nom_depuis_xml(std::string_view(nom, longueurNom)), kLongueurNom);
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

namespace thelvane::flux {

std::string nom_vers_xml(std::string_view nom) {
  std::string sortie;
  sortie.reserve(nom.size());
  for (std::size_t i = 0; i < nom.size(); ++i) {
    const auto octet = static_cast<unsigned char>(nom[i]);
    const bool tel_quel = i == 0 ? debut_de_nom(octet) : caractere_de_nom(octet);
    if (tel_quel && !(octet == '_' && souligne_a_echapper(nom, i)))
      sortie.push_back(nom[i]);
    else
      echapper(sortie, octet);
  }
  return sortie;
}

std::string nom_depuis_xml(std::string_view nom) {
  std::string sortie;
  sortie.reserve(nom.size());
  for (std::size_t i = 0; i < nom.size();) {
    if (amorce_echappement(nom, i) && i + kLongueurAmorce < nom.size() &&
        nom[i + kLongueurAmorce] == '_') {
      int code = 0;
      for (std::size_t k = i + 2; k < i + kLongueurAmorce; ++k) code = code * 16 + valeur_hexa(nom[k]);
      if (code <= 0xFF) {
        sortie.push_back(static_cast<char>(code));
        i += kLongueurEchappement;
        continue;
      }
    }
    sortie.push_back(nom[i++]);
  }
  return sortie;
}

}  // namespace thelvane::flux

int ConvertirParEnXML(const char* chemin) {
  if (chemin == nullptr || !FichierExiste(chemin)) return 0;
  const std::string_view source(chemin);
  const std::string cible = sans_extension(source) + ".xml";
  const std::size_t barre = source.rfind('/');
  const std::string_view racine =
      barre == std::string_view::npos ? source : source.substr(barre + 1);
  const std::string element_racine = nom_vers_xml(racine);
  EtatFlux& e = etat();
  e.xml = VersXml{};
  ligne("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
  ligne("<", element_racine, ">");
  Fichier_ParcourirLignes(chemin, ligne_par);
  fermer_section(e.xml);
  fermer_groupe(e.xml);
  ligne("</", element_racine, ">");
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
