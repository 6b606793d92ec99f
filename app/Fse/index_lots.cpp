/*
 * Names, lists and updates the files that describe lots and B2 files: one descriptor per item, or
 * one shared descriptor per folder when the profile asks for it. The first functions choose
 * between the two forms and list the sections of the shared ones as file paths. Those of
 * thelvane::fse build file names, mark a file's state by its extension, and keep the record of the
 * lot in progress and the B2 file being built. That B2 file has to be created before lots are
 * appended to it. The last functions format transmission fields and the notes of neutralised
 * items.
 */
#include "index_lots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "chemins.h"
#include "cp1252.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "tables_tab.h"

namespace {

using namespace thelvane::cp1252;
namespace fse = thelvane::fse;
namespace pf = thelvane::plateforme;

// The mode asked for when the B2 file in progress is created, reduced by the process's umask, and
// the one passed to mode_conserve for the lot in progress.
constexpr mode_t kModeIndex = 0644;

// Read from the profile at each call, with 0 as default: without the setting, each item keeps its
// own descriptor.
bool mode_global() {
  return Ini_LireOuiNon(Ini_SectionParametres(), "Descripteur_global", 0,
                        Chemin_ProfilPrincipal()) == 1;
}

// Only a regular file counts, links being followed. A directory of that name, or a path that
// cannot be examined, answers false.
bool fichier_existe(const std::string& chemin) {
  struct stat s {};
  return ::stat(chemin.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

// Lets callers pass ".hil" or "hil" alike. One leading dot is removed, and null gives an empty
// extension.
std::string sans_point(const char* extension) {
  std::string e = extension != nullptr ? extension : "";
  if (!e.empty() && e.front() == '.') e.erase(0, 1);
  return e;
}

// The path with its extension replaced: the text from a '.' among its last four characters,
// else nothing, gives way to "." + extension.
std::string remplacer_extension(std::string_view chemin, const std::string& extension) {
  // With "lots/File0001.hil" the dot is the fourth character from the end, so ".hil" is replaced.
  // In "File.html" it is the fifth, so the new extension is added after the whole name.
  const std::size_t debut = chemin.size() > 4 ? chemin.size() - 4 : 0;
  const std::size_t point = chemin.rfind('.');
  std::string r(chemin);
  if (point != std::string_view::npos && point >= debut) r.resize(point);
  return r + "." + extension;
}

// "<folder of the path>/File.g" + the last two characters of the extension.
std::string nom_global(const std::string& chemin, const std::string& extension) {
  // "lots/File0012.hil" with "hil" gives "lots/File.gil": the folder is kept and the item's own
  // number disappears, since the file serves the whole folder.
  const std::size_t barre = chemin.rfind('/');
  const std::string dossier = barre == std::string::npos ? "" : chemin.substr(0, barre + 1);
  const std::string fin = extension.size() >= 2 ? extension.substr(extension.size() - 2) : extension;
  return dossier + "File.g" + fin;
}

// All or nothing: a result that does not fit with its terminator answers 0 and leaves the caller's
// path as it was, never cut.
int32_t poser(char* chemin, std::size_t taille, const std::string& resultat) {
  if (resultat.size() + 1 > taille) return 0;
  std::memcpy(chemin, resultat.c_str(), resultat.size() + 1);
  return 1;
}

// The lines of a text (ends LF, CR or CR LF), as the profile files have them.
std::vector<std::string_view> lignes(std::string_view texte) {
  // The lines are views into the text, which must outlive them. Empty lines are kept, but a final
  // line end adds none: "a\r\n\nb" gives "a", "" and "b".
  std::vector<std::string_view> l;
  std::size_t p = 0;
  while (p < texte.size()) {
    std::size_t fin = p;
    while (fin < texte.size() && texte[fin] != '\n' && texte[fin] != '\r') ++fin;
    l.push_back(texte.substr(p, fin - p));
    if (fin < texte.size() && texte[fin] == '\r' && fin + 1 < texte.size() && texte[fin + 1] == '\n')
      ++fin;
    p = fin + 1;
  }
  return l;
}

// The name of a section header line "[name]"; nothing for another line.
std::optional<std::string_view> section_de(std::string_view ligne) {
  // The brackets must be the first and last characters, so a space after "]" makes it an ordinary
  // line. "[]" gives an empty name, which the listing functions refuse.
  if (ligne.size() < 2 || ligne.front() != '[' || ligne.back() != ']') return std::nullopt;
  return ligne.substr(1, ligne.size() - 2);
}

// A path too long for its slot is cut and still terminated. The rank is not checked here: callers
// compare it with their maximum first.
void stocker(char (*tableau)[kTailleCheminDescripteur], int32_t rang, const std::string& chemin) {
  std::snprintf(tableau[rang], kTailleCheminDescripteur, "%s", chemin.c_str());
}

// The destination type of a B2 file of FSE lots for a scheme: `Type_destinataire` of
// "Fichiers" when set, else column 1 of table Typedest, else "XX".
std::string type_destinataire(std::string_view regime) {
  std::string type = Ini_LireCle("Fichiers", "Type_destinataire", "", Chemin_ProfilPrincipal(), 8);
  if (type.empty()) {
    char colonne[8] = {};
    int numero = 0;
    // Reads the leading digits only: "01" gives 1, and a scheme without digits gives 0. The loop
    // stops once the number passes 99, so a long run of digits cannot overflow the int.
    for (char c : regime) {
      if (c < '0' || c > '9') break;
      numero = numero * 10 + (c - '0');
      if (numero > 99) break;
    }
    if (Table_LireCode(numero, 1, "Typedest", colonne, sizeof colonne) == 1) type = colonne;
  }
  for (char& c : type) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return type.empty() ? "XX" : type;
}

}  // namespace

// The item's own descriptor wins when it exists; otherwise global mode gives the shared name,
// whether or not that file is there yet. A caller about to create a descriptor thus gets the
// shared one.
int32_t NommerDescripteurGlobal(char* chemin, std::size_t taille, const char* extension) {
  if (chemin == nullptr || taille == 0) return 0;
  const std::string e = sans_point(extension);
  std::string r = remplacer_extension(chemin, e);
  if (mode_global() && !fichier_existe(r)) r = nom_global(r, e);
  return poser(chemin, taille, r);
}

// The reverse preference: in global mode the shared descriptor wins, but only if it exists. When
// neither file exists this gives the item's own name, where the function above gives the shared
// one.
int32_t NommerDescripteurGlobalExistant(char* chemin, std::size_t taille, const char* extension) {
  if (chemin == nullptr || taille == 0) return 0;
  const std::string e = sans_point(extension);
  std::string r = remplacer_extension(chemin, e);
  if (mode_global()) {
    const std::string global = nom_global(r, e);
    if (fichier_existe(global)) r = global;
  }
  return poser(chemin, taille, r);
}

int32_t DescripteurGlobal_Parcourir(char (*tableau)[kTailleCheminDescripteur],
                                    const char* dossier, int32_t maximum,
                                    const char* extension) {
  const std::string d = dossier != nullptr ? dossier : "";
  const auto texte = Fichier_LireTout(fse::chemin_dans(d, fse::kDescripteurLots));
  if (!texte) return 0;
  int32_t vus = 0;
  for (std::string_view ligne : lignes(*texte)) {
    const auto lot = section_de(ligne);
    if (!lot || !fse::element_de_nom_sur(*lot)) continue;
    // The count goes on past the maximum, so the answer may exceed the number of paths stored: a
    // caller must not read beyond its own table. With a null table the function only counts.
    // Section "012" becomes "File0012" and the extension.
    if (tableau != nullptr && vus < maximum)
      stocker(tableau, vus,
              fse::chemin_dans(d, "File0" + std::string(*lot) + (extension ? extension : "")));
    ++vus;
  }
  return vus;
}

int32_t DescripteurGlobalB2_Parcourir(char (*tableau)[kTailleCheminDescripteur],
                                      const char* dossier, int32_t maximum,
                                      const char* extension) {
  const std::string d = dossier != nullptr ? dossier : "";
  const auto texte = Fichier_LireTout(fse::chemin_dans(d, fse::kDescripteurB2));
  if (!texte) return 0;
  // The profile text is in Windows-1252, so the key is converted before the comparison; its
  // accented letter is one byte there.
  const std::string regime_egal = "Régime="_w1252.c_str();
  int32_t vus = 0;
  int32_t stocke = -1;  // the rank stored for the section being read, -1 for none
  for (std::string_view ligne : lignes(*texte)) {
    if (const auto numero = section_de(ligne)) {
      // Cleared at each header, before the name is checked. Otherwise the scheme line of a refused
      // or unstored section would change the entry stored before it.
      stocke = -1;
      if (!fse::element_de_nom_sur(*numero)) continue;
      if (tableau != nullptr && vus < maximum) {
        stocker(tableau, vus,
                fse::chemin_dans(d, "CTER" + std::string(*numero) + (extension ? extension : "")));
        stocke = vus;
      }
      ++vus;
      continue;
    }
    // A stored rank also means that the table is not null, which the lines below rely on.
    if (stocke < 0 || ligne.substr(0, regime_egal.size()) != regime_egal) continue;
    const std::string type = type_destinataire(ligne.substr(regime_egal.size()));
    char* entree = tableau[stocke];
    char* nom = std::strrchr(entree, '/');
    nom = nom != nullptr ? nom + 1 : entree;
    // The path was stored with "CT" as a provisional type. Once the scheme is known the first two
    // letters of the file name are overwritten in place: "CTER001" with type "XX" becomes
    // "XXER001". The length does not change, so the slot cannot overflow.
    for (std::size_t i = 0; i < 2 && i < type.size() && nom[i] != '\0'; ++i) nom[i] = type[i];
  }
  return vus;
}

namespace thelvane::fse {

std::string chemin_dans(std::string_view dossier, std::string_view nom) {
  // Without a folder the name stays relative; adding the "/" would point to the root.
  if (dossier.empty()) return std::string(nom);
  return std::string(dossier) + "/" + std::string(nom);
}

bool element_de_nom_sur(std::string_view element) {
  // The length 5 is given because the set ends with a NUL character, which a plain string literal
  // would treat as its end. Separators would lead to another folder, and line ends would break a
  // section header.
  return !element.empty() && element.find_first_of(std::string_view("/\\\r\n\0", 5)) ==
                                 std::string_view::npos;
}

bool lot_de_dre(std::string_view lot) { return !lot.empty() && lot[0] >= 'A' && lot[0] <= 'Z'; }

std::string nom_facture(std::string_view identifiant, std::string_view extension) {
  if (!element_de_nom_sur(identifiant)) return {};
  return "File" + std::string(identifiant) + std::string(extension);
}

std::string nom_lot(std::string_view lot, std::string_view extension) {
  if (!element_de_nom_sur(lot)) return {};
  std::string stem = "File0000";
  // A short number overwrites the end of "0000": "7" gives "File0007" and "A12" gives "File0A12".
  // From four characters on, it is taken whole.
  if (lot.size() >= 4)
    stem = "File" + std::string(lot);
  else
    stem.replace(stem.size() - lot.size(), lot.size(), lot);
  return stem + std::string(extension);
}

std::string nom_b2(std::string_view type, std::string_view numero, std::string_view extension) {
  const std::string nom = std::string(type) + "ER" + std::string(numero);
  if (!element_de_nom_sur(type) || !element_de_nom_sur(numero)) return {};
  return nom + std::string(extension);
}

std::string section_b2(std::string_view nom) {
  if (nom.size() <= 4) return {};
  // Skips a two-letter type and "ER", then takes three characters: "XXER001" gives "001". This is
  // the section under which the B2 file is described.
  return std::string(nom.substr(4, 3));
}

std::string extension_en_cours(std::string_view extension) {
  std::string e(extension);
  // The last letter marks the state: ".hif" becomes ".hi_". An extension that is empty or ends in
  // a dot has no letter to mark.
  if (!e.empty() && e.back() != '.') e.back() = '_';
  return e;
}

std::string extension_faite(std::string_view extension) {
  std::string e = extension_en_cours(extension);
  // Marks the letter before as well: ".hif" becomes ".h__". With a single letter the dot is kept,
  // so ".h" gives "._" in both states.
  if (e.size() >= 2 && e[e.size() - 2] != '.') e[e.size() - 2] = '_';
  return e;
}

bool renommer_etat(std::string_view dossier, std::string_view source, std::string_view cible) {
  if (source.empty() || cible.empty()) return false;
  const std::string de = chemin_dans(dossier, source);
  if (!fichier_existe(de)) return false;
  // rename() replaces the target in one step: no moment without either file.
  return ::rename(de.c_str(), chemin_dans(dossier, cible).c_str()) == 0;
}

// Moves p past the line and its end. An empty line and the end of the text both return an empty
// view, so a caller must loop on p being below the text's size.
std::string_view ligne_suivante(std::string_view texte, std::size_t& p) {
  std::size_t fin = p;
  while (fin < texte.size() && texte[fin] != '\n' && texte[fin] != '\r') ++fin;
  const std::string_view ligne = texte.substr(p, fin - p);
  p = fin;
  if (p < texte.size()) {
    ++p;
    if (texte[fin] == '\r' && p < texte.size() && texte[p] == '\n') ++p;
  }
  return ligne;
}

std::vector<std::string> elements_de_liste(std::string_view liste) {
  std::vector<std::string> elements;
  std::size_t debut = 0;
  while (debut <= liste.size()) {
    std::size_t fin = liste.find_first_of("+,", debut);
    if (fin == std::string_view::npos) fin = liste.size();
    // Empty elements are dropped: "1+2,,3" gives "1", "2" and "3". At the end of the list the
    // start moves to one past its size, which ends the loop.
    if (fin > debut) elements.emplace_back(liste.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return elements;
}

std::string lire_cle_index(std::string_view section, const char* cle, const std::string& index,
                           uint32_t taille) {
  return Ini_LireCle(std::string(section).c_str(), cle, "", index.c_str(), taille);
}

bool index_ecrire(std::string_view section, const char* cle, const char* valeur,
                  const std::string& index) {
  const std::string s(section);
  return Ini_EcrireClesSynchronise(index.c_str(), {{s.c_str(), cle, valeur}}) == 1;
}

std::string texte_lot_en_cours(std::string_view lot, std::string_view liste) {
  return "[" + std::string(lot) + "]\r\nListe=" + std::string(liste);
}

bool lot_en_cours_ecrire(std::string_view dossier_lots, std::string_view lot,
                         std::string_view liste) {
  const std::string chemin = chemin_dans(dossier_lots, kLotEnCours);
  // The folder is synced only after a successful replacement, so that the new name itself lasts
  // through a crash. If that sync fails the answer is false although the new content is already in
  // place.
  return pf::remplacer_fichier(chemin, texte_lot_en_cours(lot, liste),
                               pf::mode_conserve(chemin, kModeIndex), true) ==
             pf::EchecRemplacement::aucun &&
         thelvane::plateforme::synchroniser_dossier(dossier_lots);
}

std::optional<LotEnCours> lot_en_cours_depuis_texte(std::string_view texte) {
  std::optional<LotEnCours> r;
  for (std::string_view ligne : lignes(texte)) {
    if (const auto section = section_de(ligne)) {
      // A Liste line before any header is ignored, and a section without one gives a lot with an
      // empty list. Only a text with no header at all gives nothing.
      if (r) break;  // the first section only
      r = LotEnCours{std::string(*section), {}};
      continue;
    }
    if (r && ligne.substr(0, 6) == "Liste=") {
      r->liste = std::string(ligne.substr(6));
      break;
    }
  }
  return r;
}

std::optional<LotEnCours> lot_en_cours_lire(std::string_view dossier_lots) {
  const auto texte = Fichier_LireTout(chemin_dans(dossier_lots, kLotEnCours));
  if (!texte) return std::nullopt;
  return lot_en_cours_depuis_texte(*texte);
}

bool lot_en_cours_supprimer(std::string_view dossier_lots) {
  // False also when there was no file to remove.
  return ::unlink(chemin_dans(dossier_lots, kLotEnCours).c_str()) == 0;
}

bool b2_en_cours_creer(std::string_view dossier_b2) {
  const std::string chemin = chemin_dans(dossier_b2, kB2EnCours);
  // Truncates what an interrupted run may have left, so the lots appended next start from an empty
  // file.
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kModeIndex);
  if (fd < 0) return false;
  return ::close(fd) == 0;
}

bool b2_en_cours_ajouter(std::string_view dossier_b2, std::span<const uint8_t> lot) {
  const std::string chemin = chemin_dans(dossier_b2, kB2EnCours);
  // Opened without O_CREAT: if b2_en_cours_creer was not called first, this fails instead of
  // starting a file. O_APPEND puts each lot after the previous ones.
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  bool fait = true;
  while (fait && !lot.empty()) {
    const ssize_t n = ::write(fd, lot.data(), lot.size());
    if (n < 0 && errno == EINTR) continue;
    fait = n > 0;
    // write() may take only part of the data, so the loop goes on with the rest. After an error
    // the part already written stays in the file.
    if (fait) lot = lot.subspan(static_cast<std::size_t>(n));
  }
  // close() comes first in the condition so that the descriptor is released even when a write
  // failed.
  return ::close(fd) == 0 && fait;
}

bool b2_en_cours_supprimer(std::string_view dossier_b2) {
  return ::unlink(chemin_dans(dossier_b2, kB2EnCours).c_str()) == 0;
}

std::string numdest_stocke(std::string_view numdest, std::string_view centre) {
  std::string r(numdest);
  std::replace(r.begin(), r.end(), ' ', '0');
  if (r.size() < 11) return r;
  const std::string caisse = r.substr(8, 3);
  std::string c(centre.substr(0, 3));
  // A short centre is completed with zeros on the right. "12345678901" with centre "12" gives
  // "12345678" + "120" + "901", 14 characters; input beyond the eleventh character is dropped.
  c.resize(3, '0');
  return r.substr(0, 8) + c + caisse;
}

std::string numps_de_numemet(std::string_view numemet) {
  if (numemet.empty()) return {};
  const std::size_t fin = numemet.size() - 1;
  // Drops the last character and keeps up to eight before it: "00000123456789" gives "12345678". A
  // shorter number gives what it has.
  const std::size_t debut = fin > 8 ? fin - 8 : 0;
  return std::string(numemet.substr(debut, fin - debut));
}

std::string type_b2_defaut(bool lots_de_dre, std::string_view regroup, bool oct_bit2) {
  if (lots_de_dre) {
    // Position 58 counted from 1; a shorter line counts as neither "D" nor "T" and gives the plain
    // type. DRE lots are settled here, before the bit is looked at.
    const char c = regroup.size() >= 58 ? regroup[57] : '\0';
    return c == 'D' ? "DREDEMO/DR" : c == 'T' ? "DRETEST/DR" : "DRE/DR";
  }
  if (oct_bit2) return "FACTURE/KW";
  const char c = regroup.size() >= 24 ? regroup[23] : '\0';
  return c == 'D' ? "FSEDEMO/B2" : c == 'T' ? "FSETEST/B2" : "FSE/B2";
}

std::string sujet_smtp(std::string_view entete, std::string_view numemet,
                       std::string_view date_heure, uint32_t numero_b2, uint32_t nb_factures) {
  std::string emetteur(numemet.substr(0, 14));
  if (emetteur.size() < 14) emetteur.insert(0, 14 - emetteur.size(), '0');
  char nombres[32];
  // The remainders keep each number on five digits, so the field has a fixed width: B2 number
  // 123456 is written "0023456".
  std::snprintf(nombres, sizeof nombres, "00%05u/%05u", numero_b2 % 100000u,
                nb_factures % 100000u);
  return std::string(entete) + "/" + emetteur + "/" + std::string(date_heure) + nombres;
}

std::string texte_neutralisation(Neutralisation sorte) {
  std::string t = "\xFF\x81\x60";
  switch (sorte) {
    case Neutralisation::facture:
      return t + "Erreur récurrente - facture neutralisée"_w1252.c_str();
    case Neutralisation::lot:
      return t + "Erreur persistante - lot neutralisé"_w1252.c_str();
    case Neutralisation::facture_de_lot:
      return t + "Erreur persistante de lot - facture neutralisée"_w1252.c_str();
  }
  // Reached only by a value outside the enumeration, which then gets the prefix without a message.
  return t;
}

bool info_neutraliser(std::string_view section, const std::string& index, Neutralisation sorte) {
  // The scrambled form is made by the settings scrambler through the profile engine, whose
  // synced flush puts the file beside, synced, then renamed; the folder is synced for the rename.
  Ini_AjouterBrouille(std::string(section).c_str(), "Info", texte_neutralisation(sorte).c_str(),
                      index.c_str());
  const std::size_t barre = index.rfind('/');
  // True only when the flush and the folder's sync both succeed. The folder is the index path up
  // to its last "/", or empty when it has none.
  return Ini_ViderSiModifie(index.c_str(), true) == 1 &&
         thelvane::plateforme::synchroniser_dossier(barre == std::string::npos ? std::string_view()
                                                         : std::string_view(index).substr(0, barre));
}

}  // namespace thelvane::fse
