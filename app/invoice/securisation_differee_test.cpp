/*
 * Checks how a stored invoice becomes a securing input again and how the securing result then
 * replaces its files. The fixture sets up a temporary workstation with a practitioner card. Inside
 * it, former stores an invoice and leaves it current, preparer builds the input for the current
 * invoice, and Facture_RemplacerFichiers puts the secured parts in place. These calls share the
 * current invoice number, the profile and ZonePS, so their order matters: a test acts on the
 * invoice stored last unless it sets another number or lets Facture_ChercherDesynchro choose. The
 * last test takes the hexadecimal decoder alone.
 */
#include "securisation_differee.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chargement_frameworks.h"
#include "commande.h"
#include "facture_courante.h"
#include "fichiers_facture.h"
#include "fichiers_memoire.h"
#include "praticiens_essai_test.h"

namespace {

using thelvane::cp1252::operator""_w1252;
using thelvane::test::Octets;

constexpr const char* kPS = "75112345";
// Profile key holding the number of an invoice whose replacement did not finish; a whole
// replacement removes it.
const std::string kMarque = "Numéro_FSE_encours"_w1252.c_str();

// Builds n records of 128 bytes: a head of 1 + 127, then n - 1 lines of 1 + 8 + 119. So n = 3
// gives 384 bytes, and the filler letter tells an FSE, a DRE and a secured part apart.
std::string enregistrements(int n, char remplissage) {
  std::string r = std::string("A") + std::string(127, 'h');
  for (int i = 1; i < n; ++i) r += std::string("1") + kPS + std::string(119, remplissage);
  return r;
}

// Reads a whole part as raw bytes. A file that cannot be loaded gives "(none)", which keeps it
// distinct from an empty one.
std::string partie(const std::string& chemin) {
  const int32_t slot = MemFichier_ChargerSansConvertir(chemin.c_str());
  if (slot < 0) return "(none)";
  std::string o(static_cast<std::size_t>(MemFichier_Taille(slot)), '\0');
  MemFichier_Lire(slot, o.data(), static_cast<int64_t>(o.size()));
  MemFichier_Fermer(slot);
  return o;
}

// Copies field n of the first group g out of the zone. An absent field gives "(none)", so a
// comparison with "" proves that the field is there and empty.
std::string champ(const uint8_t* z, uint64_t l, int32_t g, int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t t = 0;
  if (KOB_Find_field(g, 1, n, z, l, &d, &t) == 0) return "(none)";
  return std::string(reinterpret_cast<const char*>(d), t);
}

// ZonePS is a global that points into carte_, so the card bytes must stay unchanged for as long as
// a test runs.
class SecurisationDifferee : public essai_praticiens::PosteEssai {
 protected:
  void SetUp() override {
    PosteEssai::SetUp();
    fse_ = dossier_.chemin() + "/FSE";
    thelvane::test::creer_dossiers(fse_);
    ecrire(Ini_SectionRepertoires(), "FSE", fse_.c_str());
    ecrire("PS", "Numero", kPS);
    ecrire(Ini_SectionParametres(), "Verif_FSE", "N");
    carte_ = essai_praticiens::carte_ps({essai_praticiens::Situation{}});
    ZonePS.donnees = carte_.data();
    ZonePS.utilise = carte_.size();
    FactureCourante_ReinitialiserPourTests();
  }
  void TearDown() override {
    // Drops the pointer into carte_ before the fixture and its buffer are destroyed.
    ZonePS = ZoneGroupes{};
    PosteEssai::TearDown();
  }
  // Stores invoice n formed in the mode of the type letter, for practitioner `ps`.
  void former(const std::string& n, const char* lettre, const std::string& ps, bool fse = true,
              bool dre = true) {
    ecrire("FSE", "Type", lettre);
    Octets f, s;
    thelvane::test::groupe(f, 1110, {n, "", "202612160000", "", ""});
    thelvane::test::groupe(f, 1120, {ps});
    const bool tla = std::string(lettre) == "T";
    // Letter T puts the parts in groups 152 and 162 instead of 150 and 160, with the same fields:
    // grouping name, records, 32 bytes. With fse or dre false the group is left out altogether,
    // which gives an invoice with a single part.
    if (fse) thelvane::test::groupe(s, tla ? 152 : 150, {"RF" + n, enregistrements(3, 'f'), std::string(32, '\x11')});
    if (dre) thelvane::test::groupe(s, tla ? 162 : 160, {"RD" + n, enregistrements(2, 'd'), std::string(32, '\x22')});
    ASSERT_EQ(EcrireFSE(0, f.data(), f.size(), s.data(), s.size()), 1);
  }
  // The number is padded to nine digits, so "17" with "fse" gives File000000017.fse in the FSE
  // folder.
  std::string chemin(const std::string& n, const char* ext) {
    return fse_ + "/File" + FichiersFacture_Numero(n.c_str()) + "." + ext;
  }
  // Reads a key of the invoice's .hif file, whose section is the padded number.
  std::string index(const std::string& n, const char* k) {
    return lire(FichiersFacture_Numero(n.c_str()), k, chemin(n, "hif"));
  }
  struct Preparation {
    int32_t r;
    std::string zone;
    char situation = 0;
    char numero[10] = {};
  };
  // Takes no invoice number: the current invoice is the one prepared. The zone comes back
  // allocated, so it is copied into the result and then released here; a null zone leaves the copy
  // empty.
  Preparation preparer() {
    Preparation p;
    char ps[64] = {}, lecteur[64] = {};
    uint8_t* z = nullptr;
    uint64_t l = 0;
    p.r = Facture_PreparerSecurisation(0, 0, ps, lecteur, &p.situation, p.numero, &z, &l);
    if (z != nullptr) p.zone.assign(reinterpret_cast<char*>(z), l);
    if (z != nullptr) Appel_KOB_LibererZoneMem(z);
    return p;
  }
  std::string fse_;
  Octets carte_;
};

TEST_F(SecurisationDifferee, the_securing_input_is_rebuilt_from_the_stored_parts) {
  former("17", "D", kPS);
  Preparation p = preparer();
  ASSERT_EQ(p.r, 0);
  const auto* z = reinterpret_cast<const uint8_t*>(p.zone.data());
  EXPECT_EQ(champ(z, p.zone.size(), 150, 1), "RF17");
  EXPECT_EQ(champ(z, p.zone.size(), 150, 2), enregistrements(3, 'f'));
  EXPECT_EQ(champ(z, p.zone.size(), 150, 3), std::string(32, '\x11'));
  EXPECT_EQ(champ(z, p.zone.size(), 150, 4), "");
  EXPECT_EQ(champ(z, p.zone.size(), 160, 2), enregistrements(2, 'd'));
  // Find_struct answers the zone's size for a missing group, so this order check means something
  // only because the lines above found both groups.
  EXPECT_LT(KOB_Find_struct(150, 1, z, p.zone.size()), KOB_Find_struct(160, 1, z, p.zone.size()));
  EXPECT_EQ(p.situation, '\x01');
  // The eight characters of kPS and one more digit: nine characters that fill numero with its
  // terminator.
  EXPECT_STREQ(p.numero, "751123450");
  // Only a DRE: group 160 starts the zone.
  former("18", "G", kPS, false, true);
  p = preparer();
  ASSERT_EQ(p.r, 0);
  // The second preparation replaced p.zone, so the earlier pointer must not be used any more.
  z = reinterpret_cast<const uint8_t*>(p.zone.data());
  EXPECT_EQ(KOB_Find_struct(160, 1, z, p.zone.size()), 0u);
  EXPECT_EQ(KOB_Struct_exists(150, 1, z, p.zone.size()), 0);
}

TEST_F(SecurisationDifferee, invoices_that_may_not_be_secured_are_refused) {
  const std::string titre = "Erreur sécurisation FSE"_w1252.c_str();
  struct Cas {
    const char* nom;
    const char* lettre;
    std::string ps;
    const char* hmac;  // written over HMACFSE when set
    std::string message;
  };
  // All but the last case are refused for their type or owner with a sound digest; the last has
  // the right type and owner, so only its digest can be the cause.
  const std::vector<Cas> cas = {
      {"standard", "S", kPS, nullptr, "Le type FSE sélectionnée n'est pas correct"_w1252.c_str()},
      {"terminal", "T", kPS, nullptr, "Le type FSE sélectionnée n'est pas correct"_w1252.c_str()},
      {"other_practitioner", "D", "11111111", nullptr,
       "La Facture sélectionnée n'appartient pas au PS en cours"_w1252.c_str()},
      {"digest_not_64_hex", "I", kPS, "12zz", "L'empreinte de la facture sélectionnée est illisible : elle ne peut être sécurisée"_w1252.c_str()},
  };
  int n = 20;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const std::string numero = std::to_string(++n);
    former(numero, c.lettre, c.ps);
    if (c.hmac != nullptr) {
      ecrire(FichiersFacture_Numero(numero.c_str()), "HMACFSE", c.hmac, chemin(numero, "hif"));
      Ini_ViderSiModifie(chemin(numero, "hif").c_str());
    }
    // Emptied for each case, so that the last box can only come from this refusal.
    essai_praticiens::boites().clear();
    EXPECT_EQ(preparer().r, 1);
    ASSERT_FALSE(essai_praticiens::boites().empty());
    // Only the title, the bar and the start of the message are compared; whatever follows in the
    // box is left free.
    EXPECT_EQ(essai_praticiens::boites().back().substr(0, titre.size() + 1 + c.message.size()),
              titre + "|" + c.message);
  }
  // No invoice was stored under this number, so the current invoice has no files to prepare from.
  IdFactureCourante_Definir("000000099");
  EXPECT_EQ(preparer().r, 1);
  // Parts that do not fit the securing input are refused, never cut.
  former("30", "D", kPS);
  // Overwrites the stored FSE with 1100 x 128 = 140 800 bytes while the rest of invoice 30 stays
  // valid, so size alone causes the refusal.
  ASSERT_TRUE(FichiersFacture_EcrirePartie(chemin("30", "fse"), enregistrements(1100, 'g')));
  essai_praticiens::boites().clear();
  EXPECT_EQ(preparer().r, 1);
  ASSERT_FALSE(essai_praticiens::boites().empty());
  EXPECT_NE(essai_praticiens::boites().back().find("trop grande"), std::string::npos);
}

TEST_F(SecurisationDifferee, the_batch_search_picks_only_the_practitioners_desynchronised_invoices) {
  former("1", "D", kPS);
  former("2", "D", "11111111");
  // A type G invoice can be prepared singly, as the first test shows, but the batch search passes
  // over it.
  former("3", "G", kPS);
  former("4", "D", kPS, false, true);
  EXPECT_EQ(Facture_ChercherDesynchro(), 1);
  char courant[16] = {};
  IdFactureCourante_Lire(courant);
  EXPECT_STREQ(courant, "000000004");
  // Invoice 4 is found again on the first turn because finding it changes nothing. Only the
  // replacement, which changes its Type, lets the search move on to 1.
  for (const char* n : {"4", "1"}) {
    SCOPED_TRACE(n);
    Octets s;
    thelvane::test::groupe(s, 160, {std::string("SD") + n, enregistrements(2, 's'), ""});
    // Invoice 4 was stored without an FSE, so only invoice 1 receives a secured group 150.
    if (std::string(n) == "1") thelvane::test::groupe(s, 150, {"SF1", enregistrements(3, 's'), ""});
    ASSERT_EQ(Facture_ChercherDesynchro(), 1);
    IdFactureCourante_Lire(courant);
    EXPECT_EQ(courant, FichiersFacture_Numero(n));
    ASSERT_EQ(Facture_RemplacerFichiers(0, s.data(), s.size()), 1);
    EXPECT_EQ(index(n, "Type"), "KORUM");
    EXPECT_EQ(partie(chemin(n, "dre")), enregistrements(2, 's'));
    EXPECT_EQ(index(n, "RegroupDRE"), std::string("SD") + n);
  }
  EXPECT_EQ(index("1", "RegroupFSE"), "SF1");
  // Invoice 2 still has the type searched for, but belongs to another practitioner, so the search
  // ends with 0.
  EXPECT_EQ(Facture_ChercherDesynchro(), 0);
  EXPECT_EQ(index("2", "Type"), "DESYNCHRO");
  EXPECT_EQ(lire("KORUM-Orbile", kMarque), "(none)");
}

TEST_F(SecurisationDifferee, an_interrupted_replacement_keeps_its_marker_and_is_asked_about) {
  former("17", "D", kPS);
  const std::string avant = index("17", "SHA256FSE");
  Octets s;
  thelvane::test::groupe(s, 150, {"SF", enregistrements(40, 's'), ""});
  thelvane::test::groupe(s, 160, {"SD", enregistrements(2, 's'), ""});
  {
    // The new FSE takes 40 x 128 = 5120 bytes and cannot be written under this limit, while the
    // DRE of 256 bytes could. The limit ends with the block, before the profile is read again.
    thelvane::test::TailleFichierLimitee limite(3000);
    EXPECT_EQ(Facture_RemplacerFichiers(0, s.data(), s.size()), 0);
  }
  Ini_ReinitialiserPourTests();
  EXPECT_EQ(lire("KORUM-Orbile", kMarque), "000000017");
  EXPECT_EQ(index("17", "Type"), "DESYNCHRO");
  // The index and the part must both still be the old ones: a digest that no longer matched its
  // file would make the invoice unusable.
  EXPECT_EQ(index("17", "SHA256FSE"), avant);
  EXPECT_EQ(partie(chemin("17", "fse")), enregistrements(3, 'f'));
  // "Non": nothing is prepared and the marker stays.
  coquille_.ajouter_reponse(thelvane::coquille::kReponseNon);
  EXPECT_EQ(preparer().r, 1);
  const auto montres = coquille_.dialogues();
  ASSERT_FALSE(montres.empty());
  EXPECT_EQ(montres.back().titre, "Anomalie détectée dans la sécurisation des factures"_w1252.c_str());
  EXPECT_NE(montres.back().texte.find(">> La facture 000000017 a été"_w1252.c_str()), std::string::npos);
  EXPECT_EQ(lire("KORUM-Orbile", kMarque), "000000017");
  // "Oui": the securing goes on, and the next whole replacement clears the marker.
  coquille_.ajouter_reponse(thelvane::coquille::kReponseOui);
  EXPECT_EQ(preparer().r, 0);
  // The same groups as in the failed attempt; without the size limit they are written whole.
  ASSERT_EQ(Facture_RemplacerFichiers(0, s.data(), s.size()), 1);
  EXPECT_EQ(lire("KORUM-Orbile", kMarque), "(none)");
  EXPECT_NE(index("17", "SHA256FSE"), avant);
  EXPECT_EQ(partie(chemin("17", "fse")), enregistrements(40, 's'));
}

TEST(HexaVersOctets32, only_64_hexadecimal_digits_decode) {
  uint8_t o[32];
  std::string h;
  // Alternates "09" and "aB" into 64 digits, which covers both letter cases and gives 0x09 then
  // 0xAB as the first bytes.
  for (int i = 0; i < 32; ++i) h += i % 2 ? "aB" : "09";
  ASSERT_TRUE(HexaVersOctets32(h.c_str(), o));
  EXPECT_EQ(o[0], 0x09);
  EXPECT_EQ(o[1], 0xAB);
  // One digit short, one too many, then the right length with a last character that is not
  // hexadecimal.
  EXPECT_FALSE(HexaVersOctets32(h.substr(0, 63).c_str(), o));
  EXPECT_FALSE(HexaVersOctets32((h + "0").c_str(), o));
  EXPECT_FALSE(HexaVersOctets32((h.substr(0, 63) + "g").c_str(), o));
  EXPECT_FALSE(HexaVersOctets32("", o));
}

}  // namespace
