#include "regles_amc.h"

#include <cstring>
#include <string>
#include <string_view>

#include "chaines.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "erreurs_kob.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauxErreur = 8;

// One evaluation: the whole rule (for the message) and the act's operands.
struct Evaluation {
  int64_t fenetre;
  std::string_view regle;
  double dr, tr, ao, tm;
};

// The split operator of a text: the last of '*', '+', '-' in that order that it holds (so '-'
// before '+' before '*'); 0 without any.
char operateur_de(std::string_view texte) {
  if (texte.find('-') != std::string_view::npos) return '-';
  if (texte.find('+') != std::string_view::npos) return '+';
  if (texte.find('*') != std::string_view::npos) return '*';
  return 0;
}

std::string_view sans_blancs(std::string_view texte) {
  while (!texte.empty() && texte.front() == ' ') texte.remove_prefix(1);
  while (!texte.empty() && texte.back() == ' ') texte.remove_suffix(1);
  return texte;
}

int32_t erreur_syntaxe(const Evaluation& e, std::string_view operande) {
  // The rule from the failing operand to its end.
  const auto debut = static_cast<std::size_t>(operande.data() - e.regle.data());
  const std::string texte(e.regle.substr(debut));
  static constexpr auto kTitre = "Erreur de syntaxe dans la règle / acte R1 de mutuelle"_w1252;
  KOB_Err_Message(e.fenetre, texte.c_str(), kTitre.c_str(), kDrapeauxErreur);
  return kRegleAMCErreurSyntaxe;
}

double combiner(char operateur, double gauche, double droite) {
  switch (operateur) {
    case '*':
      return gauche * droite;
    case '+':
      return gauche + droite;
    default:  // a difference never goes below 0
      return droite < gauche ? gauche - droite : 0;
  }
}

double entier_proche(double valeur) { return static_cast<double>(ArrondiEntier(valeur)); }

int32_t evaluer(const Evaluation& e, std::string_view texte, double* valeur);

// The value of one operand (blanks already removed): a name, a sub-rule (taken to the nearest
// integer) or a number.
int32_t valeur_operande(const Evaluation& e, std::string_view operande, double* valeur) {
  if (operande == "DR") return *valeur = e.dr, 0;
  if (operande == "TR") return *valeur = e.tr, 0;
  if (operande == "AO") return *valeur = e.ao, 0;
  if (operande == "TM") return *valeur = e.tm, 0;
  if (operateur_de(operande) != 0) return evaluer(e, operande, valeur);
  if (ChaineVersReelPourcent(operande.data(), operande.size(), valeur) != CONVERSION_OK)
    return erreur_syntaxe(e, operande);
  return 0;
}

// A text split at its last operator gives a left part split again at its own last one: the
// rule is the chain of the pieces between every occurrence of the split operator, combined from
// the left, each partial result taken to the nearest integer. Walking that chain keeps the depth
// at the three operator levels whatever the rule's length.
int32_t evaluer(const Evaluation& e, std::string_view texte, double* valeur) {
  const char operateur = operateur_de(texte);
  std::size_t debut = 0;
  std::size_t fin = operateur == 0 ? std::string_view::npos : texte.find(operateur);
  double cumul = 0;
  if (int32_t statut = valeur_operande(e, sans_blancs(texte.substr(0, fin)), &cumul); statut != 0)
    return statut;
  while (fin != std::string_view::npos) {
    debut = fin + 1;
    fin = texte.find(operateur, debut);
    const std::size_t n = fin == std::string_view::npos ? std::string_view::npos : fin - debut;
    const std::string_view morceau = texte.substr(debut, n);
    // A blank operand inside the chain is the empty end of the part before the next operator,
    // whose trailing blanks go back to this one's: it is reported from its operator on.
    std::string_view operande = sans_blancs(morceau);
    if (operande.empty() && fin != std::string_view::npos) operande = morceau.substr(0, 0);
    double droite = 0;
    if (int32_t statut = valeur_operande(e, operande, &droite); statut != 0) return statut;
    cumul = entier_proche(combiner(operateur, cumul, droite));
  }
  *valeur = entier_proche(cumul);
  return 0;
}

}  // namespace

int32_t RegleAMC_Evaluer(int64_t fenetre, const char* regle, uint64_t longueur, uint64_t dr,
                         uint64_t tr, uint64_t ao, uint64_t* resultat) {
  const std::string_view texte(regle == nullptr ? "" : regle, regle == nullptr ? 0 : longueur);
  // The patient's share of the base is 0, never a wrapped amount, when the AMO exceeds it.
  const Evaluation e{fenetre, texte, static_cast<double>(dr), static_cast<double>(tr),
                     static_cast<double>(ao), static_cast<double>(tr > ao ? tr - ao : 0)};
  double valeur = 0;
  const int32_t statut = evaluer(e, texte, &valeur);
  if (statut != 0) return statut;
  const int64_t entier = ArrondiEntier(valeur);
  if (resultat != nullptr) *resultat = entier > 0 ? static_cast<uint64_t>(entier) : 0;
  return 0;
}

uint16_t RegleAMC_EvaluerTexte(int64_t fenetre, const char* regle, uint64_t dr, uint64_t tr,
                               uint64_t ao, uint64_t* resultat) {
  const uint64_t longueur = regle == nullptr ? 0 : std::strlen(regle);
  return static_cast<uint16_t>(RegleAMC_Evaluer(fenetre, regle, longueur, dr, tr, ao, resultat));
}
