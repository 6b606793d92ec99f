/*
 * Keeps a directory of practitioner profiles, one file per person, and turns it into an index,
 * history rows and a selection dialog. A save copies a fixed table of keys from a source profile
 * into the base and deletes the index when it adds a file. The listing and selection routines
 * rebuild an index they find missing, and the rebuild gives files their identifier as name.
 * Listing fills the shared history table, which is also exported as CSV and from which the web
 * page is served. BasePraticiens_Installer must run before the saving service and command 9177 can
 * reach this code.
 */
#include "base_praticiens.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "chaines.h"
#include "chemins.h"
#include "commande.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "dossiers.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "index_base.h"
#include "pages_resultats.h"
#include "profils.h"
#include "reglages_brouilles.h"
#include "services_installables.h"
#include "services_praticiens.h"
#include "table_historique.h"
#include "zone_groupes.h"

namespace {

using index_base::Entree;
using index_base::kTailleIdentifiant;
using thelvane::cp1252::operator""_w1252;

constexpr std::size_t kTailleValeur = 63;
constexpr std::size_t kTailleTexteBase = 127;

const char* profil() { return Chemin_ProfilPrincipal(); }
void tracer(const std::string& t) { Fen_AjouterChaine(Fen_Trace(), t.c_str()); }

std::string joindre(const std::string& dossier, const std::string& nom) {
  return dossier.empty() ? nom : dossier + "/" + nom;
}

std::string nom_fichier(const std::string& chemin) {
  const std::size_t p = chemin.rfind('/');
  return p == std::string::npos ? chemin : chemin.substr(p + 1);
}

// "PS_" + 20 characters without '_' + '.'.
bool nom_canonique(const std::string& nom) {
  // The size test comes first so that index 23, where the '.' is expected, is inside the string.
  if (nom.size() <= 3 + kTailleIdentifiant || nom.compare(0, 3, "PS_") != 0 ||
      nom[3 + kTailleIdentifiant] != '.')
    return false;
  // A first-save name can have the canonical length by chance: "PS_ABCDEFGHIJ_123456789.par" also
  // has 20 characters before the dot. Its inner '_' is what tells it apart, so the rebuild still
  // renames it.
  return nom.substr(3, kTailleIdentifiant).find('_') == std::string::npos;
}

std::string lire_brouille(const char* cle, const char* fichier) {
  char v[256];
  Ini_LireBrouille("PS", cle, "", v, sizeof v, fichier);
  return v;
}

// The accented key first, then the plain key over it.
std::string lire_source(const char* accentue, const char* cle, const char* source) {
  // Values are cut at 63 characters, the last byte being the terminator. The accented key's value
  // serves as the default of the second read, so it survives only where the plain key gives
  // nothing of its own.
  char v[kTailleValeur + 1];
  GetPrivateProfileString("PS", accentue, "", v, sizeof v, source);
  const std::string a = v;
  GetPrivateProfileString("PS", cle, a.c_str(), v, sizeof v, source);
  return v;
}

std::string champ(const uint8_t* zone, uint64_t utilise, int32_t g, int32_t o, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(g, o, n, zone, utilise, &d, &l) == 0) return {};
  return std::string(reinterpret_cast<const char*>(d), static_cast<std::size_t>(l));
}

bool creer_fichier_prive(const std::string& chemin) {
  // O_EXCL makes the call fail on an existing path, a symbolic link included, so a file already
  // there is left alone. Mode 0600 is set at creation, leaving no moment when other users could
  // open the file.
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The 20-character identifier from the three values.
std::string identifiant(const std::string& numero, const std::string& cle, const std::string& adeli) {
  // A part that would pass 20 characters is left out whole, not cut, and a shorter one after it
  // may still go in. Numero 12345678, Cle 9 and ADELI 8012345678 give 8 + 1 + 9 = 18 characters,
  // then two "0": 12345678901234567800. The empty test on ADELI is needed because substr(1) throws
  // on an empty string.
  std::string id;
  for (const std::string& p : {numero, cle, adeli.empty() ? std::string() : adeli.substr(1)})
    if (id.size() + p.size() <= kTailleIdentifiant) id += p;
  id.resize(kTailleIdentifiant, '0');
  return id;
}

// Splits an index line at the first ':' and then at the next two '_'. The result has four cells
// whatever the line holds: a missing separator puts the rest into the current cell and leaves the
// later ones empty, so "32345678100000000000:MARTIN" gives the identifier, "MARTIN" and two empty
// cells.
std::vector<std::string> cellules(std::string_view ligne) {
  std::vector<std::string> c(4);
  const char separateurs[] = {':', '_', '_'};
  std::size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t s = ligne.find(separateurs[i], pos);
    if (s == std::string_view::npos) {
      c[static_cast<std::size_t>(i)] = std::string(ligne.substr(pos));
      return c;
    }
    c[static_cast<std::size_t>(i)] = std::string(ligne.substr(pos, s - pos));
    pos = s + 1;
  }
  c[3] = std::string(ligne.substr(pos));
  return c;
}

// Shared by the plain and the filtered load. A null filter or a zero length keeps every row;
// otherwise the mask is compared with the name cell only. An index that cannot be read adds no
// row, and the result is still 1.
int32_t charger_lignes(Tableau* table, const char* index, const char* filtre, uint64_t longueur) {
  const std::optional<std::string> contenu = index_base::lire(index);
  if (!contenu || table == nullptr) return 1;
  index_base::pour_chaque_ligne(*contenu, [&](std::string_view ligne) {
    std::vector<std::string> c = cellules(ligne);
    if (longueur != 0 && filtre != nullptr &&
        Chaine_EgaleMasqueEtoile(filtre, longueur, c[1].c_str(), c[1].size()) == 0)
      return;
    Tableau_AjouterLigne(table, c);
  });
  return 1;
}

}  // namespace

std::string BasePraticiens_Dossier() {
  // The directory kept at start-up wins, then the main profile, then the application folder. The
  // last case appends "PS" with no '/', so it relies on the application path ending with one.
  // Trailing slashes are then trimmed, except from a lone "/".
  std::string d = RepertoireCharge_Lire("PS");
  // [Répertoires] `PS` of the main profile when the start-up has not kept it.
  if (d.empty()) d = Ini_LireCle(Ini_SectionRepertoires(), "PS", "", profil(), 1024);
  if (d.empty()) {
    char application[1024];
    Chemin_Application(application, sizeof application);
    d = std::string(application) + "PS";
  }
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

std::string BasePraticiens_CheminIndex() { return joindre(BasePraticiens_Dossier(), "PS.ind"); }

// Makes the first-save name from the card zone, not from the profile: the filtered holder's name,
// then fields 9 and 10 of the chosen situation, as in "DUPONT_123456789". A `Situation` below 1
// counts as 1, since occurrences start there.
std::string NomFichierPraticienBase(const uint8_t* zone, uint64_t utilise) {
  std::string nom = champ(zone, utilise, 1, 1, 6);
  FiltrerChampMajuscule(nom.data(), nom.size());
  int32_t s = static_cast<int32_t>(GetPrivateProfileInt("PS", "Situation", 1, profil()));
  if (s < 1) s = 1;
  return nom + "_" + champ(zone, utilise, 2, s, 9) + champ(zone, utilise, 2, s, 10);
}

std::string IdentifiantPraticienBase(const char* fichier) {
  return identifiant(lire_brouille("Numero", fichier), lire_brouille("Cle", fichier),
                     lire_brouille("ADELI", fichier));
}

// The part of an index line after the ':'. The two '_' must stay even when a value is empty,
// because cellules finds the columns by them.
std::string TextePraticienBase(const char* fichier) {
  std::string t = lire_brouille("Nom", fichier) + "_" + lire_brouille("Numero", fichier) +
                  lire_brouille("Cle", fichier) + "_" + lire_brouille("ADELI", fichier);
  if (t.size() > kTailleTexteBase) t.resize(kTailleTexteBase);
  return t;
}

// Picks the target file, creates it if needed, then copies the key table into it. The directory is
// never created here: when it is missing the save is refused with 0.
int32_t EnregistrerPraticienBase(const uint8_t* zone, uint64_t utilise, const char* source) {
  const std::string dossier = BasePraticiens_Dossier();
  if (source == nullptr || RepertoireExiste(dossier.c_str()) == 0) return 0;
  auto lire = [&](const char* accentue, const char* cle) { return lire_source(accentue, cle, source); };
  // A practitioner already in the base under his canonical name is saved into that file, so that
  // a rebuild never finds a newer copy under another name.
  const std::string canonique = joindre(
      dossier, "PS_" +
                   identifiant(lire("Numéro"_w1252.c_str(), "Numero"), lire("Clé"_w1252.c_str(), "Cle"),
                               lire("ADELI", "ADELI")) +
                   ".par");
  std::string chemin = canonique;
  if (FichierExiste(canonique.c_str()) == 0) {
    const std::string nom = "PS_" + NomFichierPraticienBase(zone, utilise) + ".par";
    // The name comes from card text, so one that is not a bare file name is refused before it is
    // joined to the base directory.
    if (Chemin_NomSimple(nom.c_str()) == 0) {
      tracer("\nPraticien non enregistré en base : nom de fichier impossible"_w1252.c_str());
      return 0;
    }
    chemin = joindre(dossier, nom);
  }
  // Must be read before the creation below, after which the file would be found in both cases; the
  // index removal at the end depends on it.
  const bool existait = FichierExiste(chemin.c_str()) != 0;
  if (!existait) creer_fichier_prive(chemin);
  // Same precedence as lire_source, but as a number: the accented key is the default of the plain
  // one. It is read ahead of the loop because the `quand` 2 keys depend on it.
  const int32_t specialite = static_cast<int32_t>(GetPrivateProfileInt(
      "PS", "Code_specialite",
      static_cast<int32_t>(GetPrivateProfileInt("PS", "Code_spécialité"_w1252.c_str(), 0, source)),
      source));
  // `ecrite` is the unaccented key written to the base, while `accentuee` and `simple` are the two
  // spellings looked up in the source.
  struct Cle {
    const char* ecrite;
    std::string accentuee;
    const char* simple;
    int quand;  // 0 always, 1 not empty, 2 speciality 99 and not empty
  };
  const Cle cles[] = {
      {"Nom", "Nom", "Nom", 0},
      {"Prenom", "Prénom"_w1252.c_str(), "Prenom", 0},
      {"Numero_situation", "Numéro_situation"_w1252.c_str(), "Numero_situation", 0},
      {"Mode_exercice", "Mode_exercice", "Mode_exercice", 0},
      {"Numero", "Numéro"_w1252.c_str(), "Numero", 0},
      {"Cle", "Clé"_w1252.c_str(), "Cle", 0},
      {"ADELI", "ADELI", "ADELI", 1},
      {"Type_identif_structure", "Type_identif_structure", "Type_identif_structure", 1},
      {"Numero_identif_structure", "Numéro_identif_structure"_w1252.c_str(), "Numero_identif_structure", 1},
      {"Cle_identif_structure", "Clé_identif_structure"_w1252.c_str(), "Cle_identif_structure", 1},
      {"Numero_RP", "Numéro_RP"_w1252.c_str(), "Numero_RP", 2},
      {"Cle_RP", "Clé_RP"_w1252.c_str(), "Cle_RP", 2},
      {"Code_convention", "Code_convention", "Code_convention", 0},
      {"Code_specialite", "Code_spécialité"_w1252.c_str(), "Code_specialite", 0},
      {"Code_zone_tarifaire", "Code_zone_tarifaire", "Code_zone_tarifaire", 0},
      {"Code_zone_IK", "Code_zone_IK", "Code_zone_IK", 0},
      {"Code_agrement_1", "Code_agrément_1"_w1252.c_str(), "Code_agrement_1", 0},
      {"Cat_carte", "Cat_carte", "Cat_carte", 0},
  };
  // A `quand` 0 key is written even when empty, which replaces an older value in a reused file.
  // The optional keys are skipped when empty, so what the file already holds under them stays.
  for (const Cle& c : cles) {
    const std::string v = lire(c.accentuee.c_str(), c.simple);
    if (c.quand >= 1 && v.empty()) continue;
    if (c.quand == 2 && specialite != 99) continue;
    WritePrivateProfileString("PS", c.ecrite, v.c_str(), chemin.c_str());
  }
  // In the Windows profile interface, a call with three null pointers flushes the cached copy of
  // the file.
  WritePrivateProfileString(nullptr, nullptr, nullptr, chemin.c_str());
  // The old index has no line for a new file. Removing it makes the next listing or selection
  // rebuild it; a save into an existing file leaves the index in place.
  if (!existait) std::remove(joindre(dossier, "PS.ind").c_str());
  return 1;
}

// The rule hands the generic rebuild what is specific to practitioners: prefix, file pattern,
// maximum, test for a canonical name, and the functions giving a file's identifier and text. The
// result is 1 whatever the rebuild did.
int32_t BasePraticiens_ConstruireIndex(const char* index) {
  static const index_base::RegleBase regle{
      "PS_", "PS_*.par", kMaximumDossiersPraticiens, nom_canonique,
      [](const char* fichier) { return IdentifiantPraticienBase(fichier); },
      [](const char* fichier) { return TextePraticienBase(fichier); }};
  index_base::reconstruire(index, BasePraticiens_Dossier(), regle);
  return 1;
}

int32_t BasePraticiens_ChargerIndex(Tableau* table, const char* index) {
  return charger_lignes(table, index, nullptr, 0);
}

// `filtre` is a mask with '*' on the name: "DU*" keeps DUPONT and DURAND but not MARTIN.
int32_t BasePraticiens_FiltrerIndex(Tableau* table, const char* index, const char* filtre,
                                    uint64_t longueur) {
  return charger_lignes(table, index, filtre, longueur);
}

// The identifier cell is cut from the file name, after "PS_", and not computed from the profile.
// The third cell is Numero without its key, whereas rows loaded from an index carry both.
int32_t BasePraticiens_AjouterFichier(Tableau* table, const char* fichier) {
  if (table == nullptr || fichier == nullptr) return 1;
  const std::string nom = nom_fichier(fichier);
  Tableau_AjouterLigne(table, {nom.size() > 3 ? nom.substr(3, kTailleIdentifiant) : std::string(),
                               lire_brouille("Nom", fichier), lire_brouille("Numero", fichier),
                               lire_brouille("ADELI", fichier)});
  return 1;
}

// Renews the shared history table, so pointers to its former content must not be kept across this
// call. Without an index, the rows come from the base files directly.
int32_t BasePraticiens_Lister(const char* index) {
  Tableau* table = TableHistorique_Renouveler();
  if (table == nullptr) return 1;
  if (index != nullptr && FichierExiste(index) != 0) {
    BasePraticiens_ChargerIndex(table, index);
  } else {
    for (const std::string& f :
         index_base::lister(BasePraticiens_Dossier(), "PS_*.par", kMaximumDossiersPraticiens))
      BasePraticiens_AjouterFichier(table, f.c_str());
  }
  Tableau_ExporterCSV(table);
  return 1;
}

std::string SelectionPraticienBase(const char* dossier) {
  std::string d = dossier != nullptr ? dossier : "";
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  const std::string index = d + "/PS.ind";
  if (FichierExiste(index.c_str()) == 0) BasePraticiens_ConstruireIndex(index.c_str());
  const index_base::FormeSelection forme{"Sélection de praticien en base"_w1252.c_str(), 250, 120,
                                         170, 90, nullptr, 79};
  // An unreadable index opens the dialog with an empty list. The choice is an identifier, which
  // leads to a file because the rebuild names files by identifier.
  const auto choix = index_base::selectionner(forme, index_base::lire(index.c_str()).value_or(""));
  if (!choix) return {};
  return d + "/PS_" + *choix + ".par";
}

namespace {

// The base into the history table, the index rebuilt first when missing. 0 once listed.
int32_t lister_base() {
  const std::string index = BasePraticiens_CheminIndex();
  if (FichierExiste(index.c_str()) == 0) BasePraticiens_ConstruireIndex(index.c_str());
  BasePraticiens_Lister(index.c_str());
  // BasePraticiens_Lister returns 1 in every case, so success is judged by the presence of the
  // table.
  return TableHistorique_Lire() != nullptr ? 0 : 1;
}

// [Paramètres] VersionDialog: 0 shows the histories as native windows, any other value (1 by
// default) as web pages.
bool historique_web() {
  return GetPrivateProfileInt(Ini_SectionParametres(), "VersionDialog", 1, profil()) != 0;
}

// The loader of the practitioners' web page: the page is built afresh from the base as it is.
int32_t charger_page_praticiens(int64_t) noexcept {
  // The loader is noexcept: an exception leaving it would end the program, so it becomes the
  // failure code 1.
  try {
    return lister_base();
  } catch (...) {
    return 1;
  }
}

}  // namespace

void BasePraticiens_Commande(int64_t fenetre) {
  // Listing comes before the choice of window, so the table and its CSV export are made in either
  // case.
  lister_base();
  if (historique_web()) {
    boxfexp_proc_hist_prat_html(fenetre);
  } else {
    // The native history window belongs to the native dialogs.
    Service_NonDisponible("Historiques.HistoriquePraticiens_Afficher");
  }
}

namespace {

void commande_9177(int64_t fenetre, CodeCommande) noexcept {
  try {
    BasePraticiens_Commande(fenetre);
  } catch (...) {
    // Building the trace text can itself throw, and this handler is noexcept, hence the second
    // try.
    try {
      tracer("\nErreur interne de l'historique des praticiens");
    } catch (...) {
    }
  }
}

int32_t enregistrer_dossier_ps(int64_t, const uint8_t* zone, uint64_t utilise) noexcept {
  try {
    char source[1024];
    Chemin_FichierInterface("Praticien.par", source, sizeof source);
    // EnregistrerPraticienBase gives 1 for success, while this service answers 0 for success and 1
    // for failure.
    return EnregistrerPraticienBase(zone, utilise, source) == 1 ? 0 : 1;
  } catch (...) {
    return 1;
  }
}

}  // namespace

void BasePraticiens_Installer() {
  // Starts from the services in place so that replacing one entry keeps the others.
  ServicesPraticiens s = ServicesPraticiens_EnPlace();
  s.EnregistrerDossierPS = enregistrer_dossier_ps;
  ServicesPraticiens_Definir(s);
  Commande_DefinirGestionnaire(9177, commande_9177);
  // This call installs an empty set. The set it returns is completed with the practitioners'
  // loader and installed again; without the second call the empty set would remain.
  ServicesPagesResultats pages = PagesResultats_Installer(ServicesPagesResultats{});
  pages.Praticiens_Charger = charger_page_praticiens;
  PagesResultats_Installer(pages);
}
