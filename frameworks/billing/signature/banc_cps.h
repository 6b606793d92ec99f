#pragma once
// Test support of the CPS signatures: the simulated CPS card (tools/cardsim) in the reader
// terminal "LECT1" of the reader-access manager's stand-in, its PKCS#11 module stand-in
// (platform/p11proxy) over a copy of the token that tools/jeton_cps makes, and the installation
// naming the test authority's root as the CPS authority's (RacinesAutoriteCPS). The card carries
// a second situation beside its first; its situation 1 (billing identifier "2345    " as the card
// computes it) may sign invoices and batches.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "allocation_kob.h"
#include "banc_trelm.h"
#include "enregistrements_b2.h"
#include "essai_b2.h"
#include "essai_kob.h"
#include "gestion_cartes.h"
#include "p11proxy_commun_test.h"
#include "signature_cartes.h"

namespace kob::test {

inline std::string remplacer_texte(std::string t, const std::string& avant, const std::string& apres) {
  const auto p = t.find(avant);
  EXPECT_NE(p, std::string::npos) << avant;
  if (p != std::string::npos) t.replace(p, avant.size(), apres);
  return t;
}

// The rig's CPS card with the second type byte 00 that the card management accepts, and a second
// practice situation with its billing situation: two couples.
inline std::string carte_cps_deux_couples() {
  std::string t = thelvane::test::lire_fichier(std::string(CARTES_SIMULEES) + "/cps.modele");
  t = remplacer_texte(t, "E6 28 80 02 00 01", "E6 28 80 02 00 00");
  t = remplacer_texte(t, "FICHIER 4011 DONNEES E8 19 80 01 07", "FICHIER 4011 DONNEES E8 1C 84 01 02 80 01 07");
  t = remplacer_texte(t, "EA 24 A0 16", "EA 2C A0 16");
  return remplacer_texte(t, "A0 0A 81 00 82 03", "A0 12 80 01 02 81 05 22 B1 23 45 67 82 03");
}

// The HMAC that follows a batch's records in its group, as the billing services compute it.
inline Octets hmac(const Octets& enr) {
  Octets h(32);
  uint32_t lg = 0;
  EXPECT_EQ(usCalculerHMAC(enr.data(), enr.size(), h.data(), &lg), 0);
  return h;
}

// An invoice as the CPS signature leaves it: its records (a type-5 record with its
// certification zone drawn from the seed), its E run and the Z run of the certificate.
inline Octets facture_signee(const Octets& certificat, uint8_t graine) {
  Octets p = enregistrement("2A", {{1, "20023456"}, {36, "D"}});
  Octets e5 = enregistrement("5 ");
  for (int i = 96; i < 128; ++i) e5[i] = static_cast<uint8_t>(graine + i);
  p.insert(p.end(), e5.begin(), e5.end());
  const Octets cms(300, graine);
  uint8_t* avec = nullptr;
  uint64_t lg = 0;
  EXPECT_EQ(usCreationTypesEZ(cms.size(), cms.data(), certificat.size(), certificat.data(), p.size(), p.data(), &lg,
                              &avec),
            0);
  Octets f(avec, avec + lg);
  liberer(avec);
  return f;
}

// The closing type-6 record: identifier at 87-95 (its first 8 characters the card's billing
// identifier), flux type at 54, approval number at 60-71, unsigned.
inline Octets type6(char flux = 'D') {
  return enregistrement("6 ", {{1, "111111111"}, {10, "123"}, {54, std::string(1, flux)}, {60, "AGREMENT0001"},
                               {87, "2345     "}});
}

class BancCPS {
 public:
  // The terminal's name and alias are one, as the card management gives it back and as the
  // PKCS#11 module knows it.
  static constexpr const char* LECTEUR = "LECT1";
  static constexpr const char* NOM_LECTEUR = LECTEUR;
  static constexpr const char* CODE = "1234";

  // Everything but the card management's start; false (with the reason) when the token or a
  // piece of the rig is missing.
  ::testing::AssertionResult monter() {
    jeton_ = std::make_unique<thelvane::test::DossierTemporaire>();
    if (!p11proxy::essai::copier_jeton(jeton_->chemin()))
      return ::testing::AssertionFailure() << "no token in " << p11proxy::essai::jeton_de_la_construction();
    thelvane::test::ecrire_fichier(banc_.racine() / "Library/Preferences/trelm.ini",
                                   "[TRELM]\r\nVersion=0401\r\n[Ressource1]\r\nAlias=LECT1\r\nNom=LECT1\r\nLAD=1\r\n"
                                   "PAD=0\r\nCoupleur=1\r\nType=1\r\n");
    // The PC/SC service is there, without readers: the name is the manager's.
    const std::string frameworks = banc_.racine() / "System/Library/Frameworks";
    thelvane::test::creer_dossiers(frameworks);
    std::filesystem::create_directory_symlink(std::string(PCSC_SORTIES) + "/pcsc_factice/PCSC.framework",
                                              frameworks + "/PCSC.framework");
    double_ = ::dlopen((frameworks + "/PCSC.framework/PCSC").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (double_ == nullptr) return ::testing::AssertionFailure() << "no PC/SC stand-in";
    reinterpret_cast<void (*)()>(::dlsym(double_, "factice_raz"))();
    reinterpret_cast<void (*)(const char*, size_t)>(::dlsym(double_, "factice_lecteurs"))("", 0);
    const std::string dossier = banc_.racine() / "usr/local/lib";
    thelvane::test::creer_dossiers(dossier);
    std::filesystem::copy_file(P11PROXY_MODULE, dossier + "/libcps3_pkcs11_osx.dylib",
                               std::filesystem::copy_options::overwrite_existing);
    thelvane::test::ecrire_fichier(dossier + "/p11proxy.conf", "softhsm_conf = " + jeton_->chemin() +
                                                                   "/softhsm2.conf\nlecteur = " + NOM_LECTEUR + " | " +
                                                                   (banc_.racine() / "cps.present") + "\n");
    thelvane::test::ecrire_fichier(banc_.racine() / "cps.present", "");
    const std::string modele = maison_ / "cps.modele";
    thelvane::test::ecrire_fichier(modele, carte_cps_deux_couples());
    if (!banc_.inserer(modele)) return ::testing::AssertionFailure() << "no card simulator";
    autorite_ = p11proxy::essai::jeton_de_la_construction() + "/autorite";
    const std::string der = thelvane::test::lire_fichier(autorite_ + "/signature.der");
    certificat_.assign(der.begin(), der.end());
    const std::string korum = maison_ / "korum.ini";
    thelvane::test::ecrire_fichier(korum, "[kob]\r\nRacinesAutoriteCPS=" + autorite_ + "/ac.pem\r\n");
    if (KOB_LIE(MC_usSetFichierKorum)(korum.c_str()) != 0) return ::testing::AssertionFailure() << "korum.ini";
    return ::testing::AssertionSuccess();
  }
  void demonter() {
    MGC_Terminer();
    KOB_LIE(MC_usSetFichierKorum)(nullptr);
    if (double_ != nullptr) ::dlclose(double_);
    double_ = nullptr;
  }

  // openssl cms -verify over a DER CMS and its detached content, chained to the test authority's
  // root, the card's certificate given beside when the CMS carries none. 0 when it verifies.
  int verifier_openssl(const std::vector<uint8_t>& cms, const std::vector<uint8_t>& contenu, bool certificat_a_cote,
                       std::string* sortie) {
    const std::string fcms = maison_ / "cms.der", fcontenu = maison_ / "contenu.bin";
    thelvane::test::ecrire_fichier(fcms, std::string(cms.begin(), cms.end()));
    thelvane::test::ecrire_fichier(fcontenu, std::string(contenu.begin(), contenu.end()));
    std::string commande = "openssl cms -verify -binary -inform DER -in " + p11proxy::essai::entre_apostrophes(fcms) +
                           " -content " + p11proxy::essai::entre_apostrophes(fcontenu) + " -CAfile " +
                           p11proxy::essai::entre_apostrophes(autorite_ + "/ac.pem") + " -purpose any -out /dev/null";
    if (certificat_a_cote)
      commande += " -certfile " + p11proxy::essai::entre_apostrophes(autorite_ + "/signature.pem");
    return p11proxy::essai::executer(commande, sortie);
  }
  // The certificates a DER CMS carries, as openssl prints them (one "subject=" line each).
  std::string certificats_openssl(const std::vector<uint8_t>& cms) {
    const std::string fcms = maison_ / "cms_certs.der";
    thelvane::test::ecrire_fichier(fcms, std::string(cms.begin(), cms.end()));
    std::string sortie;
    p11proxy::essai::executer("openssl pkcs7 -print_certs -noout -inform DER -in " +
                                  p11proxy::essai::entre_apostrophes(fcms),
                              &sortie);
    return sortie;
  }

  const std::vector<uint8_t>& certificat() const { return certificat_; }
  carte::essai::BancTrelm& trelm() { return banc_; }

 private:
  std::unique_ptr<thelvane::test::DossierTemporaire> jeton_;
  carte::essai::BancTrelm banc_;
  thelvane::test::DossierTemporaire maison_;
  void* double_ = nullptr;
  std::string autorite_;
  std::vector<uint8_t> certificat_;
};

}  // namespace kob::test
