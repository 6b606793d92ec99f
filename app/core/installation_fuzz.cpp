// libFuzzer harness of what the installation of received files reads from outside. The first
// byte chooses the reader, the rest is its input: 0 a text table (its "Version" line), 1 a page
// (its version comment or meta tag), 2 a binary table file and, after the first NUL, its
// companion "<base>.txt" (the header version, the companion's, the CRC check), 3 two versions
// separated by a NUL (their order), 4 a received "Params.par" merged into the main profile.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "../runtime/banc_fuzz.h"
#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "installation.h"
#include "profils.h"

namespace installation_fuzz {

namespace {

using banc_fuzz::exiger;

struct Banc {
  std::string racine;
  Banc() {
    racine = banc_fuzz::dossier() + "/installation";
    std::filesystem::create_directories(racine + "/Params");
    std::filesystem::create_directories(racine + "/Destination");
  }
  void avant() {
    Chemin_DefinirDossierApplicationPourTests(racine.c_str());
    Ini_ReinitialiserPourTests();
    RepertoireCharge_Definir(Ini_SectionParametres(), (racine + "/Params").c_str());
    for (const char* cle : {"Types", "PS", "Pages"})
      RepertoireCharge_Definir(cle, (racine + "/Destination").c_str());
  }
};

Banc& banc() {
  static Banc b;
  return b;
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  if (taille == 0) return;
  banc().avant();
  const uint8_t* o = octets + 1;
  const size_t n = taille - 1;
  const std::string texte(reinterpret_cast<const char*>(o), n);
  namespace i = thelvane::installation;
  switch (octets[0] % 5) {
    case 0: {
      const std::string v = i::version_table(banc_fuzz::ecrire("installation/recu.tab", o, n));
      exiger(v.size() <= 15);
      break;
    }
    case 1: {
      const std::string v = i::version_page(banc_fuzz::ecrire("installation/recu.htm", o, n));
      exiger(v.size() <= 31);
      break;
    }
    case 2: {
      const size_t coupe = std::min(texte.find('\0'), texte.size());
      banc_fuzz::ecrire("installation/recu.kob", o, coupe);
      if (coupe < n)
        banc_fuzz::ecrire("installation/recu.txt", o + coupe + 1, n - coupe - 1);
      const std::string v = i::version_binaire_recue(banc().racine, "recu.kob");
      exiger(v.size() <= 31);
      std::filesystem::remove(banc().racine + "/recu.txt");  // it stays with its file
      char t[8];
      exiger(MAJ_LireVersionEntete5((banc().racine + "/recu.kob").c_str(), t, sizeof t) % 5 == 0);
      i::integrite_binaire(texte.substr(0, coupe));
      break;
    }
    case 3: {
      const size_t coupe = std::min(texte.find('\0'), texte.size());
      const std::string a = texte.substr(0, coupe);
      const std::string b = coupe < n ? texte.substr(coupe + 1) : std::string();
      const int ab = Version_EstPlusRecente(a.c_str(), b.c_str());
      const int ba = Version_EstPlusRecente(b.c_str(), a.c_str());
      exiger((ab == 0 || ab == 1) && !(ab == 1 && ba == 1));
      exiger(Version_EstPlusRecente(a.c_str(), a.c_str()) == 0);
      break;
    }
    default: {
      banc_fuzz::ecrire("installation/Params/Params.par", o, n);
      exiger(Params_Installer() == 1);
      char hote[8] = {};
      GetPrivateProfileString(Ini_SectionParametres(), "MAJ_Host", "", hote, sizeof hote,
                              Chemin_ProfilPrincipal());
      exiger(hote[0] == '\0');
      break;
    }
  }
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  std::filesystem::remove(Chemin_ProfilPrincipal());
}

}  // namespace installation_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  installation_fuzz::exercer(data, size);
  return 0;
}
#endif
