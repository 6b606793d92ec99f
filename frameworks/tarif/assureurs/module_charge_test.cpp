// The built tarif4osx as the front loads it: laid beside kobcommonosx, opened by path, driven
// through its exported names only. Its folder is found at load from its own file.
#include <cstring>

#include "banc_module_tarif.h"
#include "constructeur_zuv.h"
#include "essai_assureurs.h"
#include "statuts_tarif.h"

namespace thelvane::tarif::assureurs::essai {
namespace {

using thelvane::test::BancModuleTarif;

// Builds tables4 from its text source in the package and writes it into the given folder. Both
// tests call it before init(), so that the tables are in place when the module starts.
void poser_tables4(const std::string& dossier) {
  const zuv::Octets o = zuv::construire(zuv::lire_source(source_package(), "tables4.zuv"));
  ecrire_fichier(dossier + "/tables4.zuv", std::string(o.begin(), o.end()));
}

// The zone comes with a length, so exactly n bytes are copied, with no reliance on a closing zero.
// The result owns its text and outlives the release of z.
std::string decoder(void* z, int n) {
  return tarif::essai::decoder(std::string(static_cast<char*>(z), std::size_t(n)));
}

TEST(ModuleAssureursCharge, InitialisesAnswersAndTerminatesThroughItsNames) {
  BancModuleTarif banc("tarif4osx", "ZUV4");
  poser_tables4(banc.tables());
  ASSERT_EQ(banc.init(), 0);
  EXPECT_EQ(lire_fichier(banc.travail() + "/32.adm"), "0403");
  EXPECT_EQ(lire_fichier(banc.travail() + "/33.adm"), "0600");
  // A second start without a stop in between is refused with its own status; the session already
  // open stays usable, as the calls below show.
  EXPECT_EQ(banc.init(), CADRE_DEJA_INITIALISE);
  void* z = nullptr;
  int n = 0;
  ASSERT_EQ(banc.entree<BancModuleTarif::LireVersion>("LireVersion")(&z, &n), 0);
  EXPECT_EQ(decoder(z, n), "3780:4|0403|0600|ZODO260301|Tables des societes d'assurance\n");
  EXPECT_EQ(banc.entree<BancModuleTarif::Liberer>("LibererZoneMem")(z), 0);
  // A request built in a block of the module, as the front does it.
  const std::string in = zone({{109, {"", "", "", "20"}}, {1321, {"", "", "", "", "PX"}}});
  void* bloc = nullptr;
  ASSERT_EQ(banc.entree<BancModuleTarif::Allouer>("AllouerZoneMem")(&bloc, int(in.size())), 0);
  std::memcpy(bloc, in.data(), in.size());
  ASSERT_EQ(banc.entree<BancModuleTarif::Tarification>("Tarification")('P', bloc, int(in.size()), &z, &n), 0);
  // A business refusal still gives status 0: the reason travels as a diagnostic in the answer,
  // which is a zone to release like any other.
  EXPECT_EQ(decoder(z, n), "3750:240101|Donnees AMC absentes|\n");
  // z is reused for the next answer, so the zone it holds goes back before Assistance overwrites
  // the pointer.
  banc.entree<BancModuleTarif::Liberer>("LibererZoneMem")(z);
  ASSERT_EQ(banc.entree<BancModuleTarif::Assistance>("Assistance")('P', 0, bloc, int(in.size()), &z, &n), 0);
  EXPECT_EQ(decoder(z, n), "3750:240515|Donnees AMC absentes (assistance)|\n");
  banc.entree<BancModuleTarif::Liberer>("LibererZoneMem")(z);
  // The request block served both calls; it goes back while the module is still initialised, ahead
  // of term().
  banc.entree<BancModuleTarif::Liberer>("LibererZoneMem")(bloc);
  EXPECT_EQ(banc.entree<BancModuleTarif::InitTrace>("InitTrace")("", "a", 0, 0), 0);
  EXPECT_EQ(banc.term(), 0);
  EXPECT_EQ(banc.term(), CADRE_NON_INITIALISE);
}

TEST(ModuleAssureursCharge, WithoutTheCommonServicesEveryEntryPointAnswersF6F6) {
  BancModuleTarif banc("tarif4osx", "ZUV4", true);
  poser_tables4(banc.tables());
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
  EXPECT_EQ(banc.entree<BancModuleTarif::Liberer>("LibererZoneMem")(nullptr), ZUV_ERR_LIAISON_COMMUN);
  EXPECT_EQ(banc.entree<BancModuleTarif::InitTrace>("InitTrace")("", "a", 0, 0), ZUV_ERR_LIAISON_COMMUN);
  EXPECT_EQ(banc.term(), ZUV_ERR_LIAISON_COMMUN);
  // None of the refused calls wrote to its output pointer, AllouerZoneMem included.
  EXPECT_EQ(z, nullptr);
  // Only the nine names are there.
  EXPECT_EQ(banc.entree<void (*)()>("on_load"), nullptr);
  // The lookup gives null for a name that is not exported, so this shows that set_dllPath resolves
  // even when the common services are missing.
  EXPECT_NE(banc.entree<void (*)(const char*)>("set_dllPath"), nullptr);
}

}  // namespace
}  // namespace thelvane::tarif::assureurs::essai
