// A family formula's amount and valued label against the independent model modele_formules.py:
// the documented vectors and a seeded series of random ones.
#include <random>

#include "essai_familles.h"

namespace thelvane::tarif::familles::essai {
namespace {

// Calls usSTSA8_CalculFormule directly on formulas filled by hand and compares its amount,
// diagnostic and label with those of a Python model. A CasFormule goes two ways: pour_modele
// writes it as a line of text for the model, and calculer turns it into a FormuleA8 for the
// module, both ending in the same one-line answer. The label's room is tested apart, without the
// model.
struct CasFormule {
  int64_t dr, tr, mro, tc, pmss;
  int64_t p[NB_PARAMETRES];
  std::string libelle;
};

std::string pour_modele(const CasFormule& c) {
  std::string s;
  // The order of the numbers is part of the exchange with the model. The bar ends them, so a label
  // may be empty or contain spaces.
  for (int64_t v : {c.dr, c.tr, c.mro, c.tc, c.pmss}) s += std::to_string(v) + " ";
  for (int64_t v : c.p) s += std::to_string(v) + " ";
  return s + "| " + c.libelle + "\n";
}

class Formules : public BancFamilles {
 protected:
  void SetUp() override {
    BancFamilles::SetUp();
    initialiser();
  }
  // "<amount> <diagnostic> <valued label>" as the model prints it.
  std::string calculer(const CasFormule& c) {
    // The list is given the address of t11, so t11 must outlive it and is closed last.
    TableOuverte* t11 = nullptr;
    ListeDiagnosticsA8 l;
    usSTSA8_InitDiagnostic(&l, &t11);
    FormuleA8 f;
    usSTSA8_InitFormule(&f, nullptr);
    f.DR = {1, c.dr};
    f.TR = {1, c.tr};
    f.MRO = {1, c.mro};
    f.TC = {1, c.tc};
    f.PMSS = {1, c.pmss};
    // The coherence check that derives TM is not called here, so TM is set by hand.
    f.TM = {1, c.tr - c.mro};
    for (int p = 0; p < NB_PARAMETRES; ++p) f.Parametres[p] = {1, c.p[p]};
    // The module frees a formula's label with vSTSA8_free, hence the matching allocator.
    f.Libelle = static_cast<char*>(pvSTSA8_malloc(c.libelle.size() + 1));
    std::memcpy(f.Libelle, c.libelle.c_str(), c.libelle.size() + 1);
    ParametreL montant{};
    char* valorise = nullptr;
    // Zero is expected even when the amount is refused: 0110 shows in the list, not in the code.
    EXPECT_EQ(usSTSA8_CalculFormule(&l, &f, &montant, &valorise), 0);
    std::string r = montant.bPresent ? std::to_string(montant.Valeur) : "-";
    // The first two characters of the code are skipped to leave its four digits, as in "0110".
    r += l.NbreDiag > 0 ? std::string(" ") + (l.Entrees[0].CodeDiagnostic + 2) : " -";
    if (valorise != nullptr) r += std::string(" ") + valorise;
    if (valorise != nullptr) vSTSA8_free(valorise);
    usSTSA8_LibererFormule(&f);
    usSTSA8_LibererDiagnostic(&l);
    vSTSSIpkg_FermerTable(&t11);
    return r;
  }
  // The model runs once for the whole series, and answer i belongs to case i. Callers compare the
  // sizes before indexing, since a failed run gives no lines.
  std::vector<std::string> modele(const std::vector<CasFormule>& cas) {
    std::string texte;
    for (const auto& c : cas) texte += pour_modele(c);
    ecrire_fichier(dossier_ / "cas.txt", texte);
    const auto sortie = tarif::essai::executer_python(TARIFR_MODELE, dossier_ / "cas.txt");
    EXPECT_TRUE(sortie.has_value());
    std::vector<std::string> lignes;
    std::istringstream in(sortie.value_or(""));
    for (std::string l; std::getline(in, l);) lignes.push_back(l);
    return lignes;
  }
};

TEST_F(Formules, TheDocumentedVectorsAgreeWithTheModel) {
  // The last vector adds four terms: 2000 for TR, 500 for MRO, 30000 for PMSS and 5000 for TC,
  // that is 37500 tenths or 3750 cents, under the limit of 9000.
  const std::vector<std::pair<CasFormule, std::string>> cas = {
      {{5000, 5000, 3500, 0, 0, {0, 0, 0, 0, 0, 10000, 0, 0}, ""}, "1500 -"},  // TM 100 %
      {{1234, 0, 0, 0, 0, {0, 3333, 0, 0, 0, 0, 0, 0}, ""}, "411 -"},        // 411.29 down
      {{1234, 0, 0, 0, 0, {0, 3335, 0, 0, 0, 0, 0, 0}, ""}, "412 -"},        // 411.5 up
      {{5000, 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 2000, 0}, ""}, "2000 -"},       // lump sum
      {{5000, 0, 0, 0, 0, {1500, 0, 0, 0, 0, 0, 2000, 0}, ""}, "1500 -"},    // capped
      {{100, 0, 200, 0, 0, {0, 10000, 0, 0, 0, 0, 0, 0}, "$2"}, "- 0110"},   // DR below MRO
      {{10000, 0, 0, 0, 0, {0, 10000, 0, 0, 0, 0, 0, 0}, "$2 % du DR"}, "10000 - 100 % du DR"},
      {{10000, 0, 0, 0, 0, {0, 1250, 0, 0, 0, 0, 0, 0}, "$2 % du DR"}, "1250 - 12.50 % du DR"},
      {{10000, 0, 0, 0, 0, {0, 1250, 0, 0, 0, 0, 0, 0}, "fin $"}, "1250 - fin "},
      {{10000, 0, 0, 0, 0, {0, 1250, 0, 0, 0, 0, 0, 0}, "a$9b$$2c"}, "1250 - ab2c"},
      {{1, 0, 0, 0, 0, {0, -5000, 0, 0, 0, 0, 0, 0}, ""}, "0 -"},             // negative: 0
      {{10000, 2000, 1000, 2500, 300000, {0, 0, 1000, 500, 100, 0, 0, 2000}, ""}, "3750 -"},
  };
  std::vector<CasFormule> pour;
  for (const auto& [c, attendu] : cas) pour.push_back(c);
  const auto attendus = modele(pour);
  ASSERT_EQ(attendus.size(), cas.size());
  for (std::size_t i = 0; i < cas.size(); ++i) {
    SCOPED_TRACE(pour_modele(cas[i].first));
    // The model is held to the written values as well, so an error common to both sides still
    // shows.
    EXPECT_EQ(attendus[i], cas[i].second) << "the model";
    EXPECT_EQ(calculer(cas[i].first), cas[i].second) << "the module";
  }
}

TEST_F(Formules, ALabelGrowingPastItsRoomIsRefused) {
  TableOuverte* t11 = nullptr;
  ListeDiagnosticsA8 l;
  usSTSA8_InitDiagnostic(&l, &t11);
  FormuleA8 f;
  usSTSA8_InitFormule(&f, nullptr);
  // Everything is present and zero except DR and parameter 1. As a cap, 1234567 exceeds the 10000
  // of DR - MRO and has no effect.
  for (ParametreL* m : {&f.DR, &f.TR, &f.MRO, &f.TC, &f.PMSS, &f.TM}) *m = {1, 0};
  f.DR.Valeur = 10000;
  for (auto& p : f.Parametres) p = {1, 0};
  f.Parametres[0].Valeur = 1234567;  // "12345.67": 6 characters more than "$1"
  // With 13 the base is 26 and the capacity 99: twelve values reach 98, and the thirteenth would
  // make 104.
  for (int fois : {12, 13}) {
    SCOPED_TRACE(fois);
    std::string base;
    for (int i = 0; i < fois; ++i) base += "$1";
    if (f.Libelle != nullptr) vSTSA8_free(f.Libelle);
    f.Libelle = static_cast<char*>(pvSTSA8_malloc(base.size() + 1));
    std::memcpy(f.Libelle, base.c_str(), base.size() + 1);
    ParametreL montant{};
    char* valorise = nullptr;
    // 12 values grow the label by 72 characters, the room it has; 13 would pass it.
    EXPECT_EQ(usSTSA8_CalculFormule(&l, &f, &montant, &valorise), fois == 12 ? 0 : STSA8_ERR_INTERNE);
    if (fois == 12) {
      ASSERT_NE(valorise, nullptr);
      EXPECT_EQ(std::strlen(valorise), base.size() + 72);
    } else {
      // The calculation clears the pointer first and a refused label never sets it.
      EXPECT_EQ(valorise, nullptr);
    }
    if (valorise != nullptr) vSTSA8_free(valorise);
  }
  usSTSA8_LibererFormule(&f);
  usSTSA8_LibererDiagnostic(&l);
  vSTSSIpkg_FermerTable(&t11);
}

TEST_F(Formules, RandomFormulasAgreeWithTheModel) {
  // The fixed seed lets a failing case be drawn again with the same standard library.
  std::mt19937 aleas(63);
  auto tirer = [&](int64_t min, int64_t max) { return std::uniform_int_distribution<int64_t>(min, max)(aleas); };
  const char* libelles[] = {"", "$1 $2 $3 $4", "$5/$6/$7/$8", "x$", "$0$9$$1"};
  std::vector<CasFormule> cas;
  for (int i = 0; i < 300; ++i) {
    // MRO can exceed DR, so the refusal with 0110 is drawn too.
    CasFormule c{tirer(0, 200000), tirer(0, 200000), tirer(0, 150000), tirer(0, 200000), tirer(0, 400000), {}, libelles[i % 5]};
    // One draw in four switches the term off, and negative rates reach the forcing to 0.
    for (auto& p : c.p) p = tirer(0, 3) == 0 ? 0 : tirer(-2000, 20000);
    // Parameters 1 and 7 are drawn again because they are amounts in cents, not rates.
    c.p[0] = tirer(0, 2) == 0 ? 0 : tirer(0, 100000);
    c.p[6] = tirer(0, 2) == 0 ? 0 : tirer(0, 50000);
    cas.push_back(c);
  }
  const auto attendus = modele(cas);
  ASSERT_EQ(attendus.size(), cas.size());
  for (std::size_t i = 0; i < cas.size(); ++i) EXPECT_EQ(calculer(cas[i]), attendus[i]) << pour_modele(cas[i]);
}

}  // namespace
}  // namespace thelvane::tarif::familles::essai
