// Act entry asked by a host program over the TCP command server: the real dispatcher and worker
// loop run command 61 silently ("EXEC://A") over the host's Actes.par, one act per run while the
// flux lasts, then hand the invoice to the formatting command. The invoice definition and the
// per-act rules are test installs (recording doubles): in the product their owners answer "not
// available" and the definition refuses the invoice before act entry. The formatting command is
// replaced by a recorder that keeps the invoice zone it was handed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "application_test.h"
#include "appels_kob.h"
#include "boucle.h"
#include "chargement_frameworks.h"
#include "commande_essai_test.h"
#include "commandes_facture.h"
#include "cp1252.h"
#include "etat_cartes.h"
#include "messages_postes.h"
#include "saisie_actes.h"
#include "serveur_tcp.h"
#include "sockets_tcp.h"
#include "zone_essai_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::cp1252::operator""_w1252;

const std::string kFin = "\r\n.\r\n";

struct Enregistrement {
  int definitions = 0;
  std::vector<std::string> regles;
  std::string zone_formatee;  // the invoice zone the formatting command was handed
};
Enregistrement& enr() {
  static Enregistrement e;
  return e;
}

void remplir(ZoneGroupes& zone, const std::vector<uint8_t>& octets, uint64_t capacite) {
  Commande_LibererZone(zone);
  void* z = nullptr;
  ASSERT_EQ(Appel_KOB_AllouerZoneMem(&z, capacite), 0);
  std::memset(z, 0, capacite);
  std::memcpy(z, octets.data(), octets.size());
  zone = ZoneGroupes{static_cast<uint8_t*>(z), capacite, octets.size(), 1};
}

class SaisieActesTcp : public essai_commande::CommandeEssai {
 protected:
  void SetUp() override {
    CommandeEssai::SetUp();
    enr() = Enregistrement{};
    CommandesFacture_ReinitialiserPourTests();
    SaisieActes_ReinitialiserPourTests();
    const std::string fse = dossier_ / "FSE";
    thelvane::test::creer_dossiers(fse);
    const char* profil = Chemin_ProfilPrincipal();
    WritePrivateProfileString("Répertoires"_w1252.c_str(), "FSE", fse.c_str(), profil);
    WritePrivateProfileString("Répertoires"_w1252.c_str(), "Tables", (dossier_ / "Tables").c_str(), profil);
    thelvane::test::creer_dossiers(dossier_ / "Tables");
    parametre("Lock_identificateur", "POSTE1");

    avant_ = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
    ServicesCommandesFacture s;
    // The definition as it leaves a new invoice: flags, number, practitioner, fund.
    s.Facture_Definir = [](int64_t, int32_t, const char*, const ZoneGroupes&, const ZoneGroupes&,
                           const ZoneGroupes&) {
      ++enr().definitions;
      remplir(ZoneFacture,
              thelvane::test::depuis_texte("1100|0|0|0|0||||||\n1110|000000001|10|202606150000|1||\n"
                                           "1120|75112345|2|DUPONT|JEAN|1|01|24|01||||||||0|\n"
                                           "1310|011234567||||\n"),
              65536);
      return int32_t{0};
    };
    CommandesFacture_DefinirServices(s);
    CommandesFacture_Installer();
    SaisieActes_Installer();
    // The formatting command posted after the acts: keeps the zone and answers as 64 does.
    Commande_DefinirGestionnaire(64, [](int64_t fenetre, CodeCommande) {
      enr().zone_formatee = thelvane::test::vers_texte(ZoneFacture.donnees, ZoneFacture.utilise);
      KOB_Retour(fenetre, '@', "_000000001", Chemin_ProfilPrincipal());
    });

    ServicesSaisieActes r;
    r.Regles_ParActe = [](int64_t, int32_t detail, int32_t o, int32_t acte, const uint8_t*,
                          uint64_t, const char*) {
      enr().regles.push_back(std::to_string(detail) + "/" + std::to_string(o) + "/" +
                             std::to_string(acte));
      return int32_t{1};
    };
    r.Acte_TauxBase = [](int64_t, int32_t, int32_t) {};
    r.EstCodeActg1620 = [](const char*) { return int32_t{0}; };
    r.ActeDlg_Valider = [](int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t,
                           int32_t, int32_t*, int32_t, int32_t, double*, int32_t, int32_t,
                           int64_t*, int32_t) { return int32_t{1}; };
    r.ActeDlg_SurCode = [] { return int32_t{0}; };
    r.ActeDlg_CalculerHonoraires = [] { return int32_t{0}; };
    avant_actes_ = SaisieActes_DefinirServices(r);

    remplir(ZonePS, thelvane::test::zone_essai({{1, {"PS"}}, {2, {"1", "x"}}}), 1024);
    remplir(ZoneCartePatient, thelvane::test::zone_essai({{4, {"Patient"}}}), 1024);
    remplir(ZoneDroitsPatient, thelvane::test::zone_essai({{101, {"Droits"}}}), 1024);
    CartePSReelle = CartePatientReelle = 1;

    const int ecoute = TcpServeur_Ouvrir(0);
    ASSERT_GE(ecoute, 0);
    Tcp_ServirPourTests(ecoute, 2000, 1 << 20);
    Boucle_DefinirServeurs(Tcp_ServeurBoucle(), nullptr);
    ASSERT_EQ(LaunchThread(), 1);
  }
  void TearDown() override {
    ArreterBoucle();
    Boucle_DefinirServeurs(nullptr, nullptr);
    Tcp_FermerServeur();
    for (ZoneGroupes* z : {&ZonePS, &ZoneCartePatient, &ZoneDroitsPatient, &ZoneFacture})
      Commande_LibererZone(*z);
    SaisieActes_DefinirServices(avant_actes_);
    CommandesFacture_DefinirServices(avant_);
    CommandesFacture_ReinitialiserPourTests();
    SaisieActes_ReinitialiserPourTests();
    Interact_en_cours = 0;
    CartePSReelle = CartePatientReelle = 0;
    CommandeEssai::TearDown();
  }
  std::string demander(const std::string& requete) {
    thelvane::test::ClientBoucleLocale client(Tcp_PortEcoute(), 0ms, 20s);
    client.envoyer(requete + kFin);
    return client.recevoir(kFin);
  }
  ServicesCommandesFacture avant_;
  ServicesSaisieActes avant_actes_;
};

TEST_F(SaisieActesTcp, a_host_flux_of_three_codes_gives_three_acts_handed_to_the_formatting) {
  thelvane::test::ecrire_fichier(
      dossier_ / "Actes.par",
      "[Prestation]\r\nCode=C+V+K\r\nCoefficient=1,5\r\nMontant_honoraires=23+25+30\r\n"
      "Date=14/06/26\r\n");
  EXPECT_EQ(demander("EXEC://A"), "OK/@_000000001" + kFin);
  EXPECT_EQ(enr().definitions, 1);
  EXPECT_EQ(enr().regles, (std::vector<std::string>{"1610/1/1", "1610/2/2", "1610/3/3"}));
  EXPECT_EQ(enr().zone_formatee,
            "1100|0|0|0|0||||||\n1110|000000001|10|202606150000|1||\n"
            "1120|75112345|2|DUPONT|JEAN|1|01|24|01||||||||0|\n1310|011234567||||\n"
            "1600|1|1610|1|0|0|0|||0||||\n1610|1|202606140000|0|C||2300||150|1|1|||0|||\n2020|1|\n"
            "1600|2|1610|2|0|0|0|||0||||\n1610|2|202606140000|0|V||2500||150|1|1|||0|||\n2020|2|\n"
            "1600|3|1610|3|0|0|0|||0||||\n1610|3|202606140000|0|K||3000||150|1|1|||0|||\n2020|3|\n");
  // The host's flux keeps the number of acts the invoice held before the entry.
  EXPECT_EQ(Ini_LireCle("Dialogues", "Decalage", "", (dossier_ / "Actes.par").c_str()), "0");
  Ini_ViderSiModifie((dossier_ / "Facture.par").c_str());
  EXPECT_EQ(thelvane::test::lire_fichier(dossier_ / "Facture.par"),
            "[Prestation]\r\nDate=14/06/26+14/06/26+14/06/26\r\nQuantite=1+1+1\r\nCode=C+V+K\r\n"
            "Coefficient=1.5+1.5+1.5\r\nMontant_honoraires=23.00+25.00+30.00\r\n"
            "Qualificatif_depense=N\xE9" "ant+N\xE9" "ant+N\xE9" "ant");

  // Command 23 takes the last act away, and nothing else. The host had its answer while the
  // worker may still run what the chain posted: the worker is stopped first (its pass ends, the
  // posted commands drained), so that no command runs on two threads at once.
  ArreterBoucle();
  TraiterMessagesPostes();
  KOB_Command(0, 23);
  const std::string z = thelvane::test::vers_texte(ZoneFacture.donnees, ZoneFacture.utilise);
  EXPECT_EQ(z, enr().zone_formatee.substr(0, enr().zone_formatee.find("1600|3|")));
}


// A per-act list longer than the reader takes (here 2,000 items on one line) is cut: the act at
// the cut would take a piece of an item (a date that is no date, or a fee of 23 instead of 23.50,
// and every act after it the same). The flux is refused at its first act, with the message of
// the item, before any act is entered; the invoice goes to no formatting.
TEST_F(SaisieActesTcp, a_flux_whose_per_act_list_is_cut_is_refused_before_any_act) {
  struct Cas {
    const char* cle;
    std::string item;
    std::string reponse;
  };
  const Cas cas[] = {
      {"Date", "14/06/26", "OK/EErreur de saisie Date ex\xE9" "cution"},
      {"Montant_honoraires", "23.50", "OK/EErreur de saisie Honoraires"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.cle);
    enr() = Enregistrement{};
    std::string codes, liste;
    for (int i = 0; i < 2000; ++i) {
      codes += i == 0 ? "C" : "+C";
      liste += (i == 0 ? "" : "+") + c.item;
    }
    std::string flux = "[Prestation]\r\nCode=" + codes + "\r\nCoefficient=1\r\n";
    flux += std::string(c.cle) == "Date" ? "Montant_honoraires=25\r\n" : "Date=14/06/26\r\n";
    flux += std::string(c.cle) + "=" + liste + "\r\n";
    thelvane::test::ecrire_fichier(dossier_ / "Actes.par", flux);
    EXPECT_EQ(demander("EXEC://A"), c.reponse + kFin);
    EXPECT_TRUE(enr().regles.empty()) << enr().regles.size() << " acts entered";
    EXPECT_EQ(enr().zone_formatee, "");
  }
}

}  // namespace
