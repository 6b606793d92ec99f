// The readers of the update servers' answers: the HTTP answer at every stage of its arrival, the
// version order and the update index.
#include <gtest/gtest.h>

#include <string>

#include "mises_a_jour_lecture.h"

namespace {

struct CasReponse {
  const char* nom;
  std::string octets;
  bool fin;
  int32_t statut;
  bool complete;
  bool invalide;
  std::string corps;
};

TEST(ReponseHttp, LesCasDeLecture) {
  const std::string tete = "HTTP/1.1 200 OK\r\n";
  const CasReponse cas[] = {
      {"longueur atteinte", tete + "Content-Length: 5\r\n\r\nhelloXX", false, 200, true, false,
       "hello"},
      {"longueur manquante", tete + "Content-Length: 5\r\n\r\nhel", false, 200, false, false, ""},
      {"coupee par le serveur", tete + "Content-Length: 5\r\n\r\nhel", true, 200, false, true, ""},
      {"sans longueur: un octet ne suffit pas", tete + "\r\nh", false, 200, false, false, "h"},
      {"sans longueur: jusqu'a la fin", tete + "\r\nhello", true, 200, true, false, "hello"},
      {"morceaux", tete + "Transfer-Encoding: chunked\r\n\r\n4;x\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n",
       false, 200, true, false, "Wikipedia"},
      {"morceaux avec suite", tete + "transfer-encoding: Chunked\r\n\r\n4\r\nWiki\r\n0\r\nA: b\r\n\r\n",
       false, 200, true, false, "Wiki"},
      {"morceaux incomplets", tete + "Transfer-Encoding: chunked\r\n\r\n4\r\nWi", false, 200, false,
       false, ""},
      {"morceaux coupes", tete + "Transfer-Encoding: chunked\r\n\r\n4\r\nWi", true, 200, false, true,
       ""},
      {"taille de morceau fausse", tete + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", false, 200,
       false, true, ""},
      {"morceau trop long", tete + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", false,
       200, false, true, ""},
      {"longueur et morceaux", tete + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n", false,
       200, false, true, ""},
      {"longueurs en desaccord", tete + "Content-Length: 4\r\nContent-Length: 5\r\n\r\n", false, 200,
       false, true, ""},
      {"longueur negative", tete + "Content-Length: -1\r\n\r\n", false, 200, false, true, ""},
      {"longueur demesuree", tete + "Content-Length: 99999999999999999999\r\n\r\n", false, 200, false,
       true, ""},
      {"absent", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", false, 404, true, false, ""},
      {"erreur serveur", "HTTP/1.1 500 Erreur\r\nContent-Length: 2\r\n\r\nKO", false, 500, true, false,
       "KO"},
      {"tete en cours", "HTTP/1.1 20", false, 0, false, false, ""},
      {"pas du HTTP", "SSH-2.0\r\n", false, 0, false, true, ""},
      {"statut non numerique", "HTTP/1.1 2x0 OK\r\n\r\n", false, 0, false, true, ""},
      {"entete sans deux-points", tete + "Bizarre\r\n\r\n", false, 200, false, true, ""},
      {"fins de ligne LF", "HTTP/1.0 200 OK\nContent-Length: 2\n\nok", false, 200, true, false, "ok"},
  };
  for (const CasReponse& c : cas) {
    SCOPED_TRACE(c.nom);
    const ReponseHttp r = ReponseHttp_Lire(c.octets, c.fin);
    EXPECT_EQ(r.statut, c.invalide ? r.statut : c.statut);
    EXPECT_EQ(r.complete, c.complete);
    EXPECT_EQ(r.invalide, c.invalide);
    if (c.complete) {
      EXPECT_EQ(r.corps, c.corps);
    }
  }
}

TEST(VersionIndex, OrdreNumeriqueParComposante) {
  struct {
    const char* courante;
    const char* candidat;
    int32_t attendu;
  } cas[] = {
      {"1.75.9", "1.75.10", 1}, {"1.75.10", "1.75.9", 0}, {"1.75.2", "1.75.3", 1},
      {"1.75.2", "1.75.2", 0},  {"1.75", "1.75.0", 0},    {"1.75", "1.75.1", 1},
      {"1.75.2", "1.76", 1},    {"1.75.2", "1.75.3a", 0}, {"1.75.2", "", 0},
      {"1.75.2", "1..3", 0},    {"1.75.2", "2.", 0},      {"x", "1.0", 0},
      {"1.75.2", "1234567890", 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.courante) + " -> " + c.candidat);
    EXPECT_EQ(Version_ComparerIndex(c.courante, c.candidat), c.attendu);
  }
}

TEST(IndexMaj, LaPremiereLigneRecenteDuProduitArreteLaRecherche) {
  const std::string index =
      "Autre+9.9+autre.zip\r\n"
      "  ThelvaneOSX+1.75.1+ancien.zip\r"
      "ThelvaneOSX,1.75.3,MAJ1753.zip\n"
      "ThelvaneOSX+1.75.4+MAJ1754.zip\n";
  const MiseAJourIndex m = IndexMaj_Chercher(index, "ThelvaneOSX", "1.75.2");
  EXPECT_TRUE(m.trouvee);
  EXPECT_EQ(m.version, "1.75.3");
  EXPECT_EQ(m.fichier, "MAJ1753.zip");

  struct {
    const char* nom;
    std::string index;
    bool trouvee;
    const char* version;
    const char* fichier;
  } cas[] = {
      {"rien de plus recent", "ThelvaneOSX+1.75.2+a.zip\nThelvaneOSX+1.75.1+b.zip\n", false, "", ""},
      {"dix apres neuf", "ThelvaneOSX+1.75.10+dix.zip", true, "1.75.10", "dix.zip"},
      {"un seul element", "1.76\n", false, "", ""},
      {"nom de fichier hostile passe", "ThelvaneOSX+1.76+../x\nThelvaneOSX+1.77+ok.zip", true,
       "1.77", "ok.zip"},
      {"chemin absolu passe", "ThelvaneOSX+1.76+/etc/x\n", false, "", ""},
      {"nom trop long passe", "ThelvaneOSX+1.76+" + std::string(32, 'a') + "\n", false, "", ""},
      {"version avec lettre", "ThelvaneOSX+1.76b+b.zip\n", false, "", ""},
      {"vide", "", false, "", ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const MiseAJourIndex r = IndexMaj_Chercher(c.index, "ThelvaneOSX", "1.75.2");
    EXPECT_EQ(r.trouvee, c.trouvee);
    EXPECT_EQ(r.version, c.version);
    EXPECT_EQ(r.fichier, c.fichier);
  }
  // A line of one item names the product and its version.
  const MiseAJourIndex seul = IndexMaj_Chercher("1.76\n", "1.76", "1.75.2");
  EXPECT_TRUE(seul.trouvee);
  EXPECT_EQ(seul.fichier, "");
}

}  // namespace
