// B2 file formation over lot folders written by tools/dossiers_factures: the request zone, the
// files formed (deciphered with openssl, unpacked with zcat, digests by sha256sum), the lots
// filed, the recipient and write failures that leave nothing behind, the formatting errors, the
// lots that block, and a formation killed at random points.
#include "formation_b2.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chargement_frameworks.h"
#include "compteurs.h"
#include "chemins.h"
#include "cp1252.h"
#include "etats.h"
#include "index_lots.h"
#include "chiffrement_b2_test.h"
#include "profils.h"
#include "racine_lots_test.h"
#include "zone_groupes.h"

namespace {

using namespace thelvane::cp1252;
using thelvane::test::boites_vues;
using thelvane::test::ecrire_fichier;
using thelvane::test::entre_apostrophes;
using thelvane::test::executer_commande;
using thelvane::test::lire_fichier;
namespace fs = std::filesystem;
namespace fse = thelvane::fse;

constexpr const char* kTete = "TETE-B2";
constexpr const char* kQueue = "QUEUE-B2";

int executer(const std::string& ligne) {
  std::string sortie;
  return executer_commande(ligne, &sortie);
}

// A groups zone as the framework gives it, written from the layout: id on 2 bytes, content
// length, each field with its length (short values only).
std::string groupe(int id, const std::string& valeur) {
  std::string g;
  g += static_cast<char>(id >> 8);
  g += static_cast<char>(id & 0xFF);
  g += static_cast<char>(valeur.size() + 1);
  g += static_cast<char>(valeur.size());
  return g + valeur;
}
std::string sortie_formatage(bool dre) {
  return groupe(dre ? 25 : 20, kTete) + groupe(dre ? 26 : 21, kQueue);
}

// A 128-byte record of an invoice part, as the builder writes "FSE <text>".
std::string enregistrement(const std::string& texte) {
  std::string r = texte;
  r.resize(128, ' ');
  return r;
}

std::string champ(const uint8_t* zone, uint64_t longueur, int g, int n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (KOB_Find_field(g, 1, n, zone, longueur, &d, &l) != 1) return "<absent>";
  return std::string(reinterpret_cast<const char*>(d), l);
}

struct FormationB2 : thelvane::test::RacineCertificatsB2 {
  void SetUp() override {
    RacineCertificatsB2::SetUp();
    fichiers("Type_destinataire", "TT");
    fichiers("Garder_B2", "O");
  }

  void fichiers(const char* cle, const char* valeur) {
    WritePrivateProfileString("Fichiers", cle, valeur, Chemin_ProfilPrincipal());
    Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  }

  // Three FSE lots of one practitioner and one DRE lot; invoice n's FSE record "FSE n".
  void quatre_lots() {
    construire(
        "ps 12345678\ndate 202401150930\n"
        "facture 000000001\n  FSE FSE 1\nfacture 000000002\n  FSE FSE 2\n"
        "facture 000000003\n  FSE FSE 3\nfacture 000000004\n  FSE FSE 4\n"
        "facture 000000005 DRE\n  DRE DRE 5\n"
        "lot 001\n  factures 000000001 000000002\nlot 002\n  factures 000000003\n"
        "lot 003\n  factures 000000004\nlot AAA\n  factures 000000005\n");
  }

  struct Tour {
    int32_t resultat = -1, fin = -1;
    std::string zone;
    std::string nom;
  };
  // One run of command 68's services: the preparation, then the recording of the framework's
  // output (head and tail).
  Tour preparer() {
    Tour t;
    uint8_t* zone = nullptr;
    uint64_t longueur = 0;
    t.resultat = B2_Preparer(0, 0, &zone, &longueur, &t.fin);
    if (zone != nullptr) {
      t.zone.assign(reinterpret_cast<const char*>(zone), longueur);
      Appel_KOB_LibererZoneMem(zone);
    }
    Ini_ReinitialiserPourTests();
    t.nom = Ini_LireCle("KORUM-Orbile", "Fichier_B2", "", Chemin_ProfilPrincipal());
    return t;
  }
  int32_t enregistrer(bool dre) {
    const std::string s = sortie_formatage(dre);
    return B2_Enregistrer(0, reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }

  std::string sha256sum(const std::string& fichier) {
    return thelvane::test::sortie_commande("sha256sum " + entre_apostrophes(fichier)).substr(0, 64);
  }
  std::string hib(const std::string& nom) { return b2() + "/" + nom + ".hib"; }
  std::set<std::string> fichiers_b2() const {
    std::set<std::string> n;
    for (const auto& e : fs::directory_iterator(b2())) n.insert(e.path().filename());
    return n;
  }
  std::string compteur_b2() {
    char n[8] = {};
    Ini_ReinitialiserPourTests();
    Compteur_B2_Lire(n, Chemin_ProfilPrincipal());
    return n;
  }
};

TEST_F(FormationB2, three_fse_lots_and_a_dre_lot_make_two_ciphered_files_then_nothing) {
  quatre_lots();
  const std::string lots_fse = enregistrement("FSE 1") + enregistrement("FSE 2") +
                               enregistrement("FSE 3") + enregistrement("FSE 4");

  Tour t = preparer();
  ASSERT_EQ(t.resultat, 0);
  ASSERT_EQ(t.fin, 0);
  EXPECT_EQ(t.nom, "TTER001");
  const auto* z = reinterpret_cast<const uint8_t*>(t.zone.data());
  EXPECT_EQ(champ(z, t.zone.size(), 12, 2), "TTR001");
  EXPECT_EQ(champ(z, t.zone.size(), 12, 3), "3");
  EXPECT_EQ(champ(z, t.zone.size(), 12, 4), std::to_string(lots_fse.size()));
  EXPECT_EQ(champ(z, t.zone.size(), 12, 5), "TR");
  EXPECT_EQ(champ(z, t.zone.size(), 12, 6), "TT");
  EXPECT_EQ(champ(z, t.zone.size(), 14, 1), "TP");
  EXPECT_EQ(champ(z, t.zone.size(), 14, 2), "00000012345678");
  EXPECT_EQ(champ(z, t.zone.size(), 12, 1).substr(8), "0000");
  ASSERT_EQ(enregistrer(false), 1);

  const std::string fse_b2 = b2() + "/TTER001.b2";
  EXPECT_EQ(dechiffrer(fse_b2, "amo-essai"), kTete + lots_fse + kQueue);
  EXPECT_EQ(lire_fichier(b2() + "/TTER001.xb2"), kTete + lots_fse + kQueue);
  struct stat s {};
  ASSERT_EQ(::stat((b2() + "/TTER001.xb2").c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  EXPECT_EQ(cle(hib("TTER001"), "001", "SHA256Fic"), sha256sum(fse_b2));
  EXPECT_EQ(cle(hib("TTER001"), "001", "Type"), "FSE/B2/ZK");
  EXPECT_EQ(cle(hib("TTER001"), "001", "Liste"), "001+002+003");
  for (const char* lot : {"001", "002", "003"}) {
    EXPECT_TRUE(existe(lots() + "/File0" + lot + ".lo_")) << lot;
    EXPECT_FALSE(existe(lots() + "/File0" + lot + ".lot")) << lot;
    EXPECT_EQ(cle(hil(lot), lot, "Dans"), "TTER001") << lot;
  }
  EXPECT_EQ(compteur_b2(), "001");

  t = preparer();
  ASSERT_EQ(t.resultat, 0);
  ASSERT_EQ(t.fin, 0);
  EXPECT_EQ(t.nom, "CTER002");
  z = reinterpret_cast<const uint8_t*>(t.zone.data());
  EXPECT_EQ(champ(z, t.zone.size(), 92, 3), "1");
  EXPECT_EQ(champ(z, t.zone.size(), 92, 5), "<absent>");
  ASSERT_EQ(enregistrer(true), 1);
  EXPECT_EQ(dechiffrer(b2() + "/CTER002.b2", "amc-essai"),
            kTete + enregistrement("DRE 5") + kQueue);
  EXPECT_EQ(cle(hib("CTER002"), "002", "Type"), "DRE/DR/ZK");
  EXPECT_EQ(cle(hil("AAA"), "AAA", "Dans"), "CTER002");
  EXPECT_EQ(compteur_b2(), "002");

  t = preparer();
  EXPECT_EQ(t.resultat, 0);
  EXPECT_EQ(t.fin, 1);
  EXPECT_FALSE(existe(b2() + "/En_cours.bx"));
}

// The card read stores the practitioner's billing number followed by its key as his identifier;
// a lot recorded for him carries no NumPS, its emitter being that identifier padded to 14: the
// lots are his, and the file's practitioner is the number.
TEST_F(FormationB2, the_lots_of_the_practitioner_whose_card_was_read_are_his) {
  quatre_lots();
  for (const char* lot : {"001", "002", "003"})
    WritePrivateProfileString(lot, "NumEmet", "00000123456789", hil(lot).c_str());
  WritePrivateProfileString("PS", "Identifiant", "123456789", Chemin_ProfilPrincipal());
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  const Tour t = preparer();
  ASSERT_EQ(t.resultat, 0);
  ASSERT_EQ(t.fin, 0);
  EXPECT_EQ(t.nom, "TTER001");
  EXPECT_EQ(cle(hib("TTER001"), "001", "Liste"), "001+002+003");
  EXPECT_EQ(cle(hib("TTER001"), "001", "NumPS"), "12345678");
}

// The destination type names an FSE file and goes into field 12.6 when the profile sets it, or
// when table Typedest gives it with "0" in column 2 (the framework then takes it as it is); a
// scheme the table does not know gives "XX" and no field.
TEST_F(FormationB2, the_destination_type_from_the_profile_or_table_typedest) {
  struct Cas {
    const char* nom;
    const char* profil;  // Type_destinataire
    const char* ligne;   // the line of scheme 01 in Typedest
    const char* fichier;
    const char* champ6;
  };
  const Cas cas[] = {
      {"profile", "ab", "01,CP,0", "ABER001", "AB"},
      {"table, column 2 at 0", "", "01,CP,0", "CPER001", "CP"},
      {"table, column 2 otherwise", "", "01,CP,1", "CPER001", ""},
      {"scheme not in the table", "", "02,CP,0", "XXER001", ""},
  };
  const std::string tables = racine / "Tables";
  thelvane::test::creer_dossiers(tables);
  RepertoireCharge_Definir("Tables", tables.c_str());
  fichiers("Chiffrement", "N");
  quatre_lots();
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    fichiers("Type_destinataire", c.profil);
    ecrire_fichier(tables + "/Typedest.tab", std::string("Types de destinataire\r\nVersion: 1\r\n"
                                                         "#DEBUT\r\n") +
                                                 c.ligne + "\r\n#FIN\r\n");
    const Tour t = preparer();
    ASSERT_EQ(t.fin, 0);
    EXPECT_EQ(t.nom, c.fichier);
    EXPECT_EQ(champ(reinterpret_cast<const uint8_t*>(t.zone.data()), t.zone.size(), 12, 6),
              c.champ6);
  }
  RepertoireCharge_Definir("Tables", "");
}

// A recipient that cannot receive the file, or a write stopped short: a message, no B2 file,
// the lots as they were and the number taken again by the next file.
TEST_F(FormationB2, a_failed_step_leaves_no_file_and_the_number_free) {
  struct Cas {
    const char* nom;
    const char* amo;
    const char* message;
    rlim_t limite;
  };
  const std::string obsolete =
      "Chiffrement des fichiers impossible\nLe certificat utilisé est obsolète et doit être mis "
      "à jour"_w1252.c_str();
  const Cas cas[] = {
      {"expired", "expire", obsolete.c_str(), 0},
      {"not yet valid", "pas_encore_valide", "Chiffrement des fichiers impossible", 0},
      {"foreign authority", "etranger", "Chiffrement des fichiers impossible", 0},
      {"short write", "amo-essai", nullptr, 300},
  };
  quatre_lots();
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    destinataires(c.amo, "amc-essai");
    boites_vues().clear();
    const Tour t = preparer();
    ASSERT_EQ(t.nom, "TTER001");
    int32_t r = 0;
    {
      std::optional<thelvane::test::TailleFichierLimitee> limite;
      if (c.limite != 0) limite.emplace(c.limite);
      r = enregistrer(false);
    }
    EXPECT_EQ(r, 0);
    if (c.message != nullptr) {
      ASSERT_EQ(boites_vues().size(), 1u);
      EXPECT_EQ(boites_vues()[0].texte, c.message);
      EXPECT_EQ(boites_vues()[0].titre, "Création d'un fichier chiffré"_w1252.c_str());
    }
    EXPECT_EQ(fichiers_b2(), (std::set<std::string>{"TTER001.hib"}));
    for (const char* lot : {"001", "002", "003"}) {
      EXPECT_TRUE(existe(lots() + "/File0" + lot + ".lot")) << lot;
      EXPECT_EQ(cle(hil(lot), lot, "Dans"), "") << lot;
    }
    EXPECT_EQ(compteur_b2(), "000");
  }
  destinataires("amo-essai", "amc-essai");
  ASSERT_EQ(preparer().nom, "TTER001");
  EXPECT_EQ(enregistrer(false), 1);
  EXPECT_EQ(compteur_b2(), "001");
}

TEST_F(FormationB2, settings_off_keep_the_plain_file_and_its_digest) {
  quatre_lots();
  fichiers("Compression", "N");
  fichiers("Chiffrement", "N");
  fichiers("Garder_B2", "N");
  fichiers("TypeFSE", "essai/b2");
  ASSERT_EQ(preparer().nom, "TTER001");
  ASSERT_EQ(enregistrer(false), 1);
  const std::string f = b2() + "/TTER001.b2";
  EXPECT_EQ(lire_fichier(f), kTete + enregistrement("FSE 1") + enregistrement("FSE 2") +
                                 enregistrement("FSE 3") + enregistrement("FSE 4") + kQueue);
  EXPECT_EQ(cle(hib("TTER001"), "001", "SHA256Fic"), sha256sum(f));
  EXPECT_EQ(cle(hib("TTER001"), "001", "Type"), "ESSAI/B2");
  EXPECT_FALSE(existe(b2() + "/TTER001.xb2"));
}

TEST_F(FormationB2, at_most_nbmax_lots_per_file) {
  std::string source = "ps 12345678\ndate 202401150930\n";
  for (int i = 1; i <= 5; ++i) source += "facture 00000000" + std::to_string(i) + "\n";
  for (int i = 1; i <= 5; ++i)
    source += "lot 00" + std::to_string(i) + "\n  factures 00000000" + std::to_string(i) + "\n";
  construire(source);
  WritePrivateProfileString("KORUM-Orbile", "NBMAX_LOTS", "2", Chemin_ProfilPrincipal());
  fichiers("Chiffrement", "N");
  std::vector<std::string> listes;
  for (;;) {
    const Tour t = preparer();
    ASSERT_EQ(t.resultat, 0);
    if (t.fin == 1) break;
    ASSERT_EQ(enregistrer(false), 1);
    listes.push_back(cle(hib(t.nom), fse::section_b2(t.nom), "Liste"));
    ASSERT_LT(listes.size(), 5u);
  }
  EXPECT_EQ(listes, (std::vector<std::string>{"001+002", "003+004", "005"}));
}

// A refused formatting marks the file's lots with the status; the next file takes such a lot
// alone; when its lone file fails again it is offered for neutralisation, and "Oui" sets it
// aside with its invoices.
TEST_F(FormationB2, a_refused_file_marks_its_lots_and_a_lot_failing_alone_is_offered) {
  quatre_lots();
  fichiers("Chiffrement", "N");
  ASSERT_EQ(preparer().nom, "TTER001");
  B2_TraiterErreurFormatage(0, 0xC0A1);
  for (const char* lot : {"001", "002", "003"}) EXPECT_EQ(cle(hil(lot), lot, "Incident"), "C0A1");
  EXPECT_NE(lire_fichier(racine / "Rapports/Incident.txt").find("C0A1 001"), std::string::npos);

  Tour t = preparer();
  ASSERT_EQ(t.nom, "TTER001");
  EXPECT_EQ(cle(hib(t.nom), "001", "Liste"), "001");

  // The lone lot fails again: the question, answered "Oui".
  ServicesPont s;
  s.boite_message = [](int64_t, const char* texte, const char* titre, int32_t drapeaux) {
    boites_vues().push_back({texte, titre, drapeaux});
    return int32_t{2};
  };
  Pont_DefinirServices(s);
  boites_vues().clear();
  B2_TraiterErreurFormatage(0, 0xC0A1);
  ASSERT_EQ(boites_vues().size(), 1u);
  EXPECT_EQ(boites_vues()[0].titre, "Erreur en formatage de fichiers");
  EXPECT_NE(boites_vues()[0].texte.find(">> Le lot 001 est d"), std::string::npos);
  EXPECT_TRUE(existe(lots() + "/File0001.lo_"));
  EXPECT_EQ(cle(hil("001"), "001", "Erreur"), "Lot causant erreur de formatage");
  EXPECT_EQ(cle(hif("000000001"), "000000001", "ErreurFSE"),
            "FSE dans un lot causant erreur de formatage");
}

// The lots that block the preparation: a stray lot file, a leftover of a filed lot, a lot dated
// after the file, one already in a file, one whose digest differs.
TEST_F(FormationB2, blocking_lots) {
  struct Cas {
    const char* nom;
    std::string cles;   // keys of the lot
    std::string apres;  // shell work on the folders before the run
    int32_t resultat;
    const char* reste;  // the lot file's suffix after the run ("" none)
    const char* message;
  };
  const std::string base =
      "ps 12345678\ndate 202401150930\nfacture 000000001\nlot 001\n  factures 000000001\n";
  const Cas cas[] = {
      {"lot without index", "", "rm Lots/File0001.hil", 0, ".lo_", nullptr},
      {"leftover of a filed lot", "  Dans=TTER009\n", "cp Lots/File0001.lot Lots/File0001.lo_", 0,
       ".lo_", nullptr},
      {"dated after the file", "  Date=209901010000\n", "", 1, ".lot",
       "Dates du lot 001 et du fichier en cours incohérentes"_w1252.c_str()},
      {"already in a file", "  Dans=TTER009\n", "", 1, ".lot",
       "Lot 001 déjà en fichier"_w1252.c_str()},
      {"digest mismatch", "  SHA256Lot=00\n", "", 1, ".lot",
       "Lot 001 incohérent ou corrompu"_w1252.c_str()},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    fs::remove_all(lots());
    fs::remove_all(fse());
    construire(base + c.cles);
    if (!c.apres.empty()) {
      ASSERT_EQ(executer("cd " + entre_apostrophes(racine.chemin()) + " && " + c.apres), 0);
    }
    boites_vues().clear();
    const Tour t = preparer();
    EXPECT_EQ(t.resultat, c.resultat);
    EXPECT_EQ(t.fin, 1);
    EXPECT_TRUE(existe(lots() + "/File0001" + c.reste));
    EXPECT_EQ(existe(lots() + "/File0001.lot"), std::string(c.reste) == ".lot");
    EXPECT_FALSE(existe(b2() + "/En_cours.bx"));
    if (c.message == nullptr) continue;
    ASSERT_GE(boites_vues().size(), 1u);
    EXPECT_EQ(boites_vues()[0].texte, c.message);
  }
}

// A run stopped once the file had its name, before its lots were all filed or its number
// committed: the next preparation files them under that name, commits the number, and goes on
// with the next file.
TEST_F(FormationB2, a_file_named_but_not_finished_is_finished_by_the_next_run) {
  struct Cas {
    const char* nom;
    std::vector<const char*> deposes;  // lots put back to ".lot" without `Dans`
  };
  const Cas cas[] = {
      {"before any lot", {"001", "002", "003"}},
      {"after the first lot", {"002", "003"}},
      {"before the counter", {}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    for (const char* d : {"FSE", "Lots", "B2"}) fs::remove_all(racine / d);
    for (const char* d : {"FSE", "Lots", "B2"}) thelvane::test::creer_dossiers(racine / d);
    quatre_lots();
    ASSERT_EQ(preparer().nom, "TTER001");
    ASSERT_EQ(enregistrer(false), 1);
    for (const char* lot : c.deposes) {
      fs::rename(lots() + "/File0" + lot + ".lo_", lots() + "/File0" + lot + ".lot");
      ASSERT_TRUE(fse::index_ecrire(lot, "Dans", nullptr, hil(lot)));
    }
    ecrire_fichier(b2() + "/Numero.rpb", "[KORUM-Orbile]\r\nNumero_B2=000");

    const Tour t = preparer();
    EXPECT_EQ(t.nom, "CTER002");
    EXPECT_EQ(cle(hib("TTER001"), "001", "Liste"), "001+002+003");
    for (const char* lot : {"001", "002", "003"}) {
      EXPECT_TRUE(existe(lots() + "/File0" + lot + ".lo_")) << lot;
      EXPECT_EQ(cle(hil(lot), lot, "Dans"), "TTER001") << lot;
    }
    EXPECT_EQ(compteur_b2(), "001");
  }
}

// The runs of command 68 killed at random points: after each kill every B2 file is whole (its
// digest is its section's), and once the runs go to the end every lot is in exactly one file,
// filed under that file's name, the files hold their lots and the numbers follow each other.
TEST_F(FormationB2, killed_at_random_points_loses_no_lot_and_uses_no_number_twice) {
  constexpr int kLots = 16;
  constexpr int kParFichier = 4;
  std::string source = "ps 12345678\ndate 202401150930\n";
  std::map<std::string, std::string> contenu;  // lot -> its plain bytes
  for (int i = 1; i <= kLots; ++i) {
    char id[16], lot[8];
    std::snprintf(id, sizeof id, "%09d", i);
    std::snprintf(lot, sizeof lot, "%03d", i);
    source += std::string("facture ") + id + "\n  FSE FSE " + id + "\n";
    contenu[lot] = enregistrement(std::string("FSE ") + id);
  }
  for (int i = 1; i <= kLots; ++i) {
    char id[16], lot[8];
    std::snprintf(id, sizeof id, "%09d", i);
    std::snprintf(lot, sizeof lot, "%03d", i);
    source += std::string("lot ") + lot + "\n  factures " + id + "\n";
  }
  construire(source);
  WritePrivateProfileString("KORUM-Orbile", "NBMAX_LOTS", std::to_string(kParFichier).c_str(),
                            Chemin_ProfilPrincipal());
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());

  // The child forms files until none is left.
  const auto lancer = [this] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      Ini_ReinitialiserPourTests();
      for (int n = 0; n < 2 * kLots; ++n) {
        const Tour t = preparer();
        if (t.resultat != 0) ::_exit(2);
        if (t.fin == 1) ::_exit(0);
        if (enregistrer(false) != 1) ::_exit(3);
      }
      ::_exit(4);
    }
    return pid;
  };
  const auto attendre = [](pid_t pid) {
    int statut = 0;
    ::waitpid(pid, &statut, 0);
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
  };
  const unsigned graine = static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  std::mt19937 alea(graine);
  SCOPED_TRACE("graine " + std::to_string(graine));
  const auto fichiers_entiers = [this] {
    Ini_ReinitialiserPourTests();
    for (const std::string& nom : fichiers_b2()) {
      if (!nom.ends_with(".b2")) continue;
      const std::string b = nom.substr(0, nom.size() - 3);
      EXPECT_EQ(sha256sum(b2() + "/" + nom), cle(hib(b), fse::section_b2(b), "SHA256Fic")) << nom;
    }
  };
  int fini = -1;
  for (int tour = 0; tour < 25 && fini != 0; ++tour) {
    const pid_t pid = lancer();
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(alea() % 150000));
    ::kill(pid, SIGKILL);
    fini = attendre(pid);
    ASSERT_TRUE(fini == 0 || fini == 128 + SIGKILL) << "tour " << tour << ": " << fini;
    fichiers_entiers();
  }
  if (fini != 0) {
    ASSERT_EQ(attendre(lancer()), 0);
  }
  fichiers_entiers();

  std::map<std::string, std::string> dans;  // lot -> file listing it
  std::vector<std::string> noms;
  for (const std::string& nom : fichiers_b2()) {
    if (!nom.ends_with(".b2")) continue;
    const std::string b = nom.substr(0, nom.size() - 3);
    noms.push_back(b);
    std::string attendu = kTete;
    for (const std::string& lot : fse::elements_de_liste(cle(hib(b), fse::section_b2(b), "Liste"))) {
      EXPECT_TRUE(dans.emplace(lot, b).second) << lot << " in " << dans[lot] << " and " << b;
      attendu += contenu[lot];
    }
    EXPECT_EQ(dechiffrer(b2() + "/" + nom, "amo-essai"), attendu + kQueue) << nom;
  }
  EXPECT_EQ(dans.size(), static_cast<std::size_t>(kLots));
  for (const auto& [lot, b] : dans) {
    EXPECT_TRUE(existe(lots() + "/File0" + lot + ".lo_")) << lot;
    EXPECT_EQ(cle(hil(lot), lot, "Dans"), b) << lot;
  }
  ASSERT_EQ(noms.size(), static_cast<std::size_t>(kLots / kParFichier));
  for (std::size_t i = 0; i < noms.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    EXPECT_EQ(noms[i], "TTER" + std::string(3 - n.size(), '0') + n);
  }
  EXPECT_EQ(compteur_b2(), noms.empty() ? "000" : noms.back().substr(4));
}

}  // namespace
