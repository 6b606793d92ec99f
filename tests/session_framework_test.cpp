// End to end: sessionosx loaded as a framework, finding kobcommonosx beside it by name, and a
// copy of it in a folder without its sibling.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "chargement.h"
#include "support_test.h"

namespace {

namespace fs = std::filesystem;
using thelvane::test::DossierTemporaire;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

using Liberation = void (*)(void*);
using Reserver = uint16_t (*)(uint64_t, uint16_t*);
using Liberer = uint16_t (*)(uint16_t);
using AjouterGroupe = uint16_t (*)(uint16_t, uint16_t);
using AjouterChamp = uint16_t (*)(uint16_t, const char*);
using LireZoneIn = uint16_t (*)(uint16_t, uint8_t**, uint64_t*);
using EcrireZoneOut = uint16_t (*)(uint16_t, uint8_t*, uint64_t, Liberation);
using LireGroupeSuivant = uint16_t (*)(uint16_t, uint16_t, uint16_t, uint16_t*, uint16_t*);
using LireChamp = uint16_t (*)(uint16_t, uint16_t, uint16_t, uint16_t, char*, uint64_t*);
using Init = uint16_t (*)(const char*);
using Charger = uint16_t (*)();

// A release callback is a bare function pointer and carries no state, so the released addresses
// are collected in this one list, which both tests' process shares.
std::vector<void*>& liberes() {
  static std::vector<void*> l;
  return l;
}
// Matches the Liberation signature and is what the library calls to give a zone back. The address
// is recorded before the free, so a test can tell which zones were released and how many times.
void liberer(void* p) {
  liberes().push_back(p);
  std::free(p);
}

// One loaded copy of sessionosx and its entry points.
struct Sessionosx {
  // A failed load is only recorded here, because a constructor cannot use ASSERT; each test
  // therefore asserts the handle before looking up a symbol.
  explicit Sessionosx(const std::string& chemin) {
    std::string erreur;
    handle = thelvane::plateforme::ouvrir_bibliotheque(chemin, &erreur);
    EXPECT_NE(handle, nullptr) << erreur;
  }
  ~Sessionosx() { thelvane::plateforme::fermer_bibliotheque(handle); }
  // The cast is unchecked: the alias given as F must match the exported function's real signature.
  template <typename F>
  F f(const char* nom) const {
    void* p = thelvane::plateforme::symbole(handle, nom);
    EXPECT_NE(p, nullptr) << nom;
    return reinterpret_cast<F>(p);
  }
  // For exported data the symbol is the variable's own address, so f gives a T* and the reference
  // shows the library's current value at each read.
  template <typename T>
  T& variable(const char* nom) const {
    return *f<T*>(nom);
  }
  void* handle = nullptr;
};

std::string dossier_frameworks() { return thelvane::test::dossier_sortie() + "/lib"; }

// Plays both roles on one session: the caller reserves and fills it, a framework reads the input
// and hands over an output, then the caller reads that output and frees the session.
TEST(SessionFramework, runs_a_session_as_a_framework_would) {
  Sessionosx sgd(dossier_frameworks() + "/sessionosx.framework/sessionosx");
  ASSERT_NE(sgd.handle, nullptr);
  // The symbol is a character array: variable<char> refers to its first character, whose address
  // is the C string. The expected folder is the one holding the .framework, not the framework
  // itself.
  EXPECT_EQ(std::string(&sgd.variable<char>("SGD_dllPath")),
            fs::path(dossier_frameworks()).lexically_normal().string());

  DossierTemporaire dossier;
  const std::string travail = dossier / "travail";
  thelvane::test::creer_dossiers(travail);
  ecrire_fichier(dossier / "korum.ini", "[COMMUN]\nrepertoiretravail=" + travail +
                                            "\nfichiertrace=" + (dossier / "sgd.log") + "\n");
  ASSERT_EQ(sgd.f<Init>("SGD_Init")((dossier / "korum.ini").c_str()), 0);
  EXPECT_EQ(lire_fichier(travail + "/49.adm"), "0203");
  EXPECT_EQ(sgd.variable<int>("SGD_librairieCharger"), 1);

  // The caller builds the input.
  uint16_t n = 0;
  ASSERT_EQ(sgd.f<Reserver>("SGD_ReserverSession")(32, &n), 0);
  ASSERT_EQ(sgd.f<AjouterGroupe>("SGD_AjouterGroupe")(n, 10), 0);
  ASSERT_EQ(sgd.f<AjouterChamp>("SGD_AjouterChamp")(n, "entree"), 0);

  // A framework's session variant reads it and hands its output over.
  uint8_t* in = nullptr;
  uint64_t taille = 0;
  ASSERT_EQ(sgd.f<LireZoneIn>("SGD_LireZoneIn")(n, &in, &taille), 0);
  // Two bytes of group number, one of group length, one of field length and the six letters of
  // "entree" make 10.
  ASSERT_EQ(taille, 10u);
  // Same layout for the output: group 11 on two bytes, a group length of 4 (the field's length
  // byte plus three letters), a field length of 3, then "out".
  const std::vector<uint8_t> sortie = {0, 11, 4, 3, 'o', 'u', 't'};
  // Allocated with malloc because liberer ends with free. Once SGD_EcrireZoneOut accepts the zone,
  // the test no longer frees it.
  auto* zone = static_cast<uint8_t*>(std::malloc(sortie.size()));
  std::memcpy(zone, sortie.data(), sortie.size());
  // The list outlives a test, so it is emptied to count this session's releases alone.
  liberes().clear();
  ASSERT_EQ(sgd.f<EcrireZoneOut>("SGD_EcrireZoneOut")(n, zone, sortie.size(), liberer), 0);

  // The caller reads the output and frees the session, which releases the output once.
  uint16_t id = 0, occ = 0;
  // Starting from group 0, occurrence 0 gives the first group; starting from group 11, occurrence
  // 1 further down finds nothing after it and gives 0xF80B.
  ASSERT_EQ(sgd.f<LireGroupeSuivant>("SGD_LireGroupeSuivant")(n, 0, 0, &id, &occ), 0);
  EXPECT_EQ(id, 11);
  char valeur[8];
  // Seven of the eight bytes are offered, which keeps one for the terminator EXPECT_STREQ needs.
  uint64_t max = 7;
  ASSERT_EQ(sgd.f<LireChamp>("SGD_LireChamp")(n, 11, 1, 1, valeur, &max), 0);
  EXPECT_STREQ(valeur, "out");
  EXPECT_EQ(sgd.f<LireGroupeSuivant>("SGD_LireGroupeSuivant")(n, 11, 1, &id, &occ), 0xF80B);
  ASSERT_EQ(sgd.f<Liberer>("SGD_LibererSession")(n), 0);
  // Comparing with a one-element list fails both when the zone was never released and when it was
  // released twice.
  EXPECT_EQ(liberes(), std::vector<void*>{zone});

  const std::string lignes = lire_fichier(dossier / "sgd.log");
  EXPECT_NE(lignes.find("\tFIN  \tSGD_Init\n"), std::string::npos);
  EXPECT_NE(lignes.find("\tDEBUT\tSGD_LibererSession\n"), std::string::npos);
  // The group reads made above succeed or fail without leaving a trace line.
  EXPECT_EQ(lignes.find("SGD_LireGroupeSuivant"), std::string::npos);
}

TEST(SessionFramework, without_its_sibling_keeps_failing_until_bound_explicitly) {
  DossierTemporaire dossier;
  // The bundle's internal links are copied as links. Only this framework is copied, so the new
  // folder has no kobcommonosx to find.
  fs::copy(dossier_frameworks() + "/sessionosx.framework", dossier / "sessionosx.framework",
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  Sessionosx sgd(dossier / "sessionosx.framework/sessionosx");
  ASSERT_NE(sgd.handle, nullptr);
  EXPECT_EQ(std::string(&sgd.variable<char>("SGD_dllPath")), dossier.chemin());

  // Frameworks' calls before any binding fail with a status only.
  uint8_t* in = nullptr;
  uint64_t taille = 0;
  EXPECT_EQ(sgd.f<LireZoneIn>("SGD_LireZoneIn")(1, &in, &taille), 0xF807);
  EXPECT_EQ(sgd.f<EcrireZoneOut>("SGD_EcrireZoneOut")(1, nullptr, 0, nullptr), 0xF807);

  // A value no reservation has given yet, so the check below shows that a failed call leaves the
  // caller's number untouched.
  uint16_t n = 9;
  EXPECT_EQ(sgd.f<Reserver>("SGD_ReserverSession")(0, &n), 0xF6F6);
  EXPECT_EQ(n, 9);
  EXPECT_EQ(sgd.variable<uint16_t>("SGD_statusLibraryExtern"), 0xF6F6);
  EXPECT_EQ(sgd.variable<int>("SGD_librairieCharger"), 0);

  // Its sibling appears: the failure is kept without a new attempt, until an explicit bind.
  ASSERT_EQ(symlink((dossier_frameworks() + "/kobcommonosx.framework").c_str(),
                    (dossier / "kobcommonosx.framework").c_str()),
            0);
  EXPECT_EQ(sgd.f<Liberer>("SGD_LibererSession")(1), 0xF6F6);
  EXPECT_EQ(sgd.f<Charger>("SGD_chargementDesLibrairiesExterne")(), 0);
  EXPECT_EQ(sgd.variable<int>("SGD_librairieCharger"), 1);
  ASSERT_EQ(sgd.f<Reserver>("SGD_ReserverSession")(0, &n), 0);
  // The first session after the bind gets number 1: the refused reservation used none up.
  EXPECT_EQ(n, 1);
  EXPECT_EQ(sgd.f<Liberer>("SGD_LibererSession")(n), 0);  // nothing frees sessions at unload
  EXPECT_EQ(sgd.f<Charger>("SGD_deChargementDesLibrairiesExtern")(), 0);
  EXPECT_EQ(sgd.variable<int>("SGD_librairieCharger"), 0);
}

}  // namespace
