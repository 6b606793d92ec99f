// Template engine of the local web server, answer pages of command results and JSON bodies
// written into profile files.
#include "modeles_web.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chaines.h"
#include "chemins.h"
#include "cp1252.h"
#include "commande.h"
#include "dialogue_web.h"
#include "dossier_application.h"
#include "fichier_atomique.h"
#include "serveur_commun.h"
#include "table_historique.h"
#include "encodages.h"
#include "fichiers_memoire.h"
#include "mode_commande.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "reponses_web.h"
#include "ressources.h"
#include "services_commande.h"
#include "textes_web.h"
#include "traces.h"
#include "xml.h"

using namespace thelvane::cp1252;

namespace {

constexpr size_t kTailleValeur = 8191;  // values of "%/" placeholders
constexpr size_t kTailleNom = 1023;     // file names

// One expansion at a time: the output, the data text, the output switch, the conditional
// state and the loop state.
struct EtatModele {
  std::string sortie;
  std::string donnees;
  bool actif = true;
  int profondeur = 0;
  bool sauve = true;       // output state saved at the last "%#ifdef"
  bool decider = false;    // the next "%/" value decides the block
  int32_t lignes = 0;      // row count, 0 outside a loop
  int32_t indice = 0;      // row index
  const char* debut_ligne = nullptr;
  std::optional<std::string> boucle, boucle_item;  // loop element names, read once
  std::string nominal, alternatif, erreur;        // templates of the last URL command
};
EtatModele e;

// A template or an included file: a link leading out of its folder is refused as ".." is.
std::string lire(const std::string& chemin, bool* ok) {
  std::optional<std::string> texte = thelvane::serveur::reste_dans_son_dossier(chemin)
                                         ? Fichier_LireTout(chemin)
                                         : std::nullopt;
  *ok = texte.has_value();
  return texte.value_or(std::string());
}

std::string latin1_vers_utf8(std::string_view texte) { return Web_Latin1VersUtf8(texte); }
std::string utf8_vers_latin1(std::string_view texte) { return Web_Utf8VersLatin1(texte); }

bool finit_par(std::string_view t, std::string_view fin) {
  return t.size() >= fin.size() && t.substr(t.size() - fin.size()) == fin;
}

bool nom_sur(const std::string& nom) {
  return !nom.empty() && nom.size() <= kTailleNom && Chemin_NomSimple(nom.c_str()) &&
         NomFichierValide(nom.c_str(), nom.size());
}

std::string repertoire_interface() {
  char d[1024];
  Chemin_RepertoireInterface(d, sizeof d);
  return d;
}

std::string repertoire_pages() {
  char d[1024];
  Chemin_RepertoireTravail("Pages", d, sizeof d);
  return d;
}

const char* profil() { return Chemin_ProfilPrincipal(); }

std::string cle(const char* section, const char* nom, const char* fichier,
                const char* defaut = "") {
  return Ini_LireCle(section, nom, defaut, fichier, kTailleValeur + 1);
}

const std::string& nom_boucle() {
  if (!e.boucle)
    e.boucle = cle(Ini_SectionParametres(), "XML_balise_boucle", profil(), "table");
  return *e.boucle;
}
const std::string& nom_boucle_item() {
  if (!e.boucle_item)
    e.boucle_item = cle(Ini_SectionParametres(), "XML_balise_boucle_item", profil(), "tr");
  return *e.boucle_item;
}

bool caractere_de_nom(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  switch (c) {
    case 0xE0: case 0xE2: case 0xE7: case 0xE8: case 0xE9: case 0xEA: case 0xF4: case 0xF9:
    case '/': case '_': return true;
    default: return false;
  }
}

void ecrire(std::string_view t) {
  if (e.actif) e.sortie.append(t);
}

// A file included by "%@": the interface directory's file, or the same name + ".par".
void inclure(const std::string& nom) {
  if (!nom_sur(nom)) return;
  std::string chemin = repertoire_interface() + "/" + nom;
  if (!FichierExiste(chemin.c_str())) chemin += ".par";
  bool ok = false;
  std::string texte = lire(chemin, &ok);
  if (!ok) return;
  if (!ModeDebugTest()) std::remove(chemin.c_str());
  static constexpr std::string_view kLatin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
  bool balise = !texte.empty() && texte.front() == '<' && texte.back() == '>';
  if (!balise || texte.rfind(kLatin1, 0) == 0) {
    if (texte.rfind(kLatin1, 0) == 0)
      texte = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + texte.substr(kLatin1.size());
    texte = latin1_vers_utf8(texte);
  }
  ecrire(texte);
}

// "%#n": column n (from 1) of a row of the list table that the list commands fill: its first
// row outside a loop, the loop's row inside one, the loop then repeated for every row of the
// table; nothing for column 0, a column past the row's cells or a row past the table.
void colonne(std::string_view chiffres) {
  if (chiffres.size() > 4) return;
  const int32_t n = std::atoi(std::string(chiffres).c_str());
  const Tableau* table = TableHistorique_Lire();
  if (n == 0 || table == nullptr) return;
  const int32_t lignes = Tableau_Nombre(table);
  if (e.lignes > 0 && e.lignes < lignes) e.lignes = lignes;
  const int32_t ligne = e.lignes > 0 ? e.indice : 0;
  if (ligne >= lignes || n > Tableau_NombreCellules(table, ligne)) return;
  ecrire(Tableau_Cellule(table, ligne, n - 1));
}

int traiter(std::string_view p) {
  const char type = p[0];
  const std::string_view nom = p.substr(1);
  if (type == '#') {
    if (nom == "ifdef") {
      ++e.profondeur;
      e.sauve = e.actif;
      e.decider = true;
    } else if (nom == "else") {
      if (e.profondeur == 1 || (e.profondeur > 1 && e.sauve)) e.actif = !e.actif;
    } else if (nom == "endif") {
      if (e.profondeur > 0) {
        e.actif = e.sauve;
        if (--e.profondeur == 0) e.actif = true;
      }
    } else if (nom == "include") {
    } else if (!nom.empty() && nom.find_first_not_of("0123456789") == std::string_view::npos) {
      colonne(nom);
    } else {
      ecrire("%");
      ecrire(p);
    }
  } else if (type == '_') {
    if (nom == "1") {
      std::string d;
      for (char c : e.donnees) d += c == '\n' ? std::string("\\n") : std::string(1, c);
      ecrire(d);
    } else if (nom == "2") {
      ecrire(std::to_string(e.indice + 1));
    } else if (nom == "3") {
      ecrire(std::to_string((e.indice + 1) % 2));
    } else if (nom == "4" || nom == "5") {
    } else {
      ecrire("%");
      ecrire(p);
    }
  } else if (type == '@') {
    inclure(std::string(nom));
  } else if (type == '/') {
    std::vector<char> v(kTailleValeur + 1);
    Web_LireValeur(std::string(p).c_str(), v.data(), static_cast<uint32_t>(v.size()));
    if (e.decider) {
      e.decider = false;
      if (v[0] == 0) e.actif = false;
    } else {
      std::string d;
      for (const char* c = v.data(); *c; ++c) d += *c == '\\' ? std::string("\\\\") : std::string(1, *c);
      ecrire(d);
    }
  } else {
    ecrire("%");
    ecrire(p);
  }
  return 0;
}

using Gestionnaire = int (*)(std::string_view marque);

// Placeholder scan: tabs dropped, "%" + type + name handed to the handler (a non-zero answer
// stops the scan), other bytes copied while output is on.
void expanser(std::string_view t, Gestionnaire gestion = traiter) {
  size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    if (c == '\t') {
      ++i;
      continue;
    }
    if (c == '%' && i + 1 < t.size() && std::strchr("#/@_", t[i + 1]) && t[i + 1] != 0) {
      size_t j = i + 2;
      while (j < t.size() && caractere_de_nom(static_cast<unsigned char>(t[j]))) ++j;
      if (gestion(t.substr(i + 1, j - i - 1))) return;
      i = j;
      continue;
    }
    ecrire(std::string_view(&t[i], 1));
    ++i;
  }
}

void debut_boucle() {
  e.lignes = 1;
  e.indice = 0;
}

// XML templates: elements and texts written back, each expanded.
int balise_xml(int debut, const char* nom, uint16_t longueurNom, const char* attributs,
               uint16_t longueurAttributs) {
  std::string_view n(nom, longueurNom);
  if (debut && n == nom_boucle()) debut_boucle();
  if (debut && n == nom_boucle_item()) e.debut_ligne = nom - 1;
  ecrire(debut ? "<" : "</");
  expanser(n);
  if (longueurAttributs) {
    ecrire(" ");
    expanser(std::string_view(attributs, longueurAttributs));
  }
  ecrire(">");
  if (!debut && n == nom_boucle_item() && e.debut_ligne && e.indice < e.lignes - 1) {
    ++e.indice;
    ParcoursXML_Positionner(e.debut_ligne);
  }
  if (!debut && n == nom_boucle()) {
    e.lignes = 0;
    e.indice = 0;
    e.debut_ligne = nullptr;
  }
  return 0;
}

int texte_xml(const char* texte, uint32_t longueur) {
  expanser(std::string_view(texte, longueur));
  return 0;
}

void generer_xml(const std::string& modele) {
  std::string_view t = modele;
  size_t debut = t.find('<');
  if (debut == std::string_view::npos) return;
  t = t.substr(debut);
  if (t.rfind("<?", 0) == 0) {
    int64_t d = LongueurDeclarationXML(t.data(), t.size());
    if (d > 0) {
      std::string_view declaration = t.substr(0, static_cast<size_t>(d));
      while (!declaration.empty() &&
             (declaration.back() == '\r' || declaration.back() == '\n' || declaration.back() == ' '))
        declaration.remove_suffix(1);
      expanser(declaration);
      t = t.substr(static_cast<size_t>(d));
    }
  }
  ParcourirTexteBalises(t.data(), t.size(), balise_xml, texte_xml);
}

std::vector<std::string_view> lignes(std::string_view t) {
  std::vector<std::string_view> l;
  size_t i = 0;
  while (i < t.size()) {
    size_t j = t.find_first_of("\r\n", i);
    if (j == std::string_view::npos) j = t.size();
    l.push_back(t.substr(i, j - i));
    if (j < t.size() && t[j] == '\r' && j + 1 < t.size() && t[j + 1] == '\n') ++j;
    i = j + 1;
  }
  return l;
}

// JSON templates: lines "[" and "]" frame a loop, "{" marks the row start, at "}" the row
// repeats while rows remain.
void generer_json(const std::string& modele) {
  std::vector<std::string_view> l = lignes(modele);
  size_t debut = 0;
  for (size_t i = 0; i < l.size(); ++i) {
    expanser(l[i]);
    if (l[i] == "[") {
      debut_boucle();
    } else if (l[i] == "]") {
      e.lignes = 0;
      e.indice = 0;
    } else if (l[i] == "{" && e.lignes > 0) {
      debut = i;
    } else if (l[i] == "}" && e.lignes > 0 && e.indice < e.lignes - 1) {
      ecrire(",");
      ++e.indice;
      i = debut - 1;
    }
  }
  e.sortie = "\xEF\xBB\xBF" + latin1_vers_utf8(e.sortie);
}

void generer_texte(const std::string& modele) {
  for (std::string_view l : lignes(modele)) expanser(l);
}

// "m" + n or n, as the cut items of a value path; -1 when not a number.
long nombre_coupe(const std::string& item, bool* m) {
  *m = !item.empty() && item[0] == 'm';
  std::string n = *m ? item.substr(1) : item;
  if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::strtol(n.c_str(), nullptr, 10);
}

bool est_template_de(const std::string& chemin) { return FichierExiste(chemin.c_str()) != 0; }

std::string chemin_page(const std::string& nom) { return repertoire_pages() + "/" + nom; }

// Step 1: the stored nominal template or "Thelvane" + the first letters + ".htm".
std::string template_nominal(const char* resultat, bool stocke) {
  if (stocke && !e.nominal.empty()) return chemin_page(e.nominal);
  std::string r = resultat ? resultat : "";
  if (r.size() >= 2) {
    std::string deux = chemin_page("Thelvane" + r.substr(0, 2) + ".htm");
    if (FichierExiste(deux.c_str())) return deux;
  }
  return chemin_page("Thelvane" + r.substr(0, std::min<size_t>(1, r.size())) + ".htm");
}

const char* apres(const char* resultat, size_t n) {
  size_t l = std::strlen(resultat);
  return resultat + std::min(n, l);
}

}  // namespace

namespace {

std::vector<std::string> decouper(std::string_view c, char separateur) {
  std::vector<std::string> items;
  size_t i = 0;
  while (true) {
    size_t j = c.find(separateur, i);
    items.emplace_back(c.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return items;
}

// The optional cuts of a value path: item 5 cuts the start ("m" + n keeps the last n
// characters, n removes the first n), item 6 the end ("m" + n removes the last n, n keeps the
// first n). A cut longer than the value does nothing.
void couper(const std::vector<std::string>& items, std::string* valeur) {
  bool m = false;
  if (items.size() >= 5) {
    long n = nombre_coupe(items[4], &m);
    if (n >= 0 && static_cast<size_t>(n) <= valeur->size())
      *valeur = m ? valeur->substr(valeur->size() - n) : valeur->substr(n);
  }
  if (items.size() >= 6) {
    long n = nombre_coupe(items[5], &m);
    if (n >= 0 && static_cast<size_t>(n) <= valeur->size())
      *valeur = m ? valeur->substr(0, valeur->size() - n) : valeur->substr(0, n);
  }
}

// File name of a value path: ".par" added unless present; a bare name only.
std::string nom_par(const std::string& nom) {
  std::string n = nom;
  if (!finit_par(n, ".par") && !finit_par(n, ".PAR")) n += ".par";
  return nom_sur(n) ? n : std::string();
}

int32_t copier_valeur(const std::string& valeur, char* sortie, uint32_t taille) {
  size_t n = std::min({valeur.size(), static_cast<size_t>(taille - 1), kTailleValeur});
  std::memcpy(sortie, valeur.data(), n);
  sortie[n] = 0;
  return static_cast<int32_t>(n);
}

}  // namespace

int32_t Web_LireValeur(const char* chemin, char* sortie, uint32_t taille) {
  if (taille == 0) return 0;
  sortie[0] = 0;
  const std::vector<std::string> items = decouper(chemin ? chemin : "", '/');
  std::string valeur;
  bool regle_i = false;
  // A page goes to a peer: a scrambled setting reads as a missing key.
  const std::size_t position_cle = std::min<std::size_t>(items.size(), 4) - 1;
  if (items.size() >= 2 && thelvane::serveur::cle_brouillee(items[position_cle])) return 0;
  if (items.size() == 2) {
    valeur = cle("Standard", items[1].c_str(), profil());
  } else if (items.size() == 3) {
    valeur = cle(items[1].c_str(), items[2].c_str(), profil());
  } else if (items.size() >= 4) {
    const std::string nom = nom_par(items[1]);
    if (nom.empty()) return 0;
    std::string fichier = repertoire_interface() + "/" + nom;
    if (!FichierExiste(fichier.c_str())) fichier = Chemin_DossierApplication() + nom;
    if (!thelvane::serveur::reste_dans_son_dossier(fichier)) return 0;
    const std::string& section = items[2];
    if (e.lignes > 0 && finit_par(section, "_i")) {
      // Numbered sections: row n reads "<name>_<n>"; the loop grows while the next one has the
      // key.
      regle_i = true;
      std::string base = section.substr(0, section.size() - 1);
      valeur = cle((base + std::to_string(e.indice + 1)).c_str(), items[3].c_str(),
                   fichier.c_str());
      if (!valeur.empty() && Ini_CleRenseignee((base + std::to_string(e.indice + 2)).c_str(),
                                               items[3].c_str(), fichier.c_str()))
        e.lignes = std::max(e.lignes, e.indice + 2);
    } else {
      valeur = cle(section.c_str(), items[3].c_str(), fichier.c_str());
    }
    couper(items, &valeur);
  }
  if (e.lignes > 0 && !regle_i && items.size() >= 2) {
    // Inside a loop a plain value is a "+" list: one item per row.
    const std::vector<std::string> morceaux = decouper(valeur, '+');
    e.lignes = std::max<int32_t>(e.lignes, static_cast<int32_t>(morceaux.size()));
    valeur = e.indice < static_cast<int32_t>(morceaux.size()) ? morceaux[e.indice] : "";
  }
  return copier_valeur(valeur, sortie, taille);
}

Tampon* Web_GenererPage(const char* chemin_modele, const char* donnees) {
  if (chemin_modele == nullptr) return nullptr;
  bool ok = false;
  std::string modele = lire(chemin_modele, &ok);
  if (!ok) return nullptr;
  std::optional<std::string> boucle = e.boucle, item = e.boucle_item;
  std::string nominal = e.nominal, alternatif = e.alternatif, erreur = e.erreur;
  e = EtatModele{};
  e.boucle = boucle;
  e.boucle_item = item;
  e.nominal = nominal;
  e.alternatif = alternatif;
  e.erreur = erreur;
  e.donnees = donnees ? donnees : "";
  std::string_view c = chemin_modele;
  static constexpr std::string_view kXml[] = {".htm", ".HTM", ".html", ".HTML", ".xml", ".XML"};
  bool xml = false;
  for (std::string_view x : kXml) xml = xml || finit_par(c, x);
  if (xml) generer_xml(modele);
  else if (finit_par(c, ".json") || finit_par(c, ".JSON")) generer_json(modele);
  else generer_texte(modele);
  Tampon* t = NouveauTamponTaille(static_cast<uint32_t>(e.sortie.size()));
  AffecterTamponN(t, e.sortie.data(), static_cast<uint32_t>(e.sortie.size()));
  e.sortie.clear();
  return t;
}

Tampon* Web_GenererPageNommee(const char* nom) {
  if (nom == nullptr || !nom_sur(nom)) return nullptr;
  std::string chemin = chemin_page(nom);
  if (!FichierExiste(chemin.c_str())) return nullptr;
  return Web_GenererPage(chemin.c_str(), "");
}

Tampon* Web_CheminTemplate(const char* resultat) {
  if (resultat == nullptr) resultat = "";
  std::string nominal = template_nominal(resultat, true);
  Trace_Ecrire(("\nTemplate nominal en retour : " + nominal).c_str());
  const char l0 = resultat[0];
  const char l1 = l0 ? resultat[1] : 0;
  const bool erreur_deux = (l0 == 'R' || l0 == '2') && l1 == 'E';
  if (!est_template_de(nominal)) {
    if (l0 == 'E') return Web_PageErreur(apres(resultat, 1));
    if (erreur_deux) return Web_PageErreur(apres(resultat, 2));
    // 'W' (the card's beneficiaries) has no list page of its own here: the redirection page.
    return Web_PageRedirection(apres(resultat, 1));
  }
  if (!e.erreur.empty() && (l0 == 'E' || erreur_deux)) {
    std::string modele = chemin_page(e.erreur);
    if (FichierExiste(modele.c_str()))
      return Web_GenererPage(modele.c_str(), apres(resultat, l0 == 'E' ? 1 : 2));
  }
  const char* texte;
  std::string modele = nominal;
  if (l0 == 'R' || l0 == '2') {
    texte = apres(resultat, (l1 == 'E' || LettreSousCommande) ? 2 : 1);
  } else if (l0 == 'W') {
    std::string alt = e.alternatif.empty() ? "" : chemin_page(e.alternatif);
    if (!alt.empty() && FichierExiste(alt.c_str())) modele = alt;
    texte = apres(resultat, 1);
  } else {
    texte = apres(resultat, LettreSousCommande ? 2 : 1);
  }
  return Web_GenererPage(modele.c_str(), texte);
}

Tampon* Web_PageExport(const char* resultat) {
  std::string modele = template_nominal(resultat, false);
  if (!FichierExiste(modele.c_str())) return nullptr;
  return Web_GenererPage(modele.c_str(), "");
}

void Web_DefinirModeles(const char* nominal, const char* alternatif, const char* erreur) {
  // Template names arrive in URLs: bare names of the Pages directory only.
  auto garder = [](const char* n) {
    std::string s = n ? n : "";
    return nom_sur(s) ? s : std::string();
  };
  e.nominal = garder(nominal);
  e.alternatif = garder(alternatif);
  e.erreur = garder(erreur);
}

int64_t Web_DevelopperModele(const char* chemin_modele, const char* texte, char* sortie,
                             std::size_t taille) {
  Tampon* t = Web_GenererPage(chemin_modele, texte);
  if (t == nullptr) return -1;
  const int64_t n = LongueurTampon(t);
  if (sortie && taille > 0) {
    size_t k = std::min<size_t>(static_cast<size_t>(n), taille - 1);
    std::memcpy(sortie, TexteTampon(t), k);
    sortie[k] = 0;
  }
  LibererTampon(t);
  return n;
}

namespace {

// The dialog page: the template merged with Dialog.par, written as Dialog.html in UTF-8 (the
// page declares it; the web view's form then submits UTF-8 escapes).
int32_t generer_page_dialogue(const char* modele) {
  if (modele == nullptr || !nom_sur(modele)) return 0;
  Tampon* t = Web_GenererPage(chemin_page(modele).c_str(), "");
  if (t == nullptr) return 0;
  const std::string page =
      latin1_vers_utf8(std::string_view(TexteTampon(t), static_cast<size_t>(LongueurTampon(t))));
  LibererTampon(t);
  const std::string chemin = repertoire_interface() + "/" + kDialogHtml;
  // A dialog page holds what the dialog shows of a patient: readable by the user alone.
  return thelvane::plateforme::remplacer_fichier(
             chemin, page, thelvane::plateforme::mode_sous_masque(0600)) ==
                 thelvane::plateforme::EchecRemplacement::aucun
             ? 1
             : 0;
}

// Commande of Dialog.par: the interaction letter of the command mode, then the parameter.
std::string commande_dialogue() {
  std::string c;
  if (const int32_t l = LettreInteraction(static_cast<uint32_t>(Mode_KOB)); l != 0)
    c += static_cast<char>(l);
  c += szParam_KOB;
  return c;
}

}  // namespace

void Web_InstallerModeles() {
  // The other services stay as they are installed.
  ServicesCommande s = Commande_Services();
  s.developper_modele = Web_DevelopperModele;
  Commande_DefinirServices(s);
  DialogueWeb_Installer(ServicesDialogueWeb{generer_page_dialogue, commande_dialogue});
}

void Web_ReinitialiserModelesPourTests() { e = EtatModele{}; }

namespace {

// A JSON value as the body decoder needs it: objects keep their pairs in order, texts are
// Windows-1252 (each character's low byte).
struct ValeurJson {
  enum class Sorte { objet, tableau, texte, autre } sorte = Sorte::autre;
  std::string nom;    // a member's name in its object
  std::string texte;  // a string's text, or a number's or literal's spelling
  std::vector<ValeurJson> membres;  // an object's members, in order (a vector of the type
                                    // itself: complete for every standard library)
  std::vector<ValeurJson> elements;
};

// Recursive-descent reader of RFC 8259 JSON, nested at most 64 levels.
class LecteurJson {
 public:
  explicit LecteurJson(std::string_view t) : t_(t) {}
  bool lire(ValeurJson* v) {
    if (!valeur(v, 0)) return false;
    blancs();
    return i_ == t_.size();
  }

 private:
  void blancs() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\r' || t_[i_] == '\n'))
      ++i_;
  }
  bool voir(char c) {
    blancs();
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool chaine(std::string* sortie) {
    if (!voir('"')) return false;
    std::string utf8;
    while (i_ < t_.size() && t_[i_] != '"') {
      char c = t_[i_++];
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        utf8 += c;
        continue;
      }
      if (i_ >= t_.size()) return false;
      char x = t_[i_++];
      switch (x) {
        case '"': case '\\': case '/': utf8 += x; break;
        case 'b': utf8 += '\b'; break;
        case 'f': utf8 += '\f'; break;
        case 'n': utf8 += '\n'; break;
        case 'r': utf8 += '\r'; break;
        case 't': utf8 += '\t'; break;
        case 'u': {
          if (i_ + 4 > t_.size()) return false;
          std::string h(t_.substr(i_, 4));
          if (h.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
          i_ += 4;
          unsigned long code = std::strtoul(h.c_str(), nullptr, 16);
          // One byte per character: a code beyond Latin-1 becomes '?'.
          char latin1 = code <= 0xFF ? static_cast<char>(code) : '?';
          char deux[2];
          utf8.append(deux, Latin1VersUtf8(deux, &latin1, 1));
          break;
        }
        default: return false;
      }
    }
    if (i_ >= t_.size()) return false;
    ++i_;
    *sortie = utf8_vers_latin1(utf8);
    return true;
  }
  bool valeur(ValeurJson* v, int profondeur) {
    if (profondeur > 64) return false;
    blancs();
    if (i_ >= t_.size()) return false;
    char c = t_[i_];
    if (c == '{') {
      ++i_;
      v->sorte = ValeurJson::Sorte::objet;
      if (voir('}')) return true;
      do {
        ValeurJson membre;
        if (!chaine(&membre.nom) || !voir(':') || !valeur(&membre, profondeur + 1)) return false;
        v->membres.push_back(std::move(membre));
      } while (voir(','));
      return voir('}');
    }
    if (c == '[') {
      ++i_;
      v->sorte = ValeurJson::Sorte::tableau;
      if (voir(']')) return true;
      do {
        ValeurJson element;
        if (!valeur(&element, profondeur + 1)) return false;
        v->elements.push_back(std::move(element));
      } while (voir(','));
      return voir(']');
    }
    if (c == '"') {
      v->sorte = ValeurJson::Sorte::texte;
      return chaine(&v->texte);
    }
    size_t debut = i_;
    while (i_ < t_.size() && std::strchr("+-.0123456789eEtruefalsn", t_[i_]) && t_[i_] != 0) ++i_;
    std::string_view mot = t_.substr(debut, i_ - debut);
    if (mot.empty()) return false;
    bool nombre = mot.find_first_not_of("+-.0123456789eE") == std::string_view::npos &&
                  (std::isdigit(static_cast<unsigned char>(mot[0])) || mot[0] == '-');
    if (!nombre && mot != "true" && mot != "false" && mot != "null") return false;
    v->texte = std::string(mot);
    return true;
  }
  std::string_view t_;
  size_t i_ = 0;
};

std::string coupe(const std::string& t, size_t n) { return t.substr(0, std::min(n, t.size())); }

std::string texte_de(const ValeurJson& v) {
  if (v.sorte != ValeurJson::Sorte::tableau) return v.texte;
  std::string joint;
  for (size_t k = 0; k < v.elements.size(); ++k) {
    if (k) joint += '+';
    joint += v.elements[k].texte;
  }
  return joint;
}

// A pair is written as one "key=value" line under a "[section]" line, so a text that would
// change the file's lines is not written: a line break or NUL byte in any of the three, a key
// that holds '=' (it would set another key) or starts with '[' (with a value ending in ']' the
// line reads as a section).
bool paire_ecrivable(const std::string& section, const std::string& cle,
                     const std::string& valeur) {
  return Ini_TexteSurUneLigne(section) && Ini_TexteSurUneLigne(cle) &&
         Ini_TexteSurUneLigne(valeur) && cle.find('=') == std::string::npos &&
         (cle.empty() || cle[0] != '[');
}

}  // namespace

int Web_JsonVersPar(const char* texte, uint64_t longueur) {
  if (texte == nullptr) return 0;
  ValeurJson racine;
  LecteurJson lecteur(std::string_view(texte, longueur));
  if (!lecteur.lire(&racine) || racine.sorte != ValeurJson::Sorte::objet) return 0;
  int ok = 1;
  for (const ValeurJson& fichier : racine.membres) {
    if (fichier.sorte != ValeurJson::Sorte::objet) continue;
    // The object names a profile file of the interface directory: a bare name only.
    std::string nom = fichier.nom + ".par";
    if (!nom_sur(nom)) {
      ok = 0;
      continue;
    }
    std::string chemin = repertoire_interface() + "/" + nom;
    if (thelvane::serveur::fichier_protege(chemin)) {
      ok = 0;
      continue;
    }
    std::remove(chemin.c_str());
    for (const ValeurJson& section : fichier.membres) {
      if (section.sorte != ValeurJson::Sorte::objet) continue;
      const std::string s = coupe(section.nom, 31);
      for (const ValeurJson& valeur : section.membres) {
        if (valeur.sorte == ValeurJson::Sorte::objet) continue;
        const std::string cle = coupe(valeur.nom, 63);
        const std::string texte_valeur = coupe(texte_de(valeur), 511);
        if (!paire_ecrivable(s, cle, texte_valeur) ||
            !WritePrivateProfileString(s.c_str(), cle.c_str(), texte_valeur.c_str(),
                                       chemin.c_str()))
          ok = 0;
      }
    }
    Trace_Ecrire(("\n" + chemin).c_str());
  }
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Teleservice request templates and the answer path walk.

namespace {

struct EtatTeleservice {
  std::string section;     // section of the running call ("/key" paths)
  std::string repertoire;  // teleservice directory, without its final "/"
  std::string corps;       // the request's body text
  Teleservice_FonctionChemin fonction = nullptr;
  std::vector<std::string> elements;  // open elements of the answer walk
  size_t au_dela = 0;                 // open elements deeper than the kept levels
  bool action_notee = false;
};
EtatTeleservice ts;

// è é ê to "e", à to "a"; a name over 63 bytes folds to empty.
std::string replier(const std::string& nom) {
  if (nom.size() > 63) return {};
  std::string r = nom;
  for (char& c : r) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u == 0xE8 || u == 0xE9 || u == 0xEA) c = 'e';
    else if (u == 0xE0) c = 'a';
  }
  return r;
}

// "JJ/MM/AAAA" becomes "AAAA-MM-JJ".
std::string date_iso(const std::string& v) {
  auto chiffres = [&](size_t a, size_t n) {
    for (size_t k = a; k < a + n; ++k)
      if (!std::isdigit(static_cast<unsigned char>(v[k]))) return false;
    return true;
  };
  if (v.size() == 10 && v[2] == '/' && v[5] == '/' && chiffres(0, 2) && chiffres(3, 2) &&
      chiffres(6, 4))
    return v.substr(6, 4) + "-" + v.substr(3, 2) + "-" + v.substr(0, 2);
  return v;
}

void inclure_xml(const std::string& nom) {
  std::string n = nom;
  if (!finit_par(n, ".xml") && !finit_par(n, ".XML")) n += ".xml";
  if (!nom_sur(n)) return;
  std::string chemin = ts.repertoire + "/" + n;
  if (!FichierExiste(chemin.c_str())) chemin = Chemin_DossierApplication() + n;
  bool ok = false;
  std::string texte = lire(chemin, &ok);
  if (ok) ecrire(texte);
}

// A profile value goes into a request as XML character data or an attribute value: '&', '<',
// '>' and '"' become their entities, so that a name holding them still gives a well-formed
// request and the server reads the same characters back.
std::string xml_echappe(std::string_view v) {
  std::string r;
  r.reserve(v.size());
  for (const char c : v) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '"': r += "&quot;"; break;
      default: r += c;
    }
  }
  return r;
}

int traiter_teleservice(std::string_view p) {
  const char type = p[0];
  const std::string_view nom = p.substr(1);
  if (type == '#') {
    if (nom == "ifdef" || nom == "else" || nom == "endif") return traiter(p);
    if (nom == "body" || nom == "include") {
      ecrire(ts.corps);
    } else if (nom.rfind("include/", 0) == 0) {
      inclure_xml(std::string(nom.substr(8)));
    } else if (nom.rfind("break", 0) == 0) {
      ecrire(nom.substr(5));
    } else if (!nom.empty() && std::isdigit(static_cast<unsigned char>(nom[0]))) {
    } else {
      ecrire("%");
      ecrire(p);
    }
  } else if (type == '_') {
    if (!(nom.size() == 1 && nom[0] >= '1' && nom[0] <= '5')) {
      ecrire("%");
      ecrire(p);
    }
  } else if (type == '/') {
    std::vector<char> v(kTailleValeur + 1);
    Teleservice_LireValeur(std::string(p).c_str(), v.data(), static_cast<uint32_t>(v.size()));
    if (e.decider) {
      e.decider = false;
      if (v[0] == 0) e.actif = false;
    } else {
      ecrire(xml_echappe(v.data()));
    }
  } else {
    ecrire("%");
    ecrire(p);
  }
  return 0;
}

int balise_requete(int debut, const char* nom, uint16_t longueurNom, const char* attributs,
                   uint16_t longueurAttributs) {
  ecrire(debut ? "<" : "</");
  expanser(std::string_view(nom, longueurNom), traiter_teleservice);
  if (longueurAttributs) {
    ecrire(" ");
    expanser(std::string_view(attributs, longueurAttributs), traiter_teleservice);
  }
  ecrire(">");
  return 0;
}

int texte_requete(const char* texte, uint32_t longueur) {
  expanser(std::string_view(texte, longueur), traiter_teleservice);
  return 0;
}

}  // namespace

void Teleservice_DefinirContexte(const char* section, const char* repertoire, const char* corps,
                                 Teleservice_FonctionChemin fonction) {
  ts.section = section ? section : "";
  ts.repertoire = repertoire ? repertoire : "";
  while (!ts.repertoire.empty() && ts.repertoire.back() == '/') ts.repertoire.pop_back();
  ts.corps = corps ? corps : "";
  ts.fonction = fonction;
}

int32_t Teleservice_LireValeur(const char* chemin, char* sortie, uint32_t taille) {
  if (taille == 0) return 0;
  sortie[0] = 0;
  const std::vector<std::string> items = decouper(chemin ? chemin : "", '/');
  std::string section, nom_cle, fichier = profil();
  if (items.size() == 2) {
    section = ts.section;
    nom_cle = items[1];
  } else if (items.size() == 3) {
    section = items[1];
    nom_cle = items[2];
  } else if (items.size() >= 4) {
    const std::string nom = nom_par(items[1]);
    if (nom.empty() || ts.repertoire.empty()) return 0;
    fichier = ts.repertoire + "/" + nom;
    section = items[2];
    nom_cle = items[3];
  } else {
    return 0;
  }
  std::string valeur = cle(section.c_str(), nom_cle.c_str(), fichier.c_str());
  // A secret the profile keeps only scrambled (the patient-card context's token) goes to the
  // teleservice that issued it in clear text inside the request, and nowhere else.
  if (valeur.empty() && items.size() < 4) {
    std::string brouille(kTailleValeur + 1, '\0');
    const int32_t n = Ini_LireBrouille(section.c_str(), nom_cle.c_str(), "", brouille.data(),
                                       static_cast<uint32_t>(brouille.size()), fichier.c_str());
    valeur.assign(brouille.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  if (valeur.empty())
    valeur = cle(replier(section).c_str(), replier(nom_cle).c_str(), fichier.c_str());
  if (items.size() >= 4) couper(items, &valeur);
  return copier_valeur(latin1_vers_utf8(date_iso(valeur)), sortie, taille);
}

int Teleservice_ExpanserTexte(const char* texte, uint64_t longueur, Tampon* sortie) {
  if (texte == nullptr || sortie == nullptr) return 0;
  std::string avant = std::move(e.sortie);
  e.sortie.clear();
  expanser(std::string_view(texte, longueur), traiter_teleservice);
  AjouterTamponN(sortie, e.sortie.data(), static_cast<uint32_t>(e.sortie.size()));
  e.sortie = std::move(avant);
  return 1;
}

Tampon* Teleservice_GenererRequete(const char* chemin_modele) {
  bool ok = false;
  std::string modele = lire(chemin_modele ? chemin_modele : "", &ok);
  if (!ok) return nullptr;
  std::optional<std::string> boucle = e.boucle, item = e.boucle_item;
  e = EtatModele{};
  e.boucle = boucle;
  e.boucle_item = item;
  std::string_view t = modele;
  size_t debut = t.find('<');
  if (debut != std::string_view::npos) {
    t = t.substr(debut);
    if (t.rfind("<?", 0) == 0) {
      int64_t d = LongueurDeclarationXML(t.data(), t.size());
      if (d > 0) {
        std::string_view declaration = t.substr(0, static_cast<size_t>(d));
        while (!declaration.empty() && std::strchr("\r\n ", declaration.back()))
          declaration.remove_suffix(1);
        ecrire(declaration);
        t = t.substr(static_cast<size_t>(d));
      }
    }
    ParcourirTexteBalises(t.data(), t.size(), balise_requete, texte_requete);
  }
  Tampon* r = NouveauTamponTaille(static_cast<uint32_t>(e.sortie.size()));
  AffecterTamponN(r, e.sortie.data(), static_cast<uint32_t>(e.sortie.size()));
  e.sortie.clear();
  return r;
}

namespace {
std::string chemin_ouvert() {
  std::string c;
  for (const std::string& n : ts.elements) c += "\\" + n;
  return c;
}
}  // namespace

void Teleservice_DebutReponse() {
  ts.elements.clear();
  ts.au_dela = 0;
  ts.action_notee = false;
}

int Teleservice_CheminElement(int debut, const char* nom, uint16_t longueurNom,
                              const char* attributs, uint16_t longueurAttributs) {
  // At most 31 levels of 31 bytes. The end of an element deeper than that closes nothing that
  // was kept, so that the path stays the one of the open elements once the walk comes back up.
  if (!debut) {
    if (ts.au_dela > 0)
      --ts.au_dela;
    else if (!ts.elements.empty())
      ts.elements.pop_back();
    return 0;
  }
  if (ts.elements.size() < 31)
    ts.elements.emplace_back(nom, std::min<uint16_t>(longueurNom, 31));
  else
    ++ts.au_dela;
  if (ts.fonction == nullptr) return 0;
  // Attributes name="value": the handler gets path + "@" + name and the unquoted value.
  std::string_view a(attributs ? attributs : "", attributs ? longueurAttributs : 0);
  size_t i = 0;
  while (i < a.size()) {
    while (i < a.size() && a[i] == ' ') ++i;
    size_t egal = a.find('=', i);
    if (egal == std::string_view::npos || egal + 1 >= a.size()) break;
    const char guillemet = a[egal + 1];
    size_t fin = a.find(guillemet, egal + 2);
    if (fin == std::string_view::npos) break;
    std::string chemin = chemin_ouvert() + "@" + std::string(a.substr(i, egal - i));
    std::string valeur(a.substr(egal + 2, fin - egal - 2));
    ts.fonction(chemin.c_str(), valeur.c_str());
    i = fin + 1;
  }
  return 0;
}

int Teleservice_CheminTexte(const char* texte, uint32_t longueur) {
  if (ts.fonction) ts.fonction(chemin_ouvert().c_str(), std::string(texte, longueur).c_str());
  return 0;
}

void Teleservice_NoterAction(const char* chemin, const char* valeur) {
  if (ts.action_notee || chemin == nullptr) return;
  std::string c = chemin;
  if (c.size() < 7) return;
  ts.action_notee = true;
  std::string action = std::string(valeur ? valeur : "") + ":" + c.substr(1, c.size() - 7);
  WritePrivateProfileString("Standard", "Action", action.c_str(), profil());
}

const char* CollecteXML_NiemeValeurSansPrefixe(CollecteXML* collecte, const char* chemin,
                                               int32_t n) {
  int32_t trouves = 0;
  const int32_t nombre = CollecteXML_NombreSansPrefixe(collecte, chemin);
  for (int32_t j = 1; j <= nombre; ++j) {
    const char* v = CollecteXML_ValeurDansPorteeSansPrefixe(collecte, chemin, j);
    if (v != nullptr && ++trouves == n) return v;
  }
  return nullptr;
}
