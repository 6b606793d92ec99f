// Forming a split attachment batch: ten 300 KB scans of one FSE lot with a 400 KB batch
// maximum give ten archives, each earlier one rebuilt with its final ranks at every closing.
// Beside it, the least the same work needs done with outside tools: `openssl smime -encrypt
// -aes128` of each scan and its document, and `zip` of the enciphered files. Their ratio is
// printed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "chemins.h"
#include "dossier_application.h"
#include "fichiers_memoire.h"
#include "formation_lots_pj.h"
#include "documents_scor.h"
#include "modele_pj.h"
#include "profils.h"
#include "rapport_ratios.h"

namespace {

namespace fs = std::filesystem;

constexpr int kScans = 10;
constexpr std::size_t kTailleScan = 300 * 1024;
constexpr char kAdresse[] = "01.123@01.scor.banc";

void ecrire(const std::string& chemin, const std::string& octets) {
  std::ofstream(chemin, std::ios::binary) << octets;
}
void cle(const char* section, const char* nom, const char* valeur,
         const char* fichier = Chemin_ProfilPrincipal()) {
  WritePrivateProfileString(section, nom, valeur, fichier);
  Ini_ViderSiModifie(fichier);
}

struct Racine {
  std::string racine, pj, certificats, modele;

  Racine() {
    char gabarit[] = "/tmp/formation_lots_pj_bench.XXXXXX";
    racine = ::mkdtemp(gabarit);
    pj = racine + "/PJ";
    certificats = racine + "/Certificats";
    modele = racine + "/modele";
    for (const std::string& d : {pj, certificats, modele, racine + "/FSE", racine + "/Lots"})
      fs::create_directories(d);
    Chemin_DefinirDossierApplicationPourTests(racine.c_str());
    cle("R\xE9pertoires", "PJ", pj.c_str());
    cle("R\xE9pertoires", "Certificats", certificats.c_str());
    cle("PS", "Num\xE9ro", "12345678");
    cle("PS", "Cl\xE9", "9");
    cle("PS", "Identifiant", "12345678");
    cle("PS", "Region", "44");
    cle("SCOR", "Domaine", "scor.banc");
    cle("SCOR", "TailleMaxLotPJ", "400");
    const std::string hif = racine + "/FSE/File000000100.hif";
    for (const auto& [k, v] : {std::pair{"DansFSE", "007"}, {"RegroupFSE", "12345678XXX01123"},
                               {"Date_lotFSE", "20261215"}, {"NbFact_lotFSE", "1"},
                               {"ErreurFSE", "0"}})
      cle("000000100", k, v, hif.c_str());
    const std::string outil = std::string(THELVANE_SOURCES) +
                              "/tools/destinataires_scor/destinataires_scor.sh --dossier '" +
                              certificats + "' " + kAdresse;
    if (std::system(outil.c_str()) != 0) std::abort();
    // The scans, their histories and documents as the association leaves them.
    std::string d = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<SCANORDO>\r\n"
                    "<Identifiant>N</Identifiant>\r\n<Temps>2026-12-16T10:20:30</Temps>\r\n"
                    "<Facture>\r\n<Identifiant>000000100</Identifiant>\r\n<Organisme>\r\n"
                    "<Identite>011234567</Identite>\r\n</Organisme>\r\n</Facture>\r\n</SCANORDO>";
    for (int i = 1; i <= kScans; ++i) {
      char n[16];
      std::snprintf(n, sizeof n, "%09d", i);
      std::string octets = "%PDF-1.4\n";
      while (octets.size() < kTailleScan)
        octets += std::to_string(octets.size() * 2654435761u) + " 0 obj\n";
      octets.resize(kTailleScan);
      ecrire(modele + "/P-" + n + ".pdf", octets);
      ecrire(modele + "/P-" + n + ".his", std::string("[") + n +
                                              "]\r\nFacture=000000100\r\nType=OR\r\n"
                                              "Identification=1.2.250.1." + n + "\r\n");
      ecrire(modele + "/D-" + n + ".xml", d);
    }
  }
  ~Racine() { fs::remove_all(racine); }

  // The attachment directory as before a run, an empty B2 directory.
  void preparer() {
    fs::remove_all(pj);
    fs::remove_all(racine + "/B2");
    fs::create_directories(pj);
    fs::create_directories(racine + "/B2");
    fs::copy(modele, pj);
    FichiersMemoire_ReinitialiserPourTests();
    Ini_ReinitialiserPourTests();
    LotPJ_ReinitialiserPourTests();
  }
};

Racine& racine() {
  static Racine r;
  return r;
}

void BM_FormerLotsPJ(benchmark::State& state) {
  Racine& r = racine();
  for (auto _ : state) {
    state.PauseTiming();
    r.preparer();
    state.ResumeTiming();
    if (LotPJ_Former(-1) != 0) state.SkipWithError("formation failed");
  }
  state.SetItemsProcessed(state.iterations() * kScans);
}

// openssl smime -encrypt -aes128 of each scan and document, and zip of the enciphered files.
void BM_OpensslEtZip(benchmark::State& state) {
  Racine& r = racine();
  const std::string cert = r.certificats + "/" + kAdresse + ".pem";
  for (auto _ : state) {
    state.PauseTiming();
    r.preparer();
    const std::string zip = r.racine + "/base.zip";
    fs::remove(zip);
    state.ResumeTiming();
    std::string ligne = "cd '" + r.pj + "' && for f in P-*.pdf D-*.xml; do openssl smime -encrypt"
                        " -aes128 -binary -outform DER -in \"$f\" -out \"$f.pkcs7\" '" + cert +
                        "' || exit 1; done && zip -q '" + zip + "' *.pkcs7";
    if (std::system(ligne.c_str()) != 0) state.SkipWithError("openssl or zip failed");
  }
  state.SetItemsProcessed(state.iterations() * kScans);
}

BENCHMARK(BM_FormerLotsPJ)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpensslEtZip)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return banc::executer(argc, argv,
                        {{"a 10-archive split attachment batch", "BM_FormerLotsPJ",
                          "BM_OpensslEtZip"}});
}
