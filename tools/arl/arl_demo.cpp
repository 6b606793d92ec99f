// The acknowledgement step of the demonstration: kobosx started on an installation of the test
// norm, and the return files given (written by tools/arl for the demonstration's batch)
// translated with KOB_TraduireARL, bound by name as the application binds it; for each
// acknowledgement, the batch number and the outcome it reports.
//
// Usage: kobosx-arl-demo <root folder> <out folder> <fixtures folder> <return file>...
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "kobosx_demo.h"
#include "traduction_retour.h"

int main(int argc, char** argv) {
  kob::demo::Dossiers dossiers;
  if (!kob::demo::lire_dossiers(argc, argv, dossiers) || argc < 5) return 2;
  const std::filesystem::path korum = kob::norme::installer(dossiers.racine, dossiers.fixtures, dossiers.out);
  kob::demo::Kobosx kob;
  if (!kob.ouvrir(dossiers.out)) return 1;
  const auto init = kob.lier<kob::demo::InitLIB2_t>("KOB_InitLIB2");
  const auto term = kob.lier<kob::demo::TermLIB_t>("KOB_TermLIB");
  const auto traduire = kob.lier<arl::TraduireARL_t>("KOB_TraduireARL");
  if (const uint16_t s = init(korum.c_str()); s != 0) return kob::demo::echec("KOB_InitLIB2", s);

  int resultat = 0;
  for (int i = 4; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string texte((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    kob::norme::Octets zone = arl::zone_retour(texte);
    uint8_t* bloc = zone.data();
    uint64_t taille = zone.size();
    uint8_t* sortie = nullptr;
    uint64_t taille_sortie = 0;
    const uint16_t s = traduire(1, &bloc, &taille, &sortie, &taille_sortie);
    std::printf("\n== KOB_TraduireARL (%s, %zu bytes): 0x%04X\n",
                std::filesystem::path(argv[i]).filename().c_str(), texte.size(), s);
    if (sortie == nullptr) {
      resultat = kob::demo::echec("KOB_TraduireARL", s);
      continue;
    }
    for (const auto& g : arl::groupes_31(kob.prendre(sortie, taille_sortie))) {
      std::printf("  group 31: %s\n", arl::ligne(g).c_str());
      if (g.size() < 10) continue;
      std::printf("  batch %s of %s, acknowledged %s: %s%s (\"%s\")\n", g[5].c_str(), g[6].c_str(),
                  g[1].c_str(), g[8].empty() ? "accepted" : "rejected with code ",
                  g[8].c_str(), g[9].c_str());
    }
    if (s != 0) resultat = 1;
  }
  term();
  thelvane::plateforme::fermer_bibliotheque(kob.bibliotheque);
  return resultat;
}
