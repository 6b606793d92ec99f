// The reader resources (profile file and trelm.ini), the channel and PAD choice, the PC/SC
// listing and the NFC reading of the electronic patient card over the tests' PCSC double, and the
// reader choice dialog answered by the headless shell's responder.
#include <dlfcn.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "coquille_sans_ecran.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dialogue_essai_test.h"
#include "essai_cps_test.h"
#include "fenetres_texte.h"
#include "lecteurs_pcsc.h"
#include "services_pont.h"

using namespace thelvane::cp1252;

namespace {

using thelvane::test::ecrire_fichier;

// Every test runs with its own headless shell and message-box service in place of those installed
// before, and TearDown puts the earlier ones back. The helpers that drive the PCSC double look
// their functions up in pcsc_, so a test must call pcsc_essai() before lecteurs(), fichier_nfc(),
// journal_pcsc() or controle().
class Lecteurs : public essai_cps::ModuleCps {
 protected:
  void SetUp() override {
    ModuleCps::SetUp();
    // The shell replaced is kept, because coquille_ dies with the fixture and cannot stay
    // installed after the test.
    precedente_ = thelvane::coquille::installer(&coquille_);
    ServicesPont p{};
    p.boite_message = BoiteMessage;
    pont_ = Pont_DefinirServices(p);
    Fen_Ouvrir(Fen_Trace());
  }
  void TearDown() override {
    Pont_DefinirServices(pont_);
    // If the shell found at SetUp was this same object, null is installed instead of a pointer to
    // a member about to be destroyed.
    thelvane::coquille::installer(precedente_ == &coquille_ ? nullptr : precedente_);
    // pcsc_ is still null in the tests that install no double or put another library in its place.
    if (pcsc_ != nullptr) ::dlclose(pcsc_);
    Fen_Fermer(Fen_Trace());
    ModuleCps::TearDown();
  }

  // The reset comes after the write because a test may already have looked for a reader while
  // trelm.ini did not exist, as the first test below does.
  void trelm(const std::string& texte) {
    thelvane::test::creer_dossiers(racine_ / "Library/Preferences");
    ecrire_fichier(racine_ / "Library/Preferences/trelm.ini", texte);
    Ini_ReinitialiserPourTests();
  }
  // The buffer is filled with 'x' first, so a lookup that leaves it untouched cannot pass for one
  // that answers an empty name.
  std::string ressource(bool ps) {
    char nom[kTailleRessourceLecteur];
    std::memset(nom, 'x', sizeof nom);
    if (ps)
      LireRessourcePS(nom, sizeof nom, Chemin_ProfilPrincipal());
    else
      LireRessourceLecteur(nom, sizeof nom, Chemin_ProfilPrincipal());
    return nom;
  }

  // The PCSC double installed as the system's framework; its controls found in the same library.
  void pcsc_essai() {
    thelvane::test::creer_dossiers(racine_ / "System/Library/Frameworks/PCSC.framework");
    // The code under test opens the framework by its path under the system root, which the tests
    // point at racine_; a link at that place is enough to make it load the double.
    std::filesystem::create_symlink(PCSC_ESSAI, racine_ / "System/Library/Frameworks/PCSC.framework/PCSC");
    // Opening the same path again yields the library image that the code under test uses, so what
    // the controls set here is what its PC/SC calls see.
    pcsc_ = ::dlopen((racine_ / "System/Library/Frameworks/PCSC.framework/PCSC").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(pcsc_, nullptr) << ::dlerror();
    reinterpret_cast<void (*)()>(::dlsym(pcsc_, "essai_raz"))();
  }
  // dlsym gives an untyped address, so F has to match the signature of the double's function
  // exactly; the compiler cannot check it.
  template <typename F>
  F controle(const char* nom) {
    return reinterpret_cast<F>(::dlsym(pcsc_, nom));
  }
  // Builds the list in PC/SC's multi-string form: a NUL after each name and one more to end the
  // list. For n = 2 that is "Lecteur 1", NUL, "Lecteur 2", NUL, NUL, 21 bytes in all; for n = 0 a
  // single NUL. The size travels with the pointer because strlen would stop at the first name.
  void lecteurs(int n) {
    std::string multi;
    for (int i = 1; i <= n; ++i) multi += "Lecteur " + std::to_string(i) + std::string(1, '\0');
    multi += '\0';
    controle<void (*)(const char*, size_t)>("essai_lecteurs")(multi.data(), multi.size());
  }
  void fichier_nfc(const std::string& contenu) {
    controle<void (*)(const unsigned char*, size_t)>("essai_fichier")(
        reinterpret_cast<const unsigned char*>(contenu.data()), contenu.size());
  }
  std::string journal_pcsc() {
    char t[4096];
    controle<size_t (*)(char*, size_t)>("essai_journal")(t, sizeof t);
    return t;
  }
  // Reads lines from index 0 until Fen_LireLigne answers something other than 0, which marks the
  // end of the trace window's text.
  static std::string trace() {
    std::string texte;
    char ligne[4096];
    for (int32_t i = 0; Fen_LireLigne(Fen_Trace(), i, ligne, sizeof ligne) == 0; ++i)
      texte += std::string(ligne) + "\n";
    return texte;
  }
  std::string qrcode() const { return application_ / "qrcode.xml"; }

  thelvane::coquille::CoquilleSansEcran coquille_;
  thelvane::coquille::Coquille* precedente_ = nullptr;
  ServicesPont pont_{};
  void* pcsc_ = nullptr;
};

// With neither source giving a name the answer is empty. In trelm.ini, sections 1, 3 and 4 all
// carry LAD=1, and the name kept is that of the last one, PS_QUATRE; section 2, the only one with
// LAD=0, gives the patient reader.
TEST_F(Lecteurs, LeProfilLEmporteSurTrelmEtLaDerniereSectionDeTrelmSurLesAutres) {
  EXPECT_EQ(ressource(true), "");
  trelm(
      "[CANAL1.PAD1.LAD_1]\nLAD=1\nNomLAD=PS_UN\n[CANAL1.PAD1.LAD_2]\nLAD=0\nNomLAD=VITALE\n"
      "[CANAL1.PAD1.LAD_3]\nLAD=1\nNomLAD=PS_TROIS\n[CANAL1.PAD1.LAD_4]\nLAD=1\nNomLAD=PS_QUATRE\n");
  // A null value deletes the key, so the next lookup has to fall back to trelm.ini.
  WritePrivateProfileString("KORUM-Orbile", "NomRessourcePS", nullptr, Chemin_ProfilPrincipal());
  EXPECT_EQ(ressource(true), "PS_QUATRE");
  EXPECT_EQ(ressource(false), "VITALE");
  WritePrivateProfileString("KORUM-Orbile", "NomRessourcePS", "Lecteur Profil", Chemin_ProfilPrincipal());
  EXPECT_EQ(ressource(true), "Lecteur Profil");
}

// The option is four digits, two for the channel and two for the PAD: "0102" is channel 1, PAD 2,
// so the names come from the [CANAL1.PAD2.LAD_n] sections.
TEST_F(Lecteurs, LOptionChoisitLeCanalEtLePADOuEstRefusee) {
  trelm(
      "[CONFIG]\nNbCanaux=2\n[CANAL1]\nNbPAD=2\n[CANAL1.PAD2.LAD_1]\nLAD=0\nNomLAD=VITALE_2\n"
      "[CANAL1.PAD2.LAD_2]\nLAD=1\nNomLAD=CPS_2\n");
  Option_CanalPAD(0, "0102");
  EXPECT_EQ(profil("KORUM-Orbile", "NomRessourceLecteur"), "VITALE_2");
  EXPECT_EQ(profil("KORUM-Orbile", "NomRessourcePS"), "CPS_2");
  EXPECT_EQ(profil("KORUM-Orbile", "NumCanal"), "1");
  // Refused in turn: channel 3 when NbCanaux is 2, PAD 3 when NbPAD is 2, channel 0, a letter
  // among the digits, and three characters instead of four. Each refusal leaves the recorded names
  // alone and shows one message box, hence the five counted below.
  for (const char* option : {"0301", "0103", "0001", "01a2", "010"}) {
    Option_CanalPAD(0, option);
    EXPECT_EQ(profil("KORUM-Orbile", "NomRessourcePS"), "CPS_2") << option;
  }
  const auto boites = coquille_.dialogues();
  ASSERT_EQ(boites.size(), 5u);
  EXPECT_EQ(boites[0].texte, "Valeur(s) d'option incorrecte(s)");
  EXPECT_EQ(boites[0].titre, std::string("Sélection du Canal et du PAD lecteur"_w1252.c_str()));
}

// Nothing is placed at the framework's path under the test's root, so the load itself fails; that
// is traced, and listing and detection both answer 0.
TEST_F(Lecteurs, SansFrameworkPCSCAucunLecteur) {
  char noms[kLecteursPcscMax][kTailleNomLecteur];
  EXPECT_EQ(Pcsc_ListerLecteurs(noms, kLecteursPcscMax), 0);
  EXPECT_NE(trace().find("Erreur de chargement de la lib PCSC"), std::string::npos);
  EXPECT_EQ(Pcsc_DetecterLecteurOrbile(0), 0);
}

// A framework that opens but lacks its functions: each missing one is traced, and no reader is
// listed, searched or read.
TEST_F(Lecteurs, UnFrameworkPCSCSansSesFonctionsNeDonneAucunLecteur) {
  Dl_info info{};
  // The library that holds zlibVersion stands in for the framework: it is a real library that
  // opens normally but exports no SCard function.
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&zlibVersion), &info), 0);
  thelvane::test::creer_dossiers(racine_ / "System/Library/Frameworks/PCSC.framework");
  std::filesystem::create_symlink(info.dli_fname, racine_ / "System/Library/Frameworks/PCSC.framework/PCSC");
  char noms[kLecteursPcscMax][kTailleNomLecteur];
  EXPECT_EQ(Pcsc_ListerLecteurs(noms, kLecteursPcscMax), 0);
  // Nfc_Tester answers 1 even when nothing was read, so only the absence of qrcode.xml shows that
  // no card data was written.
  EXPECT_EQ(Nfc_Tester(), 1);
  EXPECT_FALSE(thelvane::test::existe(qrcode()));
  const std::string t = trace();
  EXPECT_NE(t.find("OK chargement de la lib PCSC"), std::string::npos) << t;
  // In the expected text the literal is split after \xe9 because a hexadecimal escape takes every
  // hex digit that follows, and the "e" would be swallowed by it.
  for (const char* nom : {"SCardEstablishContext", "SCardReleaseContext", "SCardListReaders",
                          "SCardConnect", "SCardTransmit", "SCardDisconnect"})
    EXPECT_NE(t.find(std::string("Fonction PCSC ") + nom + " non trouv\xe9" "e"), std::string::npos) << nom;
  EXPECT_NE(t.find("Nombre de lecteurs PC/SC : 0"), std::string::npos);
}

// The array has ten slots, so readers 11 and 12 are dropped from the result, while the trace still
// gives the full count of 12.
TEST_F(Lecteurs, DouzeLecteursDontDixSontProposes) {
  pcsc_essai();
  lecteurs(12);
  char noms[kLecteursPcscMax][kTailleNomLecteur];
  ASSERT_EQ(Pcsc_ListerLecteurs(noms, kLecteursPcscMax), 10);
  EXPECT_STREQ(noms[0], "Lecteur 1");
  EXPECT_STREQ(noms[9], "Lecteur 10");
  EXPECT_NE(trace().find("Nombre de lecteurs PC/SC : 12"), std::string::npos);
  // Without the card-signature library, no patient card is found in any of them.
  EXPECT_EQ(Pcsc_DetecterLecteurOrbile(1), 0);
  EXPECT_EQ(coquille_.champ(3), std::string("Aucune ressource Carte Orbile identifiée"_w1252.c_str()));
}

TEST_F(Lecteurs, LaCarteNFCDe300OctetsEstLueEn255Puis45) {
  pcsc_essai();
  lecteurs(2);
  std::string contenu;
  // The alphabet repeats every 26 bytes, which does not divide 255: byte 255 is 'V', not 'A', so a
  // second block stored at the wrong place or read from offset 0 would change the content.
  for (int i = 0; i < 300; ++i) contenu += static_cast<char>('A' + i % 26);
  fichier_nfc(contenu);
  EXPECT_EQ(Nfc_Tester(), 1);
  ASSERT_TRUE(thelvane::test::existe(qrcode()));
  EXPECT_EQ(thelvane::test::lire_fichier(qrcode()), contenu);
  // The whole permission mask is compared, so any right given to the group or to others fails the
  // test as well.
  EXPECT_EQ(std::filesystem::status(qrcode()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string j = journal_pcsc();
  // The journal gives offset and length. The second read asks for 255 bytes at offset 255 where
  // only 300 - 255 = 45 remain, so it is repeated at the same offset with 45.
  EXPECT_NE(j.find("read 0 255\nread 255 255\nread 255 45\nend 0\ndisconnect 2\n"), std::string::npos) << j;
  EXPECT_NE(trace().find("Ressource NFC : Lecteur 1"), std::string::npos);
}

TEST_F(Lecteurs, UneLectureNFCRateeNEcritRien) {
  pcsc_essai();
  lecteurs(1);
  const auto connexion = controle<void (*)(long)>("essai_connexion");
  const auto protocole = controle<void (*)(unsigned long)>("essai_protocole");
  // The two connection codes are PC/SC's "removed card" and "reader unavailable", and both count
  // as an absent card. Protocol 4 is neither T=0 nor T=1, which PC/SC numbers 1 and 2.
  struct Cas {
    const char* nom;
    std::function<void()> preparer;
    int32_t attendu;
  } cas[] = {
      // A card that sends more than the file's 1024 bytes is refused.
      {"trop long", [&] { fichier_nfc(std::string(2000, 'Z')); }, kNfcCommande},
      {"retiree", [&] { connexion(static_cast<long>(0x80100069L)); }, kNfcCarteAbsente},
      {"indisponible", [&] { connexion(static_cast<long>(0x80100017L)); }, kNfcCarteAbsente},
      {"protocole", [&] { protocole(4); }, kNfcProtocole},
      {"application", [&] { controle<void (*)(int)>("essai_refuser_application")(1); }, kNfcCommande},
  };
  // The NFC test binds its calls first.
  Nfc_Tester();
  // Each case starts from a reset double, one reader and a short readable file, so the only cause
  // of failure is what preparer() changes. It has to run last, since the "trop long" case replaces
  // the file content set just before.
  for (const Cas& c : cas) {
    controle<void (*)()>("essai_raz")();
    lecteurs(1);
    fichier_nfc("court");
    // The Nfc_Tester call above may have written the file; removing one that does not exist is not
    // an error.
    std::filesystem::remove(qrcode());
    c.preparer();
    EXPECT_EQ(Nfc_LireCarteOrbile(1, "Lecteur 1"), c.attendu) << c.nom;
    EXPECT_FALSE(thelvane::test::existe(qrcode())) << c.nom;
  }
}

TEST_F(Lecteurs, LeDialogueDesLecteursNEnregistreQueCeQuiFonctionne) {
  installer();
  pcsc_essai();
  lecteurs(2);
  WritePrivateProfileString("KORUM-Orbile", "NomRessourceLecteur", "Ancien Orbile", Chemin_ProfilPrincipal());
  // The answer is queued under the dialog's title before the dialog opens, so the title must match
  // exactly, in cp1252.
  coquille_.ajouter_reponse_dialogue(
      std::string("Définir des ressources lecteur"_w1252.c_str()),
      essai_dialogue::confirmer({{500, "Lecteur Essai"}, {501, "Lecteur 2"}}));
  const int32_t r = essai_dialogue::sur_travailleur(coquille_, [] { return DefinirRessourcesLecteur(0); });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(profil("KORUM-Orbile", "NomRessourcePS"), "Lecteur Essai");
  // Without the card-signature library the patient reader is not recorded.
  EXPECT_EQ(profil("KORUM-Orbile", "NomRessourceLecteur"), "Ancien Orbile");
  EXPECT_NE(trace().find("Carte CPS d\xe9tect\xe9" "e"), std::string::npos);
  EXPECT_EQ(coquille_.champ(2), "Ressource lecteur CPS Lecteur Essai s\xe9lectionn\xe9" "e");
  ASSERT_FALSE(coquille_.dialogues().empty());
  EXPECT_EQ(coquille_.dialogues()[0].titre, "Param\xe9trage correct");
  EXPECT_EQ(coquille_.dialogues()[0].texte,
            "La ressource PCSC CPS s\xe9lectionn\xe9" "e et le lecteur fonctionnent");
  EXPECT_NE(trace().find("Erreur sur ressource Orbile"), std::string::npos);
  EXPECT_EQ(coquille_.champ(3), std::string("Ressource PCSC Orbile sélectionnée en erreur"_w1252.c_str()));

  // A CPS reader that does not answer is not recorded either.
  coquille_.ajouter_reponse_dialogue(std::string("Définir des ressources lecteur"_w1252.c_str()),
                                     essai_dialogue::confirmer({{500, "Lecteur 1"}}));
  essai_dialogue::sur_travailleur(coquille_, [] { return DefinirRessourcesLecteur(0); });
  EXPECT_EQ(profil("KORUM-Orbile", "NomRessourcePS"), "Lecteur Essai");
  EXPECT_NE(trace().find("Erreur sur ressource CPS"), std::string::npos);
}

// The dialog offers the readers listed, joined by "+", each field preset to its resource; with
// no reader it says so; cancelled, it records nothing.
TEST_F(Lecteurs, LeDialogueDesLecteursProposeLaListeEtAnnuleNEnregistreRien) {
  installer();
  pcsc_essai();
  WritePrivateProfileString("KORUM-Orbile", "NomRessourceLecteur", "Ancien Orbile", Chemin_ProfilPrincipal());
  struct Cas {
    int lecteurs;
    std::string liste;
  } cas[] = {
      {2, "Lecteur 1+Lecteur 2"},
      {0, "Aucune trace de lecteur PCSC n'a \xe9t\xe9 trouv\xe9" "e"},
  };
  for (const Cas& c : cas) {
    lecteurs(c.lecteurs);
    // A default-constructed answer cancels the dialog, which then returns 0.
    coquille_.ajouter_reponse_dialogue(std::string("Définir des ressources lecteur"_w1252.c_str()),
                                       ReponseDialogue{});
    std::string liste, ps, orbile;
    const int32_t r = essai_dialogue::sur_travailleur(
        coquille_, [] { return DefinirRessourcesLecteur(0); },
        [&] {
          char t[1024] = {};
          // The probe can run more than once: while the list reads empty a later call tries again,
          // and once it is filled the first values are kept.
          if (!liste.empty()) return;
          Dlg_LireSaisieListe(1, t, sizeof t);
          liste = t;
          Dlg_LireSaisie(0, t, sizeof t);
          ps = t;
          Dlg_LireSaisie(1, t, sizeof t);
          orbile = t;
        });
    EXPECT_EQ(r, 0) << c.lecteurs;
    EXPECT_EQ(liste, c.liste);
    // The presets come from the profile, not from the list: neither name is among the readers
    // offered, and both still appear when no reader is listed.
    EXPECT_EQ(ps, "Lecteur Essai");
    EXPECT_EQ(orbile, "Ancien Orbile");
    EXPECT_EQ(profil("KORUM-Orbile", "NomRessourcePS"), "Lecteur Essai");
    EXPECT_EQ(profil("KORUM-Orbile", "NomRessourceLecteur"), "Ancien Orbile");
  }
  EXPECT_TRUE(coquille_.dialogues().empty());
}

}  // namespace
