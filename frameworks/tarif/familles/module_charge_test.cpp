// The built tarifrosx as the front loads it: laid beside kobcommonosx, opened by path, driven
// through its exported names only; and the built tariff front routing a request of routing
// character "R" to it. Its folder is found at load from its own file.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "banc_module_tarif.h"
#include "constructeur_zuv.h"
#include "essai_familles.h"
#include "statuts_tarif.h"

namespace thelvane::tarif::familles::essai {
namespace {

using thelvane::test::BancModuleTarif;

// Drives the built binaries from outside: tables are laid in a temporary folder, the library is
// loaded, its functions are called by name and the decoded answers are compared. The first two
// tests reach tarifrosx through BancModuleTarif, with and without its common services; the last
// opens the front with dlopen and recognises the module by its answer. Tables must be in place
// before initialisation, and blocks handed out by a library go back through that library's own
// release function.
void poser(const std::string& dossier, char famille) {
  // 'R' has no suffix letter; another family adds its own in lower case, 32 above the capital in
  // ASCII, so 'A' gives "tablesra.zuv".
  const std::string nom = famille == 'R' ? "tablesr.zuv" : std::string("tablesr") + char(famille + 32) + ".zuv";
  const zuv::Octets o = zuv::construire(zuv::lire_source(source(famille), nom));
  ecrire_fichier(dossier + "/" + nom, std::string(o.begin(), o.end()));
}

// The size comes from the call, since an answer is a counted block and not a C string.
std::string decoder(void* z, int n) {
  return tarif::essai::decoder(std::string(static_cast<char*>(z), std::size_t(n)));
}

TEST(ModuleFamillesCharge, InitialisesAnswersAndTerminatesThroughItsNames) {
  BancModuleTarif banc("tarifrosx", "STSR");
  poser(banc.tables(), 'R');
  poser(banc.tables(), 'A');
  ASSERT_EQ(banc.init(), 0);
  EXPECT_EQ(lire_fichier(banc.travail() + "/36.adm"), "0303");
  // The same versions come back from LireVersion below: 0301 for the common tables, then A with
  // 0302.
  EXPECT_EQ(lire_fichier(banc.travail() + "/37.adm"), "0301A0302");
  // The refused second initialisation leaves the first in force: the calls that follow still
  // succeed.
  EXPECT_EQ(banc.init(), CADRE_DEJA_INITIALISE);
  void* z = nullptr;
  int n = 0;
  ASSERT_EQ(banc.entree<BancModuleTarif::LireVersion>("LireVersion")(&z, &n), 0);
  EXPECT_EQ(decoder(z, n),
            "3780:R|0303|0301|RIZID26030|Tables communes des familles\n"
            "3780:R|0303|0302|ARIZID2603|Tables de la famille A\n");
  EXPECT_EQ(banc.entree<BancModuleTarif::Liberer>("LibererZoneMem")(z), 0);
  // A request built in a block of the module, as the front does it: family A, regime 01,
  // automatic with table logic, no act.
  const std::string in = zone({{2, champs(14, {{14, "10"}})},
                               {1120, champs(6, {{6, "26"}})},
                               {101, champs(12, {{10, "1"}})},
                               {1410, {"3"}}});
  void* bloc = nullptr;
  // The block serves both Tarification and Assistance, so it is released only after the second
  // call.
  ASSERT_EQ(banc.entree<BancModuleTarif::Allouer>("AllouerZoneMem")(&bloc, int(in.size())), 0);
  std::memcpy(bloc, in.data(), in.size());
  ASSERT_EQ(banc.entree<BancModuleTarif::Tarification>("Tarification")('P', bloc, int(in.size()), &z, &n), 0);
  EXPECT_EQ(decoder(z, n), "1450:R|\n1910:||||0|0\n");
  banc.entree<BancModuleTarif::Liberer>("LibererZoneMem")(z);
  // The refusal travels in the answer as a 3750 group, while the returned code is 0; checking the
  // code alone would miss it.
  ASSERT_EQ(banc.entree<BancModuleTarif::Assistance>("Assistance")('P', 0, bloc, int(in.size()), &z, &n), 0);
  EXPECT_EQ(decoder(z, n), "3750:1R0109|Assistance sans objet en mode automatique|\n");
  banc.entree<BancModuleTarif::Liberer>("LibererZoneMem")(z);
  banc.entree<BancModuleTarif::Liberer>("LibererZoneMem")(bloc);
  EXPECT_EQ(banc.entree<BancModuleTarif::InitTrace>("InitTrace")("", "a", 0, 0), 0);
  EXPECT_EQ(banc.term(), 0);
  // Termination is not repeatable: the second call reports that nothing is initialised.
  EXPECT_EQ(banc.term(), CADRE_NON_INITIALISE);
}

TEST(ModuleFamillesCharge, WithoutTheCommonServicesEveryEntryPointAnswersF6F6) {
  // The last argument is what differs from the first test. The common tables are still laid, so
  // that their absence cannot be the cause of the failure.
  BancModuleTarif banc("tarifrosx", "STSR", true);
  poser(banc.tables(), 'R');
  void* z = nullptr;
  int n = 0;
  char entree[] = {0, 107, 0};
  EXPECT_EQ(banc.init(), ZUV_ERR_LIAISON_COMMUN);
  EXPECT_EQ(banc.entree<BancModuleTarif::LireVersion>("LireVersion")(&z, &n), ZUV_ERR_LIAISON_COMMUN);
  EXPECT_EQ(banc.entree<BancModuleTarif::Tarification>("Tarification")('P', entree, 3, &z, &n),
            ZUV_ERR_LIAISON_COMMUN);
  EXPECT_EQ(banc.entree<BancModuleTarif::Assistance>("Assistance")('P', 0, entree, 3, &z, &n),
            ZUV_ERR_LIAISON_COMMUN);
  EXPECT_EQ(banc.entree<BancModuleTarif::Allouer>("AllouerZoneMem")(&z, 4), ZUV_ERR_LIAISON_COMMUN);
  // There is no block to give back, since the allocation just before was refused.
  EXPECT_EQ(banc.entree<BancModuleTarif::Liberer>("LibererZoneMem")(nullptr), ZUV_ERR_LIAISON_COMMUN);
  EXPECT_EQ(banc.entree<BancModuleTarif::InitTrace>("InitTrace")("", "a", 0, 0), ZUV_ERR_LIAISON_COMMUN);
  EXPECT_EQ(banc.term(), ZUV_ERR_LIAISON_COMMUN);
  // Four of the calls received the address of z, and none may have written to it.
  EXPECT_EQ(z, nullptr);
  // Only the nine names are there.
  EXPECT_EQ(banc.entree<void (*)()>("on_load"), nullptr);
  // The name is only looked up, not called; the check before it shows that an unknown name gives
  // null.
  EXPECT_NE(banc.entree<void (*)(const char*)>("set_dllPath"), nullptr);
}

// The built front with its real siblings and the real tarifrosx: a request whose group 109 carries the routing character "R" reaches tarifrosx, whose
// answer comes back through the front.
TEST(ModuleFamillesCharge, TheFrontRoutesCharacterRToTheModule) {
  thelvane::test::RacineTemporaire racine;
  const std::string lib = racine / "lib", tables = racine / "tables";
  thelvane::test::creer_dossiers(tables);
  const std::string sortie = thelvane::test::dossier_sortie();
  // ASSERT_EQ leaves only the lambda, so a link that fails is recorded but does not end the test.
  auto poser_framework = [&](const std::string& nom, const std::string& binaire) {
    thelvane::test::creer_dossiers(lib + "/" + nom + ".framework");
    // The library is linked as <name>.framework/<name>, the layout under which the front is opened
    // below.
    ASSERT_EQ(::symlink(binaire.c_str(), (lib + "/" + nom + ".framework/" + nom).c_str()), 0) << binaire;
  };
  for (const char* n : {"tarifosx", "sessionosx", "kobcommonosx", "kobscriptosx", "kobjsosx",
                        "tarifuosx", "tarif4osx", "tarifmosx", "tarif8osx", "tarifrosx"})
    poser_framework(n, sortie + "/lib/" + n + ".framework/" + n);
  const std::string fixtures = thelvane::test::dossier_fixtures();
  // The tables come from several fixture folders but must end up side by side, as the
  // configuration names a single folder for them.
  for (const auto& [source_fichier, nom] : std::vector<std::pair<std::string, std::string>>{
           {"norme/tablebin.smc", "tablebin.smc"},
           {"scripts/installation/scripts.sms", "scripts.sms"},
           {"zuv/front/tablesi.zuv", "tablesi.zuv"},
           {"zuv/front/scriptsi.zuv", "scriptsi.zuv"},
           {"zuv/modules/tablesu.zuv", "tablesu.zuv"},
           {"zuv/modules/tables4.zuv", "tables4.zuv"},
           {"zuv/modules/tables8.zuv", "tables8.zuv"},
           {"zuv/modules/tablesm.zuv", "tablesm.zuv"},
           {"zuv/scriptsm_front/scriptsm.zuv", "scriptsm.zuv"}})
    ecrire_fichier(tables + "/" + nom, lire_fichier(fixtures + "/" + source_fichier));
  // The family tables are built from their source here, unlike the ones copied above.
  poser(tables, 'R');
  poser(tables, 'A');
  const std::string korum = racine / "korum.ini";
  ecrire_fichier(korum, "[commun]\r\nRepertoireTable=" + tables + "\r\nRepertoireTravail=\r\n" +
                            "FichierCleSignature=" + fixtures + "/cles/essai.pub\r\n[zuv]\r\n" +
                            "repertoiretable=" + tables + "\r\n");
  // RTLD_NOW makes an unresolved symbol fail at this line rather than in a later call, and
  // RTLD_LOCAL keeps the front's symbols out of the resolution of libraries loaded afterwards.
  void* front = ::dlopen((lib + "/tarifosx.framework/tarifosx").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(front, nullptr) << ::dlerror();
  auto lier = [&](const char* nom) { return ::dlsym(front, nom); };
  // dlsym returns a bare address, so the compiler cannot check these signatures: they must follow
  // the front's exports exactly.
  const auto init = reinterpret_cast<uint16_t (*)(const char*)>(lier("ZUV_InitLIB2"));
  const auto tarifer = reinterpret_cast<uint16_t (*)(char, void*, int, void**, int*)>(lier("ZUV_Tarification"));
  const auto liberer = reinterpret_cast<void (*)(void*)>(lier("ZUV_LibererZoneMem"));
  const auto term = reinterpret_cast<uint16_t (*)()>(lier("ZUV_TermLIB"));
  ASSERT_TRUE(init != nullptr && tarifer != nullptr && liberer != nullptr && term != nullptr);
  // This code, not 0, is the expected answer, and the front remains usable after it: the request
  // below returns 0.
  ASSERT_EQ(init(korum.c_str()), CADRE_SANS_TRAVAIL);
  // The front passes on only the groups its norm describes: without the practitioner's groups the
  // module answers that the card speciality is missing, and the reimbursement frame then.
  std::string requete = zone({{109, {"123", "", "", "", "", "", "", "", "", "R"}},
                              {1410, {"3"}},
                              {3700, {"0", ""}}});
  void* reponse = nullptr;
  int taille = 0;
  ASSERT_EQ(tarifer('P', requete.data(), int(requete.size()), &reponse, &taille), 0);
  ASSERT_NE(reponse, nullptr);
  const std::string texte = decoder(reponse, taille);
  // Fragments are searched for instead of comparing the whole text, so other groups in the answer
  // do not matter. "1450:R|" is also how the module's own answer began when it was called
  // directly.
  EXPECT_NE(texte.find("1450:R|"), std::string::npos) << texte;
  // The literal is cut after \xe9 because a hexadecimal escape takes in all the hexadecimal digits
  // that follow, and the "c" of the next letters is one. The byte E9 is "é" in code page 1252.
  EXPECT_NE(texte.find("2R0212|Donnee d'aiguillage absente : Code sp\xe9" "cialit\xe9 (CPS)"), std::string::npos)
      << texte;
  // The answer is released while the front is still initialised, and the library is closed only
  // after termination, since the function pointers die with it.
  liberer(reponse);
  EXPECT_EQ(term(), 0);
  ::dlclose(front);
}

}  // namespace
}  // namespace thelvane::tarif::familles::essai
