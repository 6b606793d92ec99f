/*
 * Drives the dialogs that choose a complementary formula and its parameters, and edits the tariff
 * request's acts. ChoisirFormuleAMC filters the answer's formulas, lets the user pick one, writes
 * its fields to the profile and then calls ParametrerFormuleAMC, which reads them back, asks the
 * values and writes the result. The dialog callbacks and the walk callbacks receive no context of
 * their own, so they exchange data with their callers through one static state. That state must
 * therefore be prepared before a dialog or a walk starts.
 */
#include "choix_formule.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chaines.h"
#include "chemins.h"
#include "cp1252.h"
#include "dialogue.h"
#include "dialogue_web.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "rappels_dialogues.h"
#include "ressources.h"
#include "textes_actes.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

// Runs the dialog model the caller has already filled. When no usable title can be read, the
// default is both passed to the loop and stored in the model, so the two agree.
int32_t ChoisirFormule(int64_t fenetre) {
  char titre[kTitreChoixFormuleMax + 1] = {};
  if (Dlg_LireTitre(titre, sizeof titre) == 0 || titre[0] == '\0') {
    std::snprintf(titre, sizeof titre, "%s", "Sélection d'une formule"_w1252.c_str());
    // The loop shows the model's own title first.
    Dlg_Titre(titre);
  }
  // The loop answers on 16 bits; any non-zero answer is a choice.
  return static_cast<uint16_t>(boxfexp_proc(titre, fenetre)) != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// AMC formula choice.

namespace {

constexpr int32_t kFormules = 3760;
constexpr const char* kSectionAMC = "AMC";
constexpr int32_t kDrapeauErreur = 0x08;
constexpr uint64_t kTailleFormuleCarac = 1024;  // 1 023 characters
constexpr int32_t kControleFormules = 500;
constexpr int32_t kControleParametres = 800;
constexpr int32_t kParametresMax = 340;  // the decimal fields of a dialog
constexpr int32_t kOptionSansParent = 9;
constexpr const char* kTitreInterruption = "Interruption de l'assistance ZUV";

// What the dialogs ended with: their model is cleared when they end.
struct EtatChoixFormule {
  std::string choisie;
  // One slot per parameter, filled with the defaults before the dialog runs; its size bounds what
  // garder_parametres may store.
  std::vector<double> valeurs;
  RequeteActesZUV requete;
};
// The single instance, built on first use and shared by the dialogs and the request callbacks. A
// second dialog run overwrites what the first one left here.
EtatChoixFormule& etat_formule() {
  static EtatChoixFormule e;
  return e;
}

// Gives an empty string for a null zone, a missing field and an empty field alike; where the
// difference matters, as in the counting loops, champ_present is used.
std::string champ(int32_t g, int32_t o, int32_t n, const uint8_t* zone, uint64_t longueur) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(g, o, n, zone, longueur, &d, &l) == 0) return {};
  return std::string(reinterpret_cast<const char*>(d), static_cast<std::size_t>(l));
}
bool champ_present(int32_t g, int32_t o, int32_t n, const uint8_t* zone, uint64_t longueur) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  return zone != nullptr && KOB_Find_field(g, o, n, zone, longueur, &d, &l) != 0;
}
// Reads unsigned decimal digits only: empty text, a sign, a space or any other character gives 0,
// so "12a" is 0 and not 12. The limit of 11 digits keeps the sum far from overflowing 64 bits, but
// a caller narrowing to 32 bits must bound it first.
int64_t nombre(const std::string& texte) {
  if (texte.empty() || texte.size() > 11) return 0;
  int64_t v = 0;
  for (char c : texte) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

const char* profil() { return Chemin_ProfilPrincipal(); }
// A null key name makes the profile call delete the whole section, not just one entry.
void effacer_section() { WritePrivateProfileString(kSectionAMC, nullptr, nullptr, profil()); }
std::string cle(const char* prefixe, int32_t acte) { return prefixe + std::to_string(acte); }

// Validation callback of the formula list: copies the text of the first field, or empties the
// choice when there is none, and answers 1.
int32_t garder_choix(int64_t, int32_t, char** t, int32_t n, int32_t, int32_t*, int32_t, int32_t,
                     int32_t*, int32_t, int32_t, double*, int32_t, int32_t, int64_t*, int32_t) {
  etat_formule().choisie = t != nullptr && n > 0 && t[0] != nullptr ? t[0] : "";
  return 1;
}
// Validation callback of the parameter dialog: copies no more than the smaller of the dialog's
// count and the prepared slots. A slot the dialog does not supply keeps its default.
int32_t garder_parametres(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t, int32_t,
                          int32_t*, int32_t, int32_t n_declare, double* v, int32_t n, int32_t,
                          int64_t*, int32_t) {
  std::vector<double>& valeurs = etat_formule().valeurs;
  if (n_declare != 0 && v != nullptr)
    for (int32_t i = 0; i < n && static_cast<std::size_t>(i) < valeurs.size(); ++i)
      valeurs[static_cast<std::size_t>(i)] = v[i];
  return 1;
}

// "(pour l'acte <n> : <act>)" or the words for every act.
std::string pour(int32_t acte, const char* tous, const uint8_t* facture, uint64_t longueur) {
  if (acte == 0) return tous;
  return "(pour l'acte " + std::to_string(acte) + " : " + Zone_DecrireActe(acte, facture, longueur) + ")";
}

// The fields of occurrence o of group 3760 joined as Formule_carac keeps them.
std::string caracteristiques(int32_t o, const uint8_t* reponse, uint64_t longueur) {
  const std::string neant = "Néant"_w1252.c_str();
  std::string premier = champ(kFormules, o, 1, reponse, longueur);
  std::string t = premier.empty() ? neant : premier;
  for (int32_t n = 2; n <= 5; ++n) t += "$" + champ(kFormules, o, n, reponse, longueur);
  const int64_t parametres = nombre(champ(kFormules, o, 5, reponse, longueur));
  // Parameter k occupies fields 4k+2 to 4k+5, so k = 1 reads fields 6 to 9 and k = 2 fields 10 to
  // 13.
  for (int64_t k = 1; k <= parametres && k <= kParametresMax; ++k) {
    for (int32_t j = 2; j <= 5; ++j) {
      const std::string v = champ(kFormules, o, static_cast<int32_t>(4 * k + j), reponse, longueur);
      t += "$" + (j == 5 && v.empty() ? neant : v);
    }
  }
  return t.substr(0, kTailleFormuleCarac - 1);
}

// Keeps empty pieces, because the reader finds fields by position: "a$$b" gives "a", "" and "b".
// Empty text gives one empty piece, so the result is never empty.
std::vector<std::string> decouper(const std::string& texte, char separateur) {
  std::vector<std::string> items;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t fin = texte.find(separateur, debut);
    items.push_back(texte.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
    if (fin == std::string::npos) return items;
    debut = fin + 1;
  }
}

}  // namespace

// The steps depend on their order: the characteristics of the chosen occurrence must be in the
// profile before ParametrerFormuleAMC runs, since it takes them from there and not from the
// answer.
int32_t ChoisirFormuleAMC(int64_t fenetre, int32_t acte, int32_t nombre_actes,
                          const uint8_t* facture, uint64_t longueur_facture,
                          const uint8_t* reponse, uint64_t longueur_reponse) {
  // Counts occurrences up to the first one without field 2; a field 2 that is present but empty
  // still counts.
  int32_t total = 0;
  while (champ_present(kFormules, total + 1, 2, reponse, longueur_reponse)) ++total;
  int32_t premiere = 0, nombre_formules = 0;
  for (int32_t o = 1; o <= total; ++o) {
    const int64_t pour_acte = nombre(champ(kFormules, o, 1, reponse, longueur_reponse));
    // With acts numbered "1", "2", "2" in field 1 and act 2 asked, premiere becomes 2 and
    // nombre_formules 2. A field 1 that is not a plain number reads as 0 and so applies to any
    // act.
    if (pour_acte == 0 || pour_acte == acte || nombre_actes < 2) {
      if (premiere == 0) premiere = o;
      ++nombre_formules;
    }
  }
  if (nombre_formules == 0) {
    WritePrivateProfileString(kSectionAMC, "Rang", "0", profil());
    return 1;
  }
  // The block proposed: as many occurrences as apply, from the first that applies.
  nombre_formules = std::min(nombre_formules, total - premiere + 1);
  const auto item = [&](int32_t i) {
    const int32_t o = premiere + i;
    return champ(kFormules, o, 2, reponse, longueur_reponse) + " : " +
           champ(kFormules, o, 3, reponse, longueur_reponse);
  };
  const int64_t rang_lu = GetPrivateProfileInt(kSectionAMC, "Rang", 1, profil());
  // Only the upper bound is applied here. A stored 0 or negative rank is raised to 1 where the
  // list is preselected, and again before the rank is used.
  int64_t rang = std::min<int64_t>(nombre_formules, rang_lu);
  if (nombre_formules >= 2) {
    std::string liste;
    for (int32_t i = 0; i < nombre_formules; ++i) liste += (i != 0 ? "$" : "") + item(i);
    Dlg_Effacer();
    Dlg_Taille(200, 200);
    Dlg_Textes(1);
    Dlg_Texte(0, "Formules :");
    Dlg_TextePosition(0, 10, 8, 72, 8);
    Dlg_Saisies(1, kControleFormules);
    Dlg_Saisie(0, item(static_cast<int32_t>(std::max<int64_t>(rang, 1)) - 1).c_str());
    Dlg_SaisiePosition(0, 10, 20, 180, 150, 1);
    Dlg_SaisieListe(0, liste.c_str());
    Dlg_SaisieBasculerListe(0);
    Dlg_SurValidation(garder_choix);
    Dlg_Titre(("Choix d'une formule " +
               pour(acte, "(pour l'ensemble des actes)", facture, longueur_facture)).c_str());
    // Cleared so that a choice left by an earlier dialog cannot be matched below.
    etat_formule().choisie.clear();
    if (ChoisirFormule(fenetre) == 0) {
      KOB_Err_Message(fenetre, "Pas de formule sélectionnée"_w1252.c_str(), kTitreInterruption,
                      kDrapeauErreur);
      effacer_section();
      return 0;
    }
    // The dialog returns text, so the rank is found by comparing it with the item texts. The last
    // formula stands when none matches, and the first one wins when two items read the same.
    rang = nombre_formules;
    for (int32_t i = 0; i < nombre_formules; ++i)
      if (item(i) == etat_formule().choisie) {
        rang = i + 1;
        break;
      }
  }
  // Also covers the single formula, where no dialog ran and the rank comes straight from the
  // profile: with one formula, a stored 0 or 5 becomes 1.
  rang = std::min<int64_t>(nombre_formules, std::max<int64_t>(rang, 1));
  WritePrivateProfileString(kSectionAMC, "Rang", std::to_string(rang).substr(0, 2).c_str(), profil());
  if (acte == 0) effacer_section();
  // The rank counts from premiere: with premiere 2 and rank 3, occurrence 4 is kept.
  WritePrivateProfileString(
      kSectionAMC, cle("Formule_carac_", acte).c_str(),
      caracteristiques(premiere + static_cast<int32_t>(rang) - 1, reponse, longueur_reponse).c_str(),
      profil());
  if (ParametrerFormuleAMC(acte, facture, longueur_facture) == 0) {
    effacer_section();
    KOB_Err_Message(fenetre, "Pas de paramètre de formule sélectionné"_w1252.c_str(),
                    kTitreInterruption, kDrapeauErreur);
    return 0;
  }
  return 1;
}

// Works from the profile text alone; the invoice serves only to describe the act in the title. A
// cancelled dialog returns before Formule_<acte> is written.
int32_t ParametrerFormuleAMC(int32_t acte, const uint8_t* facture, uint64_t longueur) {
  std::string texte = Ini_LireCle(kSectionAMC, cle("Formule_carac_", acte).c_str(), "", profil(),
                                  kTailleFormuleCarac);
  if (texte.empty())
    texte = Ini_LireCle(kSectionAMC, "Formule_carac_0", "", profil(), kTailleFormuleCarac);
  if (texte.empty()) return 0;
  std::vector<std::string> items = decouper(texte, '$');
  // Guarantees that items 1, 3 and 4 can be read from a short text, and that the unsigned
  // subtraction of 5 below cannot wrap.
  items.resize(std::max<std::size_t>(items.size(), 5));
  const std::string& code = items[1];
  // The parameters the text really holds, within the dialog's decimal fields.
  const int64_t annonces = nombre(items[4]);
  // The announced count may exceed what the text holds, as the text is cut at 1 023 characters.
  // With 3 announced and 13 items, (13 - 5) / 4 leaves n = 2, so no index below passes the end of
  // items.
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(
      {annonces, static_cast<int64_t>((items.size() - 5) / 4), kParametresMax}));
  const std::string formule = cle("Formule_", acte);
  // Without parameters there is nothing to ask: the code followed by "$0" is written and no dialog
  // opens.
  if (n == 0) {
    WritePrivateProfileString(kSectionAMC, formule.c_str(), (code + "$0").c_str(), profil());
    return 1;
  }
  Dlg_Effacer();
  // Each parameter takes a row of 15 units, so two parameters give a height of 75.
  Dlg_Taille(160, 15 * n + 45);
  Dlg_Textes(n + 1);
  Dlg_Texte(0, items[3].c_str());
  Dlg_TextePosition(0, 10, 8, 134, 8);
  Dlg_Nombres(n, kControleParametres);
  std::vector<double> valeurs;
  for (int32_t k = 0; k < n; ++k) {
    // Items 0 to 4 are the formula's own fields. Parameter k then starts at p with its identifier,
    // followed by label, type and default: k = 1 starts at item 9.
    const std::size_t p = 5 + 4 * static_cast<std::size_t>(k);
    const char type = items[p + 2].empty() ? '\0' : items[p + 2][0];
    const std::string libelle =
        items[p + 1] + (type == 'M' ? " (euros)" : type == 'P' ? " (%)" : "");
    Dlg_Texte(k + 1, libelle.c_str());
    Dlg_TextePosition(k + 1, 10, 23 + 15 * k, 54, 8);
    // Stored hundredths become the displayed value, "1250" giving 12.5. The word written for an
    // empty default holds no digits, so it reads as 0.
    const double defaut = static_cast<double>(nombre(items[p + 3])) / 100;
    Dlg_Nombre(k, 1, defaut);
    Dlg_NombreDecimales(k, 2);
    Dlg_NombrePosition(k, 76, 21 + 15 * k, 40, 14, k + 1);
    valeurs.push_back(defaut);
  }
  // Must precede the dialog: garder_parametres fills existing slots and never adds any.
  etat_formule().valeurs = valeurs;
  Dlg_SurValidation(garder_parametres);
  static const std::string kParametres = "Paramètres de formule "_w1252.c_str();
  const std::string titre = kParametres + pour(acte, "(pour tous les actes)", facture, longueur);
  // The dialog has no owner when resource option 9 exists; otherwise the main window owns it.
  const int64_t parent = Ressource_Existe(kOptionSansParent) != 0 ? 0 : Fen_Principale();
  if (Dlg_Executer(titre.c_str(), parent) == 0) return 0;
  std::string resultat = code + "$" + std::to_string(n);
  // Values go back to hundredths, 12.5 becoming 1250. The product passes through ArrondiEntier
  // because it may miss the whole number: in doubles, 0.29 * 100 falls just under 29.
  for (int32_t k = 0; k < n; ++k)
    resultat += "$" + items[5 + 4 * static_cast<std::size_t>(k)] + "$" +
                std::to_string(ArrondiEntier(etat_formule().valeurs[static_cast<std::size_t>(k)] * 100));
  WritePrivateProfileString(kSectionAMC, formule.c_str(), resultat.c_str(), profil());
  return 1;
}

// ---------------------------------------------------------------------------------------------
// The tariff request's acts.

namespace {

bool est_acte(int32_t id) { return id == 1610 || id == 1620 || id == 1630; }

// The request's occurrence of group `id` whose field 1 is the invoice act's number; 0 for none.
int32_t occurrence_requete(int32_t id, const uint8_t* groupe, uint64_t reste) {
  // The walk passes the current group onwards, so occurrence 1 in that range is the act being
  // visited. Numbers are compared as text, hence "1" and "01" differ, and the first match is
  // returned.
  const RequeteActesZUV& r = etat_formule().requete;
  const std::string numero = champ(id, 1, 1, groupe, reste);
  for (int32_t o = 1; champ_present(id, o, 1, r.donnees, r.utilise); ++o)
    if (champ(id, o, 1, r.donnees, r.utilise) == numero) return o;
  return 0;
}

// KOB_Replace_field answers the change in length, which may be negative. Adding it at once
// matters, because the next search or replacement relies on the used length.
void remplacer(int32_t id, int32_t o, int32_t n, const char* valeur) {
  RequeteActesZUV& r = etat_formule().requete;
  r.utilise = static_cast<uint64_t>(static_cast<int64_t>(r.utilise) +
                                    KOB_Replace_field(id, o, n, r.donnees, r.capacite, r.utilise,
                                                      valeur, std::strlen(valeur)));
}

}  // namespace

// Gives the shared request itself, so what the caller sets here is what the walk callbacks modify.
// The buffer stays the caller's and must outlive the walk.
RequeteActesZUV& ActeZUV_Requete() { return etat_formule().requete; }

int64_t ActeZUV_RemettreAZero(int32_t id, const uint8_t* groupe, uint64_t reste) {
  if (!est_acte(id)) return 0;
  const int32_t o = occurrence_requete(id, groupe, reste);
  if (o == 0) return 0;
  // Both replacements can use the same o, since it is an occurrence number and not an address that
  // the first one could shift.
  remplacer(id, o, id == 1610 ? 12 : 7, "0");
  remplacer(id, o, id == 1610 ? 14 : 9, "0");
  return 0;
}

int64_t ActeZUV_ViderMontantAMC(int32_t id, const uint8_t* groupe, uint64_t reste) {
  if (!est_acte(id)) return 0;
  const int32_t o = occurrence_requete(id, groupe, reste);
  if (o != 0) remplacer(id, o, id == 1610 ? 15 : 10, "");
  return 0;
}

int64_t ActeZUV_Compter(int32_t id, const uint8_t*, uint64_t) {
  if (est_acte(id)) ++etat_formule().requete.actes;
  return 0;
}

// Keeps the two boxes and the act number mutually exclusive by editing the arrays it is given,
// then reports the controls it touched. Both branches that change something need the two boxes;
// the number may be absent when a box is ticked.
int32_t ChoixActesZUV_SurChangement(int32_t controle, int32_t, int32_t, char**, int32_t,
                                    int32_t b_declare, int32_t b_base, int32_t* b_valeurs,
                                    int32_t b_nombre, int32_t i_declare, int32_t i_base,
                                    int32_t* i_valeurs, int32_t i_nombre, int32_t, int32_t,
                                    double*, int32_t, int32_t, int32_t, int64_t*, int32_t,
                                    char* sortie, int32_t taille_sortie) {
  const bool cases = b_declare != 0 && b_valeurs != nullptr && b_nombre >= 2;
  const bool numero = i_declare != 0 && i_valeurs != nullptr && i_nombre >= 1;
  std::vector<int32_t> changes;
  if (cases && (controle == b_base || controle == b_base + 1)) {
    // k is the box that changed and 1 - k the other one. If b_base is 600 and box 601 is ticked, k
    // is 1, b_valeurs[0] is cleared and control 600 is reported.
    const int32_t k = controle - b_base;
    if (b_valeurs[k] == 0) return 0;
    b_valeurs[1 - k] = 0;
    changes.push_back(b_base + 1 - k);
    if (numero) {
      i_valeurs[0] = 0;
      changes.push_back(i_base);
    }
  } else if (numero && controle == i_base) {
    // Returning here leaves the boxes alone while the number is 0, the value that ticking a box
    // itself sets.
    if (i_valeurs[0] < 1 || !cases) return 0;
    b_valeurs[0] = b_valeurs[1] = 0;
    changes = {b_base, b_base + 1};
  } else {
    return 0;
  }
  Dlg_SignalerModification(1);
  return Rappel_EcrireControles(sortie, taille_sortie, changes);
}
