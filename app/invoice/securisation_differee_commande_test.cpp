// Deferred securing through the dispatcher: invoices formed in mode D, then command 66 with the
// card system's CPS signature answered on the reader-peer route.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "commande_essai_test.h"
#include "commandes_facture.h"
#include "cp1252.h"
#include "etat_cartes.h"
#include "fichiers_facture.h"
#include "fichiers_memoire.h"
#include "kobosx_fonctions.h"
#include "securisation_differee.h"
#include "zone_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::Octets;

constexpr const char* kPS = "75112345";

// Builds n records of 128 bytes: a header of 1 + 127, then lines of 1 + 8 + 119 carrying the
// practitioner number. Three records make 384 bytes.
std::string enregistrements(int n, char remplissage) {
  std::string r = std::string("A") + std::string(127, 'h');
  for (int i = 1; i < n; ++i) r += std::string("1") + kPS + std::string(119, remplissage);
  return r;
}

// A missing field and an empty one both come back as an empty string here.
std::string champ(const uint8_t* z, uint64_t l, int32_t g, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t t = 0;
  if (KOB_Find_field(g, 1, n, z, l, &d, &t) == 0) return {};
  return std::string(reinterpret_cast<const char*>(d), t);
}

// The card system's securing: each part comes back with a signature record appended.
uint16_t signer(const char*, const char*, const char*, char, const uint8_t* z, uint64_t n,
                uint8_t** sortie, uint64_t* taille) {
  // Plays the card system: each group received is rebuilt with a new grouping text, its content
  // plus 128 bytes of 'S', and its digest unchanged. The 384-byte FSE part therefore returns as
  // 512 bytes.
  Octets o;
  for (int32_t g : {150, 160}) {
    // A part that was not sent is not answered either.
    if (KOB_Struct_exists(g, 1, z, n) == 0) continue;
    thelvane::test::groupe(o, static_cast<uint16_t>(g),
                           {"SIGNE" + std::to_string(g), champ(z, n, g, 2) + std::string(128, 'S'), champ(z, n, g, 3)});
  }
  void* bloc = nullptr;
  // The reply must outlive the local buffer, so it is copied into a block from the KOB allocator.
  // The extra byte keeps the request above zero when no group was present.
  if (Appel_KOB_AllouerZoneMem(&bloc, o.size() + 1) != 0) return 0xF801;
  std::memcpy(bloc, o.data(), o.size());
  *sortie = static_cast<uint8_t*>(bloc);
  *taille = o.size();
  return 0;
}

void* route(const char* nom) {
  // Just this one function is answered; other names get null. The inner static_cast makes the
  // compiler check the signature of signer before the type is erased.
  if (std::string(nom) == "KOB_SignerFactureCPS")
    return reinterpret_cast<void*>(static_cast<KOB_SignerFactureCPS_t>(signer));
  return nullptr;
}

class SecurisationCommande : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    // The reset precedes the saving, so avant_ holds the services as they stand after a reset.
    CommandesFacture_ReinitialiserPourTests();
    avant_ = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
    avant_routes_ = Pont_DefinirRoutesDistantes(RoutesDistantes{nullptr, route});
    CommandesFacture_Installer();
    FichiersFacture_Installer();
    // Installed last because it reads the services already in place and replaces three of them.
    SecurisationDifferee_Installer();
    const char* profil = Chemin_ProfilPrincipal();
    WritePrivateProfileString("KORUM-Orbile", "Accept_APIKW", "O", profil);
    parametre("Lock_identificateur", "POSTE1");
    parametre("Verif_FSE", "N");
    fse_ = dossier_ / "FSE";
    thelvane::test::creer_dossiers(fse_);
    WritePrivateProfileString("Répertoires"_w1252.c_str(), "FSE", fse_.c_str(), profil);
    WritePrivateProfileString("PS", "Numero", kPS, profil);
    // Group 2 supplies the situation: its first field holds the byte 1, which the preparation
    // reads at the default rank.
    const Octets ps = thelvane::test::zone_essai({{1, {"PS"}}, {2, {"\x01", "x"}}});
    void* z = nullptr;
    // The zone comes from the KOB allocator because TearDown hands it to Commande_LibererZone.
    ASSERT_EQ(Appel_KOB_AllouerZoneMem(&z, ps.size()), 0);
    std::memcpy(z, ps.data(), ps.size());
    ZonePS = ZoneGroupes{static_cast<uint8_t*>(z), ps.size(), ps.size(), 1};
    CartePSReelle = 1;
  }
  void TearDown() override {
    Commande_LibererZone(ZonePS);
    CartePSReelle = 0;
    // The routes and services are global, so both are put back to keep signer out of later tests.
    Pont_DefinirRoutesDistantes(avant_routes_);
    CommandesFacture_DefinirServices(avant_);
    CommandesFacture_ReinitialiserPourTests();
    CommandeEssai::TearDown();
  }
  // Forms invoice n for practitioner ps in mode D, with a three-record FSE and a two-record DRE.
  // The 32-byte third fields are the digests the securing later needs from the index.
  void former(const std::string& n, const std::string& ps) {
    WritePrivateProfileString("FSE", "Type", "D", Chemin_ProfilPrincipal());
    Octets f, s;
    thelvane::test::groupe(f, 1110, {n, "", "202612160000", "", ""});
    thelvane::test::groupe(f, 1120, {ps});
    thelvane::test::groupe(s, 150, {"RF" + n, enregistrements(3, 'f'), std::string(32, '\x11')});
    thelvane::test::groupe(s, 160, {"RD" + n, enregistrements(2, 'd'), std::string(32, '\x22')});
    ASSERT_EQ(EcrireFSE(0, f.data(), f.size(), s.data(), s.size()), 1);
  }
  std::string index(const std::string& n, const char* k) {
    const std::string num = FichiersFacture_Numero(n.c_str());
    char t[256];
    // The default "(none)" tells a missing key from an empty value.
    GetPrivateProfileString(num.c_str(), k, "(none)", t, sizeof t, FichiersFacture_Chemin(fse_, num, "hif").c_str());
    return t;
  }
  std::string executer(CodeCommande code, uint64_t bits, const char* parametre = "") {
    Mode_KOB = kModeCommandeHote | bits;
    std::snprintf(szParam_KOB, kTailleParamKOB, "%s", parametre);
    KOB_Command(0, code);
    // Messages posted by the command are handled before the result is read, so work it deferred is
    // included.
    TraiterMessagesPostes();
    return Retour_DernierResultat();
  }

  std::string fse_;
  ServicesCommandesFacture avant_;
  RoutesDistantes avant_routes_;
};

// Invoices 1 and 3 belong to the current practitioner and 2 to another, so a single command must
// secure the first and third and pass over the second.
TEST_F(SecurisationCommande, command_66_secures_every_desynchronised_invoice_of_the_practitioner) {
  former("1", kPS);
  former("2", "11111111");
  former("3", kPS);
  const std::string avant = index("1", "SHA256FSE");
  EXPECT_EQ(executer(66, 0x40), "=");
  for (const char* n : {"1", "3"}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(index(n, "Type"), "KORUM");
    EXPECT_EQ(index(n, "RegroupFSE"), "SIGNE150");
    EXPECT_EQ(index(n, "RegroupDRE"), "SIGNE160");
  }
  // The signature record lengthened the FSE part, so its digest in the index has to differ.
  EXPECT_NE(index("1", "SHA256FSE"), avant);
  EXPECT_EQ(index("2", "Type"), "DESYNCHRO");
  // A completed replacement removes the marker key altogether, hence the default.
  EXPECT_EQ(Ini_LireCle("KORUM-Orbile", "Numéro_FSE_encours"_w1252.c_str(), "(none)", Chemin_ProfilPrincipal()),
            "(none)");
  // The state word through command 122 for a host program.
  EXPECT_EQ(executer(122, 0x40000000, "S1"), "%OONNNNNN");
  EXPECT_EQ(executer(122, 0x40000000, "V1"), "%");
  EXPECT_EQ(index("1", "Validation"), "O");
  // No invoice 9 was formed, so the command has nothing to read back and answers with an error.
  EXPECT_EQ(executer(122, 0x40000000, "W9"), "EImpossible de relire cette Facture pour l' invalider");
}

}  // namespace
