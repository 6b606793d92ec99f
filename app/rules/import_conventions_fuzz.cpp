// libFuzzer harness of the conventions import's reading: the input is the CSV file, a NUL, the
// conventions table, a NUL, the groupings table (a part left out is an empty file, and without
// its NUL the table is missing). The first byte's low bit turns the questions on (answered by
// the headless shell's default button). Whatever the bytes: the import reads the CSV and
// deletes it or, when it refused a line, keeps it as it was; writes its log; never adds a "#FIN"
// row to a table nor a line to a table that did not exist, and the copy it keeps of a table it
// rewrote is the table as it was.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "../runtime/banc_fuzz.h"
#include "chemins.h"
#include "dossier_application.h"
#include "import_conventions.h"
#include "profils.h"

namespace import_conventions_fuzz {

using banc_fuzz::exiger;

std::string lire(const std::string& chemin) {
  std::FILE* f = std::fopen(chemin.c_str(), "rb");
  if (f == nullptr) return {};
  std::string t;
  char bloc[4096];
  for (size_t n; (n = std::fread(bloc, 1, sizeof bloc, f)) > 0;) t.append(bloc, n);
  std::fclose(f);
  return t;
}

// The lines whose first ','-field is "#FIN" (lines end at CR or LF, as the import reads them).
size_t fins(const std::string& table) {
  size_t n = 0;
  size_t debut = 0;
  while (debut <= table.size()) {
    size_t fin = table.find_first_of("\r\n", debut);
    if (fin == std::string::npos) fin = table.size();
    const std::string_view ligne(table.data() + debut, fin - debut);
    const std::string_view cle = ligne.substr(0, std::min(ligne.find(','), ligne.find('\0')));
    if (cle == "#FIN") ++n;
    debut = fin + 1;
  }
  return n;
}

void exercer(const uint8_t* entree, size_t taille) {
  if (taille == 0) return;
  const bool questions = (entree[0] & 1) != 0;
  const std::string reste(reinterpret_cast<const char*>(entree) + 1, taille - 1);
  std::vector<std::string> parties;
  size_t debut = 0;
  for (int i = 0; i < 2; ++i) {
    const size_t nul = reste.find('\0', debut);
    if (nul == std::string::npos) break;
    parties.push_back(reste.substr(debut, nul - debut));
    debut = nul + 1;
  }
  parties.insert(parties.begin(), reste.substr(debut));

  const std::string dossier = banc_fuzz::sous_dossier_vide("import");
  const std::string tables = dossier + "/Tables";
  std::filesystem::create_directories(tables);
  Chemin_DefinirDossierApplicationPourTests(dossier.c_str());
  Ini_ReinitialiserPourTests();
  RepertoireCharge_Definir("Tables", tables.c_str());
  WritePrivateProfileString("Param\xE8tres", "Conventions_confirmation", questions ? "O" : "N",
                            Chemin_ProfilPrincipal());
  const std::string csv = dossier + "/import.csv";
  banc_fuzz::ecrire("import/import.csv", reinterpret_cast<const uint8_t*>(parties[0].data()),
                    parties[0].size());
  const char* noms[] = {"Convention", "Regroup"};
  std::string avant[2];
  bool present[2] = {false, false};
  for (size_t i = 0; i < 2; ++i) {
    if (i + 1 >= parties.size()) continue;
    present[i] = true;
    avant[i] = parties[i + 1];
    banc_fuzz::ecrire(std::string("import/Tables/") + noms[i] + ".tab",
                      reinterpret_cast<const uint8_t*>(avant[i].data()), avant[i].size());
  }
  // A practitioner card of category '1' and speciality 01: group 2, fields 1 to 14 empty but
  // the billing number (9) and the speciality (14).
  std::vector<uint8_t> carte = {0, 2, 0};
  for (int champ = 1; champ <= 14; ++champ) {
    const std::string v = champ == 9 ? "011234567" : champ == 14 ? "01" : "";
    carte.push_back(static_cast<uint8_t>(v.size()));
    carte.insert(carte.end(), v.begin(), v.end());
  }
  carte[2] = static_cast<uint8_t>(carte.size() - 3);

  exiger(Conventions_ImporterFichier(0, csv.c_str(), carte.data(), carte.size()) == 1);
  if (std::filesystem::exists(csv)) exiger(lire(csv) == parties[0]);
  exiger(std::filesystem::exists(tables + "/Convention_norme.log") ||
         std::filesystem::exists(tables + "/Regroup_norme.log"));
  for (size_t i = 0; i < 2; ++i) {
    const std::string chemin = tables + "/" + noms[i] + ".tab";
    if (!present[i]) {
      exiger(!std::filesystem::exists(chemin));
      continue;
    }
    exiger(fins(lire(chemin)) <= fins(avant[i]));
    const std::string bak = tables + "/" + noms[i] + ".bak";
    if (std::filesystem::exists(bak)) exiger(lire(bak) == avant[i]);
  }
  RepertoireCharge_Definir("Tables", "");
  Ini_ReinitialiserPourTests();
}

}  // namespace import_conventions_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  import_conventions_fuzz::exercer(data, size);
  return 0;
}
#endif
