// The invoice cipher's cryptography over the test cipher authority (tools/autorite_chiffrement):
// the envelope deciphered back by the OpenSSL library with the recipient's key, the reading of
// certificates and lists, the path validation with its refusals, and the harness's readers over
// damaged inputs.
#include "chiffrement_cms.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>

#include <ctime>
#include <random>
#include <string>

#include "support_test.h"

#define FUZZ_EXERCER_SEUL
#include "chiffrement_cms_fuzz.cpp"

namespace thelvane::cryptographie {
namespace {

// The name may hold a subdirectory, as in variantes/sans_pays/acint.pem, since it is simply
// appended to the authority's folder.
std::string autorite(const std::string& nom) {
  return thelvane::test::lire_fichier(thelvane::test::dossier_fixtures() + "/autorite_chiffrement/" + nom);
}

// The content of a DER EnvelopedData deciphered with the recipient's PEM certificate and key.
std::vector<uint8_t> dechiffrer(const std::vector<uint8_t>& der, const std::string& cert, const std::string& cle) {
  // A memory BIO made this way reads the caller's bytes in place, so der, cert and cle must
  // outlive the BIOs built on them.
  BIO* b = BIO_new_mem_buf(der.data(), static_cast<int>(der.size()));
  CMS_ContentInfo* cms = d2i_CMS_bio(b, nullptr);
  BIO* bc = BIO_new_mem_buf(cert.data(), static_cast<int>(cert.size()));
  X509* x = PEM_read_bio_X509(bc, nullptr, nullptr, nullptr);
  BIO* bk = BIO_new_mem_buf(cle.data(), static_cast<int>(cle.size()));
  EVP_PKEY* k = PEM_read_bio_PrivateKey(bk, nullptr, nullptr, nullptr);
  BIO* sortie = BIO_new(BIO_s_mem());
  std::vector<uint8_t> r;
  // Given the certificate, the library looks for the recipient entry that matches it and fails
  // when there is none. A failure leaves r empty, which is how the tests recognise an envelope
  // that did not open.
  if (cms != nullptr && CMS_decrypt(cms, k, x, nullptr, sortie, CMS_BINARY) == 1) {
    char* p = nullptr;
    // The pointer lent here belongs to sortie, so the bytes are copied out before that BIO is
    // freed.
    const long n = BIO_get_mem_data(sortie, &p);
    r.assign(p, p + n);
  }
  // These release functions accept null, so one exit path also serves when an object could not be
  // decoded.
  BIO_free(sortie);
  EVP_PKEY_free(k);
  BIO_free(bk);
  X509_free(x);
  BIO_free(bc);
  CMS_ContentInfo_free(cms);
  BIO_free(b);
  return r;
}

TEST(ChiffrementCms, EnveloppeDechiffreeALIdentique) {
  // Line ends and zero bytes come back as they went: the content is enveloped as binary.
  const std::vector<uint8_t> donnees = {'A', '\n', 'B', '\r', '\n', 0, ' ', ' ', 0xE9};
  std::vector<uint8_t> der;
  ASSERT_TRUE(envelopper_cms(autorite("amo-essai.pem"), donnees, der));
  EXPECT_EQ(dechiffrer(der, autorite("amo-essai.pem"), autorite("amo-essai.key")), donnees);
  EXPECT_TRUE(dechiffrer(der, autorite("amc-essai.pem"), autorite("amc-essai.key")).empty())
      << "another recipient's key opens nothing";
  // der still holds the envelope made above, so finding it empty afterwards shows that a refusal
  // clears the output instead of leaving the previous envelope there.
  EXPECT_FALSE(envelopper_cms("pas un certificat", donnees, der));
  EXPECT_TRUE(der.empty());
}

TEST(ChiffrementCms, LectureDesCertificatsEtDeLaListe) {
  const std::time_t maintenant = std::time(nullptr);
  // One structure serves every certificate read in this test, so a field left over from the
  // previous certificate would show up as a wrong value in a later check.
  InfosCertificatChiffrement i;
  ASSERT_TRUE(lire_certificat_chiffrement(autorite("amo-essai.pem"), maintenant, i));
  EXPECT_TRUE(i.signature_sha1_rsa && i.cle_rsa && i.usage_present && i.usage_critique && i.usage_chiffrement_cle);
  EXPECT_FALSE(i.avant_debut || i.apres_fin);
  EXPECT_EQ(i.emetteur, "/C=FR/O=Norme Thelvane/OU=Chiffrement FSE/CN=AC intermediaire");
  EXPECT_FALSE(i.numero_serie.empty());
  // Reading and judging are separate: each of these certificates must be read successfully,
  // expire.pem included, and its defect appears only in the flags. Without a key usage extension,
  // as in sans_usage.pem, the critical and key encipherment flags are expected false too.
  const struct {
    const char* fichier;
    bool sha1, present, critique, chiffrement, expire;
  } cas[] = {
      {"sans_chiffrement.pem", true, true, true, false, false},
      {"usage_non_critique.pem", true, true, false, true, false},
      {"sans_usage.pem", true, false, false, false, false},
      {"expire.pem", true, true, true, true, true},
      {"sha256.pem", false, true, true, true, false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.fichier);
    ASSERT_TRUE(lire_certificat_chiffrement(autorite(c.fichier), maintenant, i));
    EXPECT_EQ(i.signature_sha1_rsa, c.sha1);
    EXPECT_EQ(i.usage_present, c.present);
    EXPECT_EQ(i.usage_critique, c.critique);
    EXPECT_EQ(i.usage_chiffrement_cle, c.chiffrement);
    EXPECT_EQ(i.apres_fin, c.expire);
  }
  // A missing country is told apart from an empty one by the optional, and must not stop the
  // organisation from being read.
  ASSERT_TRUE(lire_certificat_chiffrement(autorite("variantes/sans_pays/acint.pem"), maintenant, i));
  EXPECT_FALSE(i.pays.has_value());
  EXPECT_EQ(i.organisation, "Norme Thelvane");
  EXPECT_FALSE(lire_certificat_chiffrement("", maintenant, i));

  InfosListeRevocation l;
  ASSERT_TRUE(lire_liste_revocation(autorite("crl.pem"), autorite("emetteur_crl.pem"), maintenant, l));
  EXPECT_TRUE(l.signature_sha1_rsa && l.cle_emetteur_rsa && l.signature_valide && l.a_jour);
  // The answer says only that the list and issuer could be read. Signature and date are reported
  // independently: the expired list keeps a valid signature, and the foreign list is still read
  // although its signature does not verify.
  ASSERT_TRUE(lire_liste_revocation(autorite("variantes/crl_expiree/crl.pem"), autorite("emetteur_crl.pem"),
                                    maintenant, l));
  EXPECT_TRUE(l.signature_valide);
  EXPECT_FALSE(l.a_jour);
  ASSERT_TRUE(lire_liste_revocation(autorite("variantes/crl_etrangere/crl.pem"), autorite("emetteur_crl.pem"),
                                    maintenant, l));
  EXPECT_FALSE(l.signature_valide);
  EXPECT_FALSE(lire_liste_revocation(autorite("crl.pem"), "", maintenant, l));
}

TEST(ChiffrementCms, ValidationDuChemin) {
  const std::time_t maintenant = std::time(nullptr);
  const std::string racine = autorite("racine_chiffrement.pem"), intermediaire = autorite("acint.pem"),
                    liste = autorite("crl.pem");
  // The paired rows isolate the effect of the dates: expire.pem becomes valid once they are
  // ignored, whereas revoque.pem stays refused, because revocation does not depend on them.
  const struct {
    const char* fichier;
    bool avec_dates;
    Chemin attendu;
  } cas[] = {
      {"amo-essai.pem", true, Chemin::valide},
      {"revoque.pem", true, Chemin::refuse},
      {"revoque.pem", false, Chemin::refuse},
      {"expire.pem", true, Chemin::refuse},
      {"expire.pem", false, Chemin::valide},
      {"etranger.pem", true, Chemin::refuse},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.fichier);
    EXPECT_EQ(verifier_chemin(autorite(c.fichier), intermediaire, racine, liste, maintenant, c.avec_dates), c.attendu);
  }
  RaisonChemin raison;
  // Only the list differs from the accepted first row of the table, so the refusal comes from the
  // expired list.
  EXPECT_EQ(verifier_chemin(autorite("amo-essai.pem"), intermediaire, racine,
                            autorite("variantes/crl_expiree/crl.pem"), maintenant, true, &raison),
            Chemin::refuse);
  EXPECT_NE(raison.code, 0);
  EXPECT_EQ(verifier_chemin(autorite("amo-essai.pem"), "", racine, liste, maintenant, true), Chemin::refuse)
      << "without the intermediate no path";
  // An empty list means that none is supplied, and the path is still accepted. The unreadable "y"
  // below, in the same position, gives illisible instead.
  EXPECT_EQ(verifier_chemin(intermediaire, "", racine, "", maintenant, true), Chemin::valide);
  EXPECT_EQ(verifier_chemin(autorite("variantes/intermediaire_expire/acint.pem"), "", racine, "", maintenant, true),
            Chemin::refuse);
  EXPECT_EQ(verifier_chemin("x", "", racine, "", maintenant, true), Chemin::illisible);
  EXPECT_EQ(verifier_chemin(intermediaire, "", racine, "y", maintenant, true), Chemin::illisible);
}

// A path judged once gives at every time what a full validation at that time gives, reason
// included: the list running out, the certificates not yet valid, and back.
TEST(ChiffrementCms, CheminJugeUneFoisPuisDateAChaqueInstant) {
  const std::string racine = autorite("racine_chiffrement.pem"), intermediaire = autorite("acint.pem"),
                    liste = autorite("crl.pem");
  const std::time_t maintenant = std::time(nullptr);
  constexpr std::time_t JOUR = 24 * 3600;
  for (const char* fichier : {"amo-essai.pem", "revoque.pem", "expire.pem"}) {
    SCOPED_TRACE(fichier);
    const std::string certificat = autorite(fichier);
    const PemDecode c(certificat), i(intermediaire), r(racine), l(liste);
    // Built once per certificate, outside the loops: the same judgement then answers 12 questions,
    // six instants with and without dates.
    const JugementChemin jugement(c, i, r, l);
    // The instants go forwards and backwards and end on the first one again, so an answer that
    // altered the judgement's state would be caught by a later comparison.
    for (const std::time_t instant : {maintenant, maintenant + 31 * JOUR, maintenant - 2 * JOUR, maintenant + JOUR,
                                      maintenant + 4000 * JOUR, maintenant}) {
      for (const bool avec_dates : {true, false}) {
        RaisonChemin attendue, obtenue;
        const Chemin v = verifier_chemin(certificat, intermediaire, racine, liste, instant, avec_dates, &attendue);
        EXPECT_EQ(jugement.a_l_instant(instant, avec_dates, &obtenue), v) << instant << " " << avec_dates;
        EXPECT_EQ(obtenue.code, attendue.code);
      }
    }
  }
  const PemDecode c(autorite("amo-essai.pem")), i(intermediaire), r(racine), l(liste);
  // Fixed verdicts complement the comparison above, which would also pass if both ways of
  // validating were wrong alike.
  EXPECT_EQ(JugementChemin(c, i, r, l).a_l_instant(maintenant + 31 * JOUR, true), Chemin::refuse);
  // The temporary PemDecode objects live until the end of the full expression, hence through the
  // call to a_l_instant.
  EXPECT_EQ(JugementChemin(c, PemDecode(""), r, PemDecode("")).a_l_instant(maintenant, true), Chemin::refuse)
      << "without the intermediate no path";
  EXPECT_EQ(JugementChemin(c, PemDecode("x"), r, l).a_l_instant(maintenant, true), Chemin::illisible);
}

TEST(ChiffrementCmsGraines, LesGrainesPassentParLeHarnais) {
  const auto graines =
      thelvane::test::graines_du_dossier(std::string(GRAINES_CRYPTO) + "/chiffrement_cms_fuzz");
  // Without this minimum, a missing or empty seed folder would let the loop below pass without
  // running anything.
  ASSERT_GE(graines.size(), 4u);
  for (const std::string& g : graines)
    chiffrement_cms_fuzz::exercer(reinterpret_cast<const uint8_t*>(g.data()), g.size());
}

// The harness's readers over the authority's files damaged: cut, bytes changed, split anywhere.
TEST(ChiffrementCmsGraines, LecteursSurDonneesAbimees) {
  const std::string fichiers[] = {autorite("amo-essai.pem") + autorite("emetteur_crl.pem"),
                                  autorite("crl.pem") + autorite("emetteur_crl.pem"),
                                  autorite("revoque.pem") + autorite("acint.pem") + autorite("crl.pem")};
  // The fixed seed and the standard's exact definition of this generator give the same draws at
  // every run, so a failing trial can be replayed.
  std::mt19937 alea(35);
  for (int essai = 0; essai < 240; ++essai) {
    const std::string& f = fichiers[essai % 3];
    std::vector<uint8_t> entree(f.begin(), f.end());
    // The added one allows any length from zero to the whole file. Every fourth trial is cut,
    // which makes 20 of the 80 trials of each file.
    if (essai % 4 == 0) entree.resize(alea() % (entree.size() + 1));
    // Zero to two bytes are overwritten; the emptiness test avoids a modulo by zero after a cut to
    // nothing.
    for (int n = static_cast<int>(alea() % 3); n > 0 && !entree.empty(); --n)
      entree[alea() % entree.size()] = static_cast<uint8_t>(alea());
    // The harness's choice byte goes in after the damage. For example, 129 selects reader 1 (129 &
    // 7) and, with 3100 bytes following, splits them at 16 * 3100 / 31 = 1600.
    entree.insert(entree.begin(), static_cast<uint8_t>(alea()));
    chiffrement_cms_fuzz::exercer(entree.data(), entree.size());
  }
}

}  // namespace
}  // namespace thelvane::cryptographie
