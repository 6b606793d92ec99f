/*
 * Checks the file panels against a shell without a screen: the panel functions run on a worker
 * thread while the test thread serves the main queue, and the answers are scripted by prompt. The
 * last test calls the decoding step directly to check its size limits.
 */
#include "panneaux_fichiers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <string>

#include "coquille_sans_ecran.h"

namespace {

// The panel's wait is not a dialog's: the main queue is served all the time the worker runs.
int32_t sur_travailleur(thelvane::coquille::CoquilleSansEcran& coquille,
                        const std::function<int32_t()>& travail) {
  std::atomic<bool> fini{false};
  int32_t resultat = 0;
  std::thread travailleur([&] {
    resultat = travail();
    // Set after the result, so the loop below cannot end before the result is written.
    fini = true;
  });
  while (!fini) {
    coquille.servir_file_principale();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  travailleur.join();
  return resultat;
}

class PanneauxFichiers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous shell is kept and put back in TearDown, so no pointer to this fixture's member
    // stays installed after it is destroyed.
    avant_ = thelvane::coquille::installer(&coquille_);
    coquille_.definir_delai_dialogue(std::chrono::milliseconds(100));
  }
  void TearDown() override { thelvane::coquille::installer(avant_); }
  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* avant_ = nullptr;
};

TEST_F(PanneauxFichiers, each_panel_gives_the_chosen_path_in_the_applications_bytes) {
  struct Cas {
    const char* nom;
    const char* invite;
    const char* reponse;  // responder line after the prompt (UTF-8)
    int32_t resultat;
    std::string chemin;
  };
  // 5 + 1100 + 4 = 1109 bytes, over the limit even without the scheme.
  const std::string long_chemin = "/tmp/" + std::string(1100, 'a') + ".pdf";
  const Cas cas[] = {
      {"blank and accent", kInvitePieceJointe, "0=/tmp/dossier x/a b \xC3\xA9.pdf", 1,
       "/tmp/dossier x/a b \xE9.pdf"},
      {"a plus sign reads as a blank", kInviteConvention, "0=/tmp/c+d.csv", 1, "/tmp/c d.csv"},
      {"cancelled", kInvitePieceJointe, "0=/tmp/x.pdf|Annuler", 0, ""},
      {"escape", kInviteConvention, "Echap", 0, ""},
      {"unanswered", kInvitePieceJointe, nullptr, 0, ""},
      {"a URL of 1024 bytes or more", kInvitePieceJointe, nullptr, 0, ""},
  };
  for (const Cas& c : cas) {
    if (c.reponse != nullptr) {
      for (auto& [t, r] : thelvane::coquille::lire_reponses_dialogues(std::string(c.invite) +
                                                                       "|" + c.reponse))
        coquille_.ajouter_reponse_dialogue(t, r);
    } else if (std::string(c.nom).find("1024") != std::string::npos) {
      // This case is recognised by "1024" in its name, since its answer is null like that of the
      // unanswered one; renaming it would leave the long path untested.
      for (auto& [t, r] :
           thelvane::coquille::lire_reponses_dialogues(std::string(c.invite) + "|0=" + long_chemin))
        coquille_.ajouter_reponse_dialogue(t, r);
    }
    char tampon[2048];
    // Filled with 'x' so that an empty result has to come from the code under test.
    std::memset(tampon, 'x', sizeof tampon);
    const std::string invite = c.invite;
    const int32_t r = sur_travailleur(coquille_, [&] {
      return invite == kInviteConvention ? ChoisirFichierConvention(0, tampon, sizeof tampon)
                                         : ChoisirPieceJointe(0, tampon, sizeof tampon);
    });
    EXPECT_EQ(r, c.resultat) << c.nom;
    EXPECT_EQ(std::string(tampon), c.chemin) << c.nom;
  }
}

TEST_F(PanneauxFichiers, a_path_longer_than_the_buffer_stays_inside_it) {
  char tampon[12];
  std::memset(tampon, 'x', sizeof tampon);
  // The array has 12 bytes but only 8 are announced, so byte 8 shows whether the decoder wrote
  // past its bound.
  PanneauFichier_Rendre("file:///tmp/un/chemin/bien/trop/long.pdf", tampon, 8);
  EXPECT_LT(std::strlen(tampon), 8u);
  EXPECT_EQ(tampon[8], 'x');
  // The two escapes form one UTF-8 character, which comes out as the single byte E9.
  PanneauFichier_Rendre("file:///a%C3%A9", tampon, sizeof tampon);
  EXPECT_STREQ(tampon, "/a\xE9");
  // The largest accepted URL text; the output is then cut to the 11 characters the buffer can
  // hold.
  PanneauFichier_Rendre(("file://" + std::string(1023, 'b')).c_str(), tampon, sizeof tampon);
  EXPECT_EQ(std::strlen(tampon), sizeof tampon - 1) << "1023 bytes fit the work buffer";
  PanneauFichier_Rendre(("file://" + std::string(1024, 'b')).c_str(), tampon, sizeof tampon);
  EXPECT_STREQ(tampon, "") << "1024 bytes of URL text: no choice";
}

}  // namespace
