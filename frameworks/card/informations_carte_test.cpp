// Card information requests on a simulated patient card and configuration requests: the answer
// tables, their tags and statuses, the single-request rule for a name not handled, and the PC/SC
// service's version asked to a program run without a shell.
#include "informations_carte.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "banc_orbile.h"
#include "codes_mgc.h"
#include "gestion_cartes.h"
#include "poignees_mgc.h"

namespace carte {
namespace {

struct Reponses {
  Statut statut = 0xFFFF;
  ReponseMGC* r = nullptr;
  uint64_t handle = 0;
  std::string valeur(std::size_t i) const {
    return r[i].pcValeur == nullptr ? "" : std::string(r[i].pcValeur, r[i].ulTaille);
  }
};

Reponses config(std::initializer_list<const char*> noms) {
  std::vector<const char*> t(noms);
  t.push_back(nullptr);
  Reponses x;
  x.statut = LireConfigMGC(t.data(), &x.r, &x.handle);
  return x;
}

class InfosCarte : public essai::BancMGC {
 protected:
  Reponses infos(std::vector<DemandeInfoCarte> d, uint16_t genre = 1) {
    d.push_back({nullptr, nullptr});
    Reponses x;
    x.statut = InfosCarteMGC("SESAM1", genre, d.data(), &x.r, &x.handle);
    return x;
  }
};

TEST_F(InfosCarte, LesReponsesDUneCarteOrbile) {
  inserer_texte(avec_repertoire(std::string(CARTES_SIMULEES) + "/orbile2_orbile1.modele"));
  Reponses x = infos({{"TYPE_CARTE", nullptr},
                      {"ATR", nullptr},
                      {"NUM_SERIE", nullptr},
                      {"NATURE_CARTE", nullptr},
                      {"NUM_APPLI", nullptr},
                      {"NOM_CLE_MERE", "INCONNU"},
                      {"NUM_ENCAR", nullptr}});
  ASSERT_EQ(x.statut, 0);
  ASSERT_NE(x.handle, 0u);
  for (uint16_t i = 0; i < 7; ++i) EXPECT_EQ(x.r[i].usCompteur, 7 - i);
  EXPECT_EQ(x.r[0].usStatut, 0);
  uint16_t genre = 0;
  ASSERT_EQ(x.r[0].ulTaille, 2u);
  std::memcpy(&genre, x.r[0].pcValeur, 2);
  EXPECT_EQ(genre, 3);  // "ORBILE 2"
  EXPECT_EQ(x.r[1].usStatut, 0);
  EXPECT_GE(x.r[1].ulTaille, 10u);
  EXPECT_EQ(static_cast<uint8_t>(x.r[1].pcValeur[0]), 0x3B);
  EXPECT_EQ(x.r[2].ulTaille, 21u);
  EXPECT_EQ(x.r[3].ulTaille, 1u);
  EXPECT_NE(std::string("RDT").find(x.r[3].pcValeur[0]), std::string::npos);
  EXPECT_EQ(x.r[4].usStatut, 0);
  EXPECT_EQ(x.r[4].ulTaille, 8u);
  EXPECT_EQ(x.r[5].usStatut, MGC_ERR_NOM_OBJET_SECURITE);  // a key name the card refuses
  EXPECT_EQ(x.r[5].pcValeur, nullptr);
  EXPECT_EQ(LibererRessourceMGC(x.handle), 0);

  // A name not handled: alone, the call answers 0xA131; followed by "ATR", 0 with the first answer
  // carrying 0xA131.
  x = infos({{"TAILLE", nullptr}});
  EXPECT_EQ(x.statut, MGC_ERR_NOM_INFORMATION);
  EXPECT_EQ(x.handle, 0u);
  EXPECT_EQ(x.r, nullptr);
  x = infos({{"TAILLE", nullptr}, {"ATR", nullptr}});
  ASSERT_EQ(x.statut, 0);
  EXPECT_EQ(x.r[0].usStatut, MGC_ERR_NOM_INFORMATION);
  EXPECT_EQ(x.r[0].usCompteur, 2);
  EXPECT_EQ(x.r[1].usStatut, 0);
  LibererRessourceMGC(x.handle);
  // No request.
  x = infos({});
  EXPECT_EQ(x.statut, MGC_ERR_NOMBRE_CONFIG);
}

TEST_F(InfosCarte, UneCarteDePremiereGeneration) {
  inserer(std::string(CARTES_SIMULEES) + "/scot300.modele");
  Reponses x = infos({{"TYPE_CARTE", nullptr}, {"NUM_APPLI", nullptr}, {"NOM_CLE_MERE", "CLE"}});
  ASSERT_EQ(x.statut, 0);
  // Its chip's mask version (0A) is neither IGEA (13) nor SCOT (14): the kind is unknown.
  ASSERT_EQ(x.r[0].usStatut, 0);
  uint16_t genre = 0;
  std::memcpy(&genre, x.r[0].pcValeur, 2);
  EXPECT_EQ(genre, 255);
  EXPECT_EQ(lignes("Detection ORBILE1"), 1u);
  EXPECT_EQ(lignes("detection Inconnue"), 1u);
  // Its application number from the fabrication zone, the second-generation file being absent.
  ASSERT_EQ(x.r[1].usStatut, 0);
  uint64_t appli = 0;
  std::memcpy(&appli, x.r[1].pcValeur, 8);
  EXPECT_EQ(appli, 0x3F85u);
  EXPECT_NE(x.r[2].usStatut, 0);
  LibererRessourceMGC(x.handle);
}

TEST_F(InfosCarte, UneCarteAbsenteOuDUnAutreGenre) {
  inserer(std::string(CARTES_SIMULEES) + "/cps.modele");
  // A CPS card sought as a patient card: the connection fails, each answer carries its status.
  Reponses x = infos({{"TYPE_CARTE", nullptr}, {"NOM_CLE_MERE", "CLE"}});
  ASSERT_EQ(x.statut, 0);
  EXPECT_EQ(x.r[0].usStatut, MGC_ERR_CARTE_INUTILISABLE);
  EXPECT_EQ(x.r[1].usStatut, MGC_ERR_CARTE_INUTILISABLE);
  EXPECT_EQ(x.r[0].pcValeur, nullptr);
  LibererRessourceMGC(x.handle);
  banc_.signaler(SIGUSR1);
  x = infos({{"ATR", nullptr}});
  ASSERT_EQ(x.statut, 0);
  EXPECT_EQ(x.r[0].usStatut, MGC_ERR_CARTE_ABSENTE);
  LibererRessourceMGC(x.handle);
}

TEST_F(InfosCarte, LesDemandesCoteCPSDansUnTerminal) {
  // The reader terminal's CPS coupler.
  coupleur_cps();
  inserer(std::string(CARTES_SIMULEES) + "/cps.modele");
  // A CPS card sought and found: its kind; the master key is a patient card's only.
  Reponses x = infos({{"TYPE_CARTE", nullptr}, {"NOM_CLE_MERE", "CLE"}, {"ATR", nullptr}}, 2);
  ASSERT_EQ(x.statut, 0) << traces_mgc();
  ASSERT_EQ(x.r[0].usStatut, 0) << traces_mgc();
  ASSERT_EQ(x.r[0].ulTaille, 2u);
  uint16_t genre = 0;
  std::memcpy(&genre, x.r[0].pcValeur, 2);
  EXPECT_EQ(genre, 4);  // "CPS"
  EXPECT_EQ(lignes("detection CPS"), 1u);
  EXPECT_EQ(x.r[1].usStatut, MGC_ERR_TYPE_CARTE);
  EXPECT_EQ(x.r[1].pcValeur, nullptr);
  EXPECT_EQ(x.r[1].ulTaille, 0u);
  EXPECT_EQ(x.r[2].usStatut, 0);
  ASSERT_GE(x.r[2].ulTaille, 1u);
  EXPECT_EQ(static_cast<uint8_t>(x.r[2].pcValeur[0]), 0x3B);
  EXPECT_EQ(LibererRessourceMGC(x.handle), 0);

  // A patient card where a CPS card is sought: its kind is given no data and the CPS status.
  inserer_texte(avec_repertoire(std::string(CARTES_SIMULEES) + "/orbile2_orbile1.modele"));
  x = infos({{"TYPE_CARTE", nullptr}}, 2);
  ASSERT_EQ(x.statut, 0) << traces_mgc();
  ASSERT_NE(x.handle, 0u);
  EXPECT_EQ(x.r[0].usCompteur, 1);
  EXPECT_EQ(x.r[0].usStatut, MGC_ERR_CPS_ABSENTE) << std::hex << x.r[0].usStatut << "\n" << traces_mgc();
  EXPECT_EQ(x.r[0].pcValeur, nullptr);
  EXPECT_EQ(x.r[0].ulTaille, 0u);
  EXPECT_EQ(lignes("detection ORBILE 2"), 1u);
  EXPECT_EQ(LibererRessourceMGC(x.handle), 0);
}

TEST(LireConfig, LesReponsesDeLaConfiguration) {
  essai::TracesCapturees traces;
  // Before the start: the version, and what needs no module.
  Reponses x = config({"VERSION", "VER_SMCLIB", "ACT_VIRT", "CONF_TRACE", "VER_PCSC"});
  ASSERT_EQ(x.statut, 0);
  EXPECT_EQ(x.r[0].usCompteur, 5);
  EXPECT_EQ(x.valeur(0), std::string("5.03.05", 8));
  EXPECT_EQ(x.r[1].pcValeur, nullptr);
  EXPECT_EQ(x.r[1].usStatut, 0);
  EXPECT_EQ(x.valeur(2), std::string("Desactive", 10));
  EXPECT_EQ(x.r[3].pcValeur, nullptr);
  EXPECT_EQ(x.r[4].usStatut, MGC_ERR_NON_INITIALISE);  // the version query needs the module started
  LibererRessourceMGC(x.handle);
  x = config({"PERSONNE"});
  EXPECT_EQ(x.statut, MGC_ERR_NOM_INFORMATION);
  EXPECT_EQ(x.handle, 0u);
  x = config({"PERSONNE", "VERSION"});
  EXPECT_EQ(x.statut, 0);
  EXPECT_EQ(x.r[0].usStatut, MGC_ERR_NOM_INFORMATION);
  LibererRessourceMGC(x.handle);
  EXPECT_EQ(config({}).statut, MGC_ERR_NOMBRE_CONFIG);
  // Through the entry point too.
  const char* noms[] = {"VERSION", nullptr};
  ReponseMGC* r = nullptr;
  uint64_t h = 0;
  ASSERT_EQ(MGC_LireConfig(noms, &r, &h), 0);
  EXPECT_STREQ(r[0].pcValeur, "5.03.05");
  LibererRessourceMGC(h);
}

TEST(LireConfig, LaVersionDuServicePCSCSansInterpreteur) {
  essai::TracesCapturees traces;
  thelvane::test::RacineTemporaire racine;
  ASSERT_EQ(MGC_Init(nullptr) & 0xFF00, 0xA200);
  thelvane::test::DossierTemporaire d;
  // A stand-in of the service's program: what it prints is read in memory. A name with shell
  // characters is a file name like any other.
  const std::string programme = d / "pcscd;echo X";
  thelvane::test::ecrire_fichier(programme,
                                 "#!/bin/sh\n[ \"$1\" = -v ] || exit 3\n"
                                 "echo 'pcscd: options'\necho 'pcsc-lite version 1.9.9.'\necho 'Copyright'\n");
  ::chmod(programme.c_str(), 0700);
  essai::remplacer_programme_pcscd(programme.c_str());
  Reponses x = config({"VER_PCSC", "ACT_TRACE"});
  ASSERT_EQ(x.statut, 0);
  EXPECT_EQ(x.r[0].usStatut, 0);
  EXPECT_EQ(x.valeur(0), std::string("1.9.9", 6));
  EXPECT_EQ(x.valeur(1), std::string("Desactive", 10));
  LibererRessourceMGC(x.handle);
  // A program that cannot be run, or prints no version: "ERREUR".
  essai::remplacer_programme_pcscd((d / "absent").c_str());
  x = config({"VER_PCSC"});
  EXPECT_EQ(x.valeur(0), std::string("ERREUR", 7));
  LibererRessourceMGC(x.handle);
  essai::remplacer_programme_pcscd(nullptr);
  MGC_Terminer();
}

TEST(LireConfig, LeTexteDeLaVersion) {
  struct Cas {
    const char* sortie;
    const char* attendu;  // null: none
  };
  for (const Cas& c : {Cas{"pcsc-lite version 1.9.9.\n", "1.9.9"},
                       Cas{"    \"CFBundleShortVersionString\" => \"8.0\"\n", "8.0"},
                       Cas{"rien\nencore rien\n", nullptr},
                       Cas{"version\n", "versio"},
                       Cas{"version x", ""}}) {
    std::string v;
    const bool trouve = version_depuis_sortie(c.sortie, v);
    EXPECT_EQ(trouve, c.attendu != nullptr) << c.sortie;
    if (c.attendu != nullptr) {
      EXPECT_EQ(v, c.attendu) << c.sortie;
    }
  }
}

}  // namespace
}  // namespace carte
