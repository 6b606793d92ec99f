// libFuzzer harness of what the invoice templates read from files a user or a host program
// leaves: a template of the templates folder or a re-read file of the practitioner's folder (any
// bytes), and the invoice index a template is saved from. Whatever the bytes: a load answers 0
// or 1, and answers 1 exactly when the profile engine itself finds a [Prestation] Code in the
// file, which is then Actes.par byte for byte (0 leaves the old Actes.par); a saved template
// holds only its [Prestation] and [MT] keys, one a line; the re-read file holds what the profile
// engine reads of the index.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "banc_fuzz.h"
#include "chemins.h"
#include "dossier_application.h"
#include "facture_courante.h"
#include "factures_types.h"
#include "profils.h"

namespace factures_types_fuzz {

using banc_fuzz::exiger;

std::string lire(const std::string& chemin) {
  std::string t;
  std::FILE* f = std::fopen(chemin.c_str(), "rb");
  if (f == nullptr) return t;
  char bloc[4096];
  for (size_t n; (n = std::fread(bloc, 1, sizeof bloc, f)) > 0;) t.append(bloc, n);
  std::fclose(f);
  return t;
}

void ecrire(const std::string& chemin, std::string_view octets) {
  std::FILE* f = std::fopen(chemin.c_str(), "wb");
  exiger(f != nullptr);
  if (!octets.empty()) exiger(std::fwrite(octets.data(), 1, octets.size(), f) == octets.size());
  exiger(std::fclose(f) == 0);
}

// The application folder and its working folders, set up once per process.
const std::string& racine() {
  static const std::string r = [] {
    const std::string d = banc_fuzz::dossier();
    for (const char* s : {"/Interf", "/Types", "/PS", "/FSE"}) ::mkdir((d + s).c_str(), 0700);
    return d;
  }();
  return r;
}

ServicesFacturesTypes espace() {
  ServicesFacturesTypes s;
  s.EspaceFacture_Valide = [] { return int32_t{1}; };
  s.EspaceFacture_Numero = [](char* n, std::size_t t) { std::snprintf(n, t, "%s", "000000007"); };
  s.Facture_Finaliser = [](int64_t, const char*) { return int32_t{0}; };
  s.Patient_Cle = [](char* c, std::size_t t) { std::snprintf(c, t, "%s", "CLE"); };
  return s;
}

void exercer(const uint8_t* entree, size_t taille) {
  const std::string octets(reinterpret_cast<const char*>(entree), taille);
  const std::string& d = racine();
  Chemin_DefinirDossierApplicationPourTests(d.c_str());
  Ini_ReinitialiserPourTests();
  ecrire(d + "/ThelvaneOSX.ini", "[R\xE9pertoires]\r\nInterface=" + d + "/Interf\r\nTypes=" + d +
                                     "/Types\r\nPS=" + d + "/PS\r\nFSE=" + d + "/FSE\r\n");
  const ServicesFacturesTypes avant = FacturesTypes_DefinirServices(espace());
  const std::string actes = d + "/Interf/Actes.par";
  const std::string ancien = "[Reference]\r\nVieux=1\r\n";

  // The template, or (by the first byte) the re-read file of the practitioner's folder.
  const bool modele = taille == 0 || (entree[0] & 1) != 0;
  const std::string fichier = d + (modele ? "/Types/Actes_F.par" : "/PS/Actes_F.par");
  ::unlink((d + "/Types/Actes_F.par").c_str());
  ::unlink((d + "/PS/Actes_F.par").c_str());
  ecrire(fichier, octets);
  ecrire(actes, ancien);
  const int32_t r = Actes_ChargerFichier("Actes_F");
  exiger(r == 0 || r == 1);
  const bool code = !Ini_LireCle("Prestation", "Code", "", fichier.c_str(), 4).empty();
  Ini_ViderSiModifie(fichier.c_str());
  exiger(r == (code ? 1 : 0));
  exiger(lire(actes) == (r == 1 ? octets : ancien));

  // The same bytes as the invoice's index: the template saved from it.
  ecrire(d + "/FSE/File000000007.hif", octets);
  ::unlink((d + "/Types/Actes_S.par").c_str());
  char nom[128] = "S";
  exiger(FactureType_Enregistrer(0, nom) == 0);
  const std::string enregistre = lire(d + "/Types/Actes_S.par");
  exiger(enregistre.rfind("[Prestation]\r\n", 0) == 0);
  std::size_t p = 0;
  while (p < enregistre.size()) {
    const std::size_t fin = enregistre.find("\r\n", p);
    exiger(fin != std::string::npos);
    const std::string ligne = enregistre.substr(p, fin - p);
    exiger(ligne.find_first_of("\r\n") == std::string::npos);
    exiger(ligne == "[Prestation]" || ligne == "[MT]" || ligne.find('=') != std::string::npos);
    p = fin + 2;
  }

  // The re-read file: written afresh, private.
  IdFactureCourante_Definir("000000007");
  exiger(Facture_RelirePatient(0) == 0);
  const std::string relu = d + "/PS/Actes_CLE_Facture_000000007.par";
  struct stat s {};
  if (::stat(relu.c_str(), &s) == 0) exiger((s.st_mode & 077) == 0);
  IdFactureCourante_Definir("");
  FacturesTypes_DefinirServices(avant);
  Ini_ReinitialiserPourTests();
}

}  // namespace factures_types_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  factures_types_fuzz::exercer(data, size);
  return 0;
}
#endif
