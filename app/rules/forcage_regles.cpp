/*
 * Settles whether a failed tariff rule is forced and answers three yes/no code classes. Both
 * forcing functions build a title, a rule code and a question text, then take the answer from the
 * profile files or the user depending on the interaction flags. Forcage_ReponseFichiers gives the
 * file answer, and CapturerQuestion receives the question with its outcome. The class predicates
 * are independent of this: two let a table override a built-in default, the Alsace-Moselle one
 * only adds to it.
 */
#include "forcage_regles.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "chaines.h"
#include "chemins.h"
#include "cp1252.h"
#include "erreurs_kob.h"
#include "profils.h"
#include "rapport_regles.h"
#include "services_pont.h"
#include "tables_tab.h"
#include "zone_facture_format.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kQuestionOuiNon = 0x30;  // question icon, "Oui"/"Non"
// The value CapturerQuestion and Pont_BoiteMessage are compared with; any other result counts as
// not forced.
constexpr int32_t kReponseOui = 2;
// An answer keeps at most three characters (and the terminator).
constexpr uint32_t kTailleReponse = 4;
// The forcing question is built within 512 bytes, its terminator included.
constexpr std::size_t kTailleQuestion = 512;

// `valeur` of `section` [cle] in `fichier`, with `defaut` when absent.
std::string lire(const char* section, const char* cle, const std::string& defaut,
                 const char* fichier) {
  return Ini_LireCle(section, cle, defaut.c_str(), fichier, kTailleReponse);
}

std::string majuscules(std::string s) {
  // The unsigned char cast is needed because toupper is undefined for negative values, which
  // cp1252 accented letters give where char is signed.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The piece appended only when the whole stays within the question's size.
void ajouter_si_place(std::string& question, const std::string& morceau) {
  // Strictly less, to keep a byte for the terminator. A piece that does not fit is skipped whole
  // and the next is still tried: after a 500-byte text the newline fits (501) but the closing
  // sentence does not.
  if (question.size() + morceau.size() < kTailleQuestion) question += morceau;
}

std::string question(const char* texte, const std::string& phrase) {
  std::string q;
  ajouter_si_place(q, texte != nullptr ? texte : "");
  ajouter_si_place(q, "\n");
  ajouter_si_place(q, phrase);
  return q;
}

std::string code_regle(char lettre, uint32_t code) {
  char texte[16];
  // The mask holds the code to four hex digits, so 0x42 gives "R0042" and 0x12345 would give
  // "R2345".
  std::snprintf(texte, sizeof texte, "%c%4.4X", lettre, code & 0xFFFFu);
  return texte;
}

}  // namespace

std::string Forcage_ReponseFichiers(const char* code) {
  const std::string forcage = "Forçage"_w1252.c_str();
  const char* principal = Chemin_ProfilPrincipal();
  const std::string flux = Chemin_FluxActes();
  std::string reponse;
  if (code == nullptr || code[0] == '\0') {
    for (const char* fichier : {principal, flux.c_str()}) {
      // Each read passes the answer so far as its default, so an absent key leaves it unchanged
      // and the order of the reads sets the priority.
      reponse = lire("Prestation", forcage.c_str(), reponse, fichier);
      reponse = lire("Prestation", "Forcage", reponse, fichier);
    }
  } else {
    for (const char* fichier : {principal, flux.c_str()}) {
      reponse = lire(forcage.c_str(), code, reponse, fichier);
      reponse = lire("Forcage", code, reponse, fichier);
    }
  }
  return majuscules(reponse);
}

int32_t DemanderForcageRegle(int64_t fenetre, const char* texte, uint16_t code, int32_t drapeaux,
                             uint64_t interaction) {
  std::string titre = "Forçage en tarification"_w1252.c_str();
  const std::string regle = code != 0 ? code_regle('P', code) : std::string();
  if (code != 0) titre += " (sur erreur " + regle + ")";
  const std::string phrase =
      "Voulez-vous néanmoins forcer cette règle ? (ce qui fait perdre la garantie de paiement)"_w1252.c_str();
  const std::string q = question(texte, phrase);

  if ((interaction & kInteractionAutomatique) != 0) {
    // An empty answer compares unequal to "O", so silence in the files refuses. This refusal
    // returns before CapturerQuestion; only a forcing reaches it. With code 0, `regle` is empty
    // and the uncoded keys are read.
    if (Forcage_ReponseFichiers(regle.c_str()).compare(0, 1, "O") != 0) return 0;
    CapturerQuestion(fenetre, q.c_str(), titre.c_str(), kQuestionOuiNon, 0);
    return 1;
  }
  if ((Pont_ModeKOB() & kModeKOBCommandeHote) != 0 && code != 0) {
    const std::string reponse = Forcage_ReponseFichiers(regle.c_str());
    const char c = reponse.empty() ? '\0' : reponse[0];
    // Anything but N or O, including no answer, falls through to the user's question below.
    if (c == 'N' || c == 'O') {
      // For N the default-button flag makes "Non" the outcome of a question that is not displayed
      // (last argument 0).
      const int32_t defaut = c == 'N' ? kRegleNonParDefaut : 0;
      return CapturerQuestion(fenetre, q.c_str(), titre.c_str(), kQuestionOuiNon | defaut, 0) ==
             kReponseOui;
    }
  }
  return CapturerQuestion(fenetre, q.c_str(), titre.c_str(), drapeaux | kQuestionOuiNon, 1) ==
         kReponseOui;
}

int32_t DemanderForcageRegleVOD(int64_t fenetre, const char* diagnostic, int32_t numero,
                                int32_t regle, uint64_t interaction) {
  std::string titre = "Suite à erreur de tarification "_w1252.c_str();
  if (numero > 0) titre += std::to_string(numero).substr(0, 3);  // at most three digits
  const std::string code = regle != 0 ? code_regle('R', static_cast<uint32_t>(regle)) : std::string();
  if (regle != 0) titre += " (" + code + ")";
  const std::string phrase =
      "Voulez-vous forcer cette règle ? (ce qui fait perdre la garantie de paiement)"_w1252.c_str();
  const std::string q = question(diagnostic, phrase);

  if ((interaction & kInteractionAutomatique) == 0) {
    // The box shows only the closing sentence, while the text captured afterwards also holds the
    // diagnostic.
    const int32_t reponse = Pont_BoiteMessage(fenetre, phrase.c_str(), titre.c_str(), kQuestionOuiNon);
    // The user's choice is turned into the default button, so that the capture, which does not ask
    // again, carries the same answer.
    const int32_t defaut = reponse == kReponseOui ? 0 : kRegleNonParDefaut;
    CapturerQuestion(fenetre, q.c_str(), titre.c_str(), kQuestionOuiNon | defaut, 0);
    return reponse == kReponseOui;
  }
  if (Forcage_ReponseFichiers(code.c_str()).compare(0, 1, "O") != 0) return 0;
  CapturerQuestion(fenetre, q.c_str(), titre.c_str(), kQuestionOuiNon, 0);
  return 1;
}

namespace {

// Column 1 of the class table for the code: 1 yes, 0 no, -1 no say (no line, another value).
int32_t colonne_classe(const char* code, uint64_t longueur, const char* table) {
  if (code == nullptr || longueur == 0) return -1;
  char valeur[8] = {};
  // Only the first character of the cell is examined, so a short buffer is enough.
  if (Table_Lire(code, longueur, 1, table, valeur, sizeof valeur) == 0) return -1;
  if (valeur[0] == '1') return 1;
  if (valeur[0] == '0') return 0;
  return -1;
}

bool dans_liste(const char* liste, const std::string& code) {
  return Liste_Contient(liste, code.data(), code.size()) != 0;
}

}  // namespace

int32_t EstRegimeTablsncf(const char* code, uint64_t longueur) {
  const std::string c = code != nullptr ? std::string(code, longueur) : std::string();
  const int32_t table = colonne_classe(code, longueur, "Tablsncf");
  // A 0 from the table also returns here, which lets a line take a code out of the built-in
  // default; only -1 goes on to it.
  if (table >= 0) return table;
  return !c.empty() && dans_liste("0401", c);
}

int32_t EstCodeActg1620(const char* code, uint64_t longueur) {
  const std::string c = code != nullptr ? std::string(code, longueur) : std::string();
  const int32_t table = colonne_classe(code, longueur, "actg1620");
  if (table >= 0) return table;
  return c == "ID" || c.compare(0, 2, "IF") == 0;
}

int32_t EstRegimeAlsaceMoselle(const uint8_t* zone, uint64_t utilise) {
  using namespace zone_facture;
  const std::string regime = Regles_Champ(zone, utilise, kCaisse, 1, 1, 2);
  const std::string code = Regles_Champ(zone, utilise, kBeneficiaire, 1,
                                        champ::kBeneficiaireService, 4);
  if (!regime.empty() && !code.empty()) {
    char liste[1024] = {};
    if (Table_Lire(regime.c_str(), regime.size(), 1, "CodAlMos", liste, sizeof liste) != 0) {
      // A régime line that lacks the code does not answer no: régime 01 with 0106 still reaches
      // the built-in list below, so the table can add codes but not remove those three.
      if (dans_liste(liste, code)) return 1;
    }
  }
  return regime == "01" && !code.empty() && dans_liste("0105-0106-0107", code);
}
