// The professional-family module's frame: initialisation with the common package and the family
// packages, the regime tables of each family, the version checks, the version files and zone, and
// the release of every package on failure and at termination.
#include "essai_familles.h"
#include "statuts_tarif.h"

namespace thelvane::tarif::familles::essai {
namespace {

// The fixture checks the module from two sides: the return codes and outputs of the STSR_ entry
// points, and the state behind them read through etat() and cadre().
class CadreFamilles : public BancFamilles {
 protected:
  // Makes a full read, decode and release cycle, so a test can call it several times without
  // leaving a block counted.
  std::string version() {
    void* z = nullptr;
    int n = 0;
    EXPECT_EQ(STSR_LireVersion(&z, &n), 0);
    // The text is bounded by n rather than by a terminator, and it is copied here because the
    // block is released on the next line.
    const std::string t = tarif::essai::decoder(std::string(static_cast<char*>(z), std::size_t(n)));
    STSR_LibererZoneMem(z);
    return t;
  }
  // Tells whether an initialisation left no trace: common tables, family packages and the init
  // flag must all be back to their idle values. It holds after a failed STSR_InitLIB as well as
  // after STSR_TermLIB.
  bool rien_de_charge() {
    if (etat().GTablesCommunes != nullptr) return false;
    for (auto* p : etat().GPackage)
      if (p != nullptr) return false;
    return !cadre().bInitDone;
  }
  // Family D's package: family M's, renamed.
  void poser_famille_d(const std::string& crc = "") {
    // The generator is asked for M's content, but the file name, the identification and the table
    // names that carry the family letter become D's. T5M01 turns into T5D01, for example, since
    // the regime checks look tables up by family letter.
    poser_package('M', [&](zuv::Package& p) {
      p.nom = "tablesrd.zuv";
      p.identification = "DRIZID2603";
      table(p, "T5M01").nom = "T5D01";
      table(p, "TCM01").nom = "TCD01";
      p.crc = crc;
    }, "tablesrd.zuv");
  }
};

// With no family file present the initialisation still succeeds, and 37.adm holds just the common
// package's 0301. The same two numbers come back in the second and third fields of the version
// line.
TEST_F(CadreFamilles, TheCommonPackageAloneMakesAModuleWithoutFamilies) {
  initialiser();
  EXPECT_EQ(lire_fichier(travail_ + "/36.adm"), "0303");
  EXPECT_EQ(lire_fichier(travail_ + "/37.adm"), "0301");
  EXPECT_EQ(version(), "3780:R|0303|0301|RIZID26030|Tables communes des familles\n");
  for (auto* p : etat().GPackage) EXPECT_EQ(p, nullptr);
  // A second initialisation is refused without disturbing the first, which is why the termination
  // that follows still returns 0.
  EXPECT_EQ(STSR_InitLIB(korum_.c_str()), CADRE_DEJA_INITIALISE);
  EXPECT_EQ(STSR_TermLIB(), 0);
  EXPECT_TRUE(rien_de_charge());
  EXPECT_EQ(STSR_TermLIB(), CADRE_NON_INITIALISE);
}

TEST_F(CadreFamilles, FamiliesAddTheirVersionsInIndexOrder) {
  // M's file is written first: the order is the families' (A before M), not the files'.
  poser_package('M');
  // Each family adds its letter and its version to 37.adm after the common 0301, so A at 0302 and
  // M at 0303 give 0301A0302M0303.
  poser_package('A');
  initialiser();
  EXPECT_NE(etat().GPackage[0], nullptr);
  EXPECT_NE(etat().GPackage[4], nullptr);
  EXPECT_EQ(lire_fichier(travail_ + "/37.adm"), "0301A0302M0303");
  EXPECT_EQ(version(),
            "3780:R|0303|0301|RIZID26030|Tables communes des familles\n"
            "3780:R|0303|0302|ARIZID2603|Tables de la famille A\n"
            "3780:R|0303|0303|MRIZID2603|Tables de la famille M\n");
  // The version zone is the caller's block.
  void* z = nullptr;
  int n = 0;
  EXPECT_EQ(STSR_LireVersion(nullptr, &n), CADRE_ERR_POINTEUR);
  ASSERT_EQ(STSR_LireVersion(&z, &n), 0);
  // version() has already released its own block, so the count of 1 stands for the block just
  // returned through z.
  EXPECT_EQ(cadre().nb_alloc, 1u);
  STSR_LibererZoneMem(z);
}

// A is sound and is mounted before D fails its CRC check, so this covers the undoing of work
// already done, not just the refusal of one file.
TEST_F(CadreFamilles, ADamagedFamilyFailsTheWholeInitialisationUntilRepaired) {
  poser_package('A');
  poser_famille_d("ABCD");
  EXPECT_EQ(STSR_InitLIB(korum_.c_str()), STSA8_ERR_CRC);
  EXPECT_TRUE(rien_de_charge());
  EXPECT_EQ(etat_packages().blocs_alloues, 0u) << "the packages opened before are released";
  // Writing D again over the same file name is enough for the next initialisation to succeed,
  // which shows that the failure left no state behind.
  poser_famille_d();
  initialiser();
  EXPECT_NE(etat().GPackage[2], nullptr);
  // D reports 0303 because its content is that of M with other names.
  EXPECT_EQ(lire_fichier(travail_ + "/37.adm"), "0301A0302D0303");
}

TEST_F(CadreFamilles, RegimeTablesAreCheckedByWhatT3Says) {
  // Each case alters the common package, family A's package or both. An empty function leaves that
  // package as the fixture makes it, and attendu is the exact code expected from STSR_InitLIB.
  struct Cas {
    const char* nom;
    std::function<void(zuv::Package&)> commun, famille;
    uint16_t attendu;
  } cas[] = {
      {"the fixture: 01 has a T5 and no TC, 10 a TC and no T5", {}, {}, 0},
      {"both versions absent", {},
       [](zuv::Package& p) { ligne(table(p, "T3"), "01")[4] = entier(0xFFFF, 2); }, STSA8_ERR_INTERNE},
      {"the T5 of a regime missing", {}, [](zuv::Package& p) { retirer_table(p, "T5A08"); },
       STSA8_ERR_TABLE},
      {"the T5 of a regime empty", {}, [](zuv::Package& p) { table(p, "T5A08").lignes.clear(); },
       STSA8_ERR_TABLE},
      {"the TC named by the group identifier missing", {},
       [](zuv::Package& p) { retirer_table(p, "TCAG1"); }, STSA8_ERR_TABLE},
      {"kind 3 without its T8", [](zuv::Package& p) { retirer_table(p, "T8CAN1"); }, {},
       STSA8_ERR_TABLE},
      {"T9 missing is tolerated", [](zuv::Package& p) { retirer_table(p, "T9"); }, {}, 0},
      {"T10 missing is not", [](zuv::Package& p) { retirer_table(p, "T10"); }, {}, STSA8_ERR_TABLE},
      {"T10 empty is", [](zuv::Package& p) { table(p, "T10").lignes.clear(); }, {}, 0},
      {"T10 not needed when no kind-2 number ends in 2", [](zuv::Package& p) { retirer_table(p, "T10"); },
       [](zuv::Package& p) {
         // 13 does not end in 2, so once both rows carry it nothing calls for T10 and its removal
         // is accepted. The case that removes T10 without this change fails.
         ligne(table(p, "T3"), "MSA")[2] = entier(13, 2);
         ligne(table(p, "T3"), "GAMEX")[2] = entier(13, 2);
       },
       0},
      {"T1 missing once a T3 has rows", [](zuv::Package& p) { retirer_table(p, "T1"); }, {},
       STSA8_ERR_TABLE},
      {"T1 not needed when no T3 has rows", [](zuv::Package& p) { retirer_table(p, "T1"); },
       [](zuv::Package& p) { table(p, "T3").lignes.clear(); }, 0},
      {"T3 missing", {}, [](zuv::Package& p) { retirer_table(p, "T3"); }, STSA8_ERR_TABLE},
      {"T4 empty", [](zuv::Package& p) { table(p, "T4").lignes.clear(); }, {}, STSA8_ERR_TABLE},
      {"T11 missing", [](zuv::Package& p) { retirer_table(p, "T11"); }, {}, STSA8_ERR_TABLE},
      {"T7 missing", [](zuv::Package& p) { retirer_table(p, "T7"); }, {}, STSA8_ERR_TABLE},
      {"a group identifier longer than a suffix", {},
       [](zuv::Package& p) {
         // Widening the column means resizing the cell in each row as well, otherwise rows and
         // column definition would disagree. GROUPE1 then has seven characters, more than a suffix
         // takes, while the five of the next case pass.
         zuv::Table& t3 = table(p, "T3");
         t3.colonnes[6] = zuv::Colonne{'A', 8, false};
         for (auto& l : t3.lignes) l[6].resize(8, ' ');
         ligne(t3, "10")[6] = texte("GROUPE1 ");
       },
       STSA8_ERR_INTERNE},
      {"a group identifier of five characters",
       {},
       [](zuv::Package& p) {
         ligne(table(p, "T3"), "10")[6] = texte("GRP12");  // five characters, the whole column
         // The table name is TC, the family letter and the group identifier, so GRP12 in family A
         // needs TCAGRP12 where G1 needed TCAG1.
         table(p, "TCAG1").nom = "TCAGRP12";
       },
       0},
      {"a regime identifier ends at its blank", {},
       [](zuv::Package& p) { ligne(table(p, "T3"), "08")[0] = texte("08 X "); }, 0},
      {"the header's five characters not two numbers", [](zuv::Package& p) { p.code2 = "V3.01"; }, {},
       STSA8_ERR_FORMAT},
  };
  for (auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Both packages are written again for each case, so the damage done by one case cannot reach
    // the next.
    poser_package('R', c.commun);
    poser_package('A', c.famille);
    EXPECT_EQ(STSR_InitLIB(korum_.c_str()), c.attendu);
    if (c.attendu != 0) {
      EXPECT_TRUE(rien_de_charge());
    }
    // The test looks at bInitDone rather than at the expected code. A case that succeeds against
    // expectation is then closed too, and does not make the next one fail as already initialised.
    if (cadre().bInitDone) STSR_TermLIB();
    // Holds on both paths: after a refusal the initialisation has released its blocks itself,
    // after a success the termination has.
    EXPECT_EQ(etat_packages().blocs_alloues, 0u);
  }
}

// The cases sit on both sides of two limits, for the common package and for family A alike:
// version 0200 passes and 0199 does not, minimum 0303 passes and 0304 does not.
TEST_F(CadreFamilles, VersionsAreCheckedForEveryPackage) {
  struct Cas {
    char famille;
    const char* version;
    const char* minimale;
    uint16_t attendu;
  } cas[] = {
      {'R', "0200", "0303", 0},
      {'R', "0199", "0300", STSA8_ERR_VERSION},
      {'R', "0301", "0304", STSA8_ERR_VERSION},
      {'A', "0200", "0303", 0},
      {'A', "0199", "0300", STSA8_ERR_VERSION},
      {'A', "0302", "0304", STSA8_ERR_VERSION},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(1, c.famille) + c.version + "/" + c.minimale);
    poser_package('R');
    poser_package('A');
    // This third write replaces one of the two sound packages just written, so the order of the
    // three calls matters.
    poser_package(c.famille, [&](zuv::Package& p) {
      p.version = c.version;
      p.minimale = c.minimale;
    });
    EXPECT_EQ(STSR_InitLIB(korum_.c_str()), c.attendu);
    if (cadre().bInitDone) STSR_TermLIB();
  }
}

TEST_F(CadreFamilles, ConfigurationFaults) {
  tracer();
  EXPECT_EQ(STSR_InitLIB(nullptr), CADRE_ERR_CHEMIN);
  EXPECT_EQ(STSR_InitLIB(""), CADRE_ERR_CHEMIN);
  EXPECT_EQ(STSR_InitLIB((dossier_ / "absent.ini").c_str()), CADRE_ERR_KORUM);
  STSR_TermLIB();
  // An empty package folder fails before the configuration can start the traces.
  ecrire_fichier(korum_, "[commun]\r\nactivationtraceslog4c=1\r\n[zuv]\r\nrepertoiretable=\r\n");
  EXPECT_EQ(STSR_InitLIB(korum_.c_str()), CADRE_ERR_KORUM);
  // The file asks for traces, yet the flag is still 0, because the empty folder is refused first.
  EXPECT_EQ(cadre().bActivationTrace, 0);
  // A folder without the common package.
  ecrire_korum(dossier_ / "vide");
  EXPECT_EQ(STSR_InitLIB(korum_.c_str()), STSA8_ERR_FICHIER);
  // No working folder: initialised with the warning, no version file.
  ecrire_fichier(korum_, "[zuv]\r\nrepertoiretable=" + tables_ + "/\r\n");
  // The code is not zero but the module is up, so a caller must read it as a warning and still
  // call STSR_TermLIB. CADRE_ECHEC_ADM below behaves the same way.
  EXPECT_EQ(STSR_InitLIB(korum_.c_str()), CADRE_SANS_TRAVAIL);
  EXPECT_TRUE(cadre().bInitDone);
  EXPECT_FALSE(thelvane::test::existe(travail_ + "/36.adm"));
  STSR_TermLIB();
  // A working folder that cannot take the files: initialised with the warning. The version files'
  // opening is tried again at its shortest pace (the default takes ten tries half a second apart
  // for each file before giving up).
  poser_package('A');
  ecrire_fichier(korum_, "[commun]\r\nrepertoiretravail=" + (dossier_ / "absent") +
                             "\r\n[zuv]\r\nrepertoiretable=" + tables_ +
                             "\r\n[kob]\r\ntempoaccesfichier=1\r\nrepetitionaccesfichier=1\r\n");
  EXPECT_EQ(STSR_InitLIB(korum_.c_str()), CADRE_ECHEC_ADM);
  EXPECT_TRUE(cadre().bInitDone);
}

TEST_F(CadreFamilles, TracesTellWhichPackagesWereMountedAndChecked) {
  poser_package('A');
  ecrire_korum("", "activationtraceslog4c=1\r\n");
  // Tracing is set up before the initialisation because the messages looked for are written while
  // it runs.
  tracer();
  initialiser();
  const std::string t = traces();
  // Each message is searched from the start of the text, so their order is not tested. The literal
  // split after \xe9 keeps the following e from being read as part of the hexadecimal escape. M's
  // absence is traced while the final code stays 0x0000.
  for (const char* ligne :
       {"Activation traces log4c dans les ZUV RIZID", "Package (tablesrm.zuv) absent",
        "Montage et verification de base package (tablesra.zuv) termine",
        "Table T5 recherch\xe9" "e = T5A01", "Table T8CAN1 pr\xe9sente", "Table T10 pr\xe9sente",
        "Verification avancee packages termine", "usSTSA8_InitLIB << OUT : cr=0x0000 cr_war=0x0000"})
    EXPECT_NE(t.find(ligne), std::string::npos) << ligne;
}

TEST_F(CadreFamilles, EntryPointsAnswerD600UntilInitialised) {
  std::string in = zone({{2, {}}});
  void* z = nullptr;
  int n = 0;
  EXPECT_EQ(STSR_Tarification('P', in.data(), int(in.size()), &z, &n), CADRE_NON_INITIALISE);
  EXPECT_EQ(STSR_Assistance('E', 0, in.data(), int(in.size()), &z, &n), CADRE_NON_INITIALISE);
  EXPECT_EQ(STSR_LireVersion(&z, &n), CADRE_NON_INITIALISE);
  EXPECT_EQ(STSR_TermLIB(), CADRE_NON_INITIALISE);
  // Counted zone blocks: grown in place, refused without a size.
  void* bloc = nullptr;
  // The zone calls work although the module is not initialised, unlike the entry points tested
  // above.
  EXPECT_EQ(STSR_AllouerZoneMem(&bloc, 0), CADRE_ERR_POINTEUR);
  ASSERT_EQ(STSR_AllouerZoneMem(&bloc, 8), 0);
  // Passing the same pointer again asks for a larger block in place of the first one. The count
  // therefore stays at 1 and a single release is enough.
  ASSERT_EQ(STSR_AllouerZoneMem(&bloc, 64), 0);
  EXPECT_EQ(cadre().nb_alloc, 1u);
  EXPECT_EQ(STSR_LibererZoneMem(bloc), 0);
}

}  // namespace
}  // namespace thelvane::tarif::familles::essai
