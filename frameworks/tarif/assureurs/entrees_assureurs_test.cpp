// The insurance-company module's frame: initialisation with tables4.zuv and its checks, the
// korum.ini reader, the version files and zone, traces, counted allocation, the binding guard
// and termination.
#include <cstdio>
#include <cstring>

#include "essai_assureurs.h"
#include "statuts_tarif.h"

namespace thelvane::tarif::assureurs::essai {
namespace {

using thelvane::test::existe;

// Drives the exported entry points against a real package file and checks both their statuses and
// the frame's state behind them. Each test gets its own folder, korum.ini and package from the
// bench, but the frame is shared by the process, so a test that initialises several times must
// terminate in between. The bench's teardown terminates if needed, unbinds the common services and
// fails if a counted block is still held. The last two tests need none of this and call their
// functions directly.
class CadreAssureurs : public BancAssureurs {};

TEST_F(CadreAssureurs, InitialisesOnItsPackageAndWritesBothVersionFiles) {
  initialiser();
  EXPECT_TRUE(cadre().bInitDone);
  EXPECT_EQ(lire_fichier(travail_ + "/32.adm"), "0403");
  EXPECT_EQ(lire_fichier(travail_ + "/33.adm"), "0600");
  // Every table the computation reads first is held in memory.
  for (const char* t : {"T1A", "T3", "T4", "T5A", "T6", "T8", "T9", "T14", "TD4"}) {
    // Starts false, so a table absent from the package fails like one that was not loaded.
    bool charge = false;
    for (const auto& x : cadre().package->tables)
      if (std::strcmp(x->nom, t) == 0) charge = x->donnees != nullptr;
    EXPECT_TRUE(charge) << t;
  }
  // A second initialisation only warns and keeps the package.
  PackageZuv* premier = cadre().package;
  EXPECT_EQ(ZUV4_InitLIB(korum_.c_str()), CADRE_DEJA_INITIALISE);
  // The same pointer shows that the package was not loaded a second time.
  EXPECT_EQ(cadre().package, premier);
  EXPECT_EQ(ZUV4_TermLIB(), 0);
  EXPECT_EQ(cadre().package, nullptr);
  EXPECT_FALSE(cadre().liaison().lie()) << "termination unbinds the common services";
  // Without a working folder the initialisation succeeds with a warning and writes nothing.
  std::remove((travail_ + "/32.adm").c_str());
  std::remove((travail_ + "/33.adm").c_str());
  // The [commun] section stays but has no repertoiretravail key, which is what brings the warning.
  ecrire_fichier(korum_, "[commun]\r\n[zuv]\r\nrepertoiretable=" + tables_ + "\r\n");
  EXPECT_EQ(ZUV4_InitLIB(korum_.c_str()), CADRE_SANS_TRAVAIL);
  // A status other than 0 does not always mean failure: here the module is ready for requests.
  EXPECT_TRUE(cadre().bInitDone);
  EXPECT_FALSE(existe(travail_ + "/32.adm"));
}

TEST_F(CadreAssureurs, AcceptsOrRefusesThePackage) {
  struct Cas {
    const char* nom;
    // An empty function leaves the package as the source gives it.
    std::function<void(zuv::Package&)> modifier;
    uint16_t attendu;
  } cas[] = {
      {"the test package", {}, 0},
      {"version 0600 for a module of 0403", [](zuv::Package& p) { p.version = "0600"; p.minimale = "0403"; }, 0},
      {"version 0599, the highest below 0600 the header can say", [](zuv::Package& p) { p.version = "0599"; },
       ZUV4_ERR_VERSION},
      {"a module of at least 0404", [](zuv::Package& p) { p.minimale = "0404"; }, ZUV4_ERR_VERSION},
      {"a wrong CRC", [](zuv::Package& p) { p.crc = "0001"; }, ZUV4_ERR_CRC},
      {"a name that is not the file's", [](zuv::Package& p) { p.nom = "tables8.zuv"; }, ZUV4_ERR_NOM},
      {"no T7A", [](zuv::Package& p) { std::erase_if(p.tables, [](auto& t) { return t.nom == "T7A"; }); },
       ZUV4_ERR_TABLE},
      {"an empty TD4", [](zuv::Package& p) { table(p, "TD4").lignes.clear(); }, ZUV4_ERR_TABLE},
      {"no TD4", [](zuv::Package& p) { std::erase_if(p.tables, [](auto& t) { return t.nom == "TD4"; }); },
       ZUV4_ERR_TABLE},
      {"an empty T7A", [](zuv::Package& p) { table(p, "T7A").lignes.clear(); }, ZUV4_ERR_TABLE},
      {"no T8 to pre-load", [](zuv::Package& p) { std::erase_if(p.tables, [](auto& t) { return t.nom == "T8"; }); },
       ZUV4_ERR_TABLE},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Rebuilt from the source for each case, so changes do not add up from one case to the next.
    poser_package(c.modifier);
    EXPECT_EQ(ZUV4_InitLIB(korum_.c_str()), c.attendu);
    EXPECT_EQ(cadre().bInitDone, c.attendu == 0);
    // Only a success needs termination; without it the next case would get CADRE_DEJA_INITIALISE
    // instead of its own status.
    if (c.attendu == 0)
      EXPECT_EQ(ZUV4_TermLIB(), 0);
    else
      EXPECT_EQ(cadre().package, nullptr) << "a failed initialisation holds no package";
  }
  // One byte of the file changed under its CRC.
  zuv::Octets o = zuv::construire(zuv::lire_source(source_package(), "tables4.zuv"));
  // Flips the lowest bit of the third byte from the end, 0x41 becoming 0x40 for example; the
  // length and the CRC written in the file stay as they were.
  o[o.size() - 3] ^= 0x01;
  ecrire_fichier(tables_ + "/tables4.zuv", std::string(o.begin(), o.end()));
  EXPECT_EQ(ZUV4_InitLIB(korum_.c_str()), ZUV4_ERR_CRC);
}

TEST_F(CadreAssureurs, RefusesAMissingConfigurationOrPackageFolder) {
  EXPECT_EQ(ZUV4_InitLIB(nullptr), CADRE_ERR_CHEMIN);
  EXPECT_EQ(ZUV4_InitLIB(""), CADRE_ERR_CHEMIN);
  // A missing korum.ini and, below, one without the [zuv] folder give the same status.
  EXPECT_EQ(ZUV4_InitLIB((dossier_ / "absent.ini").c_str()), CADRE_ERR_KORUM);
  ecrire_fichier(korum_, "[commun]\r\nrepertoiretravail=" + travail_ + "\r\n");
  EXPECT_EQ(ZUV4_InitLIB(korum_.c_str()), CADRE_ERR_KORUM);
  // The configuration is now complete but names a folder without a package, so the failure moves
  // from the korum status to the package file's.
  ecrire_korum(dossier_ / "ailleurs");
  EXPECT_EQ(ZUV4_InitLIB(korum_.c_str()), ZUV4_ERR_FICHIER);
  EXPECT_FALSE(cadre().bInitDone);
}

TEST_F(CadreAssureurs, ReadsKorumKeysInAnyCaseAndJoinsTheFolderWithOneSeparator) {
  struct Cas {
    const char* nom;
    std::string texte;
    std::string chemin;  // where the package must be found; "" = refused with 0xD680
  } cas[] = {
      {"keys and sections in any case", "[ZUV]\r\n  RepertoireTable\t= " + tables_ + " \r\n",
       tables_ + "/tables4.zuv"},
      {"a key that only begins with the name", "[zuv]\nrepertoiretables=" + tables_ + "\n", ""},
      {"the section ends at the next one", "[zuv]\n[autre]\nrepertoiretable=" + tables_ + "\n", ""},
      {"a final slash", "[zuv]\nrepertoiretable=" + tables_ + "/\n", tables_ + "/tables4.zuv"},
      {"a final colon", "[zuv]\nrepertoiretable=" + tables_ + "/lecteur:\n",
       tables_ + "/lecteur:tables4.zuv"},
      {"a final backslash", "[zuv]\nrepertoiretable=" + tables_ + "/dos\\\n",
       tables_ + "/dos\\tables4.zuv"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    ecrire_fichier(korum_, c.texte);
    // SetUp already put a package at the usual path, so only the colon and backslash cases need
    // one of their own. There the last part of the setting becomes the start of the file name, as
    // in "lecteur:tables4.zuv".
    if (!c.chemin.empty() && c.chemin != tables_ + "/tables4.zuv") poser_package({}, c.chemin);
    const uint16_t cr = ZUV4_InitLIB(korum_.c_str());
    if (c.chemin.empty()) {
      EXPECT_EQ(cr, CADRE_ERR_KORUM);
    } else {
      // None of these texts has a [commun] section, so a found package still gives the
      // working-folder warning rather than 0.
      EXPECT_EQ(cr, CADRE_SANS_TRAVAIL);
      ASSERT_NE(cadre().package, nullptr);
      EXPECT_EQ(cadre().package->chemin, c.chemin);
      EXPECT_EQ(ZUV4_TermLIB(), 0);
    }
  }
}

TEST_F(CadreAssureurs, StartsItsTracesOnlyForExactlyOne) {
  // Blanks around the value are dropped, then the text is compared, not its number: " 1 " starts
  // the traces but "01" does not.
  for (const auto& [valeur, trace] :
       {std::pair{"1", 1}, {" 1 ", 1}, {"01", 0}, {"1x", 0}, {"yes", 0}, {"", 0}}) {
    // The empty folder selects the default tables; the extra line lands in [commun], ahead of
    // [zuv].
    ecrire_korum("", std::string("ActivationTracesLog4c=") + valeur + "\r\n");
    ASSERT_EQ(ZUV4_InitLIB(korum_.c_str()), 0) << valeur;
    EXPECT_EQ(cadre().bActivationTrace, trace) << valeur;
    EXPECT_EQ(ZUV4_TermLIB(), 0);
    EXPECT_EQ(cadre().bActivationTrace, 0);
  }
  // The entry point starts them too, and termination stops them.
  EXPECT_EQ(ZUV4_InitTrace("", "a", 0, 0), 0);
  EXPECT_EQ(cadre().bActivationTrace, 1);
  // Termination reports that nothing was initialised, yet it still stops the traces.
  EXPECT_EQ(ZUV4_TermLIB(), CADRE_NON_INITIALISE);
  EXPECT_EQ(cadre().bActivationTrace, 0);
}

TEST_F(CadreAssureurs, AnswersItsVersionZone) {
  void* zone = nullptr;
  int taille = 0;
  EXPECT_EQ(ZUV4_LireVersion(&zone, &taille), CADRE_NON_INITIALISE);
  initialiser();
  EXPECT_EQ(ZUV4_LireVersion(nullptr, &taille), CADRE_ERR_POINTEUR);
  // The answer is a counted block owned by the caller, who must give it back through
  // ZUV4_LibererZoneMem.
  ASSERT_EQ(ZUV4_LireVersion(&zone, &taille), 0);
  EXPECT_EQ(tarif::essai::decoder(std::string(static_cast<char*>(zone), std::size_t(taille))),
            "3780:4|0403|0600|ZODO260301|Tables des societes d'assurance\n");
  EXPECT_EQ(cadre().nb_alloc, 1u);
  EXPECT_EQ(ZUV4_LibererZoneMem(zone), 0);
  // Needed before the package is replaced, as a second initialisation would keep the old one.
  EXPECT_EQ(ZUV4_TermLIB(), 0);
  // Without a header comment the group has four fields; the identification is cut at its
  // first blank.
  poser_package([](zuv::Package& p) {
    p.libelle = "\r";  // a header line ended by CR LF, without comment
    // Cut at the blank, "ZODO 26" comes out as "ZODO".
    p.identification = "ZODO 26";
  });
  initialiser();
  ASSERT_EQ(ZUV4_LireVersion(&zone, &taille), 0);
  EXPECT_EQ(tarif::essai::decoder(std::string(static_cast<char*>(zone), std::size_t(taille))),
            "3780:4|0403|0600|ZODO\n");
  ZUV4_LibererZoneMem(zone);
}

TEST_F(CadreAssureurs, CountsItsBlocks) {
  void* bloc = nullptr;
  EXPECT_EQ(ZUV4_AllouerZoneMem(nullptr, 10), CADRE_ERR_POINTEUR);
  EXPECT_EQ(ZUV4_AllouerZoneMem(&bloc, 0), CADRE_ERR_POINTEUR);
  EXPECT_EQ(ZUV4_AllouerZoneMem(&bloc, -5), CADRE_ERR_POINTEUR);
  // The pointer must be null or hold a block from an earlier call, because a block already there
  // is grown.
  ASSERT_EQ(ZUV4_AllouerZoneMem(&bloc, 10), 0);
  EXPECT_EQ(cadre().nb_alloc, 1u);
  std::memset(bloc, 'x', 10);
  ASSERT_EQ(ZUV4_AllouerZoneMem(&bloc, 4000), 0);
  EXPECT_EQ(cadre().nb_alloc, 1u) << "a grown block is not counted again";
  // Index 9 is the last of the ten bytes written, so the old content survived the growth.
  EXPECT_EQ(static_cast<char*>(bloc)[9], 'x');
  EXPECT_EQ(ZUV4_LibererZoneMem(nullptr), 0);
  EXPECT_EQ(cadre().nb_alloc, 1u);
  EXPECT_EQ(ZUV4_LibererZoneMem(bloc), 0);
  EXPECT_EQ(cadre().nb_alloc, 0u);
  // The counted allocator zero-fills; a missing block is a failure counted apart.
  const uint64_t erreurs = cadre().nb_alloc_err;
  auto* p = static_cast<uint8_t*>(pvZUV4_malloc(16));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
  vZUV4_free(p);
  // The internal release counts a null block as an error, whereas the entry point above accepted
  // null with status 0.
  vZUV4_free(nullptr);
  EXPECT_EQ(cadre().nb_alloc_err, erreurs + 1);
}

TEST_F(CadreAssureurs, AfterTerminationRequestsAreRefusedUntilTheNextInitialisation) {
  initialiser();
  EXPECT_EQ(ZUV4_TermLIB(), 0);
  // The content plays no part here: the request is refused because of the frame's state.
  char entree[] = {0, 107, 0};
  void* zone = nullptr;
  int taille = 0;
  EXPECT_EQ(ZUV4_Tarification('P', entree, 3, &zone, &taille), CADRE_NON_INITIALISE);
  EXPECT_EQ(ZUV4_LireVersion(&zone, &taille), CADRE_NON_INITIALISE);
  EXPECT_EQ(ZUV4_TermLIB(), CADRE_NON_INITIALISE);
  // Shows that a terminated module can start again in the same process.
  initialiser();
}

TEST_F(CadreAssureurs, WithoutTheCommonServicesEveryEntryPointFailsAfterOneAttempt) {
  // Drops any binding state first, so that the next guard really searches the empty folder.
  cadre().dechargement();
  const std::string vide = dossier_ / "sans_frameworks";
  thelvane::test::creer_dossiers(vide);
  ZUV4_set_dllPath(vide.c_str());
  void* zone = nullptr;
  int taille = 0;
  char entree[] = {0, 107, 0};
  EXPECT_EQ(ZUV4_InitLIB(korum_.c_str()), ZUV_ERR_LIAISON_COMMUN);
  // The library placed afterwards is not searched again: the failure is kept until unload.
  thelvane::test::creer_dossiers(vide + "/kobcommonosx.framework");
  ASSERT_EQ(::symlink((thelvane::test::dossier_sortie() + "/lib/kobcommonosx.framework/kobcommonosx").c_str(),
                      (vide + "/kobcommonosx.framework/kobcommonosx").c_str()),
            0);
  EXPECT_EQ(ZUV4_LireVersion(&zone, &taille), ZUV_ERR_LIAISON_COMMUN);
  EXPECT_EQ(ZUV4_Tarification('T', entree, 3, &zone, &taille), ZUV_ERR_LIAISON_COMMUN);
  EXPECT_EQ(ZUV4_Assistance('T', 0, entree, 3, &zone, &taille), ZUV_ERR_LIAISON_COMMUN);
  EXPECT_EQ(ZUV4_AllouerZoneMem(&zone, 4), ZUV_ERR_LIAISON_COMMUN);
  // Null is normally accepted with 0, so this status can only come from the guard.
  EXPECT_EQ(ZUV4_LibererZoneMem(nullptr), ZUV_ERR_LIAISON_COMMUN);
  EXPECT_EQ(ZUV4_InitTrace("", "a", 0, 0), ZUV_ERR_LIAISON_COMMUN);
  // The guard's failure returns before the unloading step, which is why termination does not clear
  // the kept failure and the explicit unload below is needed.
  EXPECT_EQ(ZUV4_TermLIB(), ZUV_ERR_LIAISON_COMMUN);
  EXPECT_EQ(zone, nullptr);
  // Unloading forgets the failure: the next call binds the library now there.
  cadre().dechargement();
  EXPECT_EQ(ZUV4_InitLIB(korum_.c_str()), 0);
  EXPECT_EQ(ZUV4_TermLIB(), 0);
}

// Kind A trims blanks at both ends and keeps inner ones; N drops leading zeros but leaves one,
// "0000" giving "0"; D empties a date of eight zeros; the unlisted kind Z changes nothing.
TEST(SuppressionDonneesSuperflues, NormalisesByKind) {
  struct Cas {
    const char* entree;
    char type;
    const char* attendu;
  } cas[] = {
      {"  ab c  ", 'A', "ab c"}, {"    ", 'A', ""},      {"000120", 'N', "120"},
      {"0000", 'N', "0"},        {"", 'N', ""},          {"00000000", 'D', ""},
      {"000000001", 'D', ""},    {"20240101", 'D', "20240101"}, {" x ", 'Z', " x "},
  };
  for (const auto& c : cas) {
    // A writable copy, because the function edits the text in place.
    char texte[32];
    std::snprintf(texte, sizeof texte, "%s", c.entree);
    const std::size_t n = suppression_donnees_superflues(texte, std::strlen(texte), c.type);
    // Built from the returned length, so the check does not depend on a terminator after the
    // shortened text.
    EXPECT_EQ(std::string(texte, n), c.attendu) << c.entree << " " << c.type;
  }
}

TEST(TranscrireCRSI, GivesTheModulesOwnCodes) {
  // Common statuses move to the module's own by adding 2, 0xD610 giving 0xD612; the unlisted 1
  // becomes ZUV4_ERR_INTERNE, while 0, 0xDFEF and 0xF810 pass unchanged.
  const std::pair<uint16_t, uint16_t> cas[] = {
      {0xDFE0, 0xDFE2}, {1, 0xDFE2},      {0xD610, 0xD612}, {0xD630, 0xD632}, {0xD640, 0xD642},
      {0xD650, 0xD652}, {0xD660, 0xD662}, {0xDFEF, 0xDFEF}, {0xF810, 0xF810}, {0, 0}};
  for (const auto& [recu, rendu] : cas) EXPECT_EQ(usZUV4_TranscrireCRSI(recu), rendu) << std::hex << recu;
}

}  // namespace
}  // namespace thelvane::tarif::assureurs::essai
