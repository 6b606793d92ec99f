#pragma once
// Test support of the base history windows: the list template of the pages directory laid into
// the application folder, the web page generator and a headless shell installed, and a command
// run on a worker thread, a page shown being closed unanswered (as Escape) at once. Everything
// installed is put back at the end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "coquille.h"
#include "coquille_sans_ecran.h"
#include "dialogue_essai_test.h"
#include "dialogue_web.h"
#include "modeles_web.h"
#include "pages_resultats.h"
#include "profils.h"
#include "support_test.h"

namespace thelvane::test {

class HistoriqueWebEssai {
 public:
  // What one run showed: the page as the shell loaded it ("" when none), whether Dialog.html is
  // well formed for xmllint (and what xmllint said), the analysis trace.
  struct Vu {
    bool page_montree = false;
    std::string page;
    bool page_bien_formee = false;
    std::string xmllint;
    std::string analyse;
  };

  // The settings of [Paramètres] VersionDialog tried (null: absent) and whether each one shows
  // the web page: any value but 0, the default being 1.
  struct Version {
    const char* valeur;
    bool web;
  };
  static constexpr Version kVersions[] = {{nullptr, true}, {"1", true}, {"0", false}};

  explicit HistoriqueWebEssai(const std::string& application) : application_(application) {
    creer_dossiers(application_ + "/Pages");
    ecrire_fichier(application_ + "/Pages/ThelvaneC_I.htm",
                   lire_fichier(dossier_sources() + "/fixtures/web/pages/ThelvaneC_I.htm"));
    pages_avant_ = PagesResultats_Installer(ServicesPagesResultats{});
    web_avant_ = DialogueWeb_Installer(ServicesDialogueWeb{});
    Web_InstallerModeles();
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(50));
    coquille_avant_ = thelvane::coquille::installer(&coquille_);
  }
  ~HistoriqueWebEssai() {
    thelvane::coquille::installer(coquille_avant_);
    DialogueWeb_Installer(web_avant_);
    PagesResultats_Installer(pages_avant_);
  }

  // Runs `commande` with [Paramètres] VersionDialog set to `version` (null: absent).
  Vu lancer(const char* version, const std::function<void()>& commande) {
    WritePrivateProfileString(Ini_SectionParametres(), "VersionDialog", version,
                              Chemin_ProfilPrincipal());
    const std::string html = application_ + "/Dialog.html";
    std::remove(html.c_str());
    std::remove((application_ + "/Analyse.txt").c_str());
    const std::size_t avant = coquille_.dialogues_montres().size();
    Vu vu;
    essai_dialogue::sur_travailleur(
        coquille_,
        [&] {
          commande();
          return 0;
        },
        [&] { vu.page = lire_fichier(html); });
    const auto montres = coquille_.dialogues_montres();
    vu.page_montree = montres.size() == avant + 1 && montres.back().first == "ThelvaneC_I.htm";
    vu.analyse = lire_fichier(application_ + "/Analyse.txt");
    if (vu.page_montree)
      vu.page_bien_formee =
          executer_commande("xmllint --noout " + entre_apostrophes(html), &vu.xmllint) == 0;
    return vu;
  }
  // The run showed the list page, well formed, when `web`; otherwise it named the native window
  // `fenetre` as not available and wrote no page.
  void verifier(const Vu& vu, bool web, const std::string& fenetre) const {
    EXPECT_EQ(vu.page_montree, web);
    const bool nommee =
        vu.analyse.find("Service " + fenetre + " non disponible") != std::string::npos;
    EXPECT_EQ(nommee, !web) << vu.analyse;
    if (web) {
      EXPECT_NE(vu.page.find("href=\"thelvanehide?FIN\""), std::string::npos) << vu.page;
      EXPECT_TRUE(vu.page_bien_formee) << vu.xmllint;
    } else {
      EXPECT_FALSE(existe(application_ + "/Dialog.html"));
    }
  }
  std::string champ(int32_t code) const { return coquille_.champ(code); }

 private:
  std::string application_;
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* coquille_avant_ = nullptr;
  ServicesPagesResultats pages_avant_;
  ServicesDialogueWeb web_avant_;
};

}  // namespace thelvane::test
