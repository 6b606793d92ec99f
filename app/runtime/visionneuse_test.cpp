/*
 * Checks how the display command is split, then starts real shell scripts as viewers and compares
 * the arguments they record. The starting form returns before its viewer has finished, so its
 * record is polled for; the waiting form must find the record complete as soon as it returns.
 */
#include "visionneuse.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support_test.h"

namespace {

// Runs of blanks, and blanks at either end, must yield no empty word; a command of blanks alone
// has no words at all.
TEST(Visionneuse, the_command_splits_on_blanks_and_tabs) {
  const struct {
    const char* commande;
    std::vector<std::string> mots;
  } cas[] = {
      {"open", {"open"}},
      {"  xdg-open\t --nouveau  fenetre ", {"xdg-open", "--nouveau", "fenetre"}},
      {"", {}},
      {" \t ", {}},
  };
  for (const auto& c : cas) EXPECT_EQ(Visionneuse_Mots(c.commande), c.mots) << c.commande;
}

// The viewer is a small recording program: each argument it receives on a line of its file.
std::string lire_quand_present(const std::string& chemin) {
  // 1000 tries, 10 ms apart, wait about 10 s before giving up.
  for (int i = 0; i < 1000; ++i) {
    std::ifstream f(chemin);
    std::stringstream s;
    s << f.rdbuf();
    const std::string t = s.str();
    // Only a record that has its closing FIN line counts, so half-written text is not compared.
    if (!t.empty() && t.back() == '\n' && t.find("FIN\n") != std::string::npos) return t;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

TEST(Visionneuse, the_address_reaches_the_viewer_as_one_argument_and_no_shell_reads_it) {
  thelvane::test::DossierTemporaire dossier;
  const std::string d = dossier.chemin();
  const std::string releve = d + "/argv.txt";
  const std::string programme = d + "/visionneuse";
  {
    std::ofstream f(programme);
    // The script writes under a temporary name and renames at the end, so the final name appears
    // only with the whole record.
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << releve
      << ".tmp\"\necho FIN >> \"" << releve << ".tmp\"\nmv \"" << releve << ".tmp\" \"" << releve
      << "\"\n";
  }
  ASSERT_EQ(::chmod(programme.c_str(), 0700), 0);
  const std::string piege = d + "/piege";
  // If a shell read this, the first quote would close a string and touch would create the trap
  // file, whose absence is checked below.
  const std::string adresse = "x\"; touch " + piege + "; echo \"$(id)";
  ASSERT_TRUE(Visionneuse_Lancer(Visionneuse_Mots((programme + " -a").c_str()), adresse));
  EXPECT_EQ(lire_quand_present(releve), "-a\n" + adresse + "\nFIN\n");
  struct stat st {};
  EXPECT_NE(::stat(piege.c_str(), &st), 0);
  EXPECT_FALSE(Visionneuse_Lancer({}, adresse));
}

// The waiting form returns once the viewer has ended: its record is there at once, and its
// status tells whether it ran.
TEST(Visionneuse, the_waiting_form_returns_when_the_viewer_has_ended) {
  thelvane::test::DossierTemporaire dossier;
  const std::string programme = dossier / "visionneuse";
  const std::string releve = dossier / "argv.txt";
  // The pause makes an early return visible: the record would not be there yet.
  thelvane::test::ecrire_fichier(
      programme, "#!/bin/sh\nsleep 0.2\nprintf '%s|' \"$@\" > \"" + releve + "\"\n");
  ASSERT_EQ(::chmod(programme.c_str(), 0700), 0);
  const std::string adresse = dossier / "scan avec 'blanc' $HOME.pdf";
  EXPECT_TRUE(Visionneuse_Afficher(Visionneuse_Mots((programme + " --page 1").c_str()), adresse));
  EXPECT_EQ(thelvane::test::lire_fichier(releve), "--page|1|" + adresse + "|");
  // The child cannot run the program and ends with 127, which the waiting form answers with false.
  EXPECT_FALSE(Visionneuse_Afficher({dossier / "absent"}, adresse));
  EXPECT_FALSE(Visionneuse_Afficher({}, adresse));
}

}  // namespace
