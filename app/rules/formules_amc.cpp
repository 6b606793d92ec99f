/*
 * Turns a '$'-separated formula text into the group 3710 of one act, and turns formula groups back
 * into readable text. FormuleAMC_Constituer picks the text from the pricing state in
 * TarificationZUV_Etat or from the profile, and hands over to FormuleAMC_SaisirParametres when a
 * formula description and its parameter values must be used instead. Both split their text with
 * items, read it through Parcours and give the fields to inserer_formule, which writes the whole
 * group or restores the request. Offsets and lengths count from the act's line, and the caller's
 * length is updated through a pointer.
 */
#include "formules_amc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chaines.h"
#include "chemins.h"
#include "codes_lpp.h"
#include "commande.h"
#include "complements_facture.h"
#include "cp1252.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "profils.h"
#include "rapport_regles.h"
#include "ressources.h"
#include "services_pont.h"
#include "specialites.h"
#include "tables_dentaires.h"
#include "tables_tab.h"
#include "tarification_complementaire.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;
namespace zf = zone_facture;

namespace {

constexpr int32_t kGroupeFormule = 3710;
constexpr int32_t kGroupeFormuleAppliquee = 3715;
constexpr uint32_t kTailleFormule = 4097;  // 4 096 characters
constexpr int32_t kControleParametres = 800;
constexpr int32_t kLibelleMax = 79;
constexpr int32_t kOptionSansParent = 9;
constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kDrapeauAvertissement = 0x02;
// A group holds at most 127 fields: 2p + 3 of them for p parameters.
constexpr int64_t kParametresMax = 62;

const std::string kFormuleSansParametre = "052$0";
// This prefix and the next end with '$' because they serve twice: an amount or a rate is appended
// to them, and commence_par compares a host's formula with them, so "011$1$1$2500" matches while
// "011$2$1$2500" does not.
const std::string kFormuleMontant = "011$1$1$";
const std::string kFormuleTaux = "02A$1$3$";

const char* profil() { return Chemin_ProfilPrincipal(); }

// The key is the prefix followed by the act number: "Formule_" and 3 read Formule_3. An empty
// result counts as no setting, which is what sends reglage_ou_tous to act 0.
std::string reglage(const char* prefixe, int32_t acte) {
  return Ini_LireCle("AMC", (prefixe + std::to_string(acte)).c_str(), "", profil(), kTailleFormule);
}
// The act's setting, else the one for every act.
std::string reglage_ou_tous(const char* prefixe, int32_t acte) {
  std::string s = reglage(prefixe, acte);
  return s.empty() ? reglage(prefixe, 0) : s;
}

bool commence_par(const std::string& texte, const std::string& debut) {
  return texte.compare(0, debut.size(), debut) == 0;
}

// A decimal number of digits only (at most 11), or nothing.
bool nombre(const std::string& texte, int64_t* valeur) {
  // Eleven digits reach at most 99999999999, which fits int64_t, so stoll cannot throw. Signs,
  // spaces and decimal points are refused, and on refusal *valeur keeps what the caller put there.
  if (texte.empty() || texte.size() > 11 ||
      texte.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *valeur = std::stoll(texte);
  return true;
}
// An unreadable text and a written 0 give the same answer here; code that must tell them apart
// calls nombre itself.
int64_t nombre_ou_zero(const std::string& texte) {
  int64_t v = 0;
  return nombre(texte, &v) ? v : 0;
}

// The result holds at least one item, even for an empty text, and Parcours counts on that when it
// takes size() - 1. A final '$' adds an empty last item.
std::vector<std::string> items(const std::string& texte) {
  std::vector<std::string> r;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t fin = texte.find('$', debut);
    r.push_back(texte.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
    if (fin == std::string::npos) return r;
    debut = fin + 1;
  }
}

// Items taken in turn from `debut`: the walk stops at the last item and at an empty one, so a
// text shorter than its count repeats its last item (or leaves the rest empty).
class Parcours {
 public:
  // Only a reference to the items is kept, so the vector must outlive the walk and must not be
  // empty. Items before `debut` are not checked for emptiness.
  Parcours(const std::vector<std::string>& items, std::size_t debut) : items_(items) {
    // For "011$2$1" the stop is index 2, so indexes 3, 4 and 5 read "1" again. For "011$2$$5" it
    // is the empty index 2, and the 5 behind it is never reached.
    arret_ = items.size() - 1;
    for (std::size_t i = debut; i < items.size(); ++i)
      if (items[i].empty()) {
        arret_ = i;
        break;
      }
  }
  const std::string& operator[](std::size_t i) const { return items_[std::min(i, arret_)]; }

 private:
  const std::vector<std::string>& items_;
  std::size_t arret_ = 0;
};

// The request seen from the act's line: bytes, room and used length (updated).
struct Requete {
  uint8_t* ligne;
  uint64_t reste;
  // Points at the caller's own length, so an insertion or its undoing shows there although the
  // structure is passed const.
  uint64_t* longueur;
};

// Inserts a group 3710 of these fields at `decalage`, whole or not at all.
bool inserer_formule(const Requete& r, uint64_t decalage, const std::vector<std::string>& champs) {
  // An offset equal to the used length is accepted and puts the group at the very end.
  if (decalage > *r.longueur) return false;
  const uint64_t avant = *r.longueur;
  const int64_t ajout = KOB_Insert_struct_at(decalage, r.ligne, r.reste, *r.longueur,
                                             kGroupeFormule, static_cast<int32_t>(champs.size()));
  if (ajout <= 0) return false;
  *r.longueur += static_cast<uint64_t>(ajout);
  uint8_t* groupe = r.ligne + decalage;
  // From here the zone given to the KOB calls starts at the new group, so occurrence 1 is this
  // group even when the request holds other 3710 groups before it.
  uint64_t utilise = *r.longueur - decalage;
  for (std::size_t i = 0; i < champs.size(); ++i) {
    // The group was inserted with empty fields, and a change of 0 is read below as a refusal, so
    // empty values are not written.
    if (champs[i].empty()) continue;
    const int64_t d = KOB_Replace_field(kGroupeFormule, 1, static_cast<int32_t>(i) + 1, groupe,
                                        r.reste - decalage, utilise, champs[i].data(),
                                        champs[i].size());
    if (d == 0) {
      // The group is removed before the length goes back, which returns the bytes after it to
      // their place. Resetting the length alone would leave the following groups shifted.
      KOB_Delete_struct(kGroupeFormule, 1, groupe, utilise);
      *r.longueur = avant;
      return false;
    }
    // The change of length is signed, and the next replacement needs the updated total.
    utilise = static_cast<uint64_t>(static_cast<int64_t>(utilise) + d);
  }
  *r.longueur = decalage + utilise;
  return true;
}

// The act's AMC amount in the request emptied when it reads as the number 0.
void vider_montant_nul(const Requete& r, int32_t groupe) {
  // Field number 0 means the act group has no such field. An amount that is empty or not made of
  // digits is also left as it is, because nombre refuses it.
  const int32_t n = zf::RoleDetail(groupe, zf::Role::montant_amc);
  int64_t v = -1;
  if (n == 0 || !nombre(Regles_Champ(r.ligne, *r.longueur, groupe, 1, n), &v) || v != 0) return;
  *r.longueur = static_cast<uint64_t>(static_cast<int64_t>(*r.longueur) +
                                      KOB_Replace_field(groupe, 1, n, r.ligne, r.reste,
                                                        *r.longueur, nullptr, 0));
}

bool code_montant_integral(const std::string& code) {
  return EstCodeTabcodtr(code.data(), code.size()) != 0 ||
         EstCodeTabcodlp(code.data(), code.size()) != 0 ||
         EstCodeTabcodrs(code.data(), code.size()) != 0;
}

// Universal coverage: a dental treatment, LPP or "rs" class act is covered up to its fee (an LPP
// act up to its complementary LPP amount, or the host's own 011 formula); anything else 052.
std::string formule_couverture_universelle(const Requete& r, int32_t acte) {
  if (KOB_Struct_exists(zf::kDetailActe, 1, r.ligne, *r.longueur) == 0) return kFormuleSansParametre;
  const std::string code = Regles_Champ(r.ligne, *r.longueur, zf::kDetailActe, 1, 4);
  if (!code_montant_integral(code)) return kFormuleSansParametre;
  // Only an LPP code looks at the host's setting, and only under the act's own key: Formule_0 is
  // not consulted here.
  if (EstCodeTabcodlp(code.data(), code.size()) != 0) {
    const std::string s = reglage("Formule_", acte);
    if (commence_par(s, kFormuleMontant)) return s;
    return kFormuleMontant +
           std::to_string(LPP_MontantComplementaire(zf::kDetailActe, 1, r.ligne, *r.longueur));
  }
  // The fee is field 6 of the act line: 4500 gives "011$1$1$4500". A fee that cannot be read
  // counts as 0.
  return kFormuleMontant +
         std::to_string(nombre_ou_zero(Regles_Champ(r.ligne, *r.longueur, zf::kDetailActe, 1, 6)));
}

// AMC types 3 to 5 on a dental act of a dental practitioner: 125, 225 or 300 % (the last type
// bit of 1100/2 wins), or the host's own 02A formula; anything else 052.
std::string formule_types_amc(const Requete& r, int32_t groupe, int32_t acte) {
  // The specialty and the rights flags come from the shared invoice zone, while the act code comes
  // from the request.
  const std::string specialite = Regles_Champ(ZoneFacture.donnees, ZoneFacture.utilise,
                                              zf::kPraticien, 1, zf::champ::kPraticienSpecialite);
  const std::string code =
      Regles_Champ(r.ligne, *r.longueur, groupe, 1, zf::RoleDetail(groupe, zf::Role::code));
  if (EstSpecialiteDentaire(static_cast<int32_t>(nombre_ou_zero(specialite))) == 0 ||
      TablDent_ActeDentaire(code.c_str()) == 0)
    return kFormuleSansParametre;
  const int64_t drapeaux = nombre_ou_zero(
      Regles_Champ(ZoneFacture.donnees, ZoneFacture.utilise, zf::kDrapeaux, 1, zf::champ::kDrapeauxDroits));
  std::string f;
  // The three tests have no else, so when the first and third bits are both set, 30000 overwrites
  // 12500.
  if (drapeaux & zf::kDroitACSContratA) f = kFormuleTaux + "12500";
  if (drapeaux & zf::kDroitACSContratB) f = kFormuleTaux + "22500";
  if (drapeaux & zf::kDroitACSContratC) f = kFormuleTaux + "30000";
  const std::string s = reglage("Formule_", acte);
  return commence_par(s, kFormuleTaux) ? s : f;
}

bool automatique() { return (Pont_ModeKOB() & kInteractionAutomatique) != 0; }

// The values the parameter dialog ends with (its model is cleared when it ends).
std::vector<double>& valeurs_parametres() {
  // Shared between demander_parametres, which sizes it and fills in the defaults, and
  // garder_valeurs, which the dialog calls and which is given no pointer to the caller's vector.
  static std::vector<double> v;
  return v;
}
int32_t garder_valeurs(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t, int32_t,
                       int32_t*, int32_t, int32_t n_declare, double* v, int32_t n, int32_t,
                       int64_t*, int32_t) {
  std::vector<double>& valeurs = valeurs_parametres();
  // Copies only when values are declared, and within both sizes, so a default placed beforehand
  // stays wherever no value is delivered.
  if (n_declare != 0 && v != nullptr)
    for (int32_t i = 0; i < n && static_cast<std::size_t>(i) < valeurs.size(); ++i)
      valeurs[static_cast<std::size_t>(i)] = v[i];
  return 1;
}

// Asks the p parameter values of a formula description; false when none was given: the dialog
// cancelled, or unattended with a default that is not an amount.
bool demander_parametres(int32_t acte, const Parcours& d, int32_t p,
                         std::vector<std::string>& valeurs) {
  std::vector<int64_t> defauts;
  bool defauts_valides = true;
  for (int32_t m = 0; m < p; ++m) {
    int64_t v = 0;
    // A default that cannot be read is offered as 0 in the dialog but stops an unattended run.
    // Parameter 0 has its default at item 8, parameter 1 at item 12.
    if (!nombre(d[8 + 4 * static_cast<std::size_t>(m)], &v)) defauts_valides = false;
    defauts.push_back(v);
  }
  if (automatique()) {
    // Nobody can answer: the defaults are the values, and a default that is not an amount stops
    // the pricing rather than sending a parameter nobody chose.
    if (!defauts_valides) return false;
    for (int32_t m = 0; m < p; ++m) valeurs[static_cast<std::size_t>(m)] = std::to_string(defauts[m]);
    return true;
  }
  Dlg_Effacer();
  // Text 0 is the heading and text m + 1 the label of parameter m, hence one text more than there
  // are numbers.
  Dlg_Textes(p + 1);
  Dlg_Nombres(p, kControleParametres);
  // Each parameter takes a row 15 units high: two of them give a height of 75, with labels at 23
  // and 38.
  Dlg_Taille(140, 15 * p + 45);
  Dlg_Texte(0, d[3].c_str());
  Dlg_TextePosition(0, 10, 8, 134, 8);
  // Must be sized before the dialog runs, because garder_valeurs writes only within the current
  // size.
  valeurs_parametres().assign(static_cast<std::size_t>(p), 0.0);
  for (int32_t m = 0; m < p; ++m) {
    const std::size_t i = 4 * static_cast<std::size_t>(m);
    const std::string& unite = d[7 + i];
    // The label is cut before the unit is added, so a long label cannot cost the unit.
    std::string libelle = d[6 + i].substr(0, kLibelleMax);
    if (!unite.empty() && unite[0] == 'M') libelle += " (euros)";
    if (!unite.empty() && unite[0] == 'P') libelle += " (%)";
    Dlg_Texte(m + 1, libelle.c_str());
    Dlg_TextePosition(m + 1, 10, 23 + 15 * m, 54, 8);
    const double defaut = static_cast<double>(defauts[static_cast<std::size_t>(m)]) / 100;
    Dlg_Nombre(m, 1, defaut);
    Dlg_NombreControle(m, Dlg_ControleNombrePositif);
    Dlg_NombreDecimales(m, 2);
    Dlg_NombrePosition(m, 76, 21 + 15 * m, 40, 14, m + 1);
    valeurs_parametres()[static_cast<std::size_t>(m)] = defaut;
  }
  Dlg_SurValidation(garder_valeurs);
  const int64_t parent = Ressource_Existe(kOptionSansParent) != 0 ? 0 : Fen_Principale();
  const std::string titre = "Paramètres de formule [acte "_w1252.c_str() + std::to_string(acte) + "]";
  // Cancelling still answers true: the caller goes on to insert a group whose types are filled and
  // whose values are empty.
  if (Dlg_Executer(titre.c_str(), parent) == 0) return true;  // the values stay empty
  // Back to hundredths: 12.5 becomes 1250. Rounding matters because 0.29 * 100 falls just under 29
  // in floating point, and a plain cast would lose a hundredth.
  for (int32_t m = 0; m < p; ++m)
    valeurs[static_cast<std::size_t>(m)] =
        std::to_string(ArrondiEntier(valeurs_parametres()[static_cast<std::size_t>(m)] * 100));
  return true;
}

}  // namespace

// Cases are tried in a fixed order: universal coverage, AMC types, card data, then the profile.
// The first two produce the formula text themselves; the other two can hand over to
// FormuleAMC_SaisirParametres, whose answer is returned unchanged.
int32_t FormuleAMC_Constituer(int64_t fenetre, int32_t groupe, int32_t acte, uint8_t* ligne,
                              uint64_t reste, uint64_t* longueur, uint64_t decalage) {
  if (ligne == nullptr || longueur == nullptr) return 0;
  const Requete r{ligne, reste, longueur};
  const EtatTarificationZUV& cas = TarificationZUV_Etat();
  std::string f;
  if (cas.couverture_universelle) {
    f = formule_couverture_universelle(r, acte);
  } else if (cas.types_amc) {
    f = formule_types_amc(r, groupe, acte);
  } else {
    if (cas.donnees_ruf) {
      const std::string message =
          "Les données AMC de la carte (zone RUF) sont prises en compte à la place de la formule proposée"_w1252.c_str();
      const std::string titre = "Avertissement dans la constitution d'un flux AMC"_w1252.c_str();
      CapturerSignalement(fenetre, message.c_str(), titre.c_str(), kDrapeauAvertissement,
                          automatique() ? 0 : 1);
      return FormuleAMC_SaisirParametres(acte, ligne, reste, longueur, decalage);
    }
    f = reglage_ou_tous("Formule_", acte);
    if (f.empty()) return FormuleAMC_SaisirParametres(acte, ligne, reste, longueur, decalage);
  }
  const std::vector<std::string> it = items(f);
  const Parcours item(it, 0);
  int64_t p = 0;
  // A count that is not a number means no pairs, yet its text is still sent as field 3:
  // "011$x$1$2" gives the fields 011 and x.
  if (!nombre(item[1], &p)) p = 0;
  if (p > kParametresMax) return kFormuleAMCIrrealisable;
  std::vector<std::string> champs{std::to_string(acte), item[0], item[1]};
  for (int64_t m = 0; m < p; ++m) {
    // Pairs start at item 2, so parameter 1 reads items 4 and 5.
    champs.push_back(item[2 + 2 * static_cast<std::size_t>(m)]);
    champs.push_back(item[3 + 2 * static_cast<std::size_t>(m)]);
  }
  if (!inserer_formule(r, decalage, champs)) return kFormuleAMCIrrealisable;
  // Comes after the insertion for two reasons: emptying a "0" shortens the act line by one byte,
  // which would make `decalage` wrong, and a refused group must leave the request unchanged.
  vider_montant_nul(r, groupe);
  return 1;
}

int32_t FormuleAMC_SaisirParametres(int32_t acte, uint8_t* ligne, uint64_t reste,
                                    uint64_t* longueur, uint64_t decalage) {
  if (ligne == nullptr || longueur == nullptr) return 0;
  const std::string description = reglage_ou_tous("Formule_carac_", acte);
  if (description.empty()) return 0;
  std::vector<std::string> it = items(description);
  // Padding with empty items stops the walk from repeating a short description into the count.
  // Without it, "x$055" would read "055" as item 4 and ask for 55 parameters.
  it.resize(std::max<std::size_t>(it.size(), 5));
  // The walk starts at item 1, so an empty item 0 does no harm. Item 2 is not used, but leaving it
  // empty would stop the walk there and make the count read as 0.
  const Parcours d(it, 1);
  int64_t p = 0;
  if (!nombre(d[4], &p)) p = 0;
  if (p > kParametresMax) return kFormuleAMCIrrealisable;
  std::vector<std::string> valeurs(static_cast<std::size_t>(p));
  if (!demander_parametres(acte, d, static_cast<int32_t>(p), valeurs)) {
    const std::string message = "Pas de paramètre de formule sélectionné"_w1252.c_str();
    KOB_Err_Message(Fen_Principale(), Regle_TexteActe(message, acte).c_str(),
                    "Interruption de la tarification ZUV", kDrapeauErreur);
    return kFormuleAMCIrrealisable;
  }
  std::vector<std::string> champs{std::to_string(acte), d[1], d[4]};
  for (int64_t m = 0; m < p; ++m) {
    champs.push_back(d[5 + 4 * static_cast<std::size_t>(m)]);
    champs.push_back(valeurs[static_cast<std::size_t>(m)]);
  }
  return inserer_formule(Requete{ligne, reste, longueur}, decalage, champs) ? 1
                                                                             : kFormuleAMCIrrealisable;
}

void FormuleAMC_Decrire(const uint8_t* zone, uint64_t longueur, char* texte, std::size_t taille) {
  if (texte == nullptr || taille == 0) return;
  // A part that does not fit is dropped whole, and later, shorter parts may still be added.
  const auto ajouter = [&](const std::string& s) {
    Chaine_AjouterSiPlace(texte, taille, s.c_str());
  };
  ajouter(" - ");
  const std::string appliquee = Regles_Champ(zone, longueur, kGroupeFormuleAppliquee, 1, 2);
  if (!appliquee.empty()) {
    ajouter(appliquee);
    return;
  }
  const std::string code = Regles_Champ(zone, longueur, kGroupeFormule, 1, 2);
  if (code.empty()) return;
  ajouter(code);
  // The table's key: the code read as a number, on 3 digits.
  char cle[16];
  // Base 10 is explicit so that the leading zero of "011" does not mean octal. Reading stops at
  // the first character that is not a digit, so "02A" looks up "002".
  std::snprintf(cle, sizeof cle, "%03ld", std::strtol(code.c_str(), nullptr, 10));
  char colonne[128] = {};
  if (Table_Lire(cle, std::strlen(cle), 1, "Formules", colonne, sizeof colonne) == 1) {
    const std::vector<std::string> it = items(colonne);
    if (it.size() > 2) ajouter(" / " + it[2]);
  }
  const int64_t p = nombre_ou_zero(Regles_Champ(zone, longueur, kGroupeFormule, 1, 3));
  if (p <= 0) return;
  ajouter(" (");
  // The count comes from the zone being described, so the loop is bounded apart from it.
  for (int64_t m = 0; m < p && m <= kParametresMax; ++m) {
    if (m > 0) ajouter(", ");
    int64_t v = 0;
    // Values sit in fields 5, 7, 9 and so on. One that cannot be read leaves its place empty
    // between the commas, as in "(, 3.00)".
    if (nombre(Regles_Champ(zone, longueur, kGroupeFormule, 1, static_cast<int32_t>(2 * m + 5)), &v)) {
      char montant[32];
      std::snprintf(montant, sizeof montant, "%.2f", static_cast<double>(v) / 100);
      ajouter(montant);
    }
  }
  ajouter(")");
}
