/*
 * Opens dynamic libraries laid out in temporary folders and checks which initialisation statuses
 * leave a framework loaded, first with a double of kobosx, then with the built libpelv, tarifosx
 * and actrulesosx. A test places the libraries and korum.ini, calls a loader, then judges it by
 * its answer, the handle kept, the double's journal of calls or the analysis trace. The handles
 * and the ready flag belong to the process, so the files must be in place before the loader runs,
 * and a library started twice must be ended and forgotten in between.
 */
#include "chargement_frameworks.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>
#include <string>

#include "configuration_api.h"
#include "cp1252.h"
#include "kobosx_essai_test.h"
#include "kobosx_fonctions.h"
#include "module_pkcs11_essai.h"
#include "profils.h"
#include "services_pont.h"
#include "support_test.h"

using namespace thelvane::cp1252;
using thelvane::test::KobosxEssai;

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own folders and
// settings.
class ChargementKOB : public ::testing::Test {
 protected:
  KobosxEssai essai_;
};

TEST_F(ChargementKOB, retries_with_the_profile_name_when_korum_ini_has_no_tables_directory) {
  // This korum.ini names no tables directory: the double answers 0xF680, the one status for which
  // Charger_KOB tries a second file.
  essai_.korum(false);
  essai_.profil_conf(true);
  EXPECT_EQ(Charger_KOB(), 1);
  EXPECT_NE(Handle_KOB(), nullptr);
  EXPECT_EQ(KOB_Pret(), 1);
  const std::string korum = essai_.conf() + "/korum.ini";
  const std::string profil = essai_.conf() + "/ThelvaneOSX.ini";
  // The whole journal is compared, which proves the order of the two calls, that there is no
  // third, and that KOB_InitTrace is not called while the trace level keeps its default of 0.
  EXPECT_EQ(essai_.journal(), "KOB_InitLIB2 " + korum + "\nKOB_InitLIB2 " + profil + "\n");
  const std::string analyse = essai_.analyse();
  EXPECT_NE(analyse.find("Chargement de " + essai_.api() + "/lib/kobosx.framework/kobosx ...\n"),
            std::string::npos);
  EXPECT_NE(analyse.find("Erreur KOB_InitLIB2(" + korum + ") = F680\n"), std::string::npos);
  EXPECT_NE(analyse.find("OK KOB_InitLIB2(" + profil + ")\n"), std::string::npos);

  // KOB_TermLIB is looked up through the handle, so it has to be called before the handle is
  // forgotten; the journal shows that it was.
  Terminer_KOB();
  EXPECT_EQ(Handle_KOB(), nullptr);
  EXPECT_EQ(KOB_Pret(), 0);
  EXPECT_NE(essai_.journal().find("KOB_TermLIB\n"), std::string::npos);
}

TEST_F(ChargementKOB, initialisation_outcomes) {
  struct Cas {
    const char* nom;
    int korum;        // 0 missing, 1 without tables directory, 2 with it
    bool profil_bon;  // the profile under APIConf names the tables directory
    int32_t charge;
    int inits;
  };
  // An unreadable korum.ini gives a status other than 0xF680, so the good profile beside it is
  // never tried. In the last case both files give 0xF680: two calls, then failure.
  const Cas cas[] = {
      {"korum.ini good", 2, false, 1, 1},
      {"korum.ini unreadable: no retry", 0, true, 0, 1},
      {"neither names the tables directory", 1, false, 0, 2},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    // A failing Charger_KOB leaves an earlier handle as it was. The null handle expected in the
    // second case, after a first that loaded, thus relies on the new KobosxEssai of each round to
    // start from a forgotten state.
    KobosxEssai essai;
    if (c.korum != 0) essai.korum(c.korum == 2);
    essai.profil_conf(c.profil_bon);
    EXPECT_EQ(Charger_KOB(), c.charge);
    EXPECT_EQ(KOB_Pret(), c.charge);
    EXPECT_EQ(Handle_KOB() != nullptr, c.charge == 1);
    std::string journal = essai.journal();
    int inits = 0;
    // Moving on by one character after each match keeps the search from finding the same call for
    // ever.
    for (std::size_t p = 0; (p = journal.find("KOB_InitLIB2", p)) != std::string::npos; ++p)
      ++inits;
    EXPECT_EQ(inits, c.inits);
  }
}

TEST_F(ChargementKOB, takes_the_documented_warnings_of_kobosx_as_loaded) {
  struct Cas {
    uint16_t statut;
    // 0xF6F2 and 0xFF22 are accepted by exact value and 0xFE0E by its high byte 0xFE. 0xF6F4 and
    // 0xFFFF share only a high byte with accepted values and are refused.
    int32_t charge;
  } const cas[] = {{0xF6F2, 1}, {0xFF22, 1}, {0xFE0E, 1}, {0xF6F4, 0}, {0xFFFF, 0}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.statut);
    KobosxEssai essai;
    essai.korum(true);
    essai.definir_statut("KOB_InitLIB2", c.statut);
    EXPECT_EQ(Charger_KOB(), c.charge);
    EXPECT_EQ(KOB_Pret(), c.charge);
    char ligne[32];
    std::snprintf(ligne, sizeof ligne, ") = %X\n", c.statut);
    // None of the five statuses is 0xF680, so korum.ini is the only file tried and the line names
    // it. For 0xF6F2 it reads "Avertissement KOB_InitLIB2(<conf>/korum.ini) = F6F2".
    const std::string attendu = std::string(c.charge == 1 ? "Avertissement" : "Erreur") +
                                " KOB_InitLIB2(" + essai.conf() + "/korum.ini" + ligne;
    EXPECT_NE(essai.analyse().find(attendu), std::string::npos) << essai.analyse();
    if (c.charge == 1) Terminer_KOB();
  }
}

TEST_F(ChargementKOB, sets_up_the_framework_traces_when_a_level_is_set) {
  essai_.korum(true);
  const char* p = Chemin_ProfilPrincipal();
  WritePrivateProfileString("Paramètres"_w1252.c_str(), "TraceKOBNiveau", "3", p);
  WritePrivateProfileString("Paramètres"_w1252.c_str(), "TraceKOBFichier", "/x/trace.cfg", p);
  EXPECT_EQ(Charger_KOB(), 1);
  // The 29 characters are the length of the expected text. Found at the start of the journal, they
  // prove that the traces are set up before KOB_InitLIB2 is called.
  EXPECT_EQ(essai_.journal().substr(0, 29), "KOB_InitTrace /x/trace.cfg w ");
  // No module is written in the profile, so 6 is the default of TraceKOBModule; 3 is the level set
  // above.
  EXPECT_NE(essai_.journal().find("KOB_InitTrace /x/trace.cfg w 6 3\n"), std::string::npos);
  EXPECT_NE(essai_.analyse().find("Traces KOB module 6, niveau 3, dans /x/trace.cfg\n"),
            std::string::npos);
}

TEST_F(ChargementKOB, an_empty_api_opens_the_framework_from_the_current_directory) {
  essai_.korum(true);
  // Ending the string at its first character makes the API empty, and the framework's path then
  // loses "<API>/lib/".
  Configuration_Api()[0] = '\0';
  const std::string ici = essai_.dossier() / "ici";
  thelvane::test::creer_dossiers(ici + "/kobosx.framework");
  std::filesystem::create_symlink(KobosxEssai::binaire(), ici + "/kobosx.framework/kobosx");
  char avant[4096];
  ASSERT_NE(::getcwd(avant, sizeof avant), nullptr);
  ASSERT_EQ(::chdir(ici.c_str()), 0);
  // The answer is kept and the working directory put back before it is checked, so a failed load
  // does not leave the process in the test's folder.
  const int32_t charge = Charger_KOB();
  ASSERT_EQ(::chdir(avant), 0);
  EXPECT_EQ(charge, 1);
  // The trace is written before the path is made absolute, so it shows the relative one.
  EXPECT_NE(essai_.analyse().find("Chargement de kobosx.framework/kobosx ...\n"),
            std::string::npos);
}

TEST_F(ChargementKOB, a_missing_framework_is_not_loaded_and_allocation_falls_back) {
  std::filesystem::remove(essai_.api() + "/lib/kobosx.framework/kobosx");
  EXPECT_EQ(Charger_KOB(), 0);
  EXPECT_EQ(Handle_KOB(), nullptr);
  EXPECT_NE(essai_.analyse().find("Erreur dlopen : "), std::string::npos);
  EXPECT_EQ(Charger_VOD(), 0);
  EXPECT_EQ(Charger_ZUV(), 0);

  void* zone = nullptr;
  // With no kobosx open, the zone comes from malloc and the release below goes to free: both sides
  // must take the same route.
  EXPECT_EQ(Appel_KOB_AllouerZoneMem(&zone, 64), 0);
  EXPECT_NE(zone, nullptr);
  Appel_KOB_LibererZoneMem(zone);
  EXPECT_EQ(Appel_KOB_AllouerZoneMem(nullptr, 64), 0xF800);
}

}  // namespace

namespace {

// The built card-signature library, as the build lays it out beside the bundle (out/libpelv.dylib),
// found in the application folder or else in /usr/local/lib of the system root, which holds the
// PC/SC test double (one reader) and our PKCS#11 module stand-in: it starts and answers its
// version. The CPS cryptography's loading that follows is the bridge's own, answered here.
TEST_F(ChargementKOB, the_card_signature_library_beside_the_bundle_or_in_usr_local_lib_starts_and_reads_its_version) {
  // Stands for the system root, under which the loader looks for /usr/local/lib/libpelv.dylib.
  thelvane::test::RacineTemporaire racine;
  const std::string frameworks = racine / "System/Library/Frameworks";
  thelvane::test::creer_dossiers(frameworks);
  std::filesystem::create_directory_symlink(thelvane::test::dossier_sortie() + "/pcsc_factice/PCSC.framework",
                                            frameworks + "/PCSC.framework");
  thelvane::test::installer_module_pkcs11(racine.chemin());
  ServicesPont services;
  // Charger_PELV answers 1 only if this last step answers 0; any other status would make it answer
  // 0 although libpelv is open.
  services.charger_cryptolib = []() -> uint32_t { return 0; };
  const ServicesPont avant = Pont_DefinirServices(services);

  // The application folder is tried first, so the second place is reached only because the first
  // round removes its link.
  for (const std::string& lieu : {essai_.dossier() / "libpelv.dylib", racine / "usr/local/lib/libpelv.dylib"}) {
    SCOPED_TRACE(lieu);
    std::filesystem::create_symlink(thelvane::test::dossier_sortie() + "/libpelv.dylib", lieu);
    EXPECT_EQ(Charger_PELV(), 1);
    ASSERT_NE(Handle_PELV(), nullptr) << "target libpelv";
    char version[32] = {};
    EXPECT_EQ(Appel_PELV_LireVersion(version, sizeof version), 0);
    EXPECT_STREQ(version, "03.03.04");
    // The library stays loaded for the process: ended here so that another start finds it new.
    const auto terminer = reinterpret_cast<uint16_t (*)()>(dlsym(Handle_PELV(), "PELV_Terminer"));
    ASSERT_NE(terminer, nullptr);
    EXPECT_EQ(terminer(), 0);
    ChargementFrameworks_ReinitialiserPourTests();
    std::filesystem::remove(lieu);
  }
  Pont_DefinirServices(avant);
}

TEST_F(ChargementKOB, libpelv_without_its_entry_points_or_absent_is_not_loaded) {
  thelvane::test::RacineTemporaire racine;
  // The temporary root is what keeps a libpelv installed on the machine from being found at the
  // second place.
  EXPECT_EQ(Charger_PELV(), 0);
  EXPECT_EQ(Appel_PELV_LireVersion(nullptr, 0), 0xFFFF);
  // A library at the application folder's libpelv.dylib that has no PELV_Init.
  std::filesystem::create_symlink(KobosxEssai::binaire(), essai_.dossier() / "libpelv.dylib");
  EXPECT_EQ(Charger_PELV(), 0);
  // The handle is kept only once PELV_Init has answered 0, so a library that opens but lacks it
  // leaves none behind.
  EXPECT_EQ(Handle_PELV(), nullptr);
}

}  // namespace

namespace {

// The real tarifosx and its siblings under <API>/lib, with a korum.ini that names no working
// folder: the front answers the warning 0xF6F1 and stays initialised, so the application keeps
// its handle.
TEST_F(ChargementKOB, the_tariff_front_initialised_with_a_warning_is_loaded) {
  const std::string sortie = thelvane::test::dossier_sortie();
  const std::string lib = essai_.api() + "/lib", tables = essai_.dossier() / "tables";
  auto poser = [&](const std::string& nom, const std::string& binaire) {
    thelvane::test::creer_dossiers(lib + "/" + nom + ".framework");
    std::filesystem::create_symlink(binaire, lib + "/" + nom + ".framework/" + nom);
  };
  for (const char* n : {"tarifosx", "sessionosx", "kobcommonosx", "kobscriptosx", "kobjsosx", "tarifuosx",
                        "tarif4osx", "tarif8osx", "tarifmosx", "tarifrosx"})
    poser(n, sortie + "/lib/" + n + ".framework/" + n);
  thelvane::test::creer_dossiers(tables);
  const std::string f = thelvane::test::dossier_fixtures();
  // The fixtures lie in several folders, but the frameworks are given a single tables directory:
  // each pair is the name there and its source.
  for (const auto& [fichier, source] :
       std::vector<std::pair<std::string, std::string>>{{"tablebin.smc", "norme/tablebin.smc"},
                                                        {"scripts.sms", "scripts/installation/scripts.sms"},
                                                        {"tablesi.zuv", "zuv/front/tablesi.zuv"},
                                                        {"scriptsi.zuv", "zuv/front/scriptsi.zuv"},
                                                        {"tablesu.zuv", "zuv/modules/tablesu.zuv"},
                                                        {"tables4.zuv", "zuv/modules/tables4.zuv"},
                                                        {"tables8.zuv", "zuv/modules/tables8.zuv"},
                                                        {"tablesm.zuv", "zuv/modules/tablesm.zuv"},
                                                        {"tablesr.zuv", "zuv/modules/tablesr.zuv"},
                                                        {"scriptsm.zuv", "zuv/modules/scriptsm.zuv"}})
    thelvane::test::ecrire_fichier(tables + "/" + fichier, thelvane::test::lire_fichier(f + "/" + source));
  // The empty RepertoireTravail is what brings the 0xF6F1 warning. The tables directory is named
  // in both sections; without it the status would not be that warning.
  thelvane::test::ecrire_fichier(essai_.conf() + "/korum.ini",
                                 "[commun]\r\nRepertoireTable=" + tables + "\r\nRepertoireTravail=\r\n" +
                                     "FichierCleSignature=" + f + "/cles/essai.pub\r\n[zuv]\r\nrepertoiretable=" +
                                     tables + "\r\n");
  EXPECT_EQ(Charger_ZUV(), 1);
  EXPECT_NE(Handle_ZUV(), nullptr);
  EXPECT_NE(essai_.analyse().find("Avertissement ZUV_InitLIB2(" + essai_.conf() + "/korum.ini) = F6F1\n"),
            std::string::npos)
      << essai_.analyse();
  // The kept handle serves a tariff request (routing 1, the universal-coverage module), whose
  // answer ends with the tops group 3790.
  {
    // Encodes groups as a number on two bytes, high byte first, a content length on one byte, then
    // each field after its own length byte. Group 1410 with the field "3" gives 05 82 02 01 33.
    // Fields and contents must stay short enough for one length byte.
    auto zone = [](const std::vector<std::pair<uint16_t, std::vector<std::string>>>& groupes) {
      std::string z;
      for (const auto& [numero, champs] : groupes) {
        std::string c;
        for (const auto& champ : champs) c += static_cast<char>(champ.size()) + champ;
        z += {static_cast<char>(numero >> 8), static_cast<char>(numero & 0xFF),
              static_cast<char>(c.size())};
        z += c;
      }
      return z;
    };
    std::string requete = zone({
        {107, {"12345678", "", "01", "20240101", "20241231", "4"}},
        {1410, {"3"}},
        {1600, {"1", "1610", "1", "", "", "", "", "", "", "5000", "", ""}},
        {1610, {"1", "20240115", "", "C", "", "2500", "", "100", "1", "", "2500", "2500", "70",
                "1750", "", ""}},
        {1810, {"1", "202401150000"}},
        {2020, {"1", "2500"}},
        {3710, {"1", "TM", "0"}},
        {3700, {"1", ""}},
    });
    const auto tarifer = reinterpret_cast<uint16_t (*)(char, void*, int, void**, int*)>(
        dlsym(Handle_ZUV(), "ZUV_Tarification"));
    const auto liberer =
        reinterpret_cast<void (*)(void*)>(dlsym(Handle_ZUV(), "ZUV_LibererZoneMem"));
    ASSERT_NE(tarifer, nullptr);
    ASSERT_NE(liberer, nullptr);
    void* reponse = nullptr;
    int taille = 0;
    EXPECT_EQ(tarifer('P', requete.data(), static_cast<int>(requete.size()), &reponse, &taille), 0);
    ASSERT_NE(reponse, nullptr);
    ASSERT_GE(taille, 3);
    // Unsigned bytes are needed: a signed one of 0x80 or more would spoil both the length test and
    // the group number.
    const auto* octets = static_cast<const uint8_t*>(reponse);
    // The last group: 3790 (0x0ECE) and its content, all of it within the answer.
    std::size_t p = 0, dernier = 0;
    // Each step skips a 3-byte header and its content, for one-byte lengths below 0x80 only. p
    // lands exactly on the size if the last group is complete; a cut one would carry it past the
    // end.
    while (p + 3 <= static_cast<std::size_t>(taille) && octets[p + 2] < 0x80) {
      dernier = p;
      p += 3 + octets[p + 2];
    }
    EXPECT_EQ(p, static_cast<std::size_t>(taille));
    EXPECT_EQ(octets[dernier] << 8 | octets[dernier + 1], 3790);
    // The answer belongs to the framework, so its own release function is used, and before
    // Terminer_ZUV.
    liberer(reponse);
  }
  Terminer_ZUV();
  EXPECT_EQ(Handle_ZUV(), nullptr);
}

// The real actrulesosx and its siblings under <API>/lib, with the test norm and a korum.ini that
// names no working folder: the framework answers 0xF6F1 with its referential loaded, so the
// application keeps its handle, which then answers the versions.
TEST_F(ChargementKOB, the_act_coding_framework_initialised_with_a_warning_is_loaded) {
  const std::string sortie = thelvane::test::dossier_sortie();
  const std::string lib = essai_.api() + "/lib", tables = essai_.dossier() / "tables";
  for (const char* n : {"actrulesosx", "sessionosx", "kobcommonosx"}) {
    thelvane::test::creer_dossiers(lib + "/" + n + ".framework");
    std::filesystem::create_symlink(sortie + "/lib/" + n + ".framework/" + n,
                                    lib + "/" + n + ".framework/" + n);
  }
  thelvane::test::creer_dossiers(tables);
  thelvane::test::ecrire_fichier(tables + "/table_v2.vod",
                                 thelvane::test::lire_fichier(thelvane::test::dossier_fixtures() +
                                                              "/vod/norme/table_v2.vod"));
  // The empty working folder brings 0xF6F1, which counts as loaded here; only 0xD680 would lead to
  // a second try with the profile.
  thelvane::test::ecrire_fichier(essai_.conf() + "/korum.ini",
                                 "[commun]\r\nRepertoireTravail=\r\n[VOD]\r\nRepertoireTable=" + tables +
                                     "\r\nRepertoireModification=" + tables + "\r\n");
  EXPECT_EQ(Charger_VOD(), 1);
  ASSERT_NE(Handle_VOD(), nullptr);
  EXPECT_NE(essai_.analyse().find("Avertissement VOD_InitLIB2(" + essai_.conf() + "/korum.ini) = F6F1\n"),
            std::string::npos)
      << essai_.analyse();
  const auto lire = reinterpret_cast<VOD_LireVersion_t>(dlsym(Handle_VOD(), "VOD_LireVersion"));
  const auto liberer = reinterpret_cast<VOD_LibererZoneMem_t>(dlsym(Handle_VOD(), "VOD_LibererZoneMem"));
  ASSERT_NE(lire, nullptr);
  ASSERT_NE(liberer, nullptr);
  uint8_t* zone = nullptr;
  uint64_t taille = 0;
  ASSERT_EQ(lire(&zone, &taille), 0);
  // Two bytes must be there before the group number is read: 14 and 16 give 14 * 256 + 16 = 3600.
  ASSERT_GE(taille, 2u);
  EXPECT_EQ(zone[0] << 8 | zone[1], 3600);
  liberer(zone);
  Terminer_VOD();
  EXPECT_EQ(Handle_VOD(), nullptr);
}

}  // namespace
