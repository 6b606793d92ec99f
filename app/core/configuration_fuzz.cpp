// libFuzzer harness of what the start-up and the terminal software read from outside. The first
// byte chooses the reader, the rest is its input: 0 the tariff front's version answer (group
// 3780, reported and kept in "Configuration"), 1 a "TableEOB" table file and the regime and fund
// looked up in it, 2 a terminal output in up to four blocks joined into one, 3 an application
// file name and a fund list.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../runtime/banc_fuzz.h"
#include "appels_kob.h"
#include "chemins.h"
#include "configuration_demarrage.h"
#include "coquille_sans_ecran.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "logiciel_tla.h"
#include "profils.h"
#include "resultat_fenetre.h"
#include "services_pont.h"

namespace configuration_fuzz {

namespace {

using banc_fuzz::exiger;

struct Banc {
  std::string racine;
  thelvane::coquille::CoquilleSansEcran coquille;
  Banc() {
    racine = banc_fuzz::dossier() + "/configuration";
    std::filesystem::create_directories(racine + "/Tables");
    thelvane::coquille::installer(&coquille);
    ServicesPont pont;
    pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return int32_t{1}; };
    Pont_DefinirServices(pont);
  }
  void avant() {
    Chemin_DefinirDossierApplicationPourTests(racine.c_str());
    Ini_ReinitialiserPourTests();
    FenetresTexte_ReinitialiserPourTests();
    Fen_Ouvrir(Fen_Trace());
    RepertoireCharge_Definir("Tables", (racine + "/Tables").c_str());
  }
};

Banc& banc() {
  static Banc b;
  return b;
}

std::string texte(const uint8_t* o, size_t n) { return std::string(reinterpret_cast<const char*>(o), n); }

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  if (taille == 0) return;
  banc().avant();
  const uint8_t* o = octets + 1;
  const size_t n = taille - 1;
  switch (octets[0] % 4) {
    case 0: {
      const std::vector<uint8_t> zone(o, o + n);
      if (Configuration_RapportZUV(Fen_Trace(), zone.data(), zone.size()) == 1) {
        for (const std::string& l : Resultat_Lignes()) exiger(l.size() < 16384);
      }
      char t[256];
      GetPrivateProfileString("Configuration", "ZUV_1", "", t, sizeof t, Chemin_ProfilPrincipal());
      exiger(std::strlen(t) <= 127);
      Resultat_Effacer();
      break;
    }
    case 1: {
      if (n < 5) return;
      const std::string regime = texte(o, 2), caisse = texte(o + 2, 3);
      banc_fuzz::ecrire("configuration/Tables/TableEOB.tab", o + 5, n - 5);
      const int32_t r = EOB_ControlerTable(regime.c_str(), caisse.c_str());
      exiger(r == 0 || r == 1);
      break;
    }
    case 2: {
      // Up to four blocks, each size from one byte, the rest of the input their bytes.
      if (n < 1) return;
      const int16_t nombre = static_cast<int16_t>(o[0] % 6);  // 4 and 5: past the room
      uint8_t* blocs[kBlocsTLAMax] = {};
      uint64_t tailles[kBlocsTLAMax] = {};
      std::string attendu;
      size_t p = 1 + kBlocsTLAMax;
      for (int i = 0; i < kBlocsTLAMax && i < nombre; ++i) {
        const size_t t = 1 + kBlocsTLAMax <= n ? o[1 + i] : 0;
        const size_t pris = p + t <= n ? t : (p <= n ? n - p : 0);
        blocs[i] = static_cast<uint8_t*>(std::malloc(pris + 1));
        exiger(blocs[i] != nullptr);
        if (pris != 0) std::memcpy(blocs[i], o + p, pris);
        tailles[i] = pris;
        attendu.append(reinterpret_cast<const char*>(o + p), pris);
        p += pris;
      }
      uint8_t* sortie = nullptr;
      uint64_t longueur = 0;
      exiger(TLA_JoindreBlocs(nombre, blocs, tailles, &sortie, &longueur) == 0);
      exiger(sortie != nullptr && texte(sortie, longueur) == attendu);
      std::free(sortie);
      for (uint8_t* b : blocs) exiger(b == nullptr);
      break;
    }
    default: {
      const std::string nom = texte(o, n);
      char version[5] = {};
      VersionLogicielTLA(nom.c_str(), version);
      exiger(std::strlen(version) == 4);
      const size_t coupe = nom.find('\0');
      EOB_ListeContient(nom.c_str(), coupe == std::string::npos ? "" : nom.c_str() + coupe + 1);
      break;
    }
  }
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace configuration_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  configuration_fuzz::exercer(data, size);
  return 0;
}
#endif
