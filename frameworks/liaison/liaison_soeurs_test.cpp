/*
 * Runs the binding against real small libraries, reached through links in a temporary folder, and
 * checks slots, handles, flag, kept status and what the process still has loaded. Cadre plays a
 * framework with three siblings and both entry layouts, ajouter decides which siblings exist, and
 * garde or lier then gives the outcome. The load probe looks at the whole process, so a test has
 * to close what it opened before the next one starts.
 */
#include "liaison_soeurs.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "chargement.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using thelvane::liaison::Etat;
using thelvane::liaison::LiaisonSoeurs;
using thelvane::liaison::Politique;
using thelvane::liaison::Soeur;
using thelvane::liaison::Table;
using thelvane::test::DossierTemporaire;

// The codes differ so that a status alone tells which sibling failed.
constexpr uint16_t ECHEC_UN = 0xF6A1;
constexpr uint16_t ECHEC_DEUX = 0xF6A2;
constexpr uint16_t ECHEC_TROIS = 0xF6A3;

std::string soeur_construite(const std::string& nom) {
  return std::string(THELVANE_SOEURS_ESSAI) + "/soeur_" + nom + ".so";
}

// True while the process still holds the built library (a probe that loads nothing).
bool encore_chargee(const std::string& nom) {
  // RTLD_NOLOAD gives a handle only for a library already in memory, and that handle counts as a
  // reference, so it is closed at once or the probe itself would keep the library loaded. The
  // siblings are opened through links, so the probe relies on the loader recognising the same file
  // under another path.
  void* h = dlopen(soeur_construite(nom).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);
  return true;
}

// The two entry layouts the frameworks use: slot outside the entry, slot inside it.
struct EntreeExterne {
  // The size and the member names are what the concepts on Table look for; renaming a member or
  // resizing the array stops the tables from compiling.
  char nom[40];
  void** adresse;
};
struct EntreeInterne {
  char szNomFonction[40];
  void* pvFonction;
};

// A framework binding three siblings: soeur_un (two names, slots outside), soeur_deux (one
// name, slot inside), soeur_trois (one name, slot outside), in that order.
struct Cadre {
  int lie = 0;
  uint16_t statut = 0;
  char dossier[260] = {};
  void* h_un = nullptr;
  void* h_deux = nullptr;
  void* h_trois = nullptr;
  void* p_un_premier = nullptr;
  void* p_un_second = nullptr;
  void* p_trois_premier = nullptr;
  EntreeExterne table_un[2] = {{"un_premier", &p_un_premier}, {"un_second", &p_un_second}};
  EntreeInterne table_deux[1] = {{"deux_premier", nullptr}};
  EntreeExterne table_trois[1] = {{"trois_premier", &p_trois_premier}};
  // Declared last because it is given pointers to the fields above, which therefore exist before
  // it and outlive it.
  LiaisonSoeurs liaison;

  explicit Cadre(Politique politique)
      : liaison({&lie, &statut, dossier},
                {{"soeur_un.so", &h_un, Table(table_un), ECHEC_UN},
                 {"soeur_deux.so", &h_deux, Table(table_deux), ECHEC_DEUX},
                 {"soeur_trois.so", &h_trois, Table(table_trois), ECHEC_TROIS}},
                politique) {}
  // The binding points into this very object, so a copy would act on the fields of the original.
  Cadre(const Cadre&) = delete;
  // Closes the libraries even when an ASSERT ends the test early, so that later load probes are
  // not misled.
  ~Cadre() { liaison.delier(); }

  // The order is that of the siblings and, within each, of its table; the comparison with the
  // expected library names relies on it.
  std::vector<void*> emplacements() const {
    return {p_un_premier, p_un_second, table_deux[0].pvFonction, p_trois_premier};
  }
  // Null handles are not enough: a handle that was lost rather than closed would leave its library
  // loaded, which only the probes can show.
  bool rien_de_lie() const {
    for (void* p : emplacements())
      if (p != nullptr) return false;
    return h_un == nullptr && h_deux == nullptr && h_trois == nullptr && lie == 0 &&
           !encore_chargee("un") && !encore_chargee("deux") && !encore_chargee("trois");
  }
};

// A frameworks folder holding links to the named built siblings only.
void ajouter(const DossierTemporaire& d, std::initializer_list<const char*> soeurs) {
  for (const char* nom : soeurs)
    fs::create_symlink(soeur_construite(nom), d / (std::string("soeur_") + nom + ".so"));
}

// An address that belongs to no file gives an empty name, so a bad slot fails the comparison
// instead of throwing.
std::string bibliotheque_de(void* adresse) {
  return fs::path(thelvane::plateforme::fichier_contenant(adresse).value_or("")).filename();
}

TEST(LiaisonSoeurs, each_policy_reports_its_failure_and_leaves_nothing_open) {
  struct Cas {
    Politique politique;
    std::initializer_list<const char*> presentes;
    uint16_t attendu;
  };
  const auto arret = Politique::arreter_au_premier_echec;
  const auto toutes = Politique::essayer_toutes;
  for (const Cas& c : {
           // With only trois present, essayer_toutes fails on un, fails on deux and opens trois:
           // the status is ECHEC_DEUX, the latest failure, and trois has to be closed again.
           Cas{arret, {"un", "deux", "trois"}, 0},
           Cas{arret, {"deux", "trois"}, ECHEC_UN},
           Cas{arret, {"un", "trois"}, ECHEC_DEUX},
           Cas{arret, {"un", "deux"}, ECHEC_TROIS},
           Cas{arret, {}, ECHEC_UN},
           Cas{toutes, {"un", "deux", "trois"}, 0},
           Cas{toutes, {"deux", "trois"}, ECHEC_UN},
           Cas{toutes, {"trois"}, ECHEC_DEUX},
           Cas{toutes, {"un", "trois"}, ECHEC_DEUX},
           Cas{toutes, {"deux"}, ECHEC_TROIS},
           Cas{toutes, {}, ECHEC_TROIS},
       }) {
    SCOPED_TRACE(testing::Message() << (c.politique == arret ? "stop " : "all ") << c.presentes.size()
                                    << " present, 0x" << std::hex << c.attendu);
    DossierTemporaire d;
    ajouter(d, c.presentes);
    Cadre f(c.politique);
    f.liaison.fixer_dossier(d.chemin().c_str());
    EXPECT_EQ(f.liaison.garde(), c.attendu);
    EXPECT_EQ(f.statut, c.attendu);
    if (c.attendu != 0) {
      EXPECT_TRUE(f.rien_de_lie());
      continue;
    }
    EXPECT_EQ(f.lie, 1);
    // The first library appears twice because its table holds two names.
    const std::vector<std::string> attendues = {"soeur_un.so", "soeur_un.so", "soeur_deux.so",
                                                "soeur_trois.so"};
    for (std::size_t i = 0; i < attendues.size(); ++i)
      EXPECT_EQ(bibliotheque_de(f.emplacements()[i]), attendues[i]) << i;
    // The file name cannot tell two symbols of one library apart; the returned 2 shows that the
    // slot holds the second function and not the first.
    EXPECT_EQ(reinterpret_cast<int (*)()>(f.p_un_second)(), 2);
  }
}

TEST(LiaisonSoeurs, a_missing_name_fails_its_sibling_and_empties_every_table) {
  for (Politique p : {Politique::arreter_au_premier_echec, Politique::essayer_toutes}) {
    DossierTemporaire d;
    ajouter(d, {"un", "deux", "trois"});
    Cadre f(p);
    // A name filling its 40 bytes without a terminator is read as 40 characters.
    std::memset(f.table_deux[0].szNomFonction, 'x', sizeof f.table_deux[0].szNomFonction);
    f.liaison.fixer_dossier(d.chemin().c_str());
    // The library itself opens, but no symbol is called forty times x, so the lookup fails. By
    // then un is bound, and under essayer_toutes trois binds afterwards; both must still end up
    // closed.
    EXPECT_EQ(f.liaison.garde(), ECHEC_DEUX);
    EXPECT_TRUE(f.rien_de_lie());
  }
}

TEST(LiaisonSoeurs, the_guard_keeps_a_failure_until_an_explicit_bind) {
  DossierTemporaire d;
  ajouter(d, {"un"});
  Cadre f(Politique::arreter_au_premier_echec);
  f.liaison.fixer_dossier(d.chemin().c_str());
  EXPECT_EQ(f.liaison.garde(), ECHEC_DEUX);

  // The missing siblings arrive: the guard gives the kept failure without a new attempt.
  ajouter(d, {"deux", "trois"});
  EXPECT_EQ(f.liaison.garde(), ECHEC_DEUX);
  EXPECT_TRUE(f.rien_de_lie());
  EXPECT_EQ(f.liaison.adresse("un_premier"), nullptr);

  // No new fixer_dossier is needed: a failed attempt clears the status and the slots but leaves
  // the folder buffer as it was.
  EXPECT_EQ(f.liaison.lier(), 0);
  EXPECT_EQ(f.statut, 0);
  EXPECT_EQ(f.liaison.garde(), 0);
  EXPECT_EQ(f.liaison.adresse("deux_premier"), f.table_deux[0].pvFonction);
  EXPECT_NE(f.liaison.adresse("deux_premier"), nullptr);
  EXPECT_EQ(f.liaison.adresse("deux_second"), nullptr);  // bound by nobody
}

TEST(LiaisonSoeurs, unbinding_closes_and_clears_and_the_next_guard_binds_again) {
  DossierTemporaire d;
  ajouter(d, {"un", "deux", "trois"});
  Cadre f(Politique::essayer_toutes);
  f.liaison.fixer_dossier(d.chemin().c_str());
  ASSERT_EQ(f.liaison.garde(), 0);
  // Shows that the probe can answer true, without which the checks in rien_de_lie would prove
  // little.
  EXPECT_TRUE(encore_chargee("trois"));

  f.liaison.delier();
  EXPECT_EQ(f.statut, 0);
  EXPECT_TRUE(f.rien_de_lie());
  EXPECT_EQ(f.liaison.adresse("un_premier"), nullptr);

  // The unbind set the status back to 0, so the guard makes a new attempt instead of returning a
  // kept code.
  EXPECT_EQ(f.liaison.garde(), 0);
  EXPECT_EQ(f.lie, 1);
  EXPECT_EQ(bibliotheque_de(f.p_trois_premier), "soeur_trois.so");
  // Binding again while bound opens nothing more and clears a kept status.
  f.statut = ECHEC_UN;
  EXPECT_EQ(f.liaison.lier(), 0);
  EXPECT_EQ(f.statut, 0);
}

// The siblings come from an absolute folder only: never from the current directory or the
// loader's search path, even when the current directory holds them.
TEST(LiaisonSoeurs, an_empty_relative_or_unset_folder_is_refused) {
  DossierTemporaire d;
  ajouter(d, {"un", "deux", "trois"});
  // The current directory belongs to the whole process and is put back at the end; the checks in
  // the loop are EXPECT, which do not leave the test early, so that last line is reached.
  const fs::path avant = fs::current_path();
  fs::current_path(d.chemin());
  // 260 characters fill the 260-byte buffer with no room for a terminator, so this folder is
  // refused for its length although it is absolute.
  const std::string trop_long(260, '/');
  for (const char* dossier : {static_cast<const char*>(nullptr), "", ".", "./", "soeurs",
                              trop_long.c_str()}) {
    SCOPED_TRACE(dossier == nullptr ? "null" : dossier);
    Cadre f(Politique::arreter_au_premier_echec);
    f.liaison.fixer_dossier(dossier);
    EXPECT_EQ(f.liaison.garde(), ECHEC_UN);
    EXPECT_TRUE(f.rien_de_lie());
  }
  fs::current_path(avant);
}

// The folder buffer's size bounds the full path: 63 characters fit a 64-byte folder, 64 do not.
TEST(LiaisonSoeurs, the_folder_buffer_bounds_the_full_path) {
  DossierTemporaire d;
  const std::string fichier = "/soeur_un.so";
  for (std::size_t longueur : {63u, 64u}) {
    SCOPED_TRACE(longueur);
    // The subfolder's name makes up the missing length. With a temporary folder of 18 characters,
    // the target 63 gives 63 - 18 - 1 - 12 = 32.
    const std::size_t reste = longueur - d.chemin().size() - 1 - fichier.size();
    ASSERT_GT(reste, 0u) << "temporary folder too long for this case";
    const std::string dossier = d / std::string(reste, 'd');
    fs::create_directory(dossier);
    fs::create_symlink(soeur_construite("un"), dossier + fichier);
    ASSERT_EQ((dossier + fichier).size(), longueur);

    int lie = 0;
    uint16_t statut = 0;
    char buffer[64] = {};
    void* h = nullptr;
    void* p = nullptr;
    EntreeExterne table[] = {{"un_premier", &p}};
    LiaisonSoeurs l({&lie, &statut, buffer}, {{"soeur_un.so", &h, Table(table), ECHEC_UN}},
                    Politique::arreter_au_premier_echec);
    // The folder alone fits the buffer in both turns, with 51 or 52 characters; it is the full
    // path of 64 that exceeds the limit of 63.
    l.fixer_dossier(dossier);
    EXPECT_EQ(l.garde(), longueur == 63 ? 0 : ECHEC_UN);
    EXPECT_EQ(p != nullptr, longueur == 63);
    // The handle, the slot and the buffer are locals of this turn, so the binding is undone before
    // they go.
    l.delier();
  }
}

TEST(LiaisonSoeurs, opening_one_sibling_refuses_bad_arguments_without_touching_anything) {
  DossierTemporaire d;
  ajouter(d, {"un"});
  // A value that is neither null nor a real address: both a write and a reset to null would show.
  // It is only compared, never dereferenced.
  void* marque = reinterpret_cast<void*>(0x1);
  void* p = marque;
  EntreeExterne table[] = {{"un_premier", &p}};
  void* h = marque;
  const std::string dossier = d.chemin();
  struct Cas {
    const char* quoi;
    const char* dossier;
    const char* chemin;
    void** poignee;
    Table table;
  } cas[] = {
      {"null folder", nullptr, "soeur_un.so", &h, Table(table)},
      {"null path", dossier.c_str(), nullptr, &h, Table(table)},
      {"null handle", dossier.c_str(), "soeur_un.so", nullptr, Table(table)},
      {"null table", dossier.c_str(), "soeur_un.so", &h, Table(static_cast<EntreeExterne*>(nullptr), 1)},
      {"relative folder", "tmp", "soeur_un.so", &h, Table(table)},
      {"too long", dossier.c_str(), "soeur_un.so", &h, Table(table)},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    // The separator and "soeur_un.so" add 12 characters to the folder, so a limit of 11 more is
    // one short.
    const std::size_t max = std::string_view(c.quoi) == "too long" ? dossier.size() + 11 : 259;
    EXPECT_FALSE(thelvane::liaison::ouvrir(c.dossier, c.chemin, max, c.poignee, c.table));
    EXPECT_EQ(h, marque);
    EXPECT_EQ(p, marque);
  }
  // One character more and it opens.
  EXPECT_TRUE(thelvane::liaison::ouvrir(dossier.c_str(), "soeur_un.so", dossier.size() + 12, &h,
                                        Table(table)));
  EXPECT_EQ(bibliotheque_de(p), "soeur_un.so");
  // By now h is a real handle; closing while it still held the marker would pass 1 to the loader.
  thelvane::liaison::fermer(&h, Table(table));
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(p, nullptr);
  EXPECT_FALSE(encore_chargee("un"));
}

TEST(LiaisonSoeurs, the_folder_of_a_module_is_the_one_above_its_bundle_if_it_fits) {
  // The versioned and the flat bundle give the same folder. A path without a bundle gives an empty
  // text, which ouvrir later refuses because it does not start with a slash.
  struct Cas {
    const char* module;
    std::size_t taille;
    const char* dossier;
  } cas[] = {
      {"/opt/k/kobosx.framework/Versions/A/kobosx", 1024, "/opt/k"},
      {"/opt/k/kobosx.framework/kobosx", 1024, "/opt/k"},
      {"/usr/lib/libkob.so", 1024, ""},
      {"/opt/k/kobosx.framework/Versions/A/kobosx", 41, ""},  // 41 characters: no room for the NUL
      {"/opt/k/kobosx.framework/Versions/A/kobosx", 42, "/opt/k"},
  };
  for (const Cas& c : cas)
    EXPECT_EQ(thelvane::liaison::dossier_depuis_module(c.module, c.taille), c.dossier)
        << c.module << " " << c.taille;
}

}  // namespace
