// libFuzzer harness of the portable reader terminal's answers. The first byte chooses the
// reader, the rest is the zone the terminal answered: 0 the identification (checks, display,
// TLA.par), 1 the images of loaded invoices, 2 the unloaded workstation invoices, 3 the FSE made
// on the terminal (written, then each prepared for translation), 4 the beneficiaries (PatTLA.par
// and the list), 5 a translated FSE completing its index. Every file written must stay in the
// test folder's invoice, trash and interface folders.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../runtime/banc_fuzz.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "coquille_sans_ecran.h"
#include "dossier_application.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "resultat_fenetre.h"
#include "services_pont.h"
#include "tla.h"

namespace tla_fuzz {

namespace {

using banc_fuzz::exiger;

struct Banc {
  std::string racine;
  thelvane::coquille::CoquilleSansEcran coquille;
  Banc() {
    racine = banc_fuzz::dossier() + "/tla";
    std::filesystem::create_directories(racine + "/FSE");
    std::filesystem::create_directories(racine + "/Interf");
    thelvane::coquille::installer(&coquille);
    ServicesPont pont;
    pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return int32_t{2}; };
    Pont_DefinirServices(pont);
    ServicesTLA s;
    s.chercher_organisme = [](const char* r, const char*, const char*, char* code) {
      code[0] = 'A', code[1] = 'B', code[2] = 'C', code[3] = '\0';
      return r[0] == '0' ? 1 : 0;
    };
    s.enregistrer_patients = [](int64_t, const uint8_t*, uint64_t) {};
    TLA_DefinirServices(s);
  }
  void avant() {
    Chemin_DefinirDossierApplicationPourTests(racine.c_str());
    Ini_ReinitialiserPourTests();
    FenetresTexte_ReinitialiserPourTests();
    Fen_Ouvrir(Fen_Trace());
    banc_fuzz::ecrire("tla/ThelvaneOSX.ini",
                      reinterpret_cast<const uint8_t*>(profil().data()), profil().size());
    TLA_ReinitialiserPourTests();
    std::strcpy(TLA_Etat.serie, "S1");
    std::strcpy(TLA_CodePorteurCPS, "1234");
  }
  std::string profil() const {
    return "[R\xE9pertoires]\r\nFSE=" + racine + "/FSE\r\nInterface=" + racine +
           "/Interf\r\n[PS]\r\nIdentifiant=12345678\r\nCode_sp\xE9" "cialit\xE9=24\r\n"
           "[Param\xE8tres]\r\nCode_au_lecteur=O\r\nEnregistre_Patients=O\r\n";
  }
};

Banc& banc() {
  static Banc b;
  return b;
}

// Nothing may be written beside the folders the terminal's files belong to.
void verifier_dossiers() {
  for (const auto& e : std::filesystem::directory_iterator(banc().racine)) {
    const std::string nom = e.path().filename().string();
    exiger(nom == "FSE" || nom == "FSEbak" || nom == "Interf" || nom == "ThelvaneOSX.ini" ||
           nom == "Analyse.txt" || nom.rfind(".ThelvaneOSX.ini", 0) == 0);
  }
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  if (taille == 0) return;
  banc().avant();
  std::vector<uint8_t> zone(octets + 1, octets + taille);
  const uint64_t n = zone.size();
  zone.resize(n + 64 + n);  // room for the flags a false duplicate receives
  switch (octets[0] % 6) {
    case 0:
      TLA_ControlerIdentification(0, zone.data(), n);
      TLA_AfficherIdentification(zone.data(), n);
      TLA_EcrireFichierIdentification(zone.data(), n);
      exiger(std::strlen(TLA_Etat.serie) < sizeof TLA_Etat.serie);
      exiger(std::strlen(TLA_Etat.ps_terminal) < sizeof TLA_Etat.ps_terminal);
      break;
    case 1:
      TLA_EnregistrerImagesChargees(0, zone.data(), n);
      break;
    case 2:
      TLA_RapprocherFacturesPdT(0, zone.data(), n);
      break;
    case 3: {
      uint64_t longueur = n;
      int32_t non_ecrites = 0;
      TLA_EcrireFSEDechargees(0, zone.data(), zone.size(), &longueur, &non_ecrites);
      exiger(longueur <= zone.size());
      int32_t occurrence = 1;
      for (int32_t fin = 0, tours = 0; fin == 0 && tours < 8; ++tours) {
        uint8_t* entree = nullptr;
        uint64_t le = 0;
        if (TLA_PreparerTraductionFSE(0, 0, zone.data(), longueur, &entree, &le, &occurrence,
                                      &fin) != 0)
          break;
        std::vector<uint8_t> t(entree, entree + le);
        Appel_KOB_LibererZoneMem(entree);
        t.resize(le + 8);
        TLA_CompleterOrganisme(0, t.data(), t.size(), &le);
      }
      break;
    }
    case 4:
      TLA_Etat.beneficiaires = 1;
      TLA_EcrirePatients(0, zone.data(), n);
      TLA_AfficherBeneficiaires(zone.data(), n);
      break;
    default: {
      const uint8_t entree[] = {0, 73, 6, 1, 'X', 0, 1, 'F', 0};
      TLA_CompleterIndexFSE(0, entree, sizeof entree, zone.data(), n);
      break;
    }
  }
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  Resultat_Effacer();
  verifier_dossiers();
}

}  // namespace tla_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  tla_fuzz::exercer(data, size);
  return 0;
}
#endif
