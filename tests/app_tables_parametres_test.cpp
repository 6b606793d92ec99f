// End to end: a host program reads and rewrites a complementary CCAM code line over the TCP
// command server (letter M of the tariff command with its option C, which posts command 139
// with the parameter form of the CCAMbis edit); the table is read back from the disk.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "application_test.h"
#include "support_test.h"

namespace {

using namespace std::chrono_literals;
using thelvane::test::ecrire_fichier;
using thelvane::test::lire_fichier;

const std::string kFin = "\r\n.\r\n";

class Application : public thelvane::test::ApplicationEnService {
 public:
  Application() : ApplicationEnService({"Tables", "FSE", "Lots", "B2", "ARL", "Interf"}) {
    dossier().profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\nServeur_TCP=O\r\n"
        "Serveur_port=" +
        std::to_string(port()) +
        "\r\n"
        "[R\xE9pertoires]\r\nInterface=" +
        chemin("Interf") + "\r\nTables=" + chemin("Tables") + "\r\n");
    ecrire_fichier(chemin("Tables/CCAMbis.tab"),
                   "Codes CCAM\r\nVersion: 2026.01\r\n#DEBUT\r\n"
                   "CODE,1-0,ATM,12.50,2,70,01/01/26,N\xE9"
                   "ant,Acte\r\n#FIN\r\n");
    demarrer();
  }
};

class Hote : public thelvane::test::ClientBoucleLocale {
 public:
  explicit Hote(int port) : ClientBoucleLocale(port, 30s, 30s) {}
};

TEST(ApplicationTablesParametres, a_host_reads_and_rewrites_a_ccambis_line) {
  Application application;
  Hote hote(application.port());
  const std::string lu = hote.demander("EXEC://MCCODE");
  const std::string ecrit =
      hote.demander("EXEC://MCCODE_2-0_ATM_13.00_2_NEANT_01/01/26_31/12/26_L");
  const std::string refuse = hote.demander("EXEC://MCCODE_a,b_c_d_e_f_g_h_i");
  const std::string table = lire_fichier(application.chemin("Tables/CCAMbis.tab"));
  // The answer: the option letter, the code and the line's values before the request.
  const std::string avant = "OK/CCODE_1-0_ATM_12.50_2_70_01/01/26_NEANT_Acte" + kFin;
  EXPECT_EQ(lu, avant);
  EXPECT_EQ(ecrit, avant);
  // A value holding ',' is refused whole: the line stays as the second request wrote it.
  EXPECT_EQ(refuse, "OK/EValeurs incorrectes" + kFin);
  EXPECT_EQ(table,
            "Codes CCAM\r\nVersion: 2026.01\r\n#DEBUT\r\n"
            "CODE,2-0,ATM,13.00,2,N\xE9"
            "ant,01/01/26,31/12/26,L\r\n#FIN\r\n");
  EXPECT_TRUE(std::filesystem::exists(application.chemin("Tables/CCAMbis.bak")));
}

}  // namespace
