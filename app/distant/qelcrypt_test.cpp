/*
 * Checks the encryption and certificate functions against fixture certificates, revocation lists
 * and signed mails, with the openssl command as an independent reader of the encrypted file.
 * Output goes into a temporary folder made by each test that writes files. The last error and the
 * root list are process-wide: the table test reads the error right after each check, and the mail
 * test sets the roots before extracting and empties them for its last case.
 */
#include "qelcrypt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kobosx_essai_test.h"
#include "support_test.h"

namespace {

using thelvane::test::DossierTemporaire;
using thelvane::test::existe;
using thelvane::test::lire_fichier;

std::string autorite(const char* nom) {
  return thelvane::test::dossier_fixtures() + "/autorite_tls/" + nom;
}

// The output is discarded, so only the status of std::system remains: 0 for success, -1 when no
// shell could be started.
int executer(const std::string& commande) { return std::system((commande + " >/dev/null 2>&1").c_str()); }

TEST(QelCrypt, LeFichierChiffreSeDechiffreAvecOpenssl) {
  DossierTemporaire d;
  std::string contenu(5000, 'x');
  // The explicit length of 11 keeps the NUL, at which the string would otherwise stop. CRLF, NUL
  // and a lone LF would reveal any text conversion, and the 5011 bytes in all are not a multiple
  // of the 16-byte AES block, so the padding is exercised too.
  contenu += std::string("\r\n\0binaire\n", 11);
  thelvane::test::ecrire_fichier(d / "clair.b2", contenu);
  ASSERT_EQ(ChiffrerPKCS7((d / "clair.b2").c_str(), (d / "chiffre.p7").c_str(),
                          autorite("destinataire.der").c_str()),
            0);
  ASSERT_EQ(executer("openssl cms -decrypt -inform DER -in '" + (d / "chiffre.p7") + "' -recip '" +
                     autorite("destinataire.pem") + "' -inkey '" + autorite("destinataire.key") +
                     "' -binary -out '" + (d / "dechiffre") + "'"),
            0);
  EXPECT_EQ(lire_fichier(d / "dechiffre"), contenu);
  EXPECT_NE(executer("openssl cms -cmsout -print -inform DER -in '" + (d / "chiffre.p7") +
                     "' | grep -q aes-128-cbc"),
            -1);
}

TEST(QelCrypt, UnDestinataireExpireNeRecoitRien) {
  DossierTemporaire d;
  thelvane::test::ecrire_fichier(d / "clair", "abc");
  EXPECT_EQ(ChiffrerPKCS7((d / "clair").c_str(), (d / "sortie").c_str(), autorite("expire.der").c_str()), -10);
  // The dates are checked before the output is opened, so the file does not even exist.
  EXPECT_FALSE(existe(d / "sortie"));
  EXPECT_EQ(ChiffrerPKCS7((d / "clair").c_str(), (d / "sortie").c_str(), (d / "absent").c_str()), -1);
}

// Certificate checks against the authority and its revocation lists.
TEST(QelCrypt, VerificationsDeCertificats) {
  struct Cas {
    const char* nom;
    const char* certificat;
    const char* ac;
    const char* crl;
    int32_t resultat;
    long erreur;
  };
  // The last column is the expected DerniereErreurCertificat, 0 on success because each check
  // resets it. Codes 23, 12 and 8 come from the CRL stage, 20 and 10 from the chain verification
  // through the callback. Both CA formats appear, DER and PEM.
  const Cas cas[] = {
      {"verifie", "destinataire.der", "ac.der", "", 0, 0},
      {"verifie et non revoque", "destinataire.der", "ac.der", "crl.der", 0, 0},
      {"revoque", "revoque.der", "ac.der", "crl.der", -1, 23},
      {"liste expiree", "destinataire.der", "ac.der", "crl_expiree.der", -1, 12},
      {"liste d'une autre cle", "destinataire.der", "ac.der", "crl_etrangere.der", -1, 8},
      {"autorite inconnue", "destinataire.der", "inconnue.pem", "", -1, 20},
      {"expire", "expire.der", "ac.pem", "", -1, 10},
  };
  for (const Cas& c : cas) {
    // The empty name must stay empty: autorite("") would give the folder's path, which would then
    // be read as a CRL.
    const std::string crl = c.crl[0] != '\0' ? autorite(c.crl) : std::string();
    // The program's standard output carries its own answers: the verdict never goes there.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ChargerMagasinCertificats(autorite(c.certificat).c_str(), autorite(c.ac).c_str(), "",
                                        crl.c_str()),
              c.resultat)
        << c.nom;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.nom;
    EXPECT_EQ(DerniereErreurCertificat(), c.erreur) << c.nom;
  }
  // The extra CA list, separated by "+" and ";", is read with a DER CA file only.
  const std::string liste = autorite("inconnue.pem") + "+" + autorite("ac.pem") + ";" + autorite("ac.der");
  EXPECT_EQ(ChargerMagasinCertificats(autorite("destinataire.der").c_str(), autorite("inconnue.der").c_str(),
                                      liste.c_str(), ""),
            -1);  // the CA file itself is missing
  // The CA file given is only another certificate, so success can come only from an authority in
  // the list: this proves that the list was read and split at both separators.
  EXPECT_EQ(ChargerMagasinCertificats(autorite("destinataire.der").c_str(), autorite("revoque.der").c_str(),
                                      liste.c_str(), ""),
            0);
  // The ".pem" ending makes the check skip the list, so the authority it contains does not help.
  EXPECT_EQ(ChargerMagasinCertificats(autorite("destinataire.der").c_str(), autorite("inconnue.pem").c_str(),
                                      liste.c_str(), ""),
            -1);
}

TEST(QelCrypt, CourriersSignes) {
  thelvane::test::KobosxEssai essai;  // application folder and profile
  DossierTemporaire d;
  QelCrypt_DefinirRacines({autorite("ac.pem")});
  ASSERT_EQ(ExtrairePKCS7(autorite("courrier.p7m").c_str(), (d / "contenu").c_str(), (d / "c_").c_str()), 0);
  EXPECT_EQ(lire_fichier(d / "contenu"), lire_fichier(autorite("contenu.txt")));
  // The signer's name held a "/": the file stays in the folder.
  EXPECT_TRUE(existe(d / "c_Signataire .._de test.cer"));
  EXPECT_TRUE(existe(d / "c_Autorite de test TLS.cer"));

  // A mail signed under an authority nobody trusts: refused, nothing written.
  EXPECT_EQ(ExtrairePKCS7(autorite("courrier_inconnu.p7m").c_str(), (d / "contenu2").c_str(),
                          (d / "i_").c_str()),
            1);
  // The content file is opened before the verification, so a refusal leaves it empty.
  EXPECT_EQ(lire_fichier(d / "contenu2"), "");
  // Carried certificates are saved only after the verification succeeded.
  EXPECT_FALSE(existe(d / "i_Signataire inconnu.cer"));
  // A tampered mail: refused.
  std::string altere = lire_fichier(autorite("courrier.p7m"));
  // The first blank line ends the headers, so p + 2 is the start of the body and p + 10 its ninth
  // byte. Writing "A", or "B" where an "A" already stands, makes sure that the byte really
  // changes.
  const std::size_t p = altere.find("\n\n");
  if (p != std::string::npos && p + 10 < altere.size()) altere[p + 10] = altere[p + 10] == 'A' ? 'B' : 'A';
  thelvane::test::ecrire_fichier(d / "altere.p7m", altere);
  EXPECT_EQ(ExtrairePKCS7((d / "altere.p7m").c_str(), (d / "contenu3").c_str(), (d / "a_").c_str()), 1);
  // Without the roots configured (default pair missing): refused.
  QelCrypt_DefinirRacines({});
  EXPECT_EQ(ExtrairePKCS7(autorite("courrier.p7m").c_str(), (d / "contenu4").c_str(), (d / "b_").c_str()), 1);
}

TEST(QelCrypt, LecteursDeCertificatsDer) {
  const std::string destinataire = lire_fichier(autorite("destinataire.der"));
  const std::string ac = lire_fichier(autorite("ac.der"));
  const auto u = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
  EXPECT_EQ(Certificat_PermetSignature(u(destinataire), static_cast<int64_t>(destinataire.size())), 1);
  EXPECT_EQ(Certificat_PermetSignature(u(ac), static_cast<int64_t>(ac.size())), 0);  // keyCertSign only
  // Ten bytes cut the certificate short: it does not parse, and the answer is the same 0 as for a
  // certificate that may not sign.
  EXPECT_EQ(Certificat_PermetSignature(u(ac), 10), 0);
  char url[128] = "";
  EXPECT_EQ(Certificat_LireUrlCRL(u(destinataire), static_cast<int64_t>(destinataire.size()), url, sizeof url), 0);
  // The certificate was parsed but offers no matching URI, so the buffer keeps its preset empty
  // string.
  EXPECT_STREQ(url, "");
  EXPECT_EQ(Certificat_LireUrlCRL(u(ac), 10, url, sizeof url), 1);
  // The first text comes from OpenSSL, the second from the numbered fallback for codes outside the
  // known set.
  EXPECT_STREQ(Certificat_TexteErreur(10), "certificate has expired");
  EXPECT_STREQ(Certificat_TexteErreur(99), "error number 99");
  EXPECT_EQ(QelCrypt_NomFichier("../../etc/passwd"), "_._.._etc_passwd");
  EXPECT_EQ(QelCrypt_NomFichier("///"), "");
}

}  // namespace
