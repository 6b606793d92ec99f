// The patient-card assertions read back by lxml, a reader nobody here wrote: the values as given
// (escaped when written, Windows-1252 text in UTF-8), the document already in its exclusive
// canonical form, the card identifier on twelve characters, and the presence check's failure.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "assertions_saml.h"
#include "heure_fixe_test.h"
#include "support_test.h"

namespace {

// 2024-01-15 10:30:00 UTC.
constexpr int64_t kInstant = 1705314600;

std::string hexa(const std::string& octets) {
  std::string h;
  char d[3];
  for (unsigned char c : octets) {
    std::snprintf(d, sizeof d, "%02x", c);
    h += d;
  }
  return h;
}

// lxml's reading of the assertion: "c14n <hex>" (its exclusive canonical form), then one line
// "<what> <hex of the UTF-8 value>" per item.
constexpr const char* kLecteur = R"(
import sys
from lxml import etree
ns = {'s': 'urn:oasis:names:tc:SAML:2.0:assertion'}
d = etree.parse(sys.argv[1])
r = d.getroot()
def ligne(quoi, v): print(quoi, (v or '').encode('utf-8').hex())
ligne('racine', r.tag)
print('c14n', etree.tostring(r, method='c14n', exclusive=True).hex())
for a in ('ID', 'IssueInstant', 'Version'): ligne(a, r.get(a))
ligne('Issuer', r.findtext('s:Issuer', namespaces=ns))
n = r.find('s:Subject/s:NameID', namespaces=ns)
ligne('NameID', n.text)
for a in sorted(n.keys()): ligne('NameID@' + a, n.get(a))
for a in r.findall('s:AttributeStatement/s:Attribute', namespaces=ns):
    ligne('Attribute', a.get('Name'))
    ligne('AttributeValue', a.findtext('s:AttributeValue', namespaces=ns))
)";

class AssertionCartePatient : public ::testing::Test {
 protected:
  // lxml's lines about the document.
  std::vector<std::string> lire(const std::string& document) {
    thelvane::test::ecrire_fichier(dossier_ / "lecteur.py", kLecteur);
    thelvane::test::ecrire_fichier(dossier_ / "assertion.xml", document);
    std::string sortie;
    const int r = thelvane::test::executer_commande(
        "/usr/bin/python3 " + thelvane::test::entre_apostrophes(dossier_ / "lecteur.py") + " " +
            thelvane::test::entre_apostrophes(dossier_ / "assertion.xml"),
        &sortie);
    EXPECT_EQ(r, 0) << sortie;
    std::vector<std::string> lignes;
    std::size_t debut = 0;
    for (std::size_t fin; (fin = sortie.find('\n', debut)) != std::string::npos; debut = fin + 1)
      lignes.push_back(sortie.substr(debut, fin - debut));
    return lignes;
  }
  std::string ligne(const std::string& quoi, const std::string& utf8) { return quoi + " " + hexa(utf8); }

  thelvane::test::HeureFixeUtc heure_{kInstant};
  thelvane::test::DossierTemporaire dossier_;
};

TEST_F(AssertionCartePatient, LesValeursSeRelisentTellesQuellesEtLeTexteEstSaFormeCanonique) {
  // Windows-1252 text: 0xE9 'é', 0x80 '€', 0x81 holds no character; a control character cannot
  // be written in XML and becomes a blank.
  const AttributAssertion attributs[] = {
      {"nom & \"guillemets\" <balise>\t\n\r", "a&b<c>d\"e'f\tg\nh\ri\x01j \xe9\x80\x81."},
      {"vide", ""}};
  ASSERT_EQ(AssertionOrbile_Construire("75 & <1234>", "_id", "2024-01-15T10:30:00.000Z", true, 2,
                                       attributs, "12345678901234"),
            0);
  const char* texte = nullptr;
  // The appli-card builder shares the buffer: read what Construire left through a presence
  // failure, which hands back the buffer untouched.
  char serie[32] = {};
  AssertionOrbile_Generer("Lecteur absent", "", &texte, serie);
  ASSERT_NE(texte, nullptr);
  const std::string document = texte;
  const std::vector<std::string> l = lire(document);
  ASSERT_GE(l.size(), 2u) << document;
  EXPECT_EQ(l[0], ligne("racine", "{urn:oasis:names:tc:SAML:2.0:assertion}Assertion"));
  // Already canonical: the digest of the text as written is the one a verifier computes.
  EXPECT_EQ(l[1], "c14n " + hexa(document));
  const std::vector<std::string> attendu = {
      ligne("ID", "_id"),
      ligne("IssueInstant", "2024-01-15T10:30:00.000Z"),
      ligne("Version", "2.0"),
      ligne("Issuer", "75 & <1234>"),
      ligne("NameID", "345678901234"),
      ligne("NameID@NameQualifier", "ORBILE"),
      ligne("NameID@SPNameQualifier", "ApOB"),
      ligne("Attribute", "nom & \"guillemets\" <balise>\t\n\r"),
      ligne("AttributeValue", "a&b<c>d\"e'f\tg\nh\ri j \xc3\xa9\xe2\x82\xac ."),
      ligne("Attribute", "vide"),
      ligne("AttributeValue", "")};
  EXPECT_EQ(std::vector<std::string>(l.begin() + 2, l.end()), attendu);
}

TEST_F(AssertionCartePatient, LeJetonDeLApplicationCarteEtLIdentifiantSurDouzeCaracteres) {
  struct Cas {
    const char* carte;
    const char* ecrit;
  };
  for (const Cas& c : {Cas{"123", "000000000123"}, Cas{"12345678901234", "345678901234"},
                       Cas{"123456789012", "123456789012"}, Cas{"", "000000000000"}}) {
    const char* texte = nullptr;
    ASSERT_EQ(AssertionAppliCarte_Construire("751234567", &texte, c.carte, "eyJhbGciOi.jeton+/="), 0);
    const std::vector<std::string> l = lire(texte);
    ASSERT_EQ(l.size(), 11u) << texte;
    EXPECT_TRUE(std::regex_match(l[2], std::regex("^ID 5f[0-9a-f]{72}$"))) << l[2];
    EXPECT_EQ(l[3], ligne("IssueInstant", "2024-01-15T10:30:00.000Z"));
    EXPECT_EQ(l[5], ligne("Issuer", "751234567"));
    EXPECT_EQ(l[6], ligne("NameID", c.ecrit)) << c.carte;
    EXPECT_EQ(l[8], ligne("NameID@SPNameQualifier", "ApOB"));
    EXPECT_EQ(l[9], ligne("Attribute", "ApOBToken"));
    EXPECT_EQ(l[10], ligne("AttributeValue", "eyJhbGciOi.jeton+/="));
  }
}

TEST_F(AssertionCartePatient, SansAttributNiQualifiantDuFournisseur) {
  ASSERT_EQ(AssertionOrbile_Construire("", "_id", "t", false, 0, nullptr, "1"), 0);
  const char* texte = nullptr;
  char serie[32] = {};
  AssertionOrbile_Generer("Lecteur absent", "", &texte, serie);
  EXPECT_STREQ(texte,
               "<Assertion xmlns=\"urn:oasis:names:tc:SAML:2.0:assertion\" ID=\"_id\" IssueInstant=\"t\" "
               "Version=\"2.0\"><Issuer></Issuer><Subject><NameID NameQualifier=\"ORBILE\">"
               "000000000001</NameID></Subject></Assertion>");
}

TEST_F(AssertionCartePatient, UneCarteAbsenteRendLeStatutEtLaisseLAssertionPrecedente) {
  const char* texte = nullptr;
  ASSERT_EQ(AssertionAppliCarte_Construire("751234567", &texte, "123", "jeton"), 0);
  const std::string avant = texte;
  char serie[32] = {};
  const char* apres = nullptr;
  EXPECT_NE(AssertionOrbile_Generer("Lecteur absent", "751234567", &apres, serie), 0);
  EXPECT_EQ(apres, texte);
  EXPECT_EQ(std::string(apres), avant);
}

}  // namespace
