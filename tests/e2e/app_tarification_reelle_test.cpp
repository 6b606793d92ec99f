// The complementary part of an invoice priced by the built tariff front (tarifosx) with its five
// modules, loaded by the application's own loader from the API's "lib" folder, on the test
// norm's packages in a tables folder that korum.ini names: the front's package describing the
// workstation's routed requests (zuv/poste/tablesi.zuv) and the modules' own packages. The
// request is the application's own, built from the cards and the invoice; the answer comes back
// into the invoice and the invoice data file.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "amc_determination.h"
#include "chargement_frameworks.h"
#include "configuration_demarrage.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "fichier_donnees.h"
#include "rapports_pont_essai_test.h"
#include "requetes_vod_essai_test.h"
#include "services_pont.h"
#include "tarification_complementaire.h"

namespace {

namespace fs = std::filesystem;
using thelvane::cp1252::operator""_w1252;
using thelvane::test::depuis_texte;
using thelvane::test::Octets;

using essai_rapports::rapports;

// The practitioner card: its head and its situation of 21 fields.
constexpr const char* kCartePS = "1|0|8|00012345678||31|DUPONT|JEAN|R\n2|1|0||31|4||0||75112345|2|||1|01|24|01|0|0|0|1|1\n";

class TarificationReelle : public essai_vod::EssaiVOD {
 protected:
  void SetUp() override {
    EssaiVOD::SetUp();
    const std::string lib = kob_.api() + "/lib", sortie = thelvane::test::dossier_sortie();
    for (const char* nom : {"tarifosx", "tarifuosx", "tarif4osx", "tarifmosx", "tarif8osx", "tarifrosx",
                            "sessionosx", "kobcommonosx", "kobscriptosx", "kobjsosx"}) {
      thelvane::test::creer_dossiers(lib + "/" + nom + ".framework");
      fs::create_symlink(sortie + "/lib/" + nom + ".framework/" + nom, lib + "/" + nom + ".framework/" + nom);
    }
    const std::string tables = kob_.api() + "/Tables", fixtures = thelvane::test::dossier_fixtures();
    thelvane::test::creer_dossiers(tables);
    std::vector<std::pair<std::string, std::string>> paquets{{"norme/tablebin.smc", "tablebin.smc"},
                                                             {"scripts/installation/scripts.sms", "scripts.sms"}};
    paquets.insert(paquets.end(), thelvane::test::paquets_tarif_zuv().begin(),
                   thelvane::test::paquets_tarif_zuv().end());
    for (const auto& [source, nom] : paquets)
      thelvane::test::ecrire_fichier(tables + "/" + nom, thelvane::test::lire_fichier(fixtures + "/" + source));
    thelvane::test::ecrire_fichier(kob_.conf() + "/korum.ini",
                                   "[commun]\r\nRepertoireTable=" + tables +
                                       "\r\nRepertoireTravail=\r\nFichierCleSignature=" + fixtures +
                                       "/cles/essai.pub\r\n[zuv]\r\nrepertoiretable=" + tables + "\r\n");
    ASSERT_EQ(Charger_ZUV(), 1) << trace();

    pont_avant_ = essai_rapports::installer();
    // Unattended, as a host's flux: no dialog waits.
    Mode_KOB = 0x20;
    ZUV_Actives = 1;
    WritePrivateProfileString(Ini_SectionRepertoires(), "FSE", (dossier_.chemin() + "/FSE").c_str(),
                              Chemin_ProfilPrincipal());
    thelvane::test::creer_dossiers(dossier_.chemin() + "/FSE");
    profil("Tarifs", "PMSS", "3864");
    // Every act priced by the insurance companies' 50 % formula.
    profil("AMC", "Formule_0", "040$0");
    ps_ = depuis_texte(kCartePS);
  }
  void TearDown() override {
    EXPECT_EQ(TarificationZUV_Etat().requete.donnees, nullptr);
    EXPECT_EQ(TarificationZUV_Etat().reponse.donnees, nullptr);
    Pont_DefinirServices(pont_avant_);
    Terminer_ZUV();
    Mode_KOB = 0;
    EssaiVOD::TearDown();
  }
  std::string champ(int32_t g, int32_t o, int32_t n) const {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (KOB_Find_field(g, o, n, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) == 0) return "<absent>";
    return std::string(reinterpret_cast<const char*>(d), l);
  }
  void facture_de(const std::string& texte) {
    const Octets z = depuis_texte(texte);
    facture_.assign(65536, 0);
    std::copy(z.begin(), z.end(), facture_.begin());
    ZoneFacture = ZoneGroupes{facture_.data(), 65536, z.size(), 0};
  }
  int32_t tarifer(const std::string& droits) {
    const Octets d = depuis_texte(droits);
    return TarificationComplementaire(0, ps_.data(), ps_.size(), d.data(), d.size());
  }
  std::string kob() const { return dossier_.chemin() + "/FSE/File000000042.kob"; }
  // The data file's content, empty when there is none.
  std::string donnees() const {
    std::string contenu;
    if (!fs::exists(kob()) || !FichierDonnees_Charger(kob(), contenu)) return "";
    return contenu;
  }

  // The zones the trace window shows after "<marker>" (the request before the call, the answer
  // after its status line), as "group|field|field" lines: the trace's own dump, read back.
  static std::vector<std::string> zones_tracees(const std::string& t) {
    std::vector<std::vector<std::string>> zones(1);
    std::istringstream s(t);
    for (std::string l; std::getline(s, l);) {
      if (l.rfind("ZUV_Tarification = ", 0) == 0) zones.emplace_back();
      if (l.rfind("Ident. Structure = ", 0) == 0) {
        zones.back().push_back(l.substr(19, l.find(',') - 19));
      } else if (l.rfind("Champ ", 0) == 0 && !zones.back().empty()) {
        const std::size_t a = l.find('<'), b = l.rfind('>');
        zones.back().back() += "|" + l.substr(a + 1, b - a - 1);
      }
    }
    // The trace shows the fields' Windows-1252 bytes; the zone decoder prints UTF-8 (the
    // modules' texts hold only letters of the Latin-1 range).
    std::vector<std::string> textes;
    for (const auto& z : zones) {
      std::string x;
      for (const auto& g : z) x += (x.empty() ? "" : "\n") + g;
      std::string u;
      for (const char c : x) {
        const auto o = static_cast<unsigned char>(c);
        if (o < 0x80) {
          u += c;
        } else {
          u += static_cast<char>(0xC0 | (o >> 6));
          u += static_cast<char>(0x80 | (o & 0x3F));
        }
      }
      textes.push_back(u);
    }
    return textes;
  }

  Octets ps_;

 private:
  ServicesPont pont_avant_;
};

// The patient card of an insured person whose complementary insurer is an insurance company:
// group 109 whose routing character (field 10) sends the request to the companies' module, and
// whose treatment indicator (field 4) is 20.
constexpr const char* kDroitsSociete =
    "101|a|b|c|cle|e|f|g|h|5|j|k|7||\n104|b1|||||||||||||||||\n109|1234567890|ASSUREUR|CONTRAT|20||||||4||\n";

// An invoice of two consultations of 25 euros (AMO 17.50 each) whose DRE insurer's AMC data is
// `donnees_amc`, the acts' AMC amounts `amc1` and `amc2` as the practitioner gave them.
std::string facture_texte(const std::string& donnees_amc, const std::string& amc1, const std::string& amc2,
                          const std::string& paiement = "1") {
  return "1100||0||||||||\n"
         "1110|000000042||202612160000|||\n"
         "1120|12345678||DUPONT|JEAN|01|01|||||||||||\n"
         "1321|||||" + donnees_amc + "||||||||\n"
         "1410|" + paiement + "|\n"
         "1450||\n"
         "1511||1\n"
         "1600|1|1610|1||||||||||\n"
         "1610|1|20261216|0|C||2500||||||2500||1750|" + amc1 + "|\n"
         "1600|2|1610|2||||||||||\n"
         "1610|2|20261216|0|C||2500||||||2500||1750|" + amc2 + "|\n"
         "1910|2|5000|3500|1500|100|250\n";
}

// What the formatting wrote of the invoice before its complementary part was priced.
constexpr const char* kFormatee = "facture formatee";

const std::string kTitre = "Diagnostic Services de Tarification Spécifiques"_w1252.c_str();

// The patient card of an insured person whose complementary insurer is a provident
// institution: group 109 routed by its field 10 to the provident institutions' module.
constexpr const char* kDroitsPrevoyance =
    "101|a|b|c|cle|e|f|g|h|5|j|k|7||\n104|b1|||||||||||||||||\n109|1234|PREVOYANCE|CONTRAT|20||||||8||\n";

// The patient card of a beneficiary whose mutual is priced by the professional families' module:
// group 107 (mutual 1234, guarantees, indicator) routed by its field 6; the regime 01 in 101/10.
constexpr const char* kDroitsFamille =
    "101|a|b|c|cle|e|f|g|h|5|01|k|7||\n104|b1|||||||||||||||||\n107|1234|NONO|02|20240101|20271231|R\n";

// The company's module confirms the amounts the practitioner gave (a remark); the provident
// institution's module prices each act with its formula (100 % of the remaining charge); the
// professional family's module (family M of the general practitioner) prices each act, paid
// through AMO and AMC tiers payant, with the lump sum its formula 003 is given. The
// answer's AMC data, module version, act amounts and AMC totals go into the invoice, and the
// request and the answer, as the trace window logged them, are appended to the data file.
TEST_F(TarificationReelle, CompanyProvidentAndFamilyAnswersAreAppliedAndKept) {
  struct Cas {
    const char* nom;
    const char* formule;
    const char* droits;
    std::string donnees_amc, amc, donnees_amc_apres, module;
    std::vector<std::string> rapports;
    std::string montants = "750/750", totaux = "1500/1500", paiement = "1";
  };
  const std::vector<Cas> cas = {
      {"company", "040$0", kDroitsSociete, "4X2X", "750", "2X2X", "4|0406",
       {"signalement|" + kTitre +
        "|1/ remarque 140529 : Montant transmis confirme [1]\n"
        "2/ remarque 140529 : Montant transmis confirme [2]|4"}},
      {"provident institution", "001$0", kDroitsPrevoyance, "0AX", "", "0AX", "8|0110", {}},
      {"professional family", "003$8$1$0$2$0$3$0$4$0$5$0$6$0$7$200$8$0", kDroitsFamille, "0AX", "", "0AX", "R|",
       {}, "200/200", "400/400", "3"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    rapports().clear();
    FenetresTexte_ReinitialiserPourTests();
    Fen_Ouvrir(Fen_Trace());
    profil("AMC", "Formule_0", c.formule);
    facture_de(facture_texte(c.donnees_amc, c.amc, c.amc, c.paiement));
    thelvane::test::ecrire_fichier(kob(), kFormatee);
    ASSERT_EQ(tarifer(c.droits), 1) << trace();

    EXPECT_EQ(champ(1321, 1, 5), c.donnees_amc_apres);
    EXPECT_EQ(champ(1450, 1, 1) + "|" + champ(1450, 1, 2), c.module);
    EXPECT_EQ(champ(1610, 1, 15) + "/" + champ(1610, 2, 15), c.montants);
    EXPECT_EQ(champ(1910, 1, 5) + "/" + champ(1910, 1, 6), c.totaux);
    EXPECT_EQ(rapports(), c.rapports);

    // The data file: what was there, «««ZUV, the request, the answer, ZUV»»», the zones those
    // the trace shows.
    const std::vector<std::string> tracees = zones_tracees(trace());
    ASSERT_EQ(tracees.size(), 2u);
    const std::string tout = donnees();
    ASSERT_EQ(tout.substr(0, std::string(kFormatee).size()), kFormatee);
    const std::string contenu = tout.substr(std::string(kFormatee).size());
    const std::string debut = std::string("\x00\x00\x07\x06", 4) + "«««ZUV"_w1252.c_str();
    const std::string fin = std::string("\x00\x00\x07\x06", 4) + "ZUV»»»"_w1252.c_str();
    ASSERT_EQ(contenu.substr(0, debut.size()), debut);
    ASSERT_GE(contenu.size(), debut.size() + fin.size());
    ASSERT_EQ(contenu.substr(contenu.size() - fin.size()), fin);
    const std::string corps = contenu.substr(debut.size(), contenu.size() - debut.size() - fin.size());
    EXPECT_EQ(decoder(corps), tracees[0] + "\n" + tracees[1]);
    EXPECT_NE(tracees[1].find("\n1910|||||" + c.totaux.substr(0, c.totaux.find('/')) + "|"), std::string::npos)
        << tracees[1];
  }
}

// Diagnostics of the company's module: remarks first (amounts the module computed without any
// given, a remark of level 1) keep the first one's act number in 1100/6, are shown as a
// captured warning and give 1 with the amounts applied and the block kept; a warning (an amount
// unlike the computed one) with NivDiagZUV 2 is shown alone, without the remark of the other act.
TEST_F(TarificationReelle, DiagnosticsOfTheCompanysModule) {
  struct Cas {
    const char* nom;
    std::string amc1, amc2, niveau;
    int32_t resultat;
    std::string diagnostic, rapport, montants;
  };
  const std::vector<Cas> cas = {
      {"remarks first", "", "", "0", 1, "1",
       "signalement|" + kTitre +
           "|1/ remarque 140503 : Montant AMC calcule [1]\n2/ remarque 140503 : Montant AMC calcule [2]|4",
       "750/750"},
      {"warning above level 1", "750", "700", "2", 1, "",
       "signalement|" + kTitre + "|2/ avertissement 240525 : Montant AMC incoherent [2]|2", "750/700"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    rapports().clear();
    thelvane::test::ecrire_fichier(kob(), kFormatee);
    parametre("NivDiagZUV", c.niveau.c_str());
    // A priced invoice takes its [AMC] section with it: every case gives its formula again.
    profil("AMC", "Formule_0", "040$0");
    facture_de(facture_texte("4X2X", c.amc1, c.amc2));
    EXPECT_EQ(tarifer(kDroitsSociete), c.resultat);
    EXPECT_EQ(champ(1100, 1, 6), c.diagnostic);
    ASSERT_EQ(rapports().size(), 1u);
    EXPECT_EQ(rapports()[0], c.rapport);
    EXPECT_EQ(champ(1610, 1, 15) + "/" + champ(1610, 2, 15), c.montants);
    EXPECT_EQ(donnees().find("«««ZUV"_w1252.c_str()) != std::string::npos, c.resultat == 1);
  }
}

}  // namespace
