#pragma once
// What the act-coding interface's harnesses share: the test norm built from its sources into a
// folder of the process's own, loaded once, with the registry of its zone descriptions.
#include <cstdio>
#include <string>

#include "banc_fuzz_vod.h"
#include "constructeur_vod.h"
#include "interface_descriptions.h"
#include "lecture_donnees.h"
#include "referentiel.h"
#include "statuts_referentiel.h"

namespace banc_fuzz_vod {

struct NormeVod {
  Dossier dossier;
  Referentiel referentiel;
  Interface registre;
  bool pret = false;

  // `prefixe` names the harness's folder; the sources are THELVANE_NORME_VOD's.
  explicit NormeVod(const char* prefixe) : dossier(prefixe) {
    if (dossier.chemin().empty()) return;
    const std::string sources = THELVANE_NORME_VOD;
    auto lire = [&](const std::string& nom) {
      std::string texte;
      if (std::FILE* f = std::fopen((sources + "/" + nom).c_str(), "rb")) {
        char b[4096];
        std::size_t n;
        while ((n = std::fread(b, 1, sizeof b, f)) > 0) texte.append(b, n);
        std::fclose(f);
      }
      return texte;
    };
    const vodbin::Octets o = vodbin::construire(lire("table_v2.txt"), {}, lire);
    const std::string chemin = dossier.chemin() + "/table_v2.vod";
    std::FILE* f = std::fopen(chemin.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(o.data(), 1, o.size(), f);
    std::fclose(f);
    const std::string modifs = dossier.chemin() + "/absent";
    if (referentiel.chargerReferentiel(dossier.chemin().c_str(), modifs.c_str(), "0304", "1000") != vod::VOD_OK)
      return;
    LectureDonnees l(&referentiel);
    if (l.verrouillerLecture() != vod::VOD_OK) return;
    pret = registre.initialiser(l) == 0 && registre.lireNombreRacines() > 0;
    l.libererAcces();
  }
};

}  // namespace banc_fuzz_vod
