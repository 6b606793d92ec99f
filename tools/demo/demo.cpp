// Demonstration driver: lays out a system root with the frameworks' configuration (korum.ini,
// log4crc.xml, the data dictionary and a signed reference table) and drives the common services
// framework through its exported entry points, bound by name the way the other frameworks bind
// it.
//
//   thelvane-demo <root folder> <out folder> <fixtures folder>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "allocation.h"
#include "chargement.h"
#include "cycle_vie.h"
#include "dictionnaire.h"
#include "fichier_binaire.h"
#include "korum.h"
#include "trace_front.h"
#include "version_composant.h"
#include "zone_memoire.h"

namespace fs = std::filesystem;
using namespace thelvane::plateforme;

namespace {

void* g_mc = nullptr;

// Resolves an exported name in the library held by g_mc, which main must have opened first. A
// missing name ends the program with status 1, so the caller never sees a null pointer.
template <typename F>
F lier(const char* nom) {
  void* p = symbole(g_mc, nom);
  if (p == nullptr) {
    std::fprintf(stderr, "kobcommonosx lacks %s\n", nom);
    std::exit(1);
  }
  return reinterpret_cast<F>(p);
}
// Declares a local constant with the function's own name, hiding the global declaration. The
// header's declaration is used only inside decltype, for the pointer type, so the calls go through
// the looked-up address and need no link to the library.
#define LIER(nom) const auto nom = lier<decltype(&::nom)>(#nom)

void titre(const char* texte) { std::printf("\n== %s\n", texte); }

void ecrire(const fs::path& chemin, const std::string& texte) {
  fs::create_directories(chemin.parent_path());
  std::ofstream(chemin, std::ios::binary | std::ios::trunc) << texte;
}

std::string lire(const fs::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string hexa(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X ", p[i]);
    s += b;
  }
  return s;
}

}  // namespace

// Rebuilds the root folder, writes the configuration, binds the library and then runs the scenes
// in order: the traces are activated before the life cycle begins, and the trace file is read back
// after termination. Whatever the root folder held is deleted at the start. The status codes of
// the scenes are printed rather than turned into the exit status.
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <root folder> <out folder> <fixtures folder>\n", argv[0]);
    return 2;
  }
  const fs::path racine = fs::absolute(argv[1]);
  const fs::path out = fs::absolute(argv[2]);
  const fs::path fixtures = fs::absolute(argv[3]) / "demo";

  // The system root: every /Library/... path of the frameworks lands under it.
  fs::remove_all(racine);
  fs::create_directories(racine);
  // Set before the library is opened, since the trace configuration written below refers to this
  // variable and the library's code runs in this process.
  setenv("THELVANE_ROOT", racine.c_str(), 1);
  const fs::path conf = racine / "Library/Preferences/calvenor/fkw/1.40.14/conf";
  const fs::path api = racine / "Library/Application Support/calvenor/fkw/1.40.14";
  const fs::path tables = api / "tables", travail = api / "travail", traces = api / "traces";
  fs::create_directories(tables);
  fs::create_directories(travail);
  // The tables are copied into the root because korum.ini names that folder as RepertoireTable;
  // the signature key stays in the fixtures and is named by its full path.
  fs::copy_file(fixtures / "tablebin.smc", tables / "tablebin.smc");
  fs::copy_file(fixtures / "referen.sms", tables / "referen.sms");
  const fs::path korum = conf / "korum.ini";
  ecrire(korum, "[commun]\nRepertoireTravail=" + travail.string() +
                    "\nRepertoireTable=" + tables.string() +
                    "\nRepertoireConfigTrace=" + conf.string() +
                    "\nFichierCleSignature=" + (fixtures / "demo.pub").string() +
                    "\n[kob]\ntempoaccesfichier=100\nrepetitionaccesfichier=3\n");
  // The appender's path uses a variable that the trace configuration expands itself.
  ecrire(conf / "log4crc.xml",
         "<?xml version=\"1.0\"?>\n<log4c>\n"
         "  <config><nbmaxfile>3</nbmaxfile><filesize>65536</filesize>"
         "<indentation type=\"\\t\"/></config>\n"
         "  <appender name=\"${THELVANE_ROOT}/Library/Application Support/calvenor/fkw/1.40.14/"
         "traces/KOB.log\" type=\"stream\" layout=\"dated\"/>\n"
         "  <layout name=\"dated\" type=\"dated\"/>\n"
         "  <category name=\"KOB\" priority=\"DEBUG\" appender=\"${THELVANE_ROOT}/Library/"
         "Application Support/calvenor/fkw/1.40.14/traces/KOB.log\"/>\n"
         "  <category name=\"COMMUN\" priority=\"DEBUG\" appender=\"${THELVANE_ROOT}/Library/"
         "Application Support/calvenor/fkw/1.40.14/traces/KOB.log\"/>\n"
         "</log4c>\n");
  std::printf("System root: %s\n", racine.c_str());

  const std::string chemin_mc = chemin_framework((out / "lib").string(), "kobcommonosx");
  std::string erreur;
  g_mc = ouvrir_bibliotheque(chemin_mc, &erreur);
  if (g_mc == nullptr) {
    std::fprintf(stderr, "kobcommonosx: %s\n", erreur.c_str());
    return 1;
  }
  std::printf("kobcommonosx bound from %s\n", chemin_mc.c_str());

  // The entry points are bound together before the first call, so a library that lacks one stops
  // the program before any scene starts.
  LIER(MC_usSetFichierKorum);
  LIER(MC_ulLireChaineKorum);
  LIER(MC_usActiverTrace);
  LIER(MC_TraceEcrire);
  LIER(MC_usInitLIB);
  LIER(MC_usTermLIB);
  LIER(MC_Liberer);
  LIER(MC_usLireVersionComposant);
  LIER(MC_usCreerZoneMemoire);
  LIER(MC_usAjouterGroupe);
  LIER(MC_usAjouterChamp);
  LIER(MC_pucLireBuffer);
  LIER(MC_usRechercherChamp);
  LIER(MC_usModifierChampEntier);
  LIER(MC_usControlerSyntaxeZoneMemoire);
  LIER(MC_usControlerFormatZoneMemoire);
  LIER(MC_usLibererZoneMemoire);
  LIER(MC_usInitialiserFichierBinaire);
  LIER(MC_usRechercherTable);
  LIER(MC_usLireChampFixe);
  LIER(MC_usLireChaineVariable);
  LIER(MC_usLireDouble);
  LIER(MC_usLibererFichierBinaire);

  titre("Configuration and traces");
  std::printf("MC_usSetFichierKorum(%s) = 0x%04X\n", korum.c_str(),
              MC_usSetFichierKorum(korum.c_str()));
  char repertoire[1024];
  MC_ulLireChaineKorum("COMMUN", "repertoiretable", repertoire, sizeof repertoire);
  std::printf("[commun] RepertoireTable (read case-blind) = %s\n", repertoire);
  std::printf("MC_usActiverTrace(\"KOB\", null) = 0x%04X\n", MC_usActiverTrace("KOB", nullptr));

  titre("Life cycle: dictionary and component versions");
  char* version_lib = nullptr;
  char* version_dico = nullptr;
  uint16_t s = MC_usInitLIB(&version_lib, &version_dico);
  std::printf("MC_usInitLIB = 0x%04X, library %s, dictionary %s\n", s, version_lib ? version_lib : "-",
              version_dico ? version_dico : "-");
  MC_Liberer(version_lib);
  MC_Liberer(version_dico);
  for (uint8_t composant : {uint8_t{92}, uint8_t{93}}) {
    char* texte = nullptr;
    uint64_t longueur = 0;
    s = MC_usLireVersionComposant(composant, &texte, &longueur);
    // The length goes to printf as a precision, so the text need not end with a zero byte; printf
    // wants that precision as an int.
    std::printf("%u.adm = \"%.*s\" (0x%04X)\n", composant, static_cast<int>(longueur),
                texte ? texte : "", s);
    MC_Liberer(texte);
  }

  titre("A memory zone checked against the dictionary");
  uint16_t zone = 0;
  MC_usCreerZoneMemoire(256, 1, &zone);
  // Adds the text without its terminating zero. The call names no group, so the fields must follow
  // the MC_usAjouterGroupe they belong to.
  auto champ = [&](const char* valeur) {
    MC_usAjouterChamp(zone, reinterpret_cast<const uint8_t*>(valeur), std::string(valeur).size());
  };
  MC_usAjouterGroupe(zone, 101);
  champ("123456789");
  champ("DR MARTIN");
  champ("19700415");
  MC_usAjouterGroupe(zone, 102);
  champ("1");
  champ("07");
  size_t taille = 0;
  uint8_t* octets = nullptr;
  MC_pucLireBuffer(zone, &taille, &octets);
  std::printf("zone %u, %zu bytes: %s\n", zone, taille, hexa(octets, taille).c_str());
  std::printf("syntax control = 0x%04X, format control = 0x%04X\n",
              MC_usControlerSyntaxeZoneMemoire(zone), MC_usControlerFormatZoneMemoire(zone));
  uint8_t* valeur = nullptr;
  size_t longueur = 0;
  // The modification call takes no field position: it acts on the field found by the search just
  // before it, so the two stay paired. Here that is group 101's third field, the date, and valeur
  // itself is not read.
  MC_usRechercherChamp(zone, 101, 1, 3, 1, &valeur, &longueur);
  MC_usModifierChampEntier(zone, reinterpret_cast<const uint8_t*>("19700230"), 8);
  std::printf("birth date set to 30 February: format control = 0x%04X (field rank 3)\n",
              MC_usControlerFormatZoneMemoire(zone));
  MC_usRechercherChamp(zone, 102, 1, 1, 1, &valeur, &longueur);
  MC_usModifierChampEntier(zone, reinterpret_cast<const uint8_t*>("1"), 1);
  MC_usRechercherChamp(zone, 101, 1, 3, 1, &valeur, &longueur);
  MC_usModifierChampEntier(zone, reinterpret_cast<const uint8_t*>(""), 0);
  MC_usRechercherChamp(zone, 102, 1, 1, 1, &valeur, &longueur);
  MC_usModifierChampEntier(zone, reinterpret_cast<const uint8_t*>("9"), 1);
  // The rank in the message counts through the groups: group 101 has three fields, so the first
  // field of group 102 is the fourth. The message thus expects the emptied date to pass.
  std::printf("birth date emptied, convention code 9: format control = 0x%04X (field rank 4)\n",
              MC_usControlerFormatZoneMemoire(zone));
  MC_usLibererZoneMemoire(zone);
  MC_Liberer(octets);

  titre("A signed reference table");
  EnteteFichierBinaire entete{};
  uint16_t fichier = 0;
  s = MC_usInitialiserFichierBinaire(tables.c_str(), "referen.sms", 2, &fichier, &entete);
  std::printf("opening referen.sms (signature checked) = 0x%04X, version %s, \"%s\"\n", s,
              entete.szVersion, entete.szLibelle);
  EnteteTable table{};
  if (s == 0 && MC_usRechercherTable(fichier, "ACTES", &table) == 0) {
    for (uint32_t i = 0; i < table.ulNombre; ++i) {
      char code[4] = {};
      char* libelle = nullptr;
      double tarif = 0;
      // These reads take no row or offset, so they must follow the layout of a row: three fixed
      // bytes, a variable string, a double. Leaving one out would shift the ones after it.
      MC_usLireChampFixe(fichier, code, 3);
      MC_usLireChaineVariable(fichier, &libelle);
      MC_usLireDouble(fichier, &tarif);
      std::printf("  %-3s %-20s %8.2f\n", code, libelle ? libelle : "", tarif);
      MC_Liberer(libelle);
    }
  }
  MC_usLibererFichierBinaire(fichier, nullptr);
  // One byte changed inside the signed range: the opening refuses the file.
  const fs::path altere = racine / "altere";
  std::string contenu = lire(tables / "referen.sms");
  // XOR with 1 is certain to change the byte, whatever its value; the file must hold at least 71
  // bytes. The copy goes to its own folder under the same name, so the valid table is left as it
  // was.
  contenu[70] ^= 0x01;
  ecrire(altere / "referen.sms", contenu);
  s = MC_usInitialiserFichierBinaire(altere.c_str(), "referen.sms", 2, &fichier, &entete);
  std::printf("opening a copy with one byte changed = 0x%04X\n", s);
  if (fichier != 0) MC_usLibererFichierBinaire(fichier, nullptr);

  MC_TraceEcrire("COMMUN", 5, 1, "Demonstration terminee");
  titre("Termination");
  s = MC_usTermLIB();
  // The first result was saved in s beforehand, so the line shows both the first termination and a
  // repeated one.
  std::printf("MC_usTermLIB = 0x%04X, then again = 0x%04X\n", s, MC_usTermLIB());

  titre("Trace file (last lines)");
  std::istringstream lignes(lire(traces / "KOB.log"));
  std::vector<std::string> toutes;
  for (std::string l; std::getline(lignes, l);) toutes.push_back(l);
  // Starts at the eighth line from the end: 20 lines start at index 12, 5 lines at 0. The
  // comparison keeps the unsigned subtraction from wrapping.
  for (size_t i = toutes.size() > 8 ? toutes.size() - 8 : 0; i < toutes.size(); ++i)
    std::printf("  %s\n", toutes[i].c_str());
  // Closed last, since the bound pointers lead into this library's code.
  fermer_bibliotheque(g_mc);
  return 0;
}
