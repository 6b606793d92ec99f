// The card management's entry points over the cards: the start test, each argument check in its
// order with its text and status, and the start and stop cycles, under a temporary system root
// without a PKCS#11 module.
#include "api_mgc.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cp1252.h"
#include "essai_carte.h"
#include "gestion_cartes.h"
#include "lecture_cps.h"
#include "support_test.h"

namespace {

using namespace thelvane::cp1252;

// One row of a test table. The call is wrapped in a std::function so that it runs inside verifier,
// once the trace capture is in place, and not while the table is being built.
struct Cas {
  const char* nom;
  std::function<uint16_t()> appel;
  uint16_t statut;
  std::string trace;  // the error line of the refused check ("" when none is expected)
};

// These outputs live at namespace scope so that the captureless lambdas in the tables can name
// them. They are shared by the tests of this program and keep their last value from one row to the
// next, so a test that asserts on one of them must set it first or know what the preceding calls
// left in it.
uint8_t* donnees = nullptr;
void* sortie_cps = nullptr;
uint64_t taille = 0, handle = 0;
uint16_t taille16 = 0;
unsigned long taille_signature = 0;
uint8_t etat = 0;
char serie[32] = "";
const uint8_t alea[8] = {1, 2, 3, 4, 5, 6, 7, 8};
// Eight zero bytes: the rights read refuses them with 0xA10F in the "droits alea nul" row, whereas
// the non-zero bytes of alea get past that check.
const uint8_t alea_nul[8] = {};
// The block is longer than the largest size announced with it, 257 in "crypto taille 257", so even
// a refused size describes bytes that really exist.
const uint8_t bloc[300] = {1};
// The list closes with an entry of two null pointers, since MGC_InfosCarte receives no count along
// with it; the number passed before it is the card type, as the "infos type" row shows.
const DemandeInfoCarteMGC demandes[] = {{"TYPE_CARTE", nullptr}, {nullptr, nullptr}};
carte::ReponseMGC* reponses = nullptr;

// Looks for one captured line that has both the error priority and exactly this text, compared
// byte for byte. Other captured lines are ignored, so an extra trace does not make a row fail.
bool trace_erreur(const carte::essai::TracesCapturees& traces, const std::string& texte) {
  for (const auto& l : traces.lignes())
    if (l.priorite == carte::PRIORITE_ERREUR && l.texte == texte) return true;
  return false;
}

// Runs the rows in order. The expectations are non-fatal, so a failing row is reported under its
// name and the following ones still run.
void verifier(const std::vector<Cas>& cas) {
  for (const Cas& c : cas) {
    // A new capture for each row: with one shared capture, a line logged by an earlier row could
    // satisfy a later row that expects the same text, and several rows do share their text.
    carte::essai::TracesCapturees traces;
    EXPECT_EQ(c.appel(), c.statut) << c.nom;
    // An empty trace skips the search altogether; it does not assert that the call logged nothing.
    if (!c.trace.empty()) {
      EXPECT_TRUE(trace_erreur(traces, c.trace)) << c.nom << ": " << c.trace;
    }
  }
}

// Needs a process in which the management is stopped, because the start flag is global state and
// not part of the test. Tests that start it must therefore stop it again, whatever order they run
// in.
TEST(ApiMGC, AvantLeDemarrageToutRefuse) {
  thelvane::test::RacineTemporaire racine;
  // Fatal on purpose: if the flag were already 1, the 0xA022 expectations below would all be
  // measured against the wrong state.
  ASSERT_EQ(carte::etat_mgc().FLAG_MGC_INIT, 0);
  etat = 0;
  // The rows expecting 0xA022 pass arguments of the kind accepted after a start, so the status can
  // only come from the missing start. The two name rows show a check that comes earlier still:
  // "SIGAMO2XY" has nine characters and "" has none, and both give 0xA109 although nothing is
  // started.
  verifier({
      {"presence orbile", [] { return MGC_ControlePresenceCarteOrbile("", serie, &etat); }, 0xA022, ""},
      {"presence cps", [] { return MGC_ControlePresenceCarteCPS("", serie, &etat); }, 0xA022, ""},
      {"droits", [] { return MGC_LireDroitsOrbile("", "", "", 0, 0, 0, nullptr, nullptr, &donnees, &taille, &handle); },
       0xA022, ""},
      {"authentification", [] { return MGC_AuthentOffLineOrbile("", 0, alea, "1"); }, 0xA022, ""},
      {"cryptogramme", [] { return MGC_CalculerCryptogrammeOrbile("", 256, "SIG-AMO", bloc, 32, &donnees, &taille16, &handle); },
       0xA022, ""},
      // The security object's name is checked even before the start.
      {"cryptogramme nom long", [] { return MGC_CalculerCryptogrammeOrbile("", 256, "SIGAMO2XY", bloc, 32, &donnees, &taille16, &handle); },
       0xA109, "Erreur Nom SDO non conforme."},
      {"cryptogramme nom vide", [] { return MGC_CalculerCryptogrammeOrbile("", 256, "", bloc, 32, &donnees, &taille16, &handle); },
       0xA109, "Erreur Nom SDO non conforme."},
      {"lire cps", [] { return MGC_LireCPS("", "", 1, 1, &sortie_cps, &taille, &handle); }, 0xA022, ""},
      {"signature", [] { return MGC_SignatureCPS("", nullptr, 1, 10, bloc, &taille_signature, &donnees, &handle); }, 0xA022, ""},
      {"certificat", [] { return MGC_LireCertificatCPS("", 1, &taille16, &donnees, &handle); }, 0xA022, ""},
      {"code", [] { return MGC_PresenterCodeCPS("", "1234"); }, 0xA022, ""},
      {"aleatoire", [] { return MGC_GenererDonneesAleatoireCPS("", 8, &donnees, &handle); }, 0xA022, ""},
      {"infos carte", [] { return MGC_InfosCarte("", 1, demandes, &reponses, &handle); }, 0xA022, ""},
  });
  // The patient-card presence check tests its arguments before the start, and marks the state.
  verifier({
      {"presence orbile serie nulle", [] { return MGC_ControlePresenceCarteOrbile("", nullptr, &etat); }, 0xA110,
       "Erreur parametre Numero de serie incorrect (pointeur NULL)."},
      {"presence orbile etat nul", [] { return MGC_ControlePresenceCarteOrbile("", serie, nullptr); }, 0xA118,
       "Erreur parametre Etat carte incorrect (pointeur NULL)."},
  });
  // The return value was already checked in the first table. This call is repeated for its side
  // effect alone, the byte it leaves in etat when the serial buffer is valid but the management is
  // not started.
  MGC_ControlePresenceCarteOrbile("", serie, &etat);
  EXPECT_EQ(etat, 0xFF);
}

// Starts the management before each test and stops it afterwards. GoogleTest builds a new fixture
// object per test, so each one gets its own temporary root and its own start, and no test inherits
// the started state of another.
class ApiMGCDemarre : public ::testing::Test {
 protected:
  // 0xA20E is the expected answer under a root without a PKCS#11 module, and it still counts as
  // started: the cycle test below shows a second start answering 0xA00E after it. A fatal failure
  // here makes GoogleTest skip the test body but still call TearDown.
  void SetUp() override { ASSERT_EQ(MGC_Init(nullptr), 0xA20E); }
  void TearDown() override { MGC_Terminer(); }
  // As a member, the root is created before SetUp and destroyed after TearDown, so both the start
  // and the stop take place while the temporary root exists.
  thelvane::test::RacineTemporaire racine_;
};

TEST_F(ApiMGCDemarre, ArgumentsDansLeurOrdre) {
  // Each row spoils a single argument and keeps the others acceptable, so the status and text
  // identify the check that answered. Neighbouring rows also frame the accepted values: for the
  // cryptogram, sizes 7 and 257 give 0xA10A, while size 32 gets past that check and fails later,
  // on the null size pointer, with 0xA105. Expected texts with accented letters go through _w1252
  // because the traces hold Windows-1252 bytes, which would not equal the UTF-8 bytes of the
  // literal.
  verifier({
      {"presence cps serie", [] { return MGC_ControlePresenceCarteCPS("", nullptr, &etat); }, 0xA110,
       "Erreur parametre Numero de serie incorrect (pointeur NULL)."},
      {"presence cps etat", [] { return MGC_ControlePresenceCarteCPS("", serie, nullptr); }, 0xA118,
       "Erreur parametre Etat carte incorrect (pointeur NULL)."},

      {"droits format", [] { return MGC_LireDroitsOrbile("", "", "", 2, 0, 0, nullptr, nullptr, &donnees, &taille, &handle); },
       0xA102, "Erreur parametre Format des donnees de sortie incorrect ."},
      {"droits protection", [] { return MGC_LireDroitsOrbile("", "", "", 0, 2, 0, nullptr, nullptr, &donnees, &taille, &handle); },
       0xA102, "Erreur parametre Format des donnees de sortie incorrect ."},
      {"droits mode", [] { return MGC_LireDroitsOrbile("", "", "", 0, 0, 3, nullptr, nullptr, &donnees, &taille, &handle); },
       0xA106, "Erreur parametre Flag d activation de l authentification off-line Orbile 2 incorrect."},
      {"droits alea nul", [] { return MGC_LireDroitsOrbile("", "", "", 0, 0, 1, alea_nul, "1", &donnees, &taille, &handle); },
       0xA10F, "Erreur parametre Alea incorrect."},
      {"droits serie longue", [] { return MGC_LireDroitsOrbile("", "", "", 0, 0, 2, alea, "123456789", &donnees, &taille, &handle); },
       0xA110, "Erreur parametre Numero de serie incorrect."},
      {"droits handle", [] { return MGC_LireDroitsOrbile("", "", "", 0, 0, 0, nullptr, nullptr, &donnees, &taille, nullptr); },
       0xA025, "Erreur parametre Handle (pointeur null)."},

      {"authen forcer", [] { return MGC_AuthentOffLineOrbile("", 2, alea, "1"); }, 0xA108,
       "Erreur parametre Forcer authentification off-line incorrect (pointeur NULL)."},
      {"authen alea", [] { return MGC_AuthentOffLineOrbile("", 1, nullptr, "1"); }, 0xA10F, "Erreur parametre Alea incorrect."},
      {"authen serie vide", [] { return MGC_AuthentOffLineOrbile("", 1, alea, ""); }, 0xA110,
       "Erreur parametre Numero de serie incorrect."},

      {"crypto nom nul", [] { return MGC_CalculerCryptogrammeOrbile("", 256, nullptr, bloc, 32, &donnees, &taille16, &handle); },
       0xA109, "Erreur parametre Type objet de securite incorrect."},
      {"crypto donnees", [] { return MGC_CalculerCryptogrammeOrbile("", 256, "SIG-AMO", nullptr, 32, &donnees, &taille16, &handle); },
       0xA105, "Erreur Parametre, certificat incorrect."},
      {"crypto taille 7", [] { return MGC_CalculerCryptogrammeOrbile("", 256, "SIG-AMO", bloc, 7, &donnees, &taille16, &handle); },
       0xA10A, "Erreur Parametre, certificat incorrect."},
      {"crypto taille 257", [] { return MGC_CalculerCryptogrammeOrbile("", 256, "SIG-AMO", bloc, 257, &donnees, &taille16, &handle); },
       0xA10A, "Erreur Parametre, certificat incorrect."},
      {"crypto sortie", [] { return MGC_CalculerCryptogrammeOrbile("", 256, "SIG-AMO", bloc, 32, &donnees, nullptr, &handle); },
       0xA105, "Erreur parametre pour la réponse."_w1252.c_str()},

      {"cps format", [] { return MGC_LireCPS("", "", 2, 1, &sortie_cps, &taille, &handle); }, 0xA102,
       "Erreur parametre Format des donnees de sortie incorrect."},
      {"cps couples", [] { return MGC_LireCPS("", "", 1, 2, &sortie_cps, &taille, &handle); }, 0xA143,
       "Erreur parametre controle couples facturation-situation."},
      {"cps taille", [] { return MGC_LireCPS("", "", 1, 1, &sortie_cps, nullptr, &handle); }, 0xA104,
       "Erreur parametre sortie incorrect (pointeur null)."},
      {"cps adresse", [] { return MGC_LireCPS("", "", 1, 1, nullptr, &taille, &handle); }, 0xA105,
       "Erreur parametre certificat incorrect (pointeur null)."},
      {"cps handle", [] { return MGC_LireCPS("", "", 1, 1, &sortie_cps, &taille, nullptr); }, 0xA025,
       "Erreur Handle (pointeur null)."},

      {"signature algo", [] { return MGC_SignatureCPS("", nullptr, 3, 10, bloc, &taille_signature, &donnees, &handle); },
       0xA113, "Erreur Parametre Algorithme incorrect."},
      {"signature taille", [] { return MGC_SignatureCPS("", nullptr, 1, 0, bloc, &taille_signature, &donnees, &handle); },
       0xA10A, "Erreur Parametre taille des donnees a signer egal a 0."},
      {"signature donnees", [] { return MGC_SignatureCPS("", nullptr, 2, 10, nullptr, &taille_signature, &donnees, &handle); },
       0xA105, "Erreur Parametre donnees a signer incorrect (pointeur null)."},
      {"signature lg", [] { return MGC_SignatureCPS("", nullptr, 1, 10, bloc, nullptr, &donnees, &handle); },
       0xA116, "Erreur Parametre longueur signature incorrect (pointeur null)."},
      {"signature sortie", [] { return MGC_SignatureCPS("", nullptr, 1, 10, bloc, &taille_signature, nullptr, &handle); },
       0xA115, "Erreur Parametre signature incorrect (pointeur null)."},
      {"signature handle", [] { return MGC_SignatureCPS("", nullptr, 1, 10, bloc, &taille_signature, &donnees, nullptr); },
       0xA025, "Erreur Handle incorrect (pointeur null)."},

      {"certificat type", [] { return MGC_LireCertificatCPS("", 3, &taille16, &donnees, &handle); }, 0xA114,
       "Erreur parametre Type Certificat incorrect."},
      {"certificat taille", [] { return MGC_LireCertificatCPS("", 1, nullptr, &donnees, &handle); }, 0xA10A,
       "Erreur parametre taille certificat incorrect (pointeur NULL)."},
      {"certificat adresse", [] { return MGC_LireCertificatCPS("", 2, &taille16, nullptr, &handle); }, 0xA105,
       "Erreur parametre certificat incorrect (pointeur null)."},
      {"certificat handle", [] { return MGC_LireCertificatCPS("", 1, &taille16, &donnees, nullptr); }, 0xA025,
       "Erreur Handle (pointeur null)."},

      {"aleatoire taille", [] { return MGC_GenererDonneesAleatoireCPS("", 0, &donnees, &handle); }, 0xA10A,
       "Erreur parametre taille certificat incorrect (pointeur NULL)."},
      {"aleatoire handle", [] { return MGC_GenererDonneesAleatoireCPS("", 8, &donnees, nullptr); }, 0xA025,
       "Erreur Handle (pointeur null)."},

      {"infos demandes", [] { return MGC_InfosCarte("", 1, nullptr, &reponses, &handle); }, 0xA105,
       "Erreur parametre pointeur null."},
      {"infos reponses", [] { return MGC_InfosCarte("", 1, demandes, nullptr, &handle); }, 0xA105,
       "Erreur parametre pointeur null."},
      {"infos type", [] { return MGC_InfosCarte("", 4, demandes, &reponses, &handle); }, 0xA124,
       "Le type de carte recherché ne correspond pas avec ceux existant"_w1252.c_str()},
      {"infos handle", [] { return MGC_InfosCarte("", 2, demandes, &reponses, nullptr); }, 0xA025, "Erreur ressource."},
  });
}

// An error clears the size and address of the rights read; so do the argument errors.
TEST_F(ApiMGCDemarre, LectureDesDroitsEffaceSesSortiesEnErreur) {
  // The outputs start with a real address and a non-zero size, so finding them null and 0 after
  // the refused format 2 proves that the call cleared them.
  uint8_t octet = 0;
  donnees = &octet;
  taille = 12;
  EXPECT_EQ(MGC_LireDroitsOrbile("", "", "", 2, 0, 0, nullptr, nullptr, &donnees, &taille, &handle), 0xA102);
  EXPECT_EQ(donnees, nullptr);
  EXPECT_EQ(taille, 0u);
}

// An output pointer that no check names is never written through: the rights read without a
// size pointer still answers (its size is the caller's to forgo), the random bytes without an
// address pointer are refused as a null pointer.
TEST_F(ApiMGCDemarre, UneSortieNonVerifieeNulleNeFaitPasTomberLAppel) {
  // In the first row 0xA021 is not an argument status: the call went past its checks with the null
  // size pointer and failed further on. The second row has a check of its own, since without an
  // address the random bytes could not be handed back.
  verifier({
      {"droits sans taille", [] { return MGC_LireDroitsOrbile("", "", "", 0, 0, 0, nullptr, nullptr, &donnees, nullptr, &handle); },
       0xA021, ""},
      {"aleatoire sans adresse", [] { return MGC_GenererDonneesAleatoireCPS("", 8, nullptr, &handle); }, 0xA105,
       "Erreur parametre pointeur null."},
  });
  // After both failures the shared handle is 0, so the caller holds nothing that it would have to
  // release.
  EXPECT_EQ(handle, 0u);
}

// A resource name or a holder code too long for its buffer answers in the card management's
// family: the name is no CPS reader's (0xA100), the code is of a wrong length (0xA002) where it
// is presented, and a code the call does not use is not looked at.
TEST_F(ApiMGCDemarre, NomsEtCodesTropLongsRepondentDansLaFamille) {
  // Static so that the captureless lambdas may use it. Its 256 characters take 257 bytes with the
  // terminator.
  static const std::string nom(256, 'L');
  // The same nine-character code appears twice: MGC_LireCPS ends with 0xA021 without objecting to
  // it, while PresentationCodeCPSMGC, called directly and not through an exported function,
  // rejects it with 0xA002.
  verifier({
      {"cps nom de 256", [] { return MGC_LireCPS(nom.c_str(), "", 1, 0, &sortie_cps, &taille, &handle); }, 0xA100, ""},
      {"certificat nom de 256", [] { return MGC_LireCertificatCPS(nom.c_str(), 1, &taille16, &donnees, &handle); },
       0xA100, ""},
      {"cps code long non utilise", [] { return MGC_LireCPS("", "123456789", 1, 0, &sortie_cps, &taille, &handle); },
       0xA021, ""},
      {"presentation code long", [] { return carte::PresentationCodeCPSMGC("123456789", nullptr, "Lecteur", 1); },
       0xA002, ""},
  });
}

// Uses a plain test instead of the fixture because it has to place each start and stop itself.
TEST(ApiMGC, CyclesDeDemarrageEtDArret) {
  thelvane::test::RacineTemporaire racine;
  EXPECT_EQ(MGC_Init(nullptr), 0xA20E);
  // A second start without a stop in between is refused with 0xA00E and leaves the management
  // running, as the successful stop on the next line shows.
  EXPECT_EQ(MGC_Init(nullptr), 0xA00E);
  EXPECT_EQ(MGC_Terminer(), 0);
  // This well-formed call gets the same 0xA022 as before the very first start, so a stop really
  // returns the management to its initial state.
  EXPECT_EQ(MGC_SignatureCPS("", nullptr, 1, 10, bloc, &taille_signature, &donnees, &handle), 0xA022);
  // A virtual-card configuration the module cannot use: the warning 0xA20F replaces 0xA20E.
  thelvane::test::creer_dossiers(racine / "Library/Preferences/calvenor/commun");
  // The file is written while the management is stopped, so that the next start finds it. The
  // value of 1100 characters is what makes the configuration unusable.
  thelvane::test::ecrire_fichier(racine / "Library/Preferences/calvenor/commun/CarteVirtuelle.ini",
                                 "[CONFIGURATION]\nFichierDeConfiguration=" + std::string(1100, 'x') + "\n");
  EXPECT_EQ(MGC_Init(nullptr), 0xA20F);
  // The warning does not prevent the start: the flag is 1, a further start is refused, and a stop
  // is still due.
  EXPECT_EQ(carte::etat_mgc().FLAG_MGC_INIT, 1);
  EXPECT_EQ(MGC_Init(nullptr), 0xA00E);
  EXPECT_EQ(MGC_Terminer(), 0);
  // Leaves the global flag at 0, which AvantLeDemarrageToutRefuse requires if it runs later in the
  // same process.
  EXPECT_EQ(carte::etat_mgc().FLAG_MGC_INIT, 0);
}

}  // namespace
