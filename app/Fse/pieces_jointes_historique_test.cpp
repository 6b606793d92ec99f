/*
 * Checks the sort and the paper marking against real history files in a temporary attachment
 * directory. The fixture points the profile at that directory and swaps the cache replacer for one
 * that records the keys it receives. Tests write their files first, call the function, then
 * compare the row order, the keys on disk and the recorded list.
 */
#include "pieces_jointes_historique.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "racine_lots_test.h"

namespace {

using thelvane::test::creer_dossiers;
using thelvane::test::ecrire_fichier;

struct PiecesJointes : thelvane::test::RacineLots {
  void SetUp() override {
    RacineLots::SetUp();
    creer_dossiers(pj());
    WritePrivateProfileString("R\xE9pertoires", "PJ", pj().c_str(), Chemin_ProfilPrincipal());
    // Writes the pending profile change out and drops the engine's copy, so the code under test
    // reads the new directory.
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
    remplacees().clear();
    // The lambda must capture nothing to convert to a plain function pointer, which is why it
    // records into a static list and not a fixture member.
    avant_ = CacheHistoriquePJ_Installer([](const char*, const char*, const char* cle) {
      remplacees().push_back(cle);
      return int32_t{0};
    });
  }
  void TearDown() override {
    // The earlier replacer goes back in place because the service outlives the test and would
    // otherwise keep recording for later ones.
    CacheHistoriquePJ_Installer(avant_);
    RacineLots::TearDown();
  }
  // Shared by the tests of this fixture, so SetUp empties it before each one.
  static std::vector<std::string>& remplacees() {
    static std::vector<std::string> r;
    return r;
  }
  std::string pj() const { return racine / "PJ"; }
  std::string his(const std::string& id) const { return pj() + "/P-" + id + ".his"; }
  void historique(const std::string& id, const std::string& cles) {
    ecrire_fichier(his(id), "[" + id + "]\r\n" + cles);
  }
  CacheHistoriquePJ_Fonction avant_ = nullptr;
};

TEST_F(PiecesJointes, are_ordered_by_lot_then_invoice_those_without_last) {
  historique("000000001", "DansFSE=002XYZ\r\nFacture=000000010\r\n");
  historique("000000002", "DansFSE=001\r\nFacture=000000011\r\n");
  historique("000000003", "Facture=000000001\r\n");
  historique("000000004", "DansFSE=001\r\n");
  historique("000000005", "DansFSE=001\r\nFacture=000000005\r\n");
  // Each array is exactly one 1,024-byte row and the vector is contiguous, which is what the cast
  // to char(*)[1024] relies on.
  std::vector<std::array<char, 1024>> chemins(6);
  const std::vector<std::string> ordre = {"000000001", "000000002", "000000003", "000000004",
                                          "000000005", "000000006"};  // 6 has no history
  for (std::size_t i = 0; i < ordre.size(); ++i)
    std::strcpy(chemins[i].data(), (pj() + "/P-" + ordre[i] + ".pdf").c_str());
  EXPECT_GT(TrierPJParLotEtFacture(reinterpret_cast<char(*)[1024]>(chemins.data()), 6), 0);
  std::vector<std::string> vus;
  // The 3 skips "/P-" after the directory, leaving the 9 characters of the identifier.
  for (const auto& c : chemins) vus.push_back(std::string(c.data()).substr(pj().size() + 3, 9));
  // The keys in this order are 001000000005, 001000000011, 001999999999, 002000000010,
  // ZZZ000000001 and ZZZ999999999. "002XYZ" counts as lot 002, and the path without a history file
  // gets both defaults.
  EXPECT_EQ(vus, (std::vector<std::string>{"000000005", "000000002", "000000004", "000000001",
                                           "000000003", "000000006"}));
  EXPECT_EQ(TrierPJParLotEtFacture(reinterpret_cast<char(*)[1024]>(chemins.data()), 6), 0)
      << "sorted paths need no swap";
}

TEST_F(PiecesJointes, paper_marking_skips_positive_answers_and_other_practitioners) {
  struct Cas {
    const char* id;
    const char* cles;
    bool avec_praticien;  // marked when the profile names practitioner 12345678
    bool sans_praticien;  // marked when it names none
  };
  const Cas cas[] = {
      {"000000011", "RegroupFSE=12345678A\r\nErreur=A\r\n", false, false},
      {"000000012", "RegroupFSE=12345678A\r\nErreur=0\r\n", true, true},
      {"000000013", "RegroupFSE=12345678A\r\n", true, true},
      {"000000014", "RegroupFSE=87654321A\r\nErreur=0\r\n", false, true},
  };
  for (const char* praticien : {"12345678", ""}) {
    SCOPED_TRACE(praticien);
    // Rewriting the files in each round removes the marks left by the previous one.
    for (const Cas& c : cas) historique(c.id, c.cles);
    // A null value deletes the key, which gives the round without a practitioner.
    WritePrivateProfileString("PS", "Identifiant", *praticien ? praticien : nullptr,
                              Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
    remplacees().clear();
    EXPECT_EQ(PJ_MarquerCollectePapier(), 0);
    std::vector<std::string> attendues;
    for (const Cas& c : cas) {
      const bool marquee = *praticien ? c.avec_praticien : c.sans_praticien;
      EXPECT_EQ(cle(his(c.id), c.id, "Mention"), marquee ? "Collecte papier" : "") << c.id;
      EXPECT_EQ(cle(his(c.id), c.id, "PJExterne"), marquee ? c.id : "") << c.id;
      if (marquee) attendues.push_back(c.id);
    }
    // The order matters too: files are listed by ascending name, as `cas` is. The first round
    // expects 000000012 and 000000013; the second adds 000000014, which belongs to another
    // practitioner.
    EXPECT_EQ(remplacees(), attendues);
  }
}

}  // namespace

namespace {

// "#" names the practitioner's own attachment folder of the application folder, as the
// attachments themselves place it: the paper marking reads that folder.
TEST_F(PiecesJointes, paper_marking_reads_the_practitioners_own_attachment_folder) {
  WritePrivateProfileString("R\xE9pertoires", "PJ", "#", Chemin_ProfilPrincipal());
  WritePrivateProfileString("PS", "Identifiant", "12345678", Chemin_ProfilPrincipal());
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  std::string application = Chemin_DossierApplication();
  // The path is joined by hand, so exactly one slash must separate the two parts whether or not
  // the application folder ends with one.
  if (application.back() != '/') application += '/';
  const std::string dossier = application + "12345678";
  EXPECT_EQ(Chemin_RepertoirePJ(), dossier);
  const std::string fichier = dossier + "/P-000000021.his";
  ecrire_fichier(fichier, "[000000021]\r\nRegroupFSE=12345678A\r\n");
  EXPECT_EQ(PJ_MarquerCollectePapier(), 0);
  EXPECT_EQ(Ini_LireCle("000000021", "Mention", "", fichier.c_str()), "Collecte papier");
  EXPECT_EQ(remplacees(), std::vector<std::string>{"000000021"});
}

}  // namespace
